// YCbCr to RGB for 8-bit JPEG 2000 samples, by tables built once.
#pragma once

#include <array>
#include <cstdint>

namespace vardelo {

// For each 8-bit chroma value v, with d = v - 128, rounded to the nearest integer (ties to even):
// crRed = 1.402 d, cbBlue = 1.772 d, crGreen = -(0.299 * 1.402 / 0.587) d,
// cbGreen = -(0.114 * 1.772 / 0.587) d.
struct TJ2kYccTables {
    std::array<int16_t, 256> crRed, cbBlue, crGreen, cbGreen;
};

const TJ2kYccTables& J2kYccTables();

} // namespace vardelo
