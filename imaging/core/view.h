// TIEView: the non-visual part of the preview control. It owns the working image (kept in a
// platform bitmap, location ieTBitmap, like the preview's), its background colour and its
// resolution, and tells whoever draws it when to repaint. The input/output object attached to
// it loads into and saves from this bitmap.
#pragma once

#include <functional>

#include "imaging/core/bitmap.h"
#include "imaging/core/rgb.h"

namespace vardelo {

class TIEView {
public:
    TIEView();
    TIEView(const TIEView&) = delete;
    TIEView& operator=(const TIEView&) = delete;

    TIEBitmap& IEBitmap() { return bitmap_; }

    TColor Background() const { return background_; }
    void SetBackground(TColor color);

    int DpiX() const { return dpiX_; }
    int DpiY() const { return dpiY_; }
    void SetDpi(int dpiX, int dpiY);

    // The image changed: repaint.
    void Update() {
        if (OnUpdate) OnUpdate();
    }

    // Called on Update and when the background changes; the widget that draws the view sets it.
    std::function<void()> OnUpdate;

private:
    TIEBitmap bitmap_;
    TColor background_ = clBlack;
    int dpiX_, dpiY_;
};

} // namespace vardelo
