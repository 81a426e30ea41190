/*
 * Converts between byte counts and their text. ParseByteSize reads a whole number with an optional
 * k or M suffix into bytes. ByteSizeText writes a count as plain bytes, or with one decimal in
 * units of 1024. The two share no state.
 */
#include "app/byte_sizes.h"

#include <charconv>
#include <cstdio>

namespace vardelo {

bool ParseByteSize(const std::string& text, int64_t& bytes) {
    // The upper bound is 2^40 bytes. Comparing n with kMost / unit before multiplying keeps n *
    // unit from overflowing: "300k" gives 300 <= 2^40 / 1024, so 307200 bytes.
    constexpr int64_t kMost = int64_t(1) << 40;
    int64_t unit = 1;
    std::string digits = text;
    if (!digits.empty()) {
        const char last = digits.back();
        if (last == 'k' || last == 'K') unit = 1024;
        if (last == 'm' || last == 'M') unit = 1024 * 1024;
        if (unit > 1) digits.pop_back();
    }
    if (digits.empty() || digits.size() > 13 ||
        digits.find_first_not_of("0123456789") != std::string::npos)
        return false;
    int64_t n = 0;
    std::from_chars(digits.data(), digits.data() + digits.size(), n);
    if (n <= 0 || n > kMost / unit) return false;
    bytes = n * unit;
    return true;
}

std::string ByteSizeText(int64_t bytes) {
    if (bytes < 1024) return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
    const char* units[] = {"KB", "MB", "GB", "TB"};
    double value = double(bytes) / 1024;
    int unit = 0;
    // Values that would round up to 1024.0 move up a unit. For example, 1048570 bytes is 1023.994
    // KB, so it is divided again to 0.99999, giving tenths 10 and the text "1.0 MB" rather than
    // "1024.0 KB".
    while (value >= 1023.95 && unit < 3) {
        value /= 1024;
        ++unit;
    }
    char text[32];
    // A decimal point whatever the locale: the number is built from its parts.
    const long tenths = long(value * 10 + 0.5);
    std::snprintf(text, sizeof text, "%ld.%ld %s", tenths / 10, tenths % 10, units[unit]);
    return text;
}

} // namespace vardelo
