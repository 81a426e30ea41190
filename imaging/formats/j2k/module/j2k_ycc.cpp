/*
 * Builds, once, four lookup tables that give each 8-bit Cb or Cr sample's share of the red, green
 * and blue values; J2kYccTables builds them on its first call and afterwards returns the same
 * tables.
 */
#include "imaging/formats/j2k/module/j2k_ycc.h"

#include <cmath>

namespace vardelo {

namespace {

TJ2kYccTables BuildTables() {
    constexpr double kR = 0.299, kG = 0.587, kB = 0.114;
    TJ2kYccTables t{};
    for (int v = 0; v < 256; ++v) {
        // Worked example: v = 200 gives d = 72, so crRed = nearbyint(1.402 * 72) =
        // nearbyint(100.944) = 101.
        const double d = v - 128;
        // nearbyint rounds halves to even in the default rounding mode.
        t.crRed[size_t(v)] = int16_t(std::nearbyint((2 - 2 * kR) * d));
        t.cbBlue[size_t(v)] = int16_t(std::nearbyint((2 - 2 * kB) * d));
        t.crGreen[size_t(v)] = int16_t(std::nearbyint(-(kR * (2 - 2 * kR) / kG) * d));
        t.cbGreen[size_t(v)] = int16_t(std::nearbyint(-(kB * (2 - 2 * kB) / kG) * d));
    }
    return t;
}

} // namespace

const TJ2kYccTables& J2kYccTables() {
    static const TJ2kYccTables tables = BuildTables();
    return tables;
}

} // namespace vardelo
