// Fills of the whole image or an area with one value, and the opaque hint they set.
#include "imaging/core/bitmap.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "imaging/core/bitmap_internal.h"
#include "imaging/core/trunc.h"

namespace vardelo {

using bitmap_internal::StoreU16;

namespace {

// Fills `count` pixels of `bytes` each from the first one already stored at `row`.
void ReplicatePixel(uint8_t* row, int bytes, int count) {
    // E.g. 3-byte pixels and count 4 fill bytes 3-5, 6-8 and 9-11 from bytes 0-2.
    for (int i = 1; i < count; ++i) std::memcpy(row + size_t(i) * bytes, row, size_t(bytes));
}

} // namespace

void TIEBitmap::FillAll(double value) {
    if (IsEmpty()) return;
    FillArea(0, 0, Width() - 1, Height() - 1, value);
}

void TIEBitmap::FillArea(int x1, int y1, int x2, int y2, double value) {
    if (IsEmpty()) return;
    // Corners may come in either order and are then clipped: (-5, 2, 10, 0) on an 8x8 image
    // becomes x 0..7, y 0..2. An area wholly outside the image does nothing.
    if (x1 > x2) std::swap(x1, x2);
    if (y1 > y2) std::swap(y1, y2);
    x1 = std::max(x1, 0);
    y1 = std::max(y1, 0);
    x2 = std::min(x2, Width() - 1);
    y2 = std::min(y2, Height() - 1);
    if (x1 > x2 || y1 > y2) return;
    const int count = x2 - x1 + 1;
    const TIEPixelFormat f = PixelFormat();
    // Colour formats read the integer part of value as a 24-bit TColor; gray and float formats use
    // value itself.
    const TColor colour = TColor(int64_t(std::trunc(value)) & 0xFFFFFF);
    // One prepared pixel, replicated along the first row, then copied to the others.
    uint8_t pixel[6] = {};
    int bytes = 0;
    bool isMax = false;
    switch (f) {
    case ie8p:
    case ie8g: {
        // Samples are truncated and clamped, e.g. 300.7 stores 255 and counts as the maximum.
        const int v = std::clamp(IETruncToInt(value), 0, 255);
        pixel[0] = uint8_t(v);
        bytes = 1;
        isMax = v == 255;
        break;
    }
    case ie16gray: {
        const int v = std::clamp(IETruncToInt(value), 0, 65535);
        StoreU16(pixel, uint16_t(v));
        bytes = 2;
        isMax = v == 65535;
        break;
    }
    case ie24RGB: {
        const TRGB c = TColor2TRGB(colour);
        std::memcpy(pixel, &c, 3);
        bytes = 3;
        isMax = colour == clWhite;
        break;
    }
    case ie32f: {
        const float v = float(value);
        std::memcpy(pixel, &v, 4);
        bytes = 4;
        isMax = v >= 1.0f;
        break;
    }
    case ieCMYK: {
        const TCMYK c = RGB2CMYK(TColor2TRGB(colour));
        std::memcpy(pixel, &c, 4);
        bytes = 4;
        isMax = colour == clWhite;
        break;
    }
    case ieRGB48: {
        const TRGB c = TColor2TRGB(colour);
        // 8-bit channels scale to 16 bits by 257, so 255 becomes 65535 and 128 becomes 32896.
        StoreU16(pixel, uint16_t(c.r * 257));
        StoreU16(pixel + 2, uint16_t(c.g * 257));
        StoreU16(pixel + 4, uint16_t(c.b * 257));
        bytes = 6;
        isMax = colour == clWhite;
        break;
    }
    case ieCIELab: {
        const TCIELab c = RGB2CIELAB(TColor2TRGB(colour));
        std::memcpy(pixel, &c, 3);
        bytes = 3;
        isMax = colour == clWhite;
        break;
    }
    case ie1g:
        // ie1g sets bits for any nonzero value and clears them for zero.
        isMax = value != 0;
        break;
    // An undefined format leaves the image untouched.
    default:
        return;
    }

    std::vector<uint8_t> first;
    for (int y = y1; y <= y2; ++y) {
        uint8_t* row = RowPointer(y);
        if (f == ie1g) {
            for (int x = x1; x <= x2; ++x) {
                const uint8_t mask = uint8_t(0x80 >> (x & 7));
                row[x >> 3] = isMax ? uint8_t(row[x >> 3] | mask) : uint8_t(row[x >> 3] & ~mask);
            }
            continue;
        }
        uint8_t* start = row + size_t(x1) * bytes;
        if (y == y1) {
            std::memcpy(start, pixel, size_t(bytes));
            ReplicatePixel(start, bytes, count);
            // In the temporary-file store a pointer from an earlier RowPointer call may not stay
            // valid once another row is requested, so the filled run is saved in a vector. The
            // other stores copy straight from row y1.
            if (location_ == ieTempFile) first.assign(start, start + size_t(count) * bytes);
        } else if (location_ == ieTempFile) {
            std::memcpy(start, first.data(), first.size());
        } else {
            std::memcpy(start, RowPointer(y1) + size_t(x1) * bytes, size_t(count) * bytes);
        }
    }
    FlushRows();
    // Only a maximum fill of the whole image sets the opaque hint. Any non-maximum fill clears it,
    // and a partial maximum fill leaves it as it was.
    if (isMax && x1 == 0 && y1 == 0 && x2 == Width() - 1 && y2 == Height() - 1)
        full_ = true;
    else if (!isMax)
        full_ = false;
}

} // namespace vardelo
