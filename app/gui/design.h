// Window geometry from the designed pixel positions. The designs were laid out for a small
// 8-point font whose lines are 13 pixels high; the desktop's font is usually bigger, so every
// position and size is scaled by the ratio of the line heights (never below 1). Captions that
// the scaled size still cuts are grown afterwards (FitToText, FitRow), pushing their right-hand
// neighbours along.
#pragma once

#include <QWidget>
#include <QtMath>
#include <initializer_list>

namespace vardelo {

class TDesign {
public:
    explicit TDesign(const QWidget* reference)
        : scale_(qMax(1.0, reference->fontMetrics().height() / 13.0)),
          titleAllowance_(reference->fontMetrics().height() / 2 + 2) {}

    int operator()(int designed) const { return qRound(designed * scale_); }
    double Scale() const { return scale_; }
    // Extra room a captioned group box needs above its contents: the toolkit draws the frame
    // below the caption, where the designs ran it through the caption's middle.
    int TitleAllowance() const { return titleAllowance_; }

    // Places `widget` at the designed rectangle moved down by `dy` pixels and `dh` pixels
    // taller; a designed height of 0 keeps the widget's own height.
    void Place(QWidget* widget, int left, int top, int width, int height = 0, int dy = 0,
               int dh = 0) const {
        const int h = height > 0 ? (*this)(height) + dh : widget->sizeHint().height();
        widget->setGeometry((*this)(left), (*this)(top) + dy, (*this)(width), h);
    }

private:
    double scale_;
    int titleAllowance_;
};

// Widens `widget` to its text when the text would be cut; `centred` keeps its middle in place.
inline void FitToText(QWidget* widget, bool centred = false) {
    const int wanted = widget->sizeHint().width();
    if (wanted <= widget->width()) return;
    const int grow = wanted - widget->width();
    widget->setGeometry(widget->x() - (centred ? grow / 2 : 0), widget->y(), wanted,
                        widget->height());
}

// The captions `leads` sit left of `followers` on one row: widen the captions to their texts
// and, where they would then reach into the first follower, move every follower right by the
// overlap and, with `shrinkLast`, take it off the width of the last one (which then keeps its
// right edge).
inline void FitRow(std::initializer_list<QWidget*> leads, std::initializer_list<QWidget*> followers,
                   int gap, bool shrinkLast = true) {
    int right = 0;
    for (QWidget* lead : leads) {
        FitToText(lead);
        right = qMax(right, lead->x() + lead->width());
    }
    if (followers.size() == 0) return;
    const int shift = right + gap - (*followers.begin())->x();
    if (shift <= 0) return;
    for (QWidget* follower : followers) follower->move(follower->x() + shift, follower->y());
    if (!shrinkLast) return;
    QWidget* last = *(followers.end() - 1);
    last->resize(qMax(last->width() - shift, 20), last->height());
}

} // namespace vardelo
