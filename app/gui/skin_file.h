// A skin: the colours and the few shape settings the skin engine draws every window with,
// read from an ".ssk" file. The format is described at the top of skin_file.cpp.
#pragma once

#include <QColor>
#include <QString>
#include <optional>

namespace vardelo {

struct TSkin {
    QString Name;
    // Colour roles. Those marked "required" must be in the file; the rest are derived from them
    // when missing.
    QColor Window;          // required: window and dialog background
    QColor WindowText;      // required: labels and other text on the window
    QColor Base;            // required: background of lists, edits and drop-downs
    QColor Text;            // required: text on Base
    QColor AlternateBase;   // second background of lists (Base)
    QColor Button;          // required: button face, bottom of its gradient
    QColor ButtonTop;       // top of the button's gradient (Button)
    QColor ButtonText;      // required: text on buttons
    QColor Highlight;       // required: selected items, progress bar, slider groove
    QColor HighlightedText; // required: text on Highlight
    QColor Frame;           // borders of buttons, group boxes and fields (WindowText at 40 %)
    QColor Title;           // captions of group boxes (WindowText)
    QColor MenuBar;         // menu bar background (Window)
    QColor MenuBarText;     // menu bar text (WindowText)
    QColor DisabledText;    // text of disabled controls (WindowText at 55 % on Window)
    QColor ToolTipBase;     // tool tips (Base)
    QColor ToolTipText;     // (Text)
    // Shape.
    int Radius = 3; // corner radius of buttons and group boxes in pixels, 0..12
};

struct TSkinResult {
    std::optional<TSkin> Skin;
    QString Error; // why there is no skin: the file or line and what is wrong with it
};

TSkinResult ParseSkin(const QByteArray& text);
// Reads and parses a skin file; a missing or unreadable file is an error like a bad line.
TSkinResult LoadSkinFile(const QString& path);

// Contrast ratio of two colours as WCAG 2 defines it, 1 to 21.
double ContrastRatio(const QColor& a, const QColor& b);

} // namespace vardelo
