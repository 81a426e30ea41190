// Typed access to single pixels of every format.
#include "imaging/core/bitmap.h"

#include <algorithm>
#include <cstring>

#include "imaging/core/bitmap_internal.h"
#include "imaging/core/trunc.h"

namespace vardelo {

using bitmap_internal::LoadU16;
using bitmap_internal::StoreU16;

// Bit 7 of each byte is the leftmost pixel: x 10 is mask 0x20 in byte 1. Writing black clears the
// opaque hint.
void TIEBitmap::SetPixel_ie1g(int x, int y, bool white) {
    uint8_t* row = RowPointer(y);
    const uint8_t mask = uint8_t(0x80 >> (x & 7));
    row[x >> 3] = white ? uint8_t(row[x >> 3] | mask) : uint8_t(row[x >> 3] & ~mask);
    AfterWrite(!white);
}

// Every format is reduced to 8-bit RGB. ie16gray and ieRGB48 take the high byte of each
// little-endian sample. ie32f scales 0..1 to 0..255 with truncation and clamping, so 0.5 gives
// 127. ie8p goes through the palette.
TRGB TIEBitmap::GetPixelRGB(int x, int y) {
    const uint8_t* row = RowPointer(y);
    switch (PixelFormat()) {
    case ie1g: {
        const uint8_t v = ((row[x >> 3] >> (7 - (x & 7))) & 1) ? 255 : 0;
        return TRGB{v, v, v};
    }
    case ie8p:
        return GetPaletteColor(row[x]);
    case ie8g:
        return TRGB{row[x], row[x], row[x]};
    case ie16gray: {
        const uint8_t v = row[2 * x + 1];
        return TRGB{v, v, v};
    }
    case ie24RGB:
        return reinterpret_cast<const TRGB*>(row)[x];
    case ie32f: {
        float f;
        std::memcpy(&f, row + 4 * size_t(x), 4);
        const int v = std::clamp(IETruncToInt(double(f) * 255), 0, 255);
        return TRGB{uint8_t(v), uint8_t(v), uint8_t(v)};
    }
    case ieCMYK: {
        TCMYK c;
        std::memcpy(&c, row + 4 * size_t(x), 4);
        return CMYK2RGB(c);
    }
    case ieRGB48: {
        const uint8_t* p = row + 6 * size_t(x);
        return MakeRGB(p[1], p[3], p[5]);
    }
    case ieCIELab: {
        TCIELab lab;
        std::memcpy(&lab, row + 3 * size_t(x), 3);
        return CIELAB2RGB(lab);
    }
    default:
        return TRGB{};
    }
}

uint16_t TIEBitmap::GetPixel16(int x, int y) {
    return LoadU16(RowPointer(y) + 2 * size_t(x));
}
float TIEBitmap::GetPixel32f(int x, int y) {
    float f;
    std::memcpy(&f, RowPointer(y) + 4 * size_t(x), 4);
    return f;
}
TCMYK TIEBitmap::GetPixelCMYK(int x, int y) {
    TCMYK c;
    std::memcpy(&c, RowPointer(y) + 4 * size_t(x), 4);
    return c;
}
// Samples are little-endian 16-bit values in r, g, b order, 6 bytes per pixel.
void TIEBitmap::GetPixel48(int x, int y, uint16_t& r, uint16_t& g, uint16_t& b) {
    const uint8_t* p = RowPointer(y) + 6 * size_t(x);
    r = LoadU16(p);
    g = LoadU16(p + 2);
    b = LoadU16(p + 4);
}
// These setters clear the opaque hint when the value stored is below the format's maximum.
// SetPixelCMYK and SetPixelRGB do not call AfterWrite and leave the hint as it is.
void TIEBitmap::SetPixelByte(int x, int y, uint8_t v) {
    RowPointer(y)[x] = v;
    AfterWrite(v < 255);
}
void TIEBitmap::SetPixel16(int x, int y, uint16_t v) {
    StoreU16(RowPointer(y) + 2 * size_t(x), v);
    AfterWrite(v < 65535);
}
void TIEBitmap::SetPixel32f(int x, int y, float v) {
    std::memcpy(RowPointer(y) + 4 * size_t(x), &v, 4);
    AfterWrite(v < 1.0f);
}
void TIEBitmap::SetPixelCMYK(int x, int y, TCMYK v) {
    std::memcpy(RowPointer(y) + 4 * size_t(x), &v, 4);
}
void TIEBitmap::SetPixel48(int x, int y, uint16_t r, uint16_t g, uint16_t b) {
    uint8_t* p = RowPointer(y) + 6 * size_t(x);
    StoreU16(p, r);
    StoreU16(p + 2, g);
    StoreU16(p + 4, b);
    // A single channel below 65535 is enough to clear the hint.
    AfterWrite(r < 65535 || g < 65535 || b < 65535);
}
void TIEBitmap::SetPixelRGB(int x, int y, TRGB v) {
    reinterpret_cast<TRGB*>(RowPointer(y))[x] = v;
}

} // namespace vardelo
