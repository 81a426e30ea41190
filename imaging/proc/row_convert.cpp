/*
 * Converts one row of `count` pixels from one byte layout to another. ColorConvertRow handles two
 * kinds of pair: any of several source layouts into BGR, or BGR into CMYK, CIELab or gray. Any
 * other pair returns with `dst` left untouched. Each helper walks its source and destination at
 * their own pixel sizes (3, 4 or 6 bytes in, 1, 3 or 4 bytes out). The colour maths goes through
 * the colors.h functions, except for YCbCr, which is computed here, and `params` is not read.
 */
#include "imaging/proc/row_convert.h"

#include <cstring>

#include "imaging/core/colors.h"

namespace vardelo {

namespace {

// Truncated toward zero, then held inside the byte.
inline uint8_t ClampTrunc(double v) {
    // The negated test also sends NaN to 0. Examples: -0.7 gives 0, 12.9 gives 12 and 255.3 gives
    // 255.
    if (!(v > 0)) return 0; // also -0.x, which truncates to 0
    if (v >= 255) return 255;
    return uint8_t(v);
}

// Swaps the first and third byte of each 3-byte pixel, so the same swap works in both directions.
void RGBToBGR(const uint8_t* s, uint8_t* d, int n) {
    for (int i = 0; i < n; ++i, s += 3, d += 3) {
        d[0] = s[2];
        d[1] = s[1];
        d[2] = s[0];
    }
}

void BGRToCMYK(const uint8_t* s, uint8_t* d, int n) {
    for (int i = 0; i < n; ++i, s += 3, d += 4) {
        const TCMYK c = RGB2CMYK(TRGB{s[0], s[1], s[2]});
        d[0] = c.c;
        d[1] = c.m;
        d[2] = c.y;
        d[3] = c.k;
    }
}

void BGRToLab(const uint8_t* s, uint8_t* d, int n) {
    for (int i = 0; i < n; ++i, s += 3, d += 3) {
        const TCIELab lab = RGB2CIELAB(TRGB{s[0], s[1], s[2]});
        d[0] = lab.l;
        // A negative a or b is stored as its two's-complement byte, which LabToBGR reads back
        // through int8_t; for example, -5 is stored as 251 and read back as -5.
        d[1] = uint8_t(lab.a);
        d[2] = uint8_t(lab.b);
    }
}

void BGRToGray(const uint8_t* s, uint8_t* d, int n) {
    for (int i = 0; i < n; ++i, s += 3) d[i] = GrayOf(s[2], s[1], s[0]);
}

void CMYKToBGR(const uint8_t* s, uint8_t* d, int n) {
    for (int i = 0; i < n; ++i, s += 4, d += 3) {
        const TRGB c = CMYK2RGB(TCMYK{s[0], s[1], s[2], s[3]});
        d[0] = c.b;
        d[1] = c.g;
        d[2] = c.r;
    }
}

void LabToBGR(const uint8_t* s, uint8_t* d, int n) {
    for (int i = 0; i < n; ++i, s += 3, d += 3) {
        const TRGB c = CIELAB2RGB(TCIELab{s[0], int8_t(s[1]), int8_t(s[2])});
        d[0] = c.b;
        d[1] = c.g;
        d[2] = c.r;
    }
}

// 16-bit samples: `hi` is the offset of the most significant byte within each word.
void RGB48ToBGR(const uint8_t* s, uint8_t* d, int n, int hi) {
    // Keeps only the high byte of each 16-bit sample, reversing the channel order. With hi = 1
    // (high byte second), sample bytes AB 12 give 0x12.
    for (int i = 0; i < n; ++i, s += 6, d += 3) {
        d[0] = s[4 + hi];
        d[1] = s[2 + hi];
        d[2] = s[0 + hi];
    }
}

void YCbCrToBGR(const uint8_t* s, uint8_t* d, int n) {
    for (int i = 0; i < n; ++i, s += 3, d += 3) {
        // Chroma is centred on 128 and uses the full-range JPEG coefficients. Example: Y 100, Cb
        // 128, Cr 200 gives v = 72, so R = 200 (200.9 truncated), G = 48 and B = 100.
        const double y = s[0], u = s[1] - 128.0, v = s[2] - 128.0;
        d[2] = ClampTrunc(y + 1.402 * v);
        d[1] = ClampTrunc(y - 0.34414 * u - 0.71414 * v);
        d[0] = ClampTrunc(y + 1.772 * u);
    }
}

} // namespace

void ColorConvertRow(const uint8_t* src, TIERowLayout srcLayout, uint8_t* dst,
                     const TIOParamsVals* /*params*/, int count, TIERowLayout dstLayout) {
    // Nothing is written for an empty count or a null pointer.
    if (count <= 0 || !src || !dst) return;
    if (dstLayout == rlBGR) {
        switch (srcLayout) {
        case rlRGB:
            RGBToBGR(src, dst, count);
            return;
        case rlBGR:
            // memcpy requires that `src` and `dst` do not overlap.
            std::memcpy(dst, src, size_t(count) * 3);
            return;
        case rlCMYK:
            CMYKToBGR(src, dst, count);
            return;
        case rlCIELab:
            LabToBGR(src, dst, count);
            return;
        case rlRGB48:
            RGB48ToBGR(src, dst, count, 1);
            return;
        case rlRGB48Swapped:
            RGB48ToBGR(src, dst, count, 0);
            return;
        case rlYCbCr:
            YCbCrToBGR(src, dst, count);
            return;
        default:
            return;
        }
    }
    // A pair with neither side BGR has no conversion, so `dst` keeps its contents.
    if (srcLayout != rlBGR) return;
    switch (dstLayout) {
    case rlCMYK:
        BGRToCMYK(src, dst, count);
        return;
    case rlCIELab:
        BGRToLab(src, dst, count);
        return;
    case rlGray:
        BGRToGray(src, dst, count);
        return;
    default:
        return;
    }
}

} // namespace vardelo
