// The single-colour formulas shared by the bitmap's accessors, the conversions and the codecs.
#pragma once

#include <cstdint>

#include "imaging/core/rgb.h"

namespace vardelo {

// Gray of an 8-bit colour: (R*21 + G*71 + B*8) div 100.
constexpr int kGrayWeightR = 21, kGrayWeightG = 71, kGrayWeightB = 8;
constexpr uint8_t GrayOf(uint8_t r, uint8_t g, uint8_t b) {
    return uint8_t((r * kGrayWeightR + g * kGrayWeightG + b * kGrayWeightB) / 100);
}
constexpr uint8_t GrayOf(TRGB c) {
    return GrayOf(c.r, c.g, c.b);
}

// ieCMYK stores the complements of the inks: c' = 255-C, m', y', k'.
struct TCMYK {
    uint8_t c = 0, m = 0, y = 0, k = 0;
    friend bool operator==(const TCMYK&, const TCMYK&) = default;
};
static_assert(sizeof(TCMYK) == 4);

constexpr TCMYK RGB2CMYK(TRGB rgb) {
    int k = rgb.r > rgb.g ? rgb.r : rgb.g;
    if (rgb.b > k) k = rgb.b;
    if (k == 0) k = 1;
    return TCMYK{uint8_t(rgb.r * 255 / k), uint8_t(rgb.g * 255 / k), uint8_t(rgb.b * 255 / k),
                 uint8_t(k)};
}
constexpr TRGB CMYK2RGB(TCMYK c) {
    return MakeRGB(uint8_t(c.c * c.k / 255), uint8_t(c.m * c.k / 255), uint8_t(c.y * c.k / 255));
}

// ieCIELab stores L*2.55 (truncated) and a, b as signed bytes (D65 white).
struct TCIELab {
    uint8_t l = 0;
    int8_t a = 0, b = 0;
    friend bool operator==(const TCIELab&, const TCIELab&) = default;
};
static_assert(sizeof(TCIELab) == 3);

TCIELab RGB2CIELAB(TRGB rgb);
TRGB CIELAB2RGB(TCIELab lab);

} // namespace vardelo
