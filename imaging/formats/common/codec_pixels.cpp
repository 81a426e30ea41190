/*
 * Pixel conversions shared by palette codecs, built on RowToRGB, which turns one row of any pixel
 * format into colours. CopyToRGB24 copies those rows into a fresh ie24RGB image. SplitTwoColours
 * reads every row twice: once to find at most two distinct colours, once to set one bit per pixel.
 * BilevelForWriting picks between the bitmap itself, that exact split and the library's own 1-bit
 * conversion. TAlphaSource copies the transparency into its own mask at construction, so At
 * answers per pixel later without the bitmap.
 */
#include "imaging/formats/common/codec_pixels.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "imaging/core/colors.h"

namespace vardelo {

void ReportPercent(const TProgressRecord& progress, int percent) {
    // Both the pointer and the handler it points to must be set; an unassigned handler tests
    // false.
    if (progress.OnProgressHandler && *progress.OnProgressHandler)
        (*progress.OnProgressHandler)(progress.Sender, percent);
}

int RoundedGray(TRGB c) {
    // nearbyint in the default rounding mode sends halves to the even integer: a weighted sum of
    // 12850 gives 128, and one of 12750 gives 128 too.
    const int weighted = c.r * kGrayWeightR + c.g * kGrayWeightG + c.b * kGrayWeightB;
    return int(std::nearbyint(weighted / 100.0));
}

int NearestIndex(const TRGB* table, int count, TRGB c) {
    // The start value exceeds any real distance (at most 3 × 255 = 765), so entry 0 is taken
    // first; strict < keeps the earliest of equal distances.
    int best = 0, bestDist = 1 << 30;
    for (int i = 0; i < count; ++i) {
        const int d =
            std::abs(table[i].r - c.r) + std::abs(table[i].g - c.g) + std::abs(table[i].b - c.b);
        if (d < bestDist) {
            bestDist = d;
            best = i;
        }
    }
    return best;
}

TAlphaSource::TAlphaSource(TIEBitmap& bitmap, const TIEMask* mask) {
    if (TIEBitmap* alpha = bitmap.ExistingAlpha()) {
        // An alpha channel that is full (opaque everywhere) or empty leaves present_ false, and
        // the mask argument is not consulted.
        if (alpha->Full() || alpha->IsEmpty()) return;
        AlphaToMask(bitmap, mask_);
    } else if (mask && mask->width > 0 && mask->height > 0 && !mask->full) {
        mask_ = *mask;
    } else {
        return;
    }
    // present_ also demands bits covering rowLength × height bytes, the most At can index.
    present_ = mask_.width > 0 && mask_.height > 0 &&
               mask_.bits.size() >= size_t(mask_.rowLength) * size_t(mask_.height);
}

uint8_t TAlphaSource::At(int x, int y) const {
    if (!present_ || x < 0 || y < 0 || x >= mask_.width || y >= mask_.height) return 255;
    // Mask rows are stored bottom-up: with height 10, y = 0 reads stored row 9.
    const uint8_t* row = mask_.bits.data() + size_t(mask_.rowLength) * size_t(mask_.height - y - 1);
    // One-bit masks pack pixels from the high bit: x = 10 is bit 5 of byte 1.
    if (mask_.bitsPerPixel == 1) return ((row[x >> 3] >> (7 - (x & 7))) & 1) ? 255 : 0;
    return row[x];
}

void RowToRGB(TIEBitmap& bitmap, int y, TRGB* out) {
    const int w = bitmap.Width();
    switch (bitmap.PixelFormat()) {
    case ie24RGB:
        std::memcpy(out, bitmap.RowPointer(y), size_t(w) * 3);
        return;
    case ie1g: {
        const uint8_t* row = bitmap.RowPointer(y);
        for (int x = 0; x < w; ++x) {
            const uint8_t v = ((row[x >> 3] >> (7 - (x & 7))) & 1) ? 255 : 0;
            out[x] = TRGB{v, v, v};
        }
        return;
    }
    case ie8p: {
        // The palette is copied once per row so each pixel is a single array lookup.
        TRGB palette[256];
        for (int i = 0; i < 256; ++i) palette[i] = bitmap.GetPaletteColor(i);
        const uint8_t* row = bitmap.RowPointer(y);
        for (int x = 0; x < w; ++x) out[x] = palette[row[x]];
        return;
    }
    default:
        for (int x = 0; x < w; ++x) out[x] = bitmap.GetPixelRGB(x, y);
    }
}

void CopyToRGB24(TIEBitmap& source, TIEBitmap& target) {
    target.Reallocate(source.Width(), source.Height(), ie24RGB);
    std::vector<TRGB> row(static_cast<size_t>(std::max(source.Width(), 1)));
    for (int y = 0; y < source.Height(); ++y) {
        RowToRGB(source, y, row.data());
        std::memcpy(target.RowPointer(y), row.data(), size_t(source.Width()) * 3);
    }
}

bool SplitTwoColours(TIEBitmap& source, TIEBitmap& target, TRGB& dark, TRGB& light) {
    const int w = source.Width(), h = source.Height();
    if (w <= 0 || h <= 0) return false;
    std::vector<TRGB> row(static_cast<size_t>(w));
    TRGB first{}, second{};
    int found = 0;
    for (int y = 0; y < h; ++y) {
        RowToRGB(source, y, row.data());
        for (int x = 0; x < w; ++x) {
            const TRGB c = row[size_t(x)];
            // found counts distinct colours from 0 to 2; a third one returns false before target
            // is touched.
            if (found == 0) {
                first = c;
                found = 1;
            } else if (!(c == first)) {
                if (found == 1) {
                    second = c;
                    found = 2;
                } else if (!(c == second)) {
                    return false;
                }
            }
        }
    }
    if (found == 0) return false;
    if (found == 1) {
        // One colour: it becomes entry 0 beside white, or white itself entry 1 beside black.
        const bool white = first == MakeRGB(255, 255, 255);
        second = white ? MakeRGB(0, 0, 0) : MakeRGB(255, 255, 255);
    }
    // Worked cases: first white and second black sets invert, so black pixels get bit 0 and dark
    // is black. A lone red pairs with white without inverting and keeps bit 0. A lone white pairs
    // with black, is inverted and takes bit 1.
    const bool invert =
        found == 1 ? first == MakeRGB(255, 255, 255) : RoundedGray(second) < RoundedGray(first);
    target.Reallocate(w, h, ie1g);
    for (int y = 0; y < h; ++y) {
        RowToRGB(source, y, row.data());
        uint8_t* out = target.RowPointer(y);
        // Cleared first because bits are only ever ORed in; padding bits past the width stay 0.
        std::memset(out, 0, size_t(target.RowLength()));
        for (int x = 0; x < w; ++x) {
            const bool one = (row[size_t(x)] == second) != invert;
            if (one) out[x >> 3] |= uint8_t(0x80 >> (x & 7));
        }
    }
    dark = invert ? second : first;
    light = invert ? first : second;
    return true;
}

void FinishMask(TIEMask& mask) {
    int minX = mask.width, minY = mask.height, maxX = -1, maxY = -1;
    bool full = true;
    for (int y = 0; y < mask.height; ++y) {
        const uint8_t* row = mask.ScanLine(y);
        for (int x = 0; x < mask.width; ++x) {
            const int v =
                mask.bitsPerPixel == 1 ? ((row[x >> 3] >> (7 - (x & 7))) & 1) * 255 : row[x];
            // full holds only if every sample is 255; a mask of zero size stays full.
            if (v != 255) full = false;
            if (v == 0) continue;
            minX = std::min(minX, x);
            maxX = std::max(maxX, x);
            minY = std::min(minY, y);
            maxY = std::max(maxY, y);
        }
    }
    mask.full = full;
    // No nonzero sample: the box is made empty, with x2 below x1.
    if (maxX < 0) {
        mask.x1 = mask.y1 = 0;
        mask.x2 = mask.y2 = -1;
    } else {
        mask.x1 = minX;
        mask.y1 = minY;
        mask.x2 = maxX;
        mask.y2 = maxY;
    }
}

TIEBitmap& BilevelForWriting(TIEBitmap& bitmap, TIEBitmap& work, TRGB& dark, TRGB& light) {
    dark = MakeRGB(0, 0, 0);
    light = MakeRGB(255, 255, 255);
    if (bitmap.PixelFormat() == ie1g) return bitmap;
    // Reached for more than two colours or an empty image; bit 0 and bit 1 then stand for black
    // and white.
    if (!SplitTwoColours(bitmap, work, dark, light)) {
        work.AssignFrom(bitmap);
        work.DropAlpha(false);
        work.ConvertTo(ie1g);
        dark = MakeRGB(0, 0, 0);
        light = MakeRGB(255, 255, 255);
    }
    return work;
}

} // namespace vardelo
