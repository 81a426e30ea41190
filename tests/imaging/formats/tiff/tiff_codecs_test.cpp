// The TIFF decompressors on hand-made code streams.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "imaging/formats/tiff/tiff_ccitt.h"
#include "imaging/formats/tiff/tiff_lzw.h"
#include "imaging/formats/tiff/tiff_packbits.h"

namespace vardelo {
namespace {

// Packs codes of the given widths, most significant bit first (or least first for old style).
struct TCodeWriter {
    bool lsbFirst = false;
    std::vector<uint8_t> bytes;
    size_t bits = 0;
    // bits counts the bits written so far, and a zero byte is appended whenever the next bit
    // starts a new byte. MSB-first puts the code's top bit into bit 7 first; LSB-first puts its
    // bit 0 into bit 0 first.
    void Put(int code, int width) {
        for (int i = 0; i < width; ++i, ++bits) {
            if ((bits >> 3) >= bytes.size()) bytes.push_back(0);
            const int bit = lsbFirst ? (code >> i) & 1 : (code >> (width - 1 - i)) & 1;
            if (bit)
                bytes[bits >> 3] |=
                    lsbFirst ? uint8_t(1 << (bits & 7)) : uint8_t(0x80 >> (bits & 7));
        }
    }
};

// Clear, then `n` literal bytes as codes (each adds a table entry), then End of Information,
// with the code width switched the way the given style switches it.
std::vector<uint8_t> LiteralStream(int n, bool oldStyle) {
    TCodeWriter w;
    w.lsbFirst = oldStyle;
    // next is the next free table code after Clear (256) and End (257). The first literal adds no
    // entry but each later one does, so next = 258 + i. New style widens when next reaches 511,
    // 1023 and 2047, and old style at 512, 1024 and 2048. So 10-bit codes start at literal 254 in
    // new style and at literal 255 in old style.
    int width = 9, next = 258;
    w.Put(256, width);
    for (int i = 0; i < n; ++i) {
        w.Put(i & 0xFF, width);
        if (i > 0) {
            ++next;
            if (next >= (oldStyle ? (1 << width) : (1 << width) - 1) && width < 12) ++width;
        }
    }
    // End of Information is written at whatever width the last literal left.
    w.Put(257, width);
    return w.bytes;
}

std::vector<uint8_t> DecodeAll(const std::vector<uint8_t>& strip, int rowLength, bool* failed) {
    std::unique_ptr<TIELzwState> state;
    std::vector<uint8_t> out;
    // Each call returns the next row of rowLength bytes, or null when the strip is done. state
    // carries the decoder between calls.
    while (const uint8_t* row = TiffLzwDecode(strip.data(), strip.size(), rowLength, state))
        out.insert(out.end(), row, row + rowLength);
    // The failure flag is read before the state is released.
    if (failed) *failed = TiffLzwFailed(state.get());
    // A call with null data releases the state, as the next check expects.
    TiffLzwDecode(nullptr, 0, 0, state);
    EXPECT_EQ(state, nullptr);
    return out;
}

TEST(TiffLzw, CodeWidthSwitchesOneCodeEarlyAt511And1023And2047) {
    // 2300 literals take next to 258 + 2299 = 2557, past 2047, so all four widths from 9 to 12
    // occur.
    const int n = 2300; // past the 12-bit switch
    bool failed = true;
    const std::vector<uint8_t> out = DecodeAll(LiteralStream(n, false), n, &failed);
    ASSERT_EQ(out.size(), size_t(n));
    for (int i = 0; i < n; ++i) ASSERT_EQ(out[size_t(i)], i & 0xFF) << i;
}

TEST(TiffLzw, OldStyleStripsAreReadLeastSignificantBitFirst) {
    const int n = 2300;
    const std::vector<uint8_t> strip = LiteralStream(n, true);
    // Clear (256) written LSB first puts zeros in all of byte 0, and its ninth bit lands in bit 0
    // of byte 1.
    ASSERT_EQ(strip[0], 0);
    ASSERT_EQ(strip[1] & 1, 1);
    const std::vector<uint8_t> out = DecodeAll(strip, n, nullptr);
    ASSERT_EQ(out.size(), size_t(n));
    for (int i = 0; i < n; ++i) ASSERT_EQ(out[size_t(i)], i & 0xFF) << i;
}

TEST(TiffLzw, CodeEqualToNextFreeCodeRepeatsPreviousStringPlusItsFirstByte) {
    // After 'A', code 258 is the next free code. It decodes to the previous string plus its own
    // first byte, "AA", which gives A A A in all.
    for (int code : {258, 300}) { // 300: past the next free code, taken as that code
        TCodeWriter w;
        w.Put(256, 9), w.Put('A', 9), w.Put(code, 9), w.Put(257, 9);
        EXPECT_EQ(DecodeAll(w.bytes, 3, nullptr), (std::vector<uint8_t>{'A', 'A', 'A'})) << code;
    }
}

TEST(TiffLzw, TableBeyond4096EntriesIsAnError) {
    TCodeWriter w;
    int width = 9, next = 258;
    w.Put(256, width);
    // 4000 literals would add 3999 entries, reaching 258 + 3999 = 4257, which is past the 4096
    // entries a 12-bit table holds.
    for (int i = 0; i < 4000; ++i) {
        w.Put(i & 0xFF, width);
        if (i > 0 && ++next >= (1 << width) - 1 && width < 12) ++width;
    }
    bool failed = false;
    DecodeAll(w.bytes, 100000, &failed);
    EXPECT_TRUE(failed);
}

TEST(TiffLzw, StripEndingInsideARowGivesThatRowZeroFilledThenStops) {
    TCodeWriter w;
    w.Put(256, 9), w.Put('x', 9), w.Put('y', 9); // no End of Information
    bool failed = true;
    // With two bytes in a row of four, the row comes back with its last two bytes zero, and a
    // missing End counts as no failure.
    EXPECT_EQ(DecodeAll(w.bytes, 4, &failed), (std::vector<uint8_t>{'x', 'y', 0, 0}));
    EXPECT_FALSE(failed);
}

TEST(TiffLzw, RowsSplitAcrossCallsKeepTheirOrder) {
    const std::vector<uint8_t> strip = LiteralStream(60, false);
    // 60 bytes in rows of 7: eight full rows hold 56, and the ninth gets the last 4 plus 3 zero
    // bytes, 63 in all.
    const std::vector<uint8_t> out = DecodeAll(strip, 7, nullptr); // 60 bytes -> 9 rows
    ASSERT_EQ(out.size(), 63u);
    for (int i = 0; i < 60; ++i) EXPECT_EQ(out[size_t(i)], i);
}

TEST(TiffLzw, LongStringsIntoOneByteRowsStayInsideTheBuffer) {
    // "aaaa..." builds strings of growing length; rows of one byte must still get them all.
    TCodeWriter w;
    w.Put(256, 9), w.Put('a', 9);
    int next = 258;
    // Each code is the next free one, so code 258 + i decodes to i + 2 'a's. The total is 1 plus
    // the sum of (i + 2) for i < 200, which is 20301, the figure checked below. Codes stay under
    // 511, so width 9 holds throughout.
    for (int i = 0; i < 200; ++i) w.Put(next++, 9);
    w.Put(257, 9);
    const std::vector<uint8_t> out = DecodeAll(w.bytes, 1, nullptr);
    EXPECT_EQ(out.size(), size_t(1 + 200 * 201 / 2 + 200));
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](uint8_t c) { return c == 'a'; }));
}

