/*
 * Checks GifLzwDecode and GifLzwEncode, the LZW coders for GIF image data, and their installation
 * as library defaults. Round trips pass generated index patterns through the encoder into a memory
 * stream and back. Hand-built code streams from TCodeStream probe how the decoder handles clear
 * and end codes, undefined codes, short or overlong sub-blocks and interlacing. The decoder
 * reports how it ended through TGifLzwEnd, and in the Damaged cases here it puts the stream back
 * where decoding began.
 */
#include "imaging/formats/gif/gif_lzw.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "imaging/core/stream.h"

namespace vardelo {
namespace {

// Fills w*h indices masked to the low bits. The noisy mode uses the seeded generator, and the
// other mode uses i/7 + i%3, which gives short repeating runs.
std::vector<uint8_t> Pattern(int w, int h, int bits, unsigned seed, bool noisy) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(size_t(w) * size_t(h));
    for (size_t i = 0; i < v.size(); ++i)
        v[i] = uint8_t((noisy ? rng() : (i / 7 + i % 3)) & ((1u << bits) - 1));
    return v;
}

// Packs codes least significant bit first into sub-blocks, after a code size byte.
struct TCodeStream {
    explicit TCodeStream(int m) : minSize(m) {}
    int minSize;
    std::vector<uint8_t> bytes;
    uint32_t acc = 0;
    int accBits = 0;
    void Put(int code, int bits) {
        // Each code goes above the bits already held, and full bytes leave from the bottom. For
        // example, Put(4,3) then Put(1,3) leaves acc = 4 | 1<<3 = 12 with 6 bits and no byte
        // written yet.
        acc |= uint32_t(code) << accBits;
        accBits += bits;
        while (accBits >= 8) {
            bytes.push_back(uint8_t(acc));
            acc >>= 8;
            accBits -= 8;
        }
    }
    std::vector<uint8_t> Finish() {
        // A partial last byte is padded with zero bits.
        if (accBits) bytes.push_back(uint8_t(acc));
        std::vector<uint8_t> out{uint8_t(minSize)};
        // The bytes are split into sub-blocks of at most 255, each led by its length. 600 bytes
        // would become 255, 255 and 90.
        for (size_t i = 0; i < bytes.size(); i += 255) {
            const size_t n = std::min<size_t>(255, bytes.size() - i);
            out.push_back(uint8_t(n));
            out.insert(out.end(), bytes.begin() + long(i), bytes.begin() + long(i + n));
        }
        out.push_back(0);
        return out;
    }
};

struct TRoundTrip {
    int w, h, bits;
    bool interlaced, noisy;
};

TEST(GifLzw, EncodeThenDecodeGivesTheIndicesBack) {
    const TRoundTrip cases[] = {
        {1, 1, 1, false, false},   {7, 5, 1, false, true},    {16, 16, 2, true, true},
        {33, 9, 4, false, true},   {100, 37, 8, true, false}, {300, 300, 8, false, true},
        {512, 200, 8, true, true}, {9, 10, 3, true, false},
    };
    for (const TRoundTrip& c : cases) {
        const std::vector<uint8_t> in = Pattern(c.w, c.h, c.bits, unsigned(c.w * c.h), c.noisy);
        TMemoryStream s;
        ASSERT_TRUE(GifLzwEncode(s, c.h, c.w, c.bits, in.data(), c.interlaced));
        s.SetPosition(0);
        // The 0xEE fill exposes any pixel the decoder never wrote.
        std::vector<uint8_t> out(in.size(), 0xEE);
        ASSERT_EQ(GifLzwDecode(s, c.h, c.w, out.data(), c.interlaced), TGifLzwEnd::Complete);
        EXPECT_EQ(out, in) << c.w << "x" << c.h << " bits " << c.bits;
        // Decoding must consume everything through the terminating zero sub-block.
        EXPECT_EQ(s.Position(), s.Size());
    }
}

TEST(GifLzw, EncoderUsesCodeSizeTwoForOneBitAndSubBlocksOf254) {
    const std::vector<uint8_t> in = Pattern(200, 200, 1, 3, true);
    TMemoryStream s;
    ASSERT_TRUE(GifLzwEncode(s, 200, 200, 1, in.data(), false));
    const std::vector<uint8_t>& d = s.Data();
    EXPECT_EQ(d[0], 2);
    size_t p = 1;
    std::vector<size_t> lengths;
    // Walks the sub-blocks by their length bytes until the zero-length terminator. p + 1 == size
    // then proves the terminator is the last byte.
    while (d[p] != 0) {
        lengths.push_back(d[p]);
        p += d[p] + 1;
    }
    EXPECT_EQ(p + 1, d.size());
    ASSERT_GT(lengths.size(), 2u);
    // Every sub-block except the last is 254 bytes long, never 255.
    for (size_t i = 0; i + 1 < lengths.size(); ++i) EXPECT_EQ(lengths[i], 254u);
    EXPECT_LE(lengths.back(), 254u);
}

TEST(GifLzw, CodeSizeOutsideTwoToNineFailsAndRestoresThePosition) {
    for (const int m : {0, 1, 10, 12, 255}) {
        // A leading 0xAA puts decoding at offset 1, so a restored position means 1, not 0.
        TMemoryStream s(std::vector<uint8_t>{0xAA, uint8_t(m), 2, 0x44, 0x01, 0});
        s.SetPosition(1);
        std::vector<uint8_t> out(4);
        EXPECT_EQ(GifLzwDecode(s, 2, 2, out.data(), false), TGifLzwEnd::Damaged) << m;
        EXPECT_EQ(s.Position(), 1) << m;
    }
}

TEST(GifLzw, DataEndingEarlyLeavesTheRestAtZero) {
    const std::vector<uint8_t> in = Pattern(64, 64, 8, 9, true);
    TMemoryStream full;
    ASSERT_TRUE(GifLzwEncode(full, 64, 64, 8, in.data(), false));
    // Keep the code size and the first sub-block, drop everything after it.
    std::vector<uint8_t> cut(full.Data().begin(), full.Data().begin() + 2 + 100);
    // The encoder writes 254-byte sub-blocks, so keeping 2 + 100 bytes cuts inside the first
    // sub-block, whose length byte announces more bytes than remain.
    TMemoryStream s(cut);
    std::vector<uint8_t> out(in.size(), 0);
    EXPECT_EQ(GifLzwDecode(s, 64, 64, out.data(), false), TGifLzwEnd::DataEnded);
    size_t same = 0;
    while (same < in.size() && out[same] == in[same]) ++same;
    EXPECT_GT(same, 50u);
    EXPECT_LT(same, in.size());
    // Pixels more than 300 past the first mismatch keep the zero fill, so nothing is written far
    // beyond where the data ran out.
    for (size_t i = same + 300; i < out.size(); ++i) ASSERT_EQ(out[i], 0) << i;
}

TEST(GifLzw, SubBlockLengthPastTheEndTakesWhatIsThere) {
    TCodeStream c(2);
    // With code size 2, codes are 3 bits wide: clear is 4, end is 5 and the first free entry is 6.
    c.Put(4, 3); // clear
    c.Put(1, 3);
    c.Put(2, 3);
    std::vector<uint8_t> bytes = c.Finish();
    // Finish gave {2, 2, b0, b1, 0}, because the 9 bits fill two data bytes. Dropping the last
    // byte removes the terminator.
    bytes.pop_back(); // no terminator
    bytes[1] = 200;   // a length far beyond the data
    TMemoryStream s(bytes);
    std::vector<uint8_t> out(4, 9);
    EXPECT_NE(GifLzwDecode(s, 2, 2, out.data(), false), TGifLzwEnd::Damaged);
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(out[1], 2);
}

TEST(GifLzw, CodeBeyondTheTableEndsDecoding) {
    TCodeStream c(2);
    c.Put(4, 3); // clear
    c.Put(3, 3); // index 3
    c.Put(7, 3); // next free is 6: 7 is not defined yet
    c.Put(1, 3);
    TMemoryStream s(c.Finish());
    std::vector<uint8_t> out(4, 0);
    // Decoding stops at 7 with only the 3 written, and the remaining pixels keep the 0 fill.
    EXPECT_EQ(GifLzwDecode(s, 2, 2, out.data(), false), TGifLzwEnd::BadCode);
    EXPECT_EQ(out, (std::vector<uint8_t>{3, 0, 0, 0}));
}

TEST(GifLzw, FirstCodeAboveTheTableReadsAsZero) {
    TCodeStream c(2);
    c.Put(4, 3);
    c.Put(6, 3); // not defined: taken as index 0
    c.Put(2, 3);
    c.Put(5, 3);
    TMemoryStream s(c.Finish());
    std::vector<uint8_t> out(4, 9);
    // The undefined code still marks the result BadCode, but decoding goes on. The 2 is written,
    // and end code 5 then stops it with two pixels left at 9.
    EXPECT_EQ(GifLzwDecode(s, 2, 2, out.data(), false), TGifLzwEnd::BadCode);
    EXPECT_EQ(out, (std::vector<uint8_t>{0, 2, 9, 9}));
}

TEST(GifLzw, ClearFollowedByEndWithDataLeftFails) {
    TCodeStream c(2);
    c.Put(4, 3);
    // The end code comes directly after clear while all four pixels are still missing, and the
    // trailing codes are not read.
    c.Put(5, 3);
    for (int i = 0; i < 20; ++i) c.Put(1, 3);
    TMemoryStream s(c.Finish());
    std::vector<uint8_t> out(4);
    EXPECT_EQ(GifLzwDecode(s, 2, 2, out.data(), false), TGifLzwEnd::Damaged);
    EXPECT_EQ(s.Position(), 0);
}

TEST(GifLzw, FullTableWithoutClearCodeKeepsDecoding) {
    // Single-pixel codes fill the table; the encoder then goes on without a clear code.
    TCodeStream c(8);
    // With code size 8, clear is 256, end is 257, the first free entry is 258, and codes start 9
    // bits wide.
    int bits = 9, next = 258;
    c.Put(256, bits);
    std::vector<uint8_t> expect;
    for (int i = 0; i < 4000; ++i) {
        const int v = (i * 7) & 0xFF;
        c.Put(v, bits);
        expect.push_back(uint8_t(v));
        // The first code after clear adds no entry, and each later code adds one. The width grows
        // when the next free entry reaches 1 << bits, up to 12. 258 + 3838 reaches 4096, so the
        // last 161 codes go out at 12 bits with a full table.
        if (i > 0 && next < 4096) {
            ++next;
            if (next == (1 << bits) && bits < 12) ++bits;
        }
    }
    c.Put(257, bits);
    TMemoryStream s(c.Finish());
    std::vector<uint8_t> out(expect.size(), 0);
    // 40 rows of 100 pixels take exactly the 4000 codes.
    EXPECT_EQ(GifLzwDecode(s, 40, 100, out.data(), false), TGifLzwEnd::Complete);
    EXPECT_EQ(out, expect);
}

TEST(GifLzw, InterlacedOutputFollowsTheFourPasses) {
    // Row r of the file (pass order) holds the value r.
    const int h = 11, w = 3;
    // The four passes write every 8th row from 0, every 8th row from 4, every 4th row from 2 and
    // every 2nd row from 1.
    const int order[h] = {0, 8, 4, 2, 6, 10, 1, 3, 5, 7, 9};
    std::vector<uint8_t> inFileOrder;
    for (int r = 0; r < h; ++r)
        for (int x = 0; x < w; ++x) inFileOrder.push_back(uint8_t(r));
    TMemoryStream s;
    // Encoded without interlacing, so the rows stay in file order and only the decoder reorders
    // them.
    ASSERT_TRUE(GifLzwEncode(s, h, w, 4, inFileOrder.data(), false));
    s.SetPosition(0);
    std::vector<uint8_t> out(size_t(w * h));
    ASSERT_EQ(GifLzwDecode(s, h, w, out.data(), true), TGifLzwEnd::Complete);
    for (int r = 0; r < h; ++r) EXPECT_EQ(out[size_t(order[r] * w)], r) << r;
}

TEST(GifLzw, RandomStreamsNeitherCrashNorHang) {
    std::mt19937 rng(42);
    for (int round = 0; round < 300; ++round) {
        std::vector<uint8_t> bytes(size_t(rng() % 600));
        for (uint8_t& b : bytes) b = uint8_t(rng());
        // A first byte from 2 to 9 passes the code-size check, so the decoder reaches the random
        // data.
        if (!bytes.empty()) bytes[0] = uint8_t(2 + rng() % 8);
        TMemoryStream s(bytes);
        std::vector<uint8_t> out(37 * 23);
        // Odd rounds decode interlaced. The result is ignored; only returning at all and the
        // position bound matter.
        GifLzwDecode(s, 23, 37, out.data(), round & 1);
        EXPECT_LE(s.Position(), s.Size());
    }
}

TEST(GifLzw, InstalledAsLibraryDefaults) {
    InstallGifLzwCoders();
    // With nullptr, the effective coder is the installed default.
    EXPECT_EQ(EffectiveGifLzwDecoder(nullptr), &GifLzwDecode);
    EXPECT_EQ(EffectiveGifLzwEncoder(nullptr), &GifLzwEncode);
    // A captureless lambda converts to a TGifLzwDecoder, and a decoder passed in is returned in
    // place of the default.
    auto own = [](TStream&, int, int, uint8_t*, bool) { return TGifLzwEnd::Damaged; };
    EXPECT_EQ(EffectiveGifLzwDecoder(own), static_cast<TGifLzwDecoder>(own));
}

} // namespace
} // namespace vardelo
