/*
 * Builds a packed DIB in memory from a clipped rectangle of a bitmap. Formats with no direct DIB
 * layout are converted to ie24RGB in a heap copy, and that copy goes through a recursive call.
 * Otherwise the 40-byte header, the colour table and the padded rows, bottom-up, are written into
 * one zero-filled buffer.
 */
#include "imaging/proc/dib_export.h"

#include <algorithm>
#include <cstring>

namespace vardelo {

namespace {

// Writes the low 16 bits little-endian, the byte order of DIB header fields; Put32 writes the low
// half first.
void Put16(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
    Put16(p, v & 0xFFFF);
    Put16(p + 2, v >> 16);
}

// 0 marks formats the caller must convert before copying.
int BitsFor(TIEPixelFormat f) {
    switch (f) {
    case ie1g:
        return 1;
    case ie8g:
    case ie8p:
        return 8;
    case ie24RGB:
        return 24;
    default:
        return 0;
    }
}

} // namespace

std::vector<uint8_t> IECopyBitmapToDIB(TIEBitmap& bitmap, int x1, int y1, int x2, int y2, int dpiX,
                                       int dpiY) {
    x1 = std::max(x1, 0);
    y1 = std::max(y1, 0);
    x2 = std::min(x2, bitmap.Width());
    y2 = std::min(y2, bitmap.Height());
    // Clipping can leave an empty or inverted rectangle, e.g. x1 = 5 with x2 clipped to a width of
    // 3; no DIB is built then.
    if (x2 <= x1 || y2 <= y1) return {};
    const TIEPixelFormat format = bitmap.PixelFormat();
    const int bits = BitsFor(format);
    if (bits == 0) {
        TIEBitmap copy;
        copy.SetLocation(ieHeapMemory);
        copy.AssignFrom(bitmap);
        copy.ConvertTo(ie24RGB);
        // The rectangle is already clipped and is passed unchanged to the converted copy.
        return IECopyBitmapToDIB(copy, x1, y1, x2, y2, dpiX, dpiY);
    }
    const int w = x2 - x1, h = y2 - y1;
    const int entries = bits == 1 ? 2 : bits == 8 ? 256 : 0;
    const size_t rowLength = size_t(IERowLength(w, bits));
    const size_t tableBytes = size_t(entries) * 4;
    // Zero fill supplies each table entry's fourth byte, the row padding and the clear bits of
    // 1-bit rows, which the copy loop only ORs into.
    std::vector<uint8_t> dib(40 + tableBytes + rowLength * size_t(h), 0);

    uint8_t* p = dib.data();
    Put32(p, 40);
    Put32(p + 4, uint32_t(w));
    Put32(p + 8, uint32_t(h)); // positive: rows bottom-up
    Put16(p + 12, 1);
    Put16(p + 14, uint32_t(bits));
    Put32(p + 16, 0); // uncompressed
    Put32(p + 20, uint32_t(rowLength * size_t(h)));
    // 39.3700787 is inches per metre: 96 dpi gives 3779.527, truncated to 3779.
    Put32(p + 24, uint32_t(int64_t(dpiX * 39.3700787)));
    Put32(p + 28, uint32_t(int64_t(dpiY * 39.3700787)));
    Put32(p + 32, uint32_t(entries));
    Put32(p + 36, 0);

    uint8_t* table = p + 40;
    for (int i = 0; i < entries; ++i) {
        TRGB c;
        if (format == ie1g)
            c = i ? TRGB{255, 255, 255} : TRGB{0, 0, 0};
        else if (format == ie8g)
            c = TRGB{uint8_t(i), uint8_t(i), uint8_t(i)};
        else
            c = bitmap.GetPaletteColor(i);
        table[4 * i] = c.b;
        table[4 * i + 1] = c.g;
        table[4 * i + 2] = c.r;
    }

    uint8_t* rows = table + tableBytes;
    for (int j = 0; j < h; ++j) {
        // DIB row 0 is the bottom row of the rectangle, so the source is read from y2 - 1 upwards.
        const uint8_t* src = bitmap.RowPointer(y2 - 1 - j);
        uint8_t* dst = rows + rowLength * size_t(j);
        if (bits == 1) {
            for (int x = 0; x < w; ++x) {
                const int sx = x1 + x;
                // Both sides store bits most significant first, but x1 shifts the bit offset. With
                // x1 = 3, source bit 3 of byte 0 lands in target bit 0, so bits move one at a
                // time.
                if ((src[sx >> 3] >> (7 - (sx & 7))) & 1) dst[x >> 3] |= uint8_t(0x80 >> (x & 7));
            }
        } else {
            const size_t bpp = size_t(bits / 8);
            std::memcpy(dst, src + size_t(x1) * bpp, size_t(w) * bpp);
        }
    }
    return dib;
}

} // namespace vardelo
