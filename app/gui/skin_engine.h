// TSkinEngine: gives every window and dialog of the program the look of one skin file. It sits
// on the main window; the program only sets SkinFile to a full path. The skin is applied
// application-wide at once, so windows open at that moment are restyled and windows opened
// later start skinned.
//
// A control is left alone (keeps the look it had before any skin) when its dynamic property
// "Tag" equals DisabledTag, and, with the switches below off, when it is a scroll bar
// (DrawScrollBar), lies in a dialog (SkinDialogs) or lies in a window other than the one the
// engine sits on (SkinAllForms).
//
// A skin file that is missing or unreadable leaves the current look; the reason is logged once
// per file and reason, and the program goes on.
#pragma once

#include <QObject>
#include <QPalette>
#include <QPointer>
#include <QSet>
#include <QString>
#include <memory>
#include <optional>

#include "app/gui/skin_file.h"

class QStyle;
class QWidget;

namespace vardelo {

class TSkinEngine final : public QObject {
    Q_OBJECT
public:
    explicit TSkinEngine(QWidget* owner);
    ~TSkinEngine() override;

    // ---- settings
    bool Active = true;
    bool SkinAllForms = true;
    bool SkinDialogs = true;
    bool DrawScrollBar = true;
    int DisabledTag = 9999;
    bool BuiltIn = false; // every skin comes from a file
    // Texts of a window's system menu. The desktop's window manager draws that menu on Linux, so
    // these are held for the record only.
    QString ResSysMenuMin = "Mi&nimize";
    QString ResSysMenuMax = "Ma&ximize/Restore";
    QString ResSysMenuClose = "&Close";

    // Loads the skin file and applies it to every window. False when the file gave no skin
    // (the look stays as it was); SkinFile() holds the path either way.
    bool SetSkinFile(const QString& path);
    const QString& SkinFile() const { return skinFile_; }
    // The skin on screen, none before the first good file.
    const std::optional<TSkin>& Current() const { return current_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool LeftAlone(const QWidget* widget) const;
    void Restore(QWidget* widget);
    void Apply(const TSkin& skin);

    QPointer<QWidget> owner_;
    QString skinFile_;
    std::optional<TSkin> current_;
    QSet<QString> reported_;
    QPalette originalPalette_;
    std::unique_ptr<QStyle> originalStyle_; // drawn by the controls left alone
};

} // namespace vardelo
