// Changes of width, height, canvas, row alignment and store that keep the pixels.
#include "imaging/core/bitmap.h"

namespace vardelo {

// MoveImageTo comes first so the old pixels, palette and alpha survive in `old` while Reallocate
// rebuilds this bitmap at the new width with the old height and format. The alpha channel is taken
// from `old` only after Reallocate, which can drop this bitmap's alpha, and is then resized the
// same way.
void TIEBitmap::SetWidthKeep(int width) {
    TIEBitmap old;
    MoveImageTo(old);
    Reallocate(width, old.height_, old.format_);
    CopyRowsFrom(old);
    // PaletteLength is read after Reallocate; for ie8p, AllocateStore has just reset the palette
    // to 256 zero colours, so the old colours must be copied back.
    for (int i = 0; i < PaletteLength(); ++i) SetPaletteColor(i, old.GetPaletteColor(i));
    BWReductionMethod = old.BWReductionMethod;
    if (old.alpha_) {
        alpha_ = std::move(old.alpha_);
        alpha_->SetWidthKeep(width);
    }
}

// The same steps as SetWidthKeep, with the height changed and the width kept.
void TIEBitmap::SetHeightKeep(int height) {
    TIEBitmap old;
    MoveImageTo(old);
    Reallocate(old.width_, height, old.format_);
    CopyRowsFrom(old);
    for (int i = 0; i < PaletteLength(); ++i) SetPaletteColor(i, old.GetPaletteColor(i));
    BWReductionMethod = old.BWReductionMethod;
    if (old.alpha_) {
        alpha_ = std::move(old.alpha_);
        alpha_->SetHeightKeep(height);
    }
}

// Builds a new canvas filled with fillValue and copies the old image onto it at an offset chosen
// by the placements.
void TIEBitmap::ResizeCanvas(int width, int height, double fillValue, double alphaFillValue,
                             int horizontalPlacement, int verticalPlacement) {
    TIEBitmap old;
    MoveImageTo(old);
    const int ow = old.width_, oh = old.height_;
    Reallocate(width, height, old.format_);
    for (int i = 0; i < PaletteLength(); ++i) SetPaletteColor(i, old.GetPaletteColor(i));
    BWReductionMethod = old.BWReductionMethod;
    // The fill comes before the copy, so only the margins the old image does not cover keep
    // fillValue.
    FillAll(fillValue);
    // Placement 1 centres, 2 aligns to the far edge, anything else to 0. Example: width 100 over
    // an old width of 60 gives room 40, so dx is 20, 40 or 0.
    auto offset = [](int placement, int room) {
        return placement == 1 ? room / 2 : placement == 2 ? room : 0;
    };
    const int dx = offset(horizontalPlacement, width - ow),
              dy = offset(verticalPlacement, height - oh);
    old.CopyRectTo(*this, 0, 0, dx, dy, ow, oh);
    // The alpha canvas gets the same size and offsets, and its own fill value, so it stays in step
    // with the pixels.
    if (old.alpha_) {
        TIEBitmap* a = AlphaBitmap();
        a->Reallocate(width, height, old.alpha_->format_);
        a->FillAll(alphaFillValue);
        old.alpha_->CopyRectTo(*a, 0, 0, dx, dy, ow, oh);
    }
}

// Only heap stores are realigned; other locations and non-positive values change nothing.
void TIEBitmap::SetRowAlignment(int bits) {
    if (location_ != ieHeapMemory || bits <= 0 || bits == rowAlign_) {
        if (location_ == ieHeapMemory && bits > 0) rowAlign_ = bits;
        return;
    }
    TIEBitmap old;
    MoveImageTo(old);
    // Set before Reallocate, because AllocateStore derives rowLength_ from rowAlign_.
    rowAlign_ = bits;
    if (old.format_ != ieUndefined) {
        Reallocate(old.width_, old.height_, old.format_);
        CopyRowsFrom(old);
        for (int i = 0; i < PaletteLength(); ++i) SetPaletteColor(i, old.GetPaletteColor(i));
        full_ = old.full_;
    }
    // The alpha channel is handed back as it was, without being realigned.
    alpha_ = std::move(old.alpha_);
}

void TIEBitmap::SetStorageLocation(TIEBitmapLocation location) {
    if (location == location_) return;
    TIEBitmap old;
    MoveImageTo(old);
    // Set before Reallocate so AllocateStore starts from it, though AllocateStore can still switch
    // by size: a temporary file asked for an image below fileThreshold_ ends up on the heap.
    location_ = location;
    if (old.format_ != ieUndefined && old.width_ > 0 && old.height_ > 0) {
        Reallocate(old.width_, old.height_, old.format_);
        CopyRowsFrom(old);
        for (int i = 0; i < PaletteLength(); ++i) SetPaletteColor(i, old.GetPaletteColor(i));
        full_ = old.full_;
    }
    alpha_ = std::move(old.alpha_);
}

} // namespace vardelo
