// A photo-like 24-bit image for benchmarks: smooth gradients with some noise, so that codecs and
// quantizers see what a camera gives rather than flat colour. Built once per size and seed.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <tuple>

#include "imaging/core/bitmap.h"

namespace vardelo::bench {

inline TIEBitmap& SyntheticPhoto(int width, int height, uint32_t seed) {
    static std::map<std::tuple<int, int, uint32_t>, std::unique_ptr<TIEBitmap>> made;
    auto& slot = made[{width, height, seed}];
    if (!slot) {
        slot = std::make_unique<TIEBitmap>(width, height, ie24RGB);
        for (int y = 0; y < height; ++y) {
            uint8_t* row = slot->RowPointer(y);
            for (int x = 0; x < width; ++x) {
                seed = seed * 1664525u + 1013904223u;
                const int noise = int(seed >> 28);
                row[3 * x] = uint8_t(x * 255 / width + noise);
                row[3 * x + 1] = uint8_t(y * 255 / height + noise);
                row[3 * x + 2] = uint8_t((x ^ y) / 16 + noise);
            }
        }
    }
    return *slot;
}

} // namespace vardelo::bench
