/*
 * Keeps the view's bitmap at location ieTBitmap, stores its resolution, and repaints only when the
 * background colour really changes.
 */
#include "imaging/core/view.h"

#include "imaging/core/params.h"

namespace vardelo {

TIEView::TIEView() {
    bitmap_.SetLocation(ieTBitmap);
}

void TIEView::SetBackground(TColor color) {
    if (background_ == color) return;
    background_ = color;
    Update();
}

void TIEView::SetDpi(int dpiX, int dpiY) {
    dpiX_ = dpiX;
    dpiY_ = dpiY;
}

} // namespace vardelo
