// The ".ssk" skin file: a small UTF-8 INI text of our own design.
//
//   ; comment lines start with ";" or "#"
//   [skin]
//   name = Silver                 the skin's own name (informative)
//   [colors]
//   window = #e6e8eb              one colour role per line: "#rrggbb"
//   windowText = #1d2127
//   ...
//   [style]
//   radius = 3                    corner radius of buttons and group boxes, 0..12 pixels
//
// Colour roles (TSkin in skin_file.h says which are required and what the others default to):
// window, windowText, base, text, alternateBase, button, buttonTop, buttonText, highlight,
// highlightedText, frame, title, menuBar, menuBarText, disabledText, toolTipBase, toolTipText.
// Section and key names match without regard to letter case. Unknown sections and keys are
// ignored, so a newer file still loads; a line that is not a section, a "key = value" pair or a
// comment, a colour that is not "#rrggbb", a radius outside 0..12 or a missing required role
// makes the whole file unusable, with the reason.
#include "app/gui/skin_file.h"

#include <QFile>
#include <QList>
#include <cmath>

namespace vardelo {
namespace {

struct TRole {
    const char* key;
    QColor TSkin::*field;
    bool required;
};

constexpr TRole kRoles[] = {
    {"window", &TSkin::Window, true},
    {"windowtext", &TSkin::WindowText, true},
    {"base", &TSkin::Base, true},
    {"text", &TSkin::Text, true},
    {"alternatebase", &TSkin::AlternateBase, false},
    {"button", &TSkin::Button, true},
    {"buttontop", &TSkin::ButtonTop, false},
    {"buttontext", &TSkin::ButtonText, true},
    {"highlight", &TSkin::Highlight, true},
    {"highlightedtext", &TSkin::HighlightedText, true},
    {"frame", &TSkin::Frame, false},
    {"title", &TSkin::Title, false},
    {"menubar", &TSkin::MenuBar, false},
    {"menubartext", &TSkin::MenuBarText, false},
    {"disabledtext", &TSkin::DisabledText, false},
    {"tooltipbase", &TSkin::ToolTipBase, false},
    {"tooltiptext", &TSkin::ToolTipText, false},
};

QColor Mix(const QColor& a, const QColor& b, double share) {
    auto m = [share](int x, int y) { return int(std::lround(x * share + y * (1 - share))); };
    return QColor(m(a.red(), b.red()), m(a.green(), b.green()), m(a.blue(), b.blue()));
}

std::optional<QColor> ParseColour(const QString& value) {
    static const QString kDigits = "0123456789abcdefABCDEF";
    if (value.size() != 7 || value[0] != '#') return std::nullopt;
    for (int i = 1; i < 7; ++i)
        if (!kDigits.contains(value[i])) return std::nullopt;
    return QColor(value);
}

void FillDefaults(TSkin& s) {
    auto orElse = [](QColor& c, const QColor& fallback) {
        if (!c.isValid()) c = fallback;
    };
    orElse(s.AlternateBase, s.Base);
    orElse(s.ButtonTop, s.Button);
    orElse(s.Frame, Mix(s.WindowText, s.Window, 0.4));
    orElse(s.Title, s.WindowText);
    orElse(s.MenuBar, s.Window);
    orElse(s.MenuBarText, s.WindowText);
    orElse(s.DisabledText, Mix(s.WindowText, s.Window, 0.55));
    orElse(s.ToolTipBase, s.Base);
    orElse(s.ToolTipText, s.Text);
}

} // namespace

TSkinResult ParseSkin(const QByteArray& text) {
    TSkin skin;
    QString section;
    int number = 0;
    for (const QByteArray& raw : text.split('\n')) {
        ++number;
        const QString line = QString::fromUtf8(raw).trimmed();
        auto fail = [number](const QString& why) {
            return TSkinResult{std::nullopt, QString("line %1: %2").arg(number).arg(why)};
        };
        if (line.isEmpty() || line.startsWith(';') || line.startsWith('#')) continue;
        if (line.startsWith('[')) {
            if (!line.endsWith(']')) return fail("unclosed section header");
            section = line.mid(1, line.size() - 2).trimmed().toLower();
            continue;
        }
        const qsizetype eq = line.indexOf('=');
        if (eq <= 0) return fail("expected \"key = value\"");
        const QString key = line.left(eq).trimmed().toLower();
        const QString value = line.mid(eq + 1).trimmed();
        if (section == "skin" && key == "name") {
            skin.Name = value;
        } else if (section == "colors") {
            for (const TRole& role : kRoles) {
                if (key != QLatin1String(role.key)) continue;
                const std::optional<QColor> colour = ParseColour(value);
                if (!colour) return fail("\"" + value + "\" is not a colour of the form #rrggbb");
                skin.*role.field = *colour;
            }
        } else if (section == "style" && key == "radius") {
            bool ok = false;
            const int radius = value.toInt(&ok);
            if (!ok || radius < 0 || radius > 12)
                return fail("radius \"" + value + "\" is not a number from 0 to 12");
            skin.Radius = radius;
        }
    }
    QStringList missing;
    for (const TRole& role : kRoles)
        if (role.required && !(skin.*role.field).isValid()) missing << role.key;
    if (!missing.isEmpty()) return {std::nullopt, "missing colour roles: " + missing.join(", ")};
    FillDefaults(skin);
    return {skin, {}};
}

TSkinResult LoadSkinFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {std::nullopt, path + ": " + file.errorString()};
    // A skin is a few dozen lines; anything far bigger is not one.
    constexpr qint64 kMaxSkinBytes = 64 * 1024;
    if (file.size() > kMaxSkinBytes) return {std::nullopt, path + ": too large for a skin file"};
    TSkinResult result = ParseSkin(file.readAll());
    if (!result.Skin) result.Error = path + ": " + result.Error;
    return result;
}

double ContrastRatio(const QColor& a, const QColor& b) {
    auto luminance = [](const QColor& c) {
        auto channel = [](int v) {
            const double s = v / 255.0;
            return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(c.red()) + 0.7152 * channel(c.green()) + 0.0722 * channel(c.blue());
    };
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

} // namespace vardelo