TEST(TiffPackBits, RunCrossingTheRowEndDoesNotLeakIntoTheNextRow) {
    // -5 is a run of 1 - (-5) = 6 sevens. Four fill the row and the other two are dropped. Then 2
    // is a literal of 3 bytes. The return value counts the bytes put in the row, and the unfilled
    // end is zeroed.
    const std::vector<uint8_t> src = {uint8_t(-5), 7, 2, 1, 2, 3};
    size_t pos = 0;
    uint8_t row[4];
    EXPECT_EQ(PackBitsDecodeRow(src.data(), src.size(), pos, row, 4), 4);
    EXPECT_EQ(std::vector<uint8_t>(row, row + 4), (std::vector<uint8_t>{7, 7, 7, 7}));
    EXPECT_EQ(PackBitsDecodeRow(src.data(), src.size(), pos, row, 4), 3);
    EXPECT_EQ(std::vector<uint8_t>(row, row + 4), (std::vector<uint8_t>{1, 2, 3, 0}));
}

TEST(TiffPackBits, MinusOneTwentyEightIsSkipped) {
    // 0x80 (-128) is passed over, and then 1 is a literal of 2 bytes.
    const std::vector<uint8_t> src = {0x80, 1, 9, 8};
    size_t pos = 0;
    uint8_t row[2];
    EXPECT_EQ(PackBitsDecodeRow(src.data(), src.size(), pos, row, 2), 2);
    EXPECT_EQ(row[0], 9);
    EXPECT_EQ(row[1], 8);
}

