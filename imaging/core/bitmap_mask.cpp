// TIEMask, the transparency codecs hand over, and its exchange with alpha bitmaps.
#include "imaging/core/bitmap.h"

#include <algorithm>
#include <cstring>

namespace vardelo {

// A negative height allocates no bits. The bounding box starts empty, with x2 and y2 below x1 and
// y1.
void TIEMask::Allocate(int w, int h, int bpp) {
    width = w;
    height = h;
    bitsPerPixel = bpp;
    rowLength = int(IERowLength(w, bpp, 32));
    bits.assign(size_t(rowLength) * size_t(std::max(h, 0)), 0);
    x1 = y1 = 0;
    x2 = y2 = -1;
    full = false;
}

// A null mask makes the alpha fully opaque at its current size. Otherwise the alpha takes the
// mask's size and depth, and rows are flipped because mask row 0 is stored last.
void MaskToAlpha(TIEBitmap& alpha, const TIEMask* mask) {
    if (!mask) {
        alpha.FillAll(255);
        return;
    }
    alpha.Reallocate(mask->width, mask->height, mask->bitsPerPixel == 1 ? ie1g : ie8g);
    const size_t n = size_t(std::min(alpha.RowLength(), mask->rowLength));
    for (int y = 0; y < mask->height; ++y)
        std::memcpy(alpha.RowPointer(y),
                    mask->bits.data() + size_t(mask->rowLength) * size_t(mask->height - y - 1), n);
    alpha.FlushRows();
    alpha.SetFull(mask->full);
}

// Without an alpha channel the mask is left unchanged. Each row is copied and then scanned for the
// bounding box of nonzero samples. full stays true only if no sample is 0 and, for 8 bits, every
// sample is 255.
void AlphaToMask(TIEBitmap& bitmap, TIEMask& mask) {
    TIEBitmap* alpha = bitmap.ExistingAlpha();
    if (!alpha) return;
    const int bpp = alpha->PixelFormat() == ie1g ? 1 : 8;
    mask.Allocate(alpha->Width(), alpha->Height(), bpp);
    const size_t n = size_t(std::min(alpha->RowLength(), mask.rowLength));
    int minX = mask.width, minY = mask.height, maxX = -1, maxY = -1;
    bool full = true;
    for (int y = 0; y < mask.height; ++y) {
        const uint8_t* s = alpha->RowPointer(y);
        uint8_t* d = mask.ScanLine(y);
        std::memcpy(d, s, n);
        for (int x = 0; x < mask.width; ++x) {
            const int v = bpp == 1 ? ((d[x >> 3] >> (7 - (x & 7))) & 1) : d[x];
            if (v == 0) {
                full = false;
                continue;
            }
            if (bpp == 8 && v != 255) full = false;
            minX = std::min(minX, x);
            maxX = std::max(maxX, x);
            minY = std::min(minY, y);
            maxY = std::max(maxY, y);
        }
    }
    // A fully transparent alpha gives the box 0, 0, -1, -1, the same empty box that Allocate sets.
    mask.x1 = maxX < 0 ? 0 : minX;
    mask.y1 = maxY < 0 ? 0 : minY;
    mask.x2 = maxX;
    mask.y2 = maxY;
    mask.full = full;
}

} // namespace vardelo
