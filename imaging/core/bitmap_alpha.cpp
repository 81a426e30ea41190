// The alpha channel: created on first use, attached, and dropped with or without blending.
#include "imaging/core/bitmap.h"

#include <vector>

namespace vardelo {

// An alpha bitmap never gets its own alpha, so this returns null for one. A new channel has the
// current size, is ie8g filled with 255 (which also sets its opaque hint), and uses the heap in
// place of a platform store.
TIEBitmap* TIEBitmap::AlphaBitmap() {
    if (isAlpha_) return nullptr;
    if (!alpha_) {
        auto a = std::make_unique<TIEBitmap>();
        a->isAlpha_ = true;
        a->location_ = location_ == ieTBitmap ? ieHeapMemory : location_;
        a->Reallocate(Width(), Height(), ie8g);
        a->FillAll(255);
        alpha_ = std::move(a);
    }
    return alpha_.get();
}

void TIEBitmap::AttachAlpha(std::unique_ptr<TIEBitmap> alpha) {
    if (isAlpha_) return;
    alpha_ = std::move(alpha);
    if (alpha_) alpha_->isAlpha_ = true;
}

void TIEBitmap::DropAlpha(bool blend, TColor background) {
    if (isAlpha_ || !alpha_) return;
    // Only ie24RGB images are blended; every other format just loses its alpha.
    if (blend && PixelFormat() == ie24RGB) {
        const TRGB bg = TColor2TRGB(background);
        TIEBitmap& a = *alpha_;
        const bool oneBit = a.PixelFormat() == ie1g;
        const int w = Width(), h = Height();
        // The alpha is only read, so it is set to read-only to keep the temporary-file store from
        // writing its rows back; the old mode is restored after.
        const uint8_t alphaAccess = a.access_;
        a.access_ = iebaRead;
        std::vector<uint8_t> alphaRow(static_cast<size_t>(w));
        for (int y = 0; y < h; ++y) {
            const uint8_t* ar = a.RowPointer(y);
            for (int x = 0; x < w; ++x)
                alphaRow[size_t(x)] =
                    oneBit ? (((ar[x >> 3] >> (7 - (x & 7))) & 1) ? 255 : 0) : ar[x];
            auto* px = reinterpret_cast<TRGB*>(RowPointer(y));
            for (int x = 0; x < w; ++x) {
                // With f = alpha * 1024, a shift by 18 divides by 256 * 1024, giving bg + (px -
                // bg) * alpha / 256. E.g. alpha 128, px 200, bg 0: 200 * 131072 >> 18 = 100.
                const int f = alphaRow[size_t(x)] * 1024;
                // Arithmetic (flooring) shift of a possibly negative product.
                px[x].b = uint8_t(bg.b + ((int(px[x].b) - bg.b) * f >> 18));
                px[x].g = uint8_t(bg.g + ((int(px[x].g) - bg.g) * f >> 18));
                px[x].r = uint8_t(bg.r + ((int(px[x].r) - bg.r) * f >> 18));
            }
        }
        FlushRows();
        a.access_ = alphaAccess;
    }
    alpha_.reset();
}

} // namespace vardelo
