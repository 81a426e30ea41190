// How a skin draws: the Fusion style, fed with the skin's palette, plus rounded gradient
// buttons, framed group boxes with the skin's caption colour, and the skin's menu bar.
#pragma once

#include <QPalette>
#include <QProxyStyle>

#include "app/gui/skin_file.h"

namespace vardelo {

// The palette every skinned widget gets.
QPalette SkinPalette(const TSkin& skin);
// The menu bar's own palette (its background and text roles).
QPalette SkinMenuBarPalette(const TSkin& skin);

class TSkinStyle final : public QProxyStyle {
    Q_OBJECT
public:
    explicit TSkinStyle(TSkin skin);

    const TSkin& Skin() const { return skin_; }

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                            QPainter* painter, const QWidget* widget = nullptr) const override;
    int styleHint(StyleHint hint, const QStyleOption* option = nullptr,
                  const QWidget* widget = nullptr,
                  QStyleHintReturn* returnData = nullptr) const override;

private:
    TSkin skin_;
};

} // namespace vardelo
