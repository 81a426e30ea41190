/*
 * Checks a row colour converter against worked examples: each case names a source layout and
 * bytes, a target layout and the bytes expected, and the converter must write exactly those bytes
 * and nothing past them. Layout pairs outside its table must leave the destination buffer
 * untouched.
 */
#include "imaging/proc/row_convert.h"

#include <gtest/gtest.h>

#include <vector>

namespace vardelo {
namespace {

using Bytes = std::vector<uint8_t>;

struct RowCase {
    TIERowLayout from;
    Bytes source;
    TIERowLayout to;
    Bytes expected;
};

TEST(RowColourConverter, WorkedExamples) {
    const RowCase cases[] = {
        {rlRGB, {1, 2, 3, 4, 5, 6}, rlBGR, {3, 2, 1, 6, 5, 4}},
        {rlBGR, {1, 2, 3}, rlBGR, {1, 2, 3}},
        {rlYCbCr, {128, 128, 128}, rlBGR, {128, 128, 128}},
        {rlYCbCr, {255, 128, 255}, rlBGR, {255, 164, 255}},
        {rlYCbCr, {0, 0, 0}, rlBGR, {0, 135, 0}},
        {rlBGR, {0, 0, 0}, rlCMYK, {0, 0, 0, 1}},
        {rlCMYK, {0, 0, 0, 1}, rlBGR, {0, 0, 0}},
        {rlBGR, {10, 20, 200}, rlCMYK, {255, 25, 12, 200}},
        {rlCMYK, {255, 25, 12, 200}, rlBGR, {9, 19, 200}},
        {rlRGB48, {0xAB, 0x12, 0x00, 0x34, 0xFF, 0x56}, rlBGR, {0x56, 0x34, 0x12}},
        {rlRGB48Swapped, {0x12, 0xAB, 0x34, 0x00, 0x56, 0xFF}, rlBGR, {0x56, 0x34, 0x12}},
        {rlBGR, {0, 0, 255, 0, 255, 0, 255, 0, 0}, rlGray, {53, 181, 20}},
        {rlBGR, {255, 255, 255}, rlCIELab, {250, 0, 0}},
        {rlCIELab, {255, 0, 0}, rlBGR, {255, 255, 255}},
        {rlCIELab, {128, uint8_t(-20), 40}, rlBGR, {47, 127, 107}},
    };
    for (const auto& c : cases) {
        // Bytes per target pixel are 4 for CMYK, 1 for gray and 3 otherwise, so the gray case's 3
        // expected bytes give a count of 3 pixels.
        const int pixelBytes = c.to == rlCMYK ? 4 : c.to == rlGray ? 1 : 3;
        const int count = int(c.expected.size()) / pixelBytes;
        // Four spare sentinel bytes after the expected length reveal any write beyond the row.
        Bytes out(c.expected.size() + 4, 0xEE);
        IEConvertColorFunction(c.source.data(), c.from, out.data(), nullptr, count, c.to);
        EXPECT_EQ(Bytes(out.begin(), out.begin() + long(c.expected.size())), c.expected)
            << int(c.from) << " -> " << int(c.to);
        EXPECT_EQ(out.back(), 0xEE) << "wrote past the row";
    }
}

TEST(RowColourConverter, UnlistedPairsLeaveTheDestinationAlone) {
    const std::pair<TIERowLayout, TIERowLayout> pairs[] = {
        {rlGray, rlBGR},   {rlBGR, rlRGB},  {rlCMYK, rlCIELab},       {rlYCbCr, rlGray},
        {rlRGB48, rlCMYK}, {rlRGB, rlGray}, {TIERowLayout(3), rlBGR},
    };
    // Twelve bytes cover two pixels of the widest source, the six-byte 48-bit layouts.
    const Bytes source(12, 0x40);
    for (const auto& [from, to] : pairs) {
        // Every byte, not only the row's, must keep its sentinel.
        Bytes out(16, 0xEE);
        ColorConvertRow(source.data(), from, out.data(), nullptr, 2, to);
        EXPECT_EQ(out, Bytes(16, 0xEE)) << int(from) << " -> " << int(to);
    }
}

} // namespace
} // namespace vardelo