TEST(TiffPackBits, LiteralPastTheDataEndStopsThere) {
    // 100 asks for 101 literal bytes but only 2 follow. Both are returned, and pos stops at the
    // data end.
    const std::vector<uint8_t> src = {100, 1, 2};
    size_t pos = 0;
    uint8_t row[8];
    EXPECT_EQ(PackBitsDecodeRow(src.data(), src.size(), pos, row, 8), 2);
    EXPECT_EQ(pos, src.size());
}

// A modified Huffman row: white 3 (1000), black 2 (11), white 3 (1000); then byte-aligned.
TEST(TiffCcitt, ModifiedHuffmanRowsStartOnWholeBytes) {
    // 1000 11 10|00 ... row 1 padded; row 2 the same.
    const std::vector<uint8_t> data = {0b10001110, 0b00000000, 0b10001110, 0b00000000};
    // The row width is 8 pixels, and the first bool selects reversed fill order, as the next test
    // shows.
    TCcittDecoder d(data.data(), data.size(), 8, TCcittMode::ModifiedHuffman, false, false, false);
    uint8_t row = 0;
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(d.DecodeRow(&row));
        // White 3, black 2, white 3 across 8 pixels gives 111 00 111.
        EXPECT_EQ(row, 0b11100111) << i; // 1 = white
    }
    EXPECT_FALSE(d.DecodeRow(&row));
    EXPECT_EQ(row, 0xFF); // data used up: white
}

TEST(TiffCcitt, FillOrderTwoDecodesLikeReversedBytes) {
    const std::vector<uint8_t> msb = {0b10001110, 0b00000000};
    std::vector<uint8_t> lsb;
    for (uint8_t b : msb) {
        uint8_t r = 0;
        // Reverses the bit order of each byte, so the LSB-first stream carries the same codes.
        for (int i = 0; i < 8; ++i) r = uint8_t(r | (((b >> i) & 1) << (7 - i)));
        lsb.push_back(r);
    }
    TCcittDecoder a(msb.data(), msb.size(), 8, TCcittMode::ModifiedHuffman, false, false, false);
    TCcittDecoder b(lsb.data(), lsb.size(), 8, TCcittMode::ModifiedHuffman, true, false, false);
    uint8_t ra = 0, rb = 1;
    a.DecodeRow(&ra);
    b.DecodeRow(&rb);
    EXPECT_EQ(ra, rb);
}

TEST(TiffCcitt, GroupThreeTwoDimensionalMixesOneAndTwoDimensionalRows) {
    // Row 1: EOL + 1 (1D): white 3, black 2, white 3. Row 2: EOL + 0 (2D): V0 V0 V0 (same row).
    TCodeWriter w;
    // EOL is eleven zeros and a one (code 1 in 12 bits). The bit after it tags the row: 1 for
    // one-dimensional, 0 for two-dimensional. Each V0 is the single bit 1 and puts the next colour
    // change where the row above has it, at 3, 5 and 8, so row 2 repeats row 1.
    w.Put(1, 12), w.Put(1, 1), w.Put(0b1000, 4), w.Put(0b11, 2), w.Put(0b1000, 4);
    w.Put(1, 12), w.Put(0, 1), w.Put(1, 1), w.Put(1, 1), w.Put(1, 1);
    TCcittDecoder d(w.bytes.data(), w.bytes.size(), 8, TCcittMode::Group3, false, true, true);
    uint8_t row = 0;
    ASSERT_TRUE(d.DecodeRow(&row));
    EXPECT_EQ(row, 0b11100111);
    ASSERT_TRUE(d.DecodeRow(&row));
    EXPECT_EQ(row, 0b11100111);
}

TEST(TiffCcitt, JunkBitsNeverReadPastTheStrip) {
    std::vector<uint8_t> junk(64);
    for (size_t i = 0; i < junk.size(); ++i) junk[i] = uint8_t(i * 37 + 11);
    for (TCcittMode mode : {TCcittMode::ModifiedHuffman, TCcittMode::Group3, TCcittMode::Group4}) {
        // Width 100 gives rows of 13 bytes. Fifty rows need far more than 64 bytes, so every mode
        // meets both bad codes and the end of the data.
        TCcittDecoder d(junk.data(), junk.size(), 100, mode, false, true, true);
        uint8_t row[13];
        for (int i = 0; i < 50; ++i) d.DecodeRow(row);
        // The guesses are not silent: the reader warns of them.
        EXPECT_TRUE(d.SawJunk()) << int(mode);
    }
}

} // namespace
} // namespace vardelo
