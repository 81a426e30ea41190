/*
 * Turns a TSkin into Qt palettes and into a proxy style over Fusion that draws with those
 * palettes. SkinPalette maps the skin's colour roles onto QPalette roles, and SkinMenuBarPalette
 * starts from it and swaps in the menu bar's colours. TSkinStyle keeps its own copy of the skin
 * and overrides only button panels, group box frames and captions, the menu bar and one style
 * hint; every other element and hint goes to Fusion unchanged. The menu bar and group box
 * overrides never draw text themselves: they hand Fusion a copied option whose palette has been
 * changed.
 */
#include "app/gui/skin_style.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QStyleFactory>
#include <QStyleOption>

namespace vardelo {

// Light, Mid, Dark and Shadow have no skin field of their own, so the bevel shades come from
// Button: darker(115) divides its value by 1.15, about 87 %, and darker(200) halves it. A colour
// set without a group applies to every group, so the table must come before the Disabled overrides
// below or it would overwrite them.
QPalette SkinPalette(const TSkin& s) {
    QPalette p;
    const struct {
        QPalette::ColorRole role;
        QColor colour;
    } roles[] = {{QPalette::Window, s.Window},
                 {QPalette::WindowText, s.WindowText},
                 {QPalette::Base, s.Base},
                 {QPalette::AlternateBase, s.AlternateBase},
                 {QPalette::Text, s.Text},
                 {QPalette::Button, s.Button},
                 {QPalette::ButtonText, s.ButtonText},
                 {QPalette::BrightText, s.HighlightedText},
                 {QPalette::Light, s.ButtonTop},
                 {QPalette::Midlight, s.Frame},
                 {QPalette::Mid, s.Button.darker(115)},
                 {QPalette::Dark, s.Button.darker(130)},
                 {QPalette::Shadow, s.Button.darker(200)},
                 {QPalette::Highlight, s.Highlight},
                 {QPalette::HighlightedText, s.HighlightedText},
                 {QPalette::Link, s.Highlight},
                 {QPalette::LinkVisited, s.Highlight},
                 {QPalette::ToolTipBase, s.ToolTipBase},
                 {QPalette::ToolTipText, s.ToolTipText},
                 {QPalette::PlaceholderText, s.DisabledText}};
    for (const auto& r : roles) p.setColor(r.role, r.colour);
    // All disabled text shares DisabledText, a disabled field's Base becomes Window so it sits
    // flush with the window, and a disabled highlight falls back to Frame.
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, s.DisabledText);
    p.setColor(QPalette::Disabled, QPalette::Base, s.Window);
    p.setColor(QPalette::Disabled, QPalette::Highlight, s.Frame);
    return p;
}

// Only the background and text roles change; Highlight and every other role stay as SkinPalette
// set them.
QPalette SkinMenuBarPalette(const TSkin& s) {
    QPalette p = SkinPalette(s);
    p.setColor(QPalette::Window, s.MenuBar);
    p.setColor(QPalette::Button, s.MenuBar);
    p.setColor(QPalette::WindowText, s.MenuBarText);
    p.setColor(QPalette::ButtonText, s.MenuBarText);
    return p;
}

// QProxyStyle takes ownership of the Fusion style created here. The skin is moved in and has no
// setter, so a different skin needs a new style.
TSkinStyle::TSkinStyle(TSkin skin)
    : QProxyStyle(QStyleFactory::create("Fusion")), skin_(std::move(skin)) {}

void TSkinStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option,
                               QPainter* painter, const QWidget* widget) const {
    // The half-pixel inset puts a one-pixel antialiased pen on pixel centres inside option->rect;
    // e.g. a rect at 0,0 of 80x24 becomes 0.5,0.5 to 79.5,23.5, so the outline is neither smeared
    // over two pixels nor clipped.
    const QRectF r = QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5);
    const bool enabled = option->state & State_Enabled;
    switch (element) {
    case PE_PanelButtonCommand: {
        // Sunken covers a pressed button and On covers a checked toggle button; both show the
        // gradient upside down.
        const bool down = option->state & (State_Sunken | State_On);
        const bool hover = enabled && (option->state & State_MouseOver);
        QLinearGradient fill(r.topLeft(), r.bottomLeft());
        QColor top = skin_.ButtonTop, bottom = skin_.Button;
        // Flattening comes first, so swapping the ends of a disabled pressed button changes
        // nothing; hover is already false when the button is disabled.
        if (!enabled) top = bottom = skin_.Button;
        if (down) std::swap(top, bottom);
        // lighter(104) raises each end's value by 4 %, e.g. a value of 200 becomes 208.
        if (hover) {
            top = top.lighter(104);
            bottom = bottom.lighter(104);
        }
        fill.setColorAt(0, top);
        fill.setColorAt(1, bottom);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        // A focused button is outlined in Highlight only while it is enabled; otherwise the
        // outline is Frame.
        painter->setPen((option->state & State_HasFocus) && enabled ? skin_.Highlight
                                                                    : skin_.Frame);
        painter->setBrush(fill);
        painter->drawRoundedRect(r, skin_.Radius, skin_.Radius);
        painter->restore();
        return;
    }
    case PE_FrameGroupBox: {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(skin_.Frame);
        painter->setBrush(Qt::NoBrush);
        painter->drawRoundedRect(r, skin_.Radius, skin_.Radius);
        painter->restore();
        return;
    }
    default:
        QProxyStyle::drawPrimitive(element, option, painter, widget);
    }
}

void TSkinStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                             const QWidget* widget) const {
    // The menu bar in the skin's own colours, flat, so it reads as a band of its own.
    if (element == CE_MenuBarEmptyArea) {
        // The part of the bar right of its items is filled flat in MenuBar and nothing more is
        // drawn on it.
        painter->fillRect(option->rect, skin_.MenuBar);
        return;
    }
    if (element == CE_MenuBarItem) {
        // The item's cell is filled with MenuBar before Fusion draws the item onto it. Fusion gets
        // a copy of the option carrying the menu bar palette, so the caller's option stays
        // untouched; an option of another type falls through to plain Fusion.
        if (const auto* menuItem = qstyleoption_cast<const QStyleOptionMenuItem*>(option)) {
            painter->fillRect(option->rect, skin_.MenuBar);
            QStyleOptionMenuItem item = *menuItem;
            item.palette = SkinMenuBarPalette(skin_);
            QProxyStyle::drawControl(element, &item, painter, widget);
            return;
        }
    }
    QProxyStyle::drawControl(element, option, painter, widget);
}

void TSkinStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                                    QPainter* painter, const QWidget* widget) const {
    // Fusion draws a group box's caption in the window's text colour, whatever the caption
    // colour hint says; the skin's caption colour goes in through the palette.
    if (control == CC_GroupBox) {
        // The copy carries Title as WindowText, so the caption comes out in the skin's caption
        // colour while the caller's option is unchanged.
        if (const auto* box = qstyleoption_cast<const QStyleOptionGroupBox*>(option)) {
            QStyleOptionGroupBox titled = *box;
            titled.palette.setColor(QPalette::WindowText, skin_.Title);
            QProxyStyle::drawComplexControl(control, &titled, painter, widget);
            return;
        }
    }
    QProxyStyle::drawComplexControl(control, option, painter, widget);
}

int TSkinStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                          QStyleHintReturn* returnData) const {
    // The caption colour is returned as its ARGB value packed into an int.
    if (hint == SH_GroupBox_TextLabelColor) return int(skin_.Title.rgba());
    return QProxyStyle::styleHint(hint, option, widget, returnData);
}

} // namespace vardelo
