// The TIFF compressors: their code streams checked bit by bit where the format pins them down,
// and decoded again by the library's own decompressors.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "imaging/core/stream.h"
#include "imaging/formats/tiff/tiff_ccitt_encode.h"
#include "imaging/formats/tiff/tiff_deflate.h"
#include "imaging/formats/tiff/tiff_deflate_encode.h"
#include "imaging/formats/tiff/tiff_lzw.h"
#include "imaging/formats/tiff/tiff_packbits.h"

namespace vardelo {
namespace {

// `state` starts empty, carries what the encoder keeps from row to row, and must be empty again
// after the closing call with a null row and length 0. The data size is expected to be a whole
// number of rows, and every caller pads it to one.
std::vector<uint8_t> LzwEncode(const std::vector<uint8_t>& data, int rowLength) {
    TMemoryStream out;
    std::unique_ptr<TIELzwState> state;
    for (size_t at = 0; at < data.size(); at += size_t(rowLength))
        EXPECT_TRUE(TiffLzwEncode(data.data() + at, rowLength, out, state));
    EXPECT_TRUE(TiffLzwEncode(nullptr, 0, out, state));
    EXPECT_EQ(state, nullptr);
    return out.Data();
}

// Each non-null pointer returned gives one decoded row of rowLength bytes, and the loop ends at
// the first null. The closing call with a null strip then finishes with `state`.
std::vector<uint8_t> LzwDecode(const std::vector<uint8_t>& strip, int rowLength) {
    std::unique_ptr<TIELzwState> state;
    std::vector<uint8_t> out;
    while (const uint8_t* row = TiffLzwDecode(strip.data(), strip.size(), rowLength, state))
        out.insert(out.end(), row, row + rowLength);
    TiffLzwDecode(nullptr, 0, 0, state);
    return out;
}

// Bytes in which no two neighbours repeat an earlier pair, so every byte is a code of its own.
std::vector<uint8_t> DistinctPairs(size_t n) {
    // One flag per ordered byte pair, at index a * 256 + b. A byte is drawn again until its pair
    // with the previous byte is unused, so LZW never meets a two-byte string it has already put in
    // its table.
    std::vector<bool> used(65536, false);
    std::vector<uint8_t> v{0};
    // The fixed seed gives the same bytes on every run, so the reset points traced below are the
    // same too.
    std::mt19937 rng(3);
    while (v.size() < n) {
        const int a = v.back();
        int b = int(rng() % 256);
        while (used[size_t(a * 256 + b)]) b = int(rng() % 256);
        used[size_t(a * 256 + b)] = true;
        v.push_back(uint8_t(b));
    }
    return v;
}

// Reads the codes of a strip the way TIFF defines them: most significant bit first, the width
// growing when the next table code reaches 511, 1023 and 2047.
struct TCodeTrace {
    std::vector<int> codes;        // data codes
    std::vector<int> clearsAtNext; // next table code whenever a Clear was read
};
TCodeTrace TraceCodes(const std::vector<uint8_t>& strip) {
    TCodeTrace t;
    // `bit` counts from the first bit of the strip. `next` is the code the decoder would give its
    // next table entry, and 258 is the first one after Clear (256) and EOI (257).
    size_t bit = 0;
    int width = 9, next = 258;
    bool first = true;
    // Bit k of the strip is bit 7 - k % 8 of byte k / 8.
    auto read = [&] {
        int code = 0;
        for (int i = 0; i < width; ++i, ++bit)
            code = (code << 1) | ((strip[bit >> 3] >> (7 - (bit & 7))) & 1);
        return code;
    };
    // Stops when fewer than `width` bits are left, so pad bits after the last code are never read
    // as a code.
    while (bit + size_t(width) <= strip.size() * 8) {
        const int code = read();
        if (code == 257) break;
        // Clear resets the width and the table. The code after it adds no entry, and `first`
        // records this.
        if (code == 256) {
            t.clearsAtNext.push_back(next);
            width = 9, next = 258, first = true;
            continue;
        }
        t.codes.push_back(code);
        // Each data code after the first adds one entry. The width grows once next + 1 reaches the
        // next power of two, one code early. Example: the 253rd code after the first takes next
        // from 510 to 511, and 512 >= 512 moves the width from 9 to 10. At 12 bits it stays.
        if (!first && ++next + 1 >= (1 << width) && width < 12) ++width;
        first = false;
    }
    return t;
}

TEST(TiffLzwEncoder, SwitchesWidthAtTheDecodersPointsAndClearsBefore4094) {
    // One table holds 4094 - 258 = 3836 entries, so 3837 codes fit between Clears. 9000 codes need
    // Clears after 3837 and after 7674 codes, which leaves 1326 codes for the last table.
    const std::vector<uint8_t> data = DistinctPairs(9000); // past two table resets
    const TCodeTrace t = TraceCodes(LzwEncode(data, 9000));
    // Because no pair repeats, the stream has exactly one code per byte, and each code equals its
    // byte.
    ASSERT_EQ(t.codes.size(), data.size());
    for (size_t i = 0; i < data.size(); ++i) ASSERT_EQ(t.codes[i], data[i]) << i;
    ASSERT_EQ(t.clearsAtNext.size(), 3u);
    // clearsAtNext records where `next` stood when a Clear was read. It is 258 at the start and
    // 4094 for both mid-stream resets.
    EXPECT_EQ(t.clearsAtNext[0], 258); // the opening Clear
    EXPECT_EQ(t.clearsAtNext[1], 4094);
    EXPECT_EQ(t.clearsAtNext[2], 4094);
}

TEST(TiffLzwEncoder, RoundTripsThroughTheDecoder) {
    std::mt19937 rng(5);
    struct TCase {
        int rowLength, rows, alphabet;
    };
    // The cases are one byte; tiny rows over 2 symbols; medium rows over 4 symbols; long noisy
    // rows that fill the table; and 500 rows of zeros (alphabet 1, since rng() % 1 is 0), where
    // strings grow into long runs.
    const TCase cases[] = {{1, 1, 256}, {7, 3, 2}, {300, 40, 4}, {1000, 30, 256}, {64, 500, 1}};
    for (const TCase& c : cases) {
        std::vector<uint8_t> data(size_t(c.rowLength) * size_t(c.rows));
        for (auto& b : data) b = uint8_t(rng() % unsigned(c.alphabet));
        EXPECT_EQ(LzwDecode(LzwEncode(data, c.rowLength), c.rowLength), data)
            << c.rowLength << " x " << c.rows;
    }
}

// Long strings met again after megabytes, runs long enough to keep a table for 100 KiB, short
// phrases and noise: strings are written from the table, copied from the bytes decoded lately,
// or spelled out once those bytes are gone, whatever the row length.
TEST(TiffLzwEncoder, RoundTripsLongStringsFarApartInAnyRowLength) {
    std::mt19937 rng(11);
    std::vector<std::vector<uint8_t>> phrases;
    // Random phrases of 5 to 300 bytes, each pasted in many times later, so long matches exist
    // both near and far apart.
    for (size_t n : {5, 6, 7, 8, 9, 16, 17, 40, 300}) {
        std::vector<uint8_t> p(n);
        for (auto& b : p) b = uint8_t(rng());
        phrases.push_back(p);
    }
    std::vector<uint8_t> data;
    // Each of the six rounds appends 40 random phrases, then a run of 60000 to 149999 copies of
    // one byte, then 2000 bytes drawn from 0..2.
    for (int round = 0; round < 6; ++round) {
        for (int i = 0; i < 40; ++i) {
            const auto& p = phrases[rng() % phrases.size()];
            data.insert(data.end(), p.begin(), p.end());
        }
        data.insert(data.end(), size_t(60000) + rng() % 90000, uint8_t(rng()));
        for (int i = 0; i < 2000; ++i) data.push_back(uint8_t(rng() % 3));
    }
    // Row lengths go from 1 byte up to 300001, which yields only a few rows, so row edges fall at
    // every kind of place inside strings.
    for (int rowLength : {1, 7, 6000, 300001}) {
        std::vector<uint8_t> padded = data;
        // Rounds the size up to whole rows with zero bytes. For example, 100 bytes at row length 7
        // become 105.
        padded.resize((data.size() + size_t(rowLength) - 1) / size_t(rowLength) *
                      size_t(rowLength));
        EXPECT_EQ(LzwDecode(LzwEncode(padded, rowLength), rowLength), padded) << rowLength;
    }
}

TEST(TiffPackBitsEncoder, PacketsFollowTheRunRules) {
    struct TCase {
        std::vector<uint8_t> row, packets;
    };
    // run300 and literal200 (the bytes 0..199, no two neighbours equal) push both packet kinds
    // past their 128-byte limit.
    std::vector<uint8_t> run300(300, 7), literal200(200);
    for (size_t i = 0; i < literal200.size(); ++i) literal200[i] = uint8_t(i);
    // literal200 splits into a literal packet of 128 bytes (header 127 = n - 1) and one of 72
    // bytes (header 71).
    std::vector<uint8_t> literalPackets{127};
    literalPackets.insert(literalPackets.end(), literal200.begin(), literal200.begin() + 128);
    literalPackets.push_back(71);
    literalPackets.insert(literalPackets.end(), literal200.begin() + 128, literal200.end());
    // A run header is 1 - n as a signed byte. 0x81 is -127, which means 128 copies, and 128 + 128
    // + 44 = 300. A three-byte run that makes up the whole row comes out as a single literal
    // packet with header 2, while a run of four 2s gets header -3.
    const TCase cases[] = {
        {run300, {0x81, 7, 0x81, 7, uint8_t(1 - 44), 7}},
        {{5, 5, 5}, {2, 5, 5, 5}},
        {{1, 2, 2, 2, 2, 3}, {0, 1, uint8_t(1 - 4), 2, 0, 3}},
        {{9}, {0, 9}},
        {literal200, literalPackets},
    };
    for (const TCase& c : cases) {
        std::vector<uint8_t> out;
        // The packets are appended to `out`. Decoding from position 0 must rebuild the row and
        // stop exactly at the end of the packets.
        PackBitsEncodeRow(c.row.data(), int(c.row.size()), out);
        EXPECT_EQ(out, c.packets) << c.row.size();
        std::vector<uint8_t> back(c.row.size());
        size_t pos = 0;
        PackBitsDecodeRow(out.data(), out.size(), pos, back.data(), int(back.size()));
        EXPECT_EQ(back, c.row);
        EXPECT_EQ(pos, out.size());
    }
}

// Bilevel rows, 1 = black: stripes, long runs past the largest make-up code, lone pixels.
std::vector<uint8_t> FaxRows(int width, int rows) {
    // One bit per pixel, most significant bit first, each row padded to whole bytes; 0 means
    // white.
    const int rowBytes = (width + 7) / 8;
    std::vector<uint8_t> v(size_t(rowBytes) * size_t(rows), 0);
    std::mt19937 rng(11);
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < width; ++x) {
            bool black = false;
            // y % 5 picks the pattern. Case 0 is stripes 37 wide that shift each row. Case 1 is
            // white up to width / 3 and then black, a 3333-pixel run at width 5000. Case 2 is
            // random pixels, about one in nine black. Case 3 is 3-pixel stripes. The last case is
            // all white except 3 black pixels in every 400, and only on even rows.
            switch (y % 5) {
            case 0:
                black = (x / 37 + y) % 2 == 1;
                break;
            case 1:
                black = x > width / 3;
                break;
            case 2:
                black = rng() % 9 == 0;
                break;
            case 3:
                black = (x / 3) % 2 == 0;
                break;
            default:
                black = y % 2 == 0 && x % 400 < 3;
                break;
            }
            if (black) v[size_t(y * rowBytes + x / 8)] |= uint8_t(0x80 >> (x % 8));
        }
    return v;
}

// `width` is in pixels. `twoDimensional` and `fillOrder2` are passed unchanged to both the encoder
// and the decoder.
struct TFaxCase {
    const char* name;
    TCcittMode mode;
    bool twoDimensional, fillOrder2;
    int width;
};

class TiffCcittEncoder : public ::testing::TestWithParam<TFaxCase> {};

std::vector<uint8_t> FaxEncode(const TFaxCase& c, const std::vector<uint8_t>& rows, int n) {
    // Encodes the first n rows into one strip. Finish then appends whatever the mode puts at the
    // end of a strip.
    TCcittEncoder enc(c.width, c.mode, c.twoDimensional, c.fillOrder2);
    std::vector<uint8_t> out;
    const int rowBytes = (c.width + 7) / 8;
    for (int y = 0; y < n; ++y) enc.EncodeRow(rows.data() + size_t(y * rowBytes), out);
    enc.Finish(out);
    return out;
}

TEST_P(TiffCcittEncoder, RowsDecodeAsWritten) {
    const TFaxCase& c = GetParam();
    // With 23 rows, each of the five patterns appears at least four times.
    const int n = 23, rowBytes = (c.width + 7) / 8;
    const std::vector<uint8_t> rows = FaxRows(c.width, n);
    const std::vector<uint8_t> strip = FaxEncode(c, rows, n);
    TCcittDecoder dec(strip.data(), strip.size(), c.width, c.mode, c.fillOrder2, c.twoDimensional,
                      false);
    std::vector<uint8_t> row(size_t(rowBytes) + 1);
    for (int y = 0; y < n; ++y) {
        ASSERT_TRUE(dec.DecodeRow(row.data())) << y;
        for (int x = 0; x < c.width; ++x) {
            // The decoder writes 1 for white while FaxRows uses 1 for black, so every pixel must
            // differ between the two.
            const bool white = (row[size_t(x / 8)] >> (7 - x % 8)) & 1;
            const bool black = (rows[size_t(y * rowBytes + x / 8)] >> (7 - x % 8)) & 1;
            ASSERT_NE(white, black) << "row " << y << " pixel " << x;
        }
    }
}

// Widths 203, 1731 and 97 are not multiples of 8 and leave partial last bytes. 5000 gives the long
// run, and 1 is the narrowest possible row.
const TFaxCase kFaxCases[] = {
    {"modified_huffman", TCcittMode::ModifiedHuffman, false, false, 203},
    {"g3_1d", TCcittMode::Group3, false, false, 1728},
    {"g3_2d", TCcittMode::Group3, true, false, 1731},
    {"g3_2d_fill_order_2", TCcittMode::Group3, true, true, 97},
    {"g4", TCcittMode::Group4, false, false, 1728},
    {"g4_wide", TCcittMode::Group4, false, false, 5000},
    {"g4_narrow", TCcittMode::Group4, false, false, 1},
};
INSTANTIATE_TEST_SUITE_P(Modes, TiffCcittEncoder, ::testing::ValuesIn(kFaxCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The last bits of a strip before its zero padding.
std::string TailBits(const std::vector<uint8_t>& strip, size_t bits) {
    // One character per bit, most significant bit first. Trailing zeros are dropped as padding, so
    // any 0 bits written after the last 1 vanish too.
    std::string s;
    for (size_t i = 0; i < strip.size() * 8; ++i)
        s += char('0' + ((strip[i / 8] >> (7 - i % 8)) & 1));
    while (!s.empty() && s.back() == '0') s.pop_back();
    return s.size() >= bits ? s.substr(s.size() - bits) : s;
}

TEST(TiffCcittStripEnd, Group4EndsWithEofbAndGroup3TwoDimensionalWithEol) {
    const std::vector<uint8_t> rows = FaxRows(100, 3);
    const std::vector<uint8_t> g4 = FaxEncode({"", TCcittMode::Group4, false, false, 100}, rows, 3);
    // EOFB is two 12-bit EOL codes, 000000000001, back to back.
    EXPECT_EQ(TailBits(g4, 24), "000000000001000000000001");
    const std::vector<uint8_t> g3 = FaxEncode({"", TCcittMode::Group3, true, false, 100}, rows, 3);
    EXPECT_EQ(TailBits(g3, 13), "0000000000001"); // EOL after a row's last code
}

TEST(TiffCcittStripEnd, ModifiedHuffmanRowsStartOnWholeBytes) {
    // An all-white row of 8 pixels is one code (10011, white run 8), padded to a byte.
    const std::vector<uint8_t> rows(2, 0x00);
    const std::vector<uint8_t> strip =
        FaxEncode({"", TCcittMode::ModifiedHuffman, false, false, 8}, rows, 2);
    // 10011 padded with three zeros is 1001 1000 = 0x98, written once per row, with no EOL in this
    // mode.
    EXPECT_EQ(strip, (std::vector<uint8_t>{0x98, 0x98}));
}

TEST(TiffDeflater, StripInflatesToItsRows) {
    std::vector<uint8_t> data(70000);
    // The values climb slowly (0, 0, 1, 1, 2, ...), so the data compresses well without being
    // constant.
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 7 / 13);
    for (int level : {TiffZipLevel(0), TiffZipLevel(1), TiffZipLevel(2)}) {
        TTiffDeflater z(level);
        std::vector<uint8_t> out;
        // 100 calls of 700 bytes feed one deflate stream. After Finish it must inflate to exactly
        // the 70000 bytes.
        for (size_t at = 0; at < data.size(); at += 700)
            ASSERT_TRUE(z.Add(data.data() + at, 700, out));
        ASSERT_TRUE(z.Finish(out));
        EXPECT_EQ(TiffInflateStrip(out.data(), out.size(), data.size()), data) << level;
    }
}

TEST(TiffDeflater, ZipCompressionChoosesTheZlibLevel) {
    EXPECT_EQ(TiffZipLevel(0), 1);
    EXPECT_EQ(TiffZipLevel(1), -1);
    EXPECT_EQ(TiffZipLevel(2), 9);
}

} // namespace
} // namespace vardelo
