// The peak signal-to-noise ratio of two lists of 8-bit samples, the measure of closeness the
// engine's and the batch program's tests share.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

namespace vardelo::test {

// In dB; 99 when equal, 0 when the lists differ in length or are empty.
inline double Psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    if (a.size() != b.size() || a.empty()) return 0;
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        const double d = double(a[i]) - double(b[i]);
        sum += d * d;
    }
    if (sum == 0) return 99;
    return 10 * std::log10(255.0 * 255.0 * double(a.size()) / sum);
}

} // namespace vardelo::test
