// Colour records shared by the bitmap, the palettes and every codec.
#pragma once

#include <cstdint>

namespace vardelo {

// One ie24RGB pixel and one palette entry: blue, green, red in memory.
struct TRGB {
    uint8_t b = 0, g = 0, r = 0;
    friend bool operator==(const TRGB&, const TRGB&) = default;
};
static_assert(sizeof(TRGB) == 3);

constexpr TRGB MakeRGB(uint8_t r, uint8_t g, uint8_t b) {
    return TRGB{b, g, r};
}

// A desktop colour value as the window settings store it: 0x00BBGGRR.
using TColor = uint32_t;
constexpr TColor clBlack = 0x000000;
constexpr TColor clWhite = 0xFFFFFF;

constexpr TRGB TColor2TRGB(TColor c) {
    return TRGB{uint8_t((c >> 16) & 0xFF), uint8_t((c >> 8) & 0xFF), uint8_t(c & 0xFF)};
}
constexpr TColor TRGB2TColor(TRGB c) {
    return TColor(c.r) | (TColor(c.g) << 8) | (TColor(c.b) << 16);
}

} // namespace vardelo
