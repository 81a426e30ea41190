/*
 * Converts one row of pixels between bitmap pixel formats. The constructor resolves a (from, to)
 * pair once. DirectPair gives a single routine for pairs that keep 16-bit or float precision, or
 * that turn a gray level into an ie8p index. Otherwise IERowToRGB and FromRGB give two halves that
 * meet in 8-bit TRGB. Convert then runs the chosen routines with the stored width and palette, and
 * an ie24RGB end needs no scratch row because its bytes already form a TRGB row. Multi-byte
 * samples are read and written byte by byte, little-endian, and floats go through memcpy, so rows
 * need no alignment.
 */
#include "imaging/proc/pixel_rows.h"

#include <cstring>

#include "imaging/core/colors.h"

namespace vardelo {

namespace {

// Little-endian: the bytes 0x34, 0x12 give 0x1234.
inline uint16_t Load16(const uint8_t* p) {
    return uint16_t(p[0] | (p[1] << 8));
}
inline void Store16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
// memcpy instead of a pointer cast lets the float sit at any byte offset in the row.
inline float LoadFloat(const uint8_t* p) {
    float f;
    std::memcpy(&f, p, sizeof f);
    return f;
}
inline void StoreFloat(uint8_t* p, float f) {
    std::memcpy(p, &f, sizeof f);
}
// Bits are packed most significant first: x = 10 reads byte 1 and shifts it right by 5.
inline bool Bit(const uint8_t* row, int x) {
    return (row[x >> 3] >> (7 - (x & 7))) & 1;
}

// The 16-bit gray of an 8-bit colour: the weights 0.212/0.713/0.075 times 257, so that
// white gives 65535.
inline uint16_t Gray16Of(int r, int g, int b) {
    return uint16_t((r * 54484 + g * 183241 + b * 19275) / 1000);
}
// The weights sum to 1, so gray is in 0..1 and white (255, 255, 255) gives 1.
inline float Gray32fOf(int r, int g, int b) {
    return float((0.2126 * r + 0.7152 * g + 0.0722 * b) / 255.0);
}

// ---- any format -> TRGB

void Rgb1g(const uint8_t* s, TRGB* d, int w, const TRGB*) {
    for (int x = 0; x < w; ++x) {
        const uint8_t v = Bit(s, x) ? 255 : 0;
        d[x] = TRGB{v, v, v};
    }
}
void Rgb8p(const uint8_t* s, TRGB* d, int w, const TRGB* pal) {
    for (int x = 0; x < w; ++x) d[x] = pal[s[x]];
}
void Rgb8g(const uint8_t* s, TRGB* d, int w, const TRGB*) {
    for (int x = 0; x < w; ++x) d[x] = TRGB{s[x], s[x], s[x]};
}
void Rgb16gray(const uint8_t* s, TRGB* d, int w, const TRGB*) {
    for (int x = 0; x < w; ++x) {
        // Only the high byte of each little-endian 16-bit sample survives: 0x12AB shows as 0x12.
        const uint8_t v = s[2 * x + 1];
        d[x] = TRGB{v, v, v};
    }
}
// Relies on a TRGB being three bytes, so a 24-bit row is a plain copy.
void Rgb24(const uint8_t* s, TRGB* d, int w, const TRGB*) {
    std::memcpy(d, s, size_t(w) * 3);
}
void Rgb32f(const uint8_t* s, TRGB* d, int w, const TRGB*) {
    for (int x = 0; x < w; ++x) {
        const uint8_t v = IEFloatTo8(LoadFloat(s + 4 * x));
        d[x] = TRGB{v, v, v};
    }
}
void RgbCMYK(const uint8_t* s, TRGB* d, int w, const TRGB*) {
    for (int x = 0; x < w; ++x, s += 4) d[x] = CMYK2RGB(TCMYK{s[0], s[1], s[2], s[3]});
}
void Rgb48(const uint8_t* s, TRGB* d, int w, const TRGB*) {
    // Each 16-bit channel keeps only its high byte, which is s[1], s[3] and s[5].
    for (int x = 0; x < w; ++x, s += 6) d[x] = MakeRGB(s[1], s[3], s[5]);
}
void RgbLab(const uint8_t* s, TRGB* d, int w, const TRGB*) {
    // Lab a and b are stored as signed bytes, so they are reinterpreted through int8_t; ToLab
    // stores them back the same way.
    for (int x = 0; x < w; ++x, s += 3)
        d[x] = CIELAB2RGB(TCIELab{s[0], int8_t(s[1]), int8_t(s[2])});
}

// ---- TRGB -> any format but ie1g and ie8p

void ToGray8(const TRGB* s, uint8_t* d, int w) {
    for (int x = 0; x < w; ++x) d[x] = GrayOf(s[x]);
}
void To16gray(const TRGB* s, uint8_t* d, int w) {
    // Gray16Of gives 0 for black and 65535 for white.
    for (int x = 0; x < w; ++x) Store16(d + 2 * x, Gray16Of(s[x].r, s[x].g, s[x].b));
}
void To24(const TRGB* s, uint8_t* d, int w) {
    std::memcpy(d, s, size_t(w) * 3);
}
void To32f(const TRGB* s, uint8_t* d, int w) {
    for (int x = 0; x < w; ++x) StoreFloat(d + 4 * x, Gray32fOf(s[x].r, s[x].g, s[x].b));
}
void ToCMYK(const TRGB* s, uint8_t* d, int w) {
    for (int x = 0; x < w; ++x, d += 4) {
        const TCMYK c = RGB2CMYK(s[x]);
        d[0] = c.c;
        d[1] = c.m;
        d[2] = c.y;
        d[3] = c.k;
    }
}
void To48(const TRGB* s, uint8_t* d, int w) {
    for (int x = 0; x < w; ++x, d += 6) {
        // Multiplying by 257 repeats the byte: 0xAB becomes 0xABAB, so 255 maps to 65535.
        Store16(d, uint16_t(s[x].r * 257));
        Store16(d + 2, uint16_t(s[x].g * 257));
        Store16(d + 4, uint16_t(s[x].b * 257));
    }
}
void ToLab(const TRGB* s, uint8_t* d, int w) {
    for (int x = 0; x < w; ++x, d += 3) {
        const TCIELab lab = RGB2CIELAB(s[x]);
        d[0] = lab.l;
        d[1] = uint8_t(lab.a);
        d[2] = uint8_t(lab.b);
    }
}

// ---- pairs with a rule of their own (more precision, or an index instead of a colour)

void Bw1gTo8(const uint8_t* s, uint8_t* d, int w, const TRGB*) {
    for (int x = 0; x < w; ++x) d[x] = Bit(s, x) ? 255 : 0;
}
void Bw1gToIndex(const uint8_t* s, uint8_t* d, int w, const TRGB*) {
    // The index is the bit itself, 0 or 1.
    for (int x = 0; x < w; ++x) d[x] = Bit(s, x);
}
void Bw1gTo16(const uint8_t* s, uint8_t* d, int w, const TRGB*) {
    for (int x = 0; x < w; ++x) Store16(d + 2 * x, Bit(s, x) ? 65535 : 0);
}
void Bw1gTo32f(const uint8_t* s, uint8_t* d, int w, const TRGB*) {
    for (int x = 0; x < w; ++x) StoreFloat(d + 4 * x, Bit(s, x) ? 1.0f : 0.0f);
}
void Bw1gTo48(const uint8_t* s, uint8_t* d, int w, const TRGB*) {
    for (int x = 0; x < w; ++x, d += 6) {
        const uint16_t v = Bit(s, x) ? 65535 : 0;
        Store16(d, v);
        Store16(d + 2, v);
        Store16(d + 4, v);
    }
}
// Used for ie8g to ie8p: the gray level is taken unchanged as the palette index.
void Copy8(const uint8_t* s, uint8_t* d, int w, const TRGB*) {
    std::memcpy(d, s, size_t(w));
}
void Gray8To16(const uint8_t* s, uint8_t* d, int w, const TRGB*) {
    for (int x = 0; x < w; ++x) Store16(d + 2 * x, uint16_t(s[x] * 257));
}
void Gray8To32f(const uint8_t* s, uint8_t* d, int w, const TRGB*) {
    for (int x = 0; x < w; ++x) StoreFloat(d + 4 * x, float(s[x] / 255.0));
}
void Gray8To48(const uint8_t* s, uint8_t* d, int w, const TRGB*) {
    for (int x = 0; x < w; ++x, d += 6) {
        const uint16_t v = uint16_t(s[x] * 257);
        Store16(d, v);
        Store16(d + 2, v);
        Store16(d + 4, v);
    }
}
void Gray16To8(const uint8_t* s, uint8_t* d, int w, const TRGB*) {
    // Keeps the high byte; for ie16gray to ie8p that byte becomes the index.
    for (int x = 0; x < w; ++x) d[x] = s[2 * x + 1];
}
void Gray16To32f(const uint8_t* s, uint8_t* d, int w, const TRGB*) {
    for (int x = 0; x < w; ++x) StoreFloat(d + 4 * x, float(Load16(s + 2 * x) / 65535.0));
}
void Gray16To48(const uint8_t* s, uint8_t* d, int w, const TRGB*) {
    for (int x = 0; x < w; ++x, d += 6) {
        const uint16_t v = Load16(s + 2 * x);
        Store16(d, v);
        Store16(d + 2, v);
        Store16(d + 4, v);
    }
}
void Float32To8(const uint8_t* s, uint8_t* d, int w, const TRGB*) {
    for (int x = 0; x < w; ++x) d[x] = IEFloatTo8(LoadFloat(s + 4 * x));
}
void Float32To16(const uint8_t* s, uint8_t* d, int w, const TRGB*) {
    for (int x = 0; x < w; ++x) Store16(d + 2 * x, IEFloatTo16(LoadFloat(s + 4 * x)));
}
void Float32To48(const uint8_t* s, uint8_t* d, int w, const TRGB*) {
    for (int x = 0; x < w; ++x, d += 6) {
        const uint16_t v = IEFloatTo16(LoadFloat(s + 4 * x));
        Store16(d, v);
        Store16(d + 2, v);
        Store16(d + 4, v);
    }
}
void Rgb48To16gray(const uint8_t* s, uint8_t* d, int w, const TRGB*) {
    for (int x = 0; x < w; ++x, s += 6) {
        const uint32_t r = Load16(s), g = Load16(s + 2), b = Load16(s + 4);
        // The weights sum to 1000, so white (65535 on every channel) stays 65535, and the weighted
        // sum stays below 2^32.
        Store16(d + 2 * x, uint16_t((r * 212 + g * 713 + b * 75) / 1000));
    }
}
void Rgb48To32f(const uint8_t* s, uint8_t* d, int w, const TRGB*) {
    for (int x = 0; x < w; ++x, s += 6) {
        // Channels are first scaled by 1/256 to the 8-bit range, then weighted as in Gray32fOf.
        const double r = Load16(s) / 256.0, g = Load16(s + 2) / 256.0, b = Load16(s + 4) / 256.0;
        StoreFloat(d + 4 * x, float((0.2126 * r + 0.7152 * g + 0.0722 * b) / 255.0));
    }
}
void Rgb48ToGray8(const uint8_t* s, uint8_t* d, int w, const TRGB*) {
    // Gray comes from the high byte of each 16-bit channel.
    for (int x = 0; x < w; ++x, s += 6) d[x] = GrayOf(s[1], s[3], s[5]);
}
void Rgb24To48(const uint8_t* s, uint8_t* d, int w, const TRGB*) {
    // The 24-bit row is read as TRGB and widened by To48, 0xAB to 0xABAB.
    To48(reinterpret_cast<const TRGB*>(s), d, w);
}

// Returns the one-step routine for a pair, or nullptr so that the constructor falls back to the
// two TRGB halves. An ie24RGB source has a direct routine only to ieRGB48.
TIERowFormatConverter::DirectFn DirectPair(TIEPixelFormat from, TIEPixelFormat to) {
    switch (from) {
    case ie1g:
        switch (to) {
        case ie8p:
            return Bw1gToIndex;
        case ie8g:
            return Bw1gTo8;
        case ie16gray:
            return Bw1gTo16;
        case ie32f:
            return Bw1gTo32f;
        case ieRGB48:
            return Bw1gTo48;
        default:
            return nullptr;
        }
    case ie8g:
        switch (to) {
        case ie8p:
            return Copy8;
        case ie16gray:
            return Gray8To16;
        case ie32f:
            return Gray8To32f;
        case ieRGB48:
            return Gray8To48;
        default:
            return nullptr;
        }
    case ie16gray:
        switch (to) {
        case ie8p:
        case ie8g:
            return Gray16To8;
        case ie32f:
            return Gray16To32f;
        case ieRGB48:
            return Gray16To48;
        default:
            return nullptr;
        }
    case ie32f:
        switch (to) {
        case ie8p:
        case ie8g:
            return Float32To8;
        case ie16gray:
            return Float32To16;
        case ieRGB48:
            return Float32To48;
        default:
            return nullptr;
        }
    case ieRGB48:
        switch (to) {
        case ie8g:
            return Rgb48ToGray8;
        case ie16gray:
            return Rgb48To16gray;
        case ie32f:
            return Rgb48To32f;
        default:
            return nullptr;
        }
    case ie24RGB:
        return to == ieRGB48 ? Rgb24To48 : nullptr;
    default:
        return nullptr;
    }
}

// The TRGB-to-target half. ie1g and ie8p have no entry here, so a pair with one of them as target
// is either direct or invalid.
TIERowFormatConverter::FromRGBFn FromRGB(TIEPixelFormat to) {
    switch (to) {
    case ie8g:
        return ToGray8;
    case ie16gray:
        return To16gray;
    case ie24RGB:
        return To24;
    case ie32f:
        return To32f;
    case ieCMYK:
        return ToCMYK;
    case ieRGB48:
        return To48;
    case ieCIELab:
        return ToLab;
    default:
        return nullptr;
    }
}

} // namespace

TIERowFormatConverter::ToRGBFn IERowToRGB(TIEPixelFormat from) {
    switch (from) {
    case ie1g:
        return Rgb1g;
    case ie8p:
        return Rgb8p;
    case ie8g:
        return Rgb8g;
    case ie16gray:
        return Rgb16gray;
    case ie24RGB:
        return Rgb24;
    case ie32f:
        return Rgb32f;
    case ieCMYK:
        return RgbCMYK;
    case ieRGB48:
        return Rgb48;
    case ieCIELab:
        return RgbLab;
    default:
        return nullptr;
    }
}

// A width below 1 becomes 0, so Convert then touches no pixels.
TIERowFormatConverter::TIERowFormatConverter(TIEPixelFormat from, TIEPixelFormat to, int width,
                                             const TRGB* palette)
    : width_(width > 0 ? width : 0), palette_(palette) {
    // An ie8p source without a palette leaves all three pointers null, so Valid() reports false.
    if (from == ie8p && !palette) return;
    // A direct routine wins over the two-step route. For example, ie16gray to ie32f keeps all 16
    // bits, where going through TRGB would keep only the high byte.
    direct_ = DirectPair(from, to);
    if (direct_) return;
    toRGB_ = IERowToRGB(from);
    fromRGB_ = FromRGB(to);
    // A TRGB source or target needs no scratch row: the other half writes or reads it directly.
    if (toRGB_ && fromRGB_ && from != ie24RGB && to != ie24RGB) scratch_.resize(size_t(width_));
}

// The order matters: both ie24RGB shortcuts are tried before the general two-step case, which is
// the only one that uses scratch_.
void TIERowFormatConverter::Convert(const uint8_t* src, uint8_t* dst) {
    if (direct_) {
        direct_(src, dst, width_, palette_);
    } else if (toRGB_ == Rgb24) {
        fromRGB_(reinterpret_cast<const TRGB*>(src), dst, width_);
    } else if (fromRGB_ == To24) {
        toRGB_(src, reinterpret_cast<TRGB*>(dst), width_, palette_);
    } else if (toRGB_ && fromRGB_) {
        toRGB_(src, scratch_.data(), width_, palette_);
        fromRGB_(scratch_.data(), dst, width_);
    }
}

} // namespace vardelo
