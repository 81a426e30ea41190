/*
 * Tests the BMP reader and writer. TLoad wraps BmpReadStream with its own parameters, bitmap, mask
 * and a progress record whose abort flag, reason and warnings point into the struct; TSave does
 * the same for BmpWriteStream. Input files come from ImageMagick's convert at test time (those
 * tests skip when it is missing), from committed files under VARDELO_TEST_DATA, or from MakeBmp,
 * which lays out the header, masks, palette and pixel bytes by hand. Decoded pixels are compared
 * with the tool's decoding, written files are read back by the tool and by the reader, and damaged
 * input must set the aborting flag and give a reason.
 */
#include "imaging/formats/bmp/bmp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "imaging/core/stream.h"
#include "imaging/formats/bmp/bmp_rle.h"
#include "tests/imaging/formats/image_tool.h"

namespace vardelo {
namespace {

using test::BitmapPixels;
using test::Convert;
using test::HaveConvert;
using test::ReadFileBytes;
using test::ToolPixels;
using test::TTempDir;
using test::WriteFileBytes;

// Each read uses a fresh TLoad, so parameters and mask never carry over from one case to the next.
struct TLoad {
    TIOParamsVals params;
    TIEBitmap bitmap;
    TIEMask mask;
    bool aborting = false;
    std::string reason;
    std::vector<std::string> warnings;
    TProgressRecord progress;
    // The record holds pointers to this object's fields, so a copy of a TLoad would still report
    // into the original.
    TLoad() {
        progress.Aborting = &aborting;
        progress.Reason = &reason;
        progress.Warnings = &warnings;
    }
    void Read(TStream& s, bool wantAlpha = false, bool headerOnly = false) {
        // Alpha read from the file lands in mask, not in the bitmap, until MergeMask joins them.
        BmpReadStream(s, bitmap, 0, wantAlpha, headerOnly, &mask, progress, params);
    }
    void ReadBytes(const std::vector<uint8_t>& bytes, bool wantAlpha = false) {
        TMemoryStream s(bytes);
        Read(s, wantAlpha);
    }
    void ReadFile(const std::string& file, bool wantAlpha = false) {
        TFileStream s(file, TFileMode::Read);
        Read(s, wantAlpha);
    }
    // The mask, if any, as the bitmap's alpha channel (what the load dispatcher does).
    void MergeMask() {
        // Only runs when the reader produced a mask; otherwise the bitmap gets no alpha channel.
        if (!mask.bits.empty()) MaskToAlpha(*bitmap.AlphaBitmap(), &mask);
    }
};

// Little-endian, as BMP header fields are stored.
void Put16(std::vector<uint8_t>& v, size_t at, uint16_t x) {
    v[at] = uint8_t(x);
    v[at + 1] = uint8_t(x >> 8);
}
void Put32(std::vector<uint8_t>& v, size_t at, uint32_t x) {
    for (int i = 0; i < 4; ++i) v[at + size_t(i)] = uint8_t(x >> (8 * i));
}
// Little-endian 32-bit read; for example, bytes 3A 00 00 00 give 58.
uint32_t Get32(const std::vector<uint8_t>& v, size_t at) {
    return uint32_t(v[at]) | uint32_t(v[at + 1]) << 8 | uint32_t(v[at + 2]) << 16 |
           uint32_t(v[at + 3]) << 24;
}

// A bitmap file with a header of `headerSize` bytes (12 = core), then `extra` (masks),
// the palette (BGR0 or BGR entries) and the pixel data.
std::vector<uint8_t> MakeBmp(int headerSize, int32_t w, int32_t h, int bits, uint32_t compression,
                             const std::vector<TRGB>& palette, const std::vector<uint8_t>& pixels,
                             const std::vector<uint8_t>& extra = {}, int32_t ppm = 2835) {
    // The 14-byte file header plus the info header, zero-filled so that unset fields read as 0.
    std::vector<uint8_t> v(14 + size_t(headerSize), 0);
    v[0] = 'B';
    v[1] = 'M';
    // The info header size at offset 14 selects the layout the reader expects.
    Put32(v, 14, uint32_t(headerSize));
    // The 12-byte core header has 16-bit width, height, planes and bit count, and no compression,
    // size or resolution fields.
    if (headerSize == 12) {
        Put16(v, 18, uint16_t(w));
        Put16(v, 20, uint16_t(h));
        Put16(v, 22, 1);
        Put16(v, 24, uint16_t(bits));
    } else {
        // Long headers store width and height as 32 bits, so a negative h cast to uint32 marks
        // top-down rows.
        Put32(v, 18, uint32_t(w));
        Put32(v, 22, uint32_t(h));
        Put16(v, 26, 1);
        Put16(v, 28, uint16_t(bits));
        Put32(v, 30, compression);
        // The image size field is the pixel byte count as given, whether the data is compressed or
        // not.
        Put32(v, 34, uint32_t(pixels.size()));
        // ppm is pixels per metre on both axes; 2835 is about 72 dpi.
        Put32(v, 38, uint32_t(ppm));
        Put32(v, 42, uint32_t(ppm));
        // The colours-used field is set to the palette length.
        Put32(v, 46, uint32_t(palette.size()));
    }
    // Bit-field masks go straight after the info header, before the palette.
    v.insert(v.end(), extra.begin(), extra.end());
    for (const TRGB& c : palette) {
        v.push_back(c.b);
        v.push_back(c.g);
        v.push_back(c.r);
        // Core headers use 3-byte palette entries, and all others use 4 bytes with a zero pad.
        if (headerSize != 12) v.push_back(0);
    }
    // The pixel offset is everything written so far; for example, 14 + 40 + 2 * 4 = 62 for a
    // two-entry palette.
    Put32(v, 10, uint32_t(v.size()));
    v.insert(v.end(), pixels.begin(), pixels.end());
    // The file size is written last, after the pixels have been appended.
    Put32(v, 2, uint32_t(v.size()));
    return v;
}

// ----------------------------------------------------------------- files made by ImageMagick

struct TToolCase {
    const char* name;
    const char* source;  // "plasma", "200" (199 colours), "alpha"
    const char* options; // convert options and output format prefix
    TIEPixelFormat format;
    int bitsPerSample;
    // As the cases below show, 0 means the 124-byte (or 108-byte) header, 1 the 40-byte header and
    // 2 the OS/2 core header.
    int bmpVersion;
    int bmpCompression;
};

// Makes three 40x30 PNG sources for each test: a seeded plasma, the plasma reduced to 200 colours,
// and the plasma with alpha rising across the width (i/w).
class BmpToolFiles : public ::testing::Test {
protected:
    void SetUp() override {
        if (!HaveConvert()) GTEST_SKIP() << "ImageMagick convert is not installed";
        plasma_ = dir_.Path("plasma.png");
        // A fixed seed gives the same plasma on every run.
        ASSERT_TRUE(Convert("-seed 3 -size 40x30 plasma: " + plasma_));
        colors200_ = dir_.Path("c200.png");
        ASSERT_TRUE(Convert(plasma_ + " -colors 200 " + colors200_));
        alpha_ = dir_.Path("alpha.png");
        ASSERT_TRUE(Convert(plasma_ + " -alpha set -channel A -fx 'i/w' +channel " + alpha_));
    }
    std::string Source(const std::string& kind) const {
        // Any kind other than "200" or "alpha" gives the plasma.
        return kind == "200" ? colors200_ : kind == "alpha" ? alpha_ : plasma_;
    }
    TTempDir dir_;
    std::string plasma_, colors200_, alpha_;
};

TEST_F(BmpToolFiles, ReadsEveryDepthAndHeaderKindLikeImageMagick) {
    // Palette files also come out as ie24RGB, because NativePixelFormat is not set here; only
    // monochrome files stay ie1g.
    const TToolCase cases[] = {
        {"24-bit, 40-byte header", "plasma", "BMP3:", ie24RGB, 8, 1, 0},
        {"24-bit, 124-byte header", "plasma", "BMP:", ie24RGB, 8, 0, 0},
        {"8-bit RLE8", "200", "-type palette -compress RLE BMP3:", ie24RGB, 8, 1, 1},
        {"8-bit uncompressed", "200", "-type palette -compress None BMP3:", ie24RGB, 8, 1, 0},
        {"4-bit", "plasma", "-colors 14 -type palette -compress None BMP3:", ie24RGB, 4, 1, 0},
        {"1-bit", "plasma", "-monochrome BMP3:", ie1g, 1, 1, 0},
        {"OS/2 24-bit", "plasma", "BMP2:", ie24RGB, 8, 2, 0},
        {"OS/2 8-bit", "200", "-type palette BMP2:", ie24RGB, 8, 2, 0},
        {"OS/2 1-bit", "plasma", "-monochrome BMP2:", ie1g, 1, 2, 0},
    };
    for (const TToolCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The same path is reused, and each case overwrites it.
        const std::string file = dir_.Path("x.bmp");
        ASSERT_TRUE(Convert(Source(c.source) + " " + c.options + file));
        TLoad load;
        load.ReadFile(file);
        ASSERT_FALSE(load.aborting);
        EXPECT_EQ(load.bitmap.PixelFormat(), c.format);
        EXPECT_EQ(load.params.BitsPerSample, c.bitsPerSample);
        EXPECT_EQ(load.params.BmpVersion, c.bmpVersion);
        EXPECT_EQ(load.params.BmpCompression, c.bmpCompression);
        EXPECT_EQ(load.params.Width, 40);
        EXPECT_EQ(load.params.Height, 30);
        // Pixel-for-pixel agreement with the tool, not only the header fields.
        EXPECT_EQ(BitmapPixels(load.bitmap), ToolPixels(file));
    }
}

TEST_F(BmpToolFiles, NativePixelFormatKeepsThePaletteAndIndices) {
    const std::string file = dir_.Path("p.bmp");
    ASSERT_TRUE(Convert(colors200_ + " -type palette -compress RLE BMP3:" + file));
    TLoad load;
    // With NativePixelFormat set, the palette file stays ie8p, and the bitmap's palette matches
    // params.ColorMap.
    load.params.NativePixelFormat = true;
    load.ReadFile(file);
    ASSERT_FALSE(load.aborting);
    EXPECT_EQ(load.bitmap.PixelFormat(), ie8p);
    EXPECT_EQ(load.params.ColorMapCount, 256);
    EXPECT_EQ(load.bitmap.GetPaletteColor(5), load.params.ColorMap[5]);
    EXPECT_EQ(BitmapPixels(load.bitmap), ToolPixels(file));
}

TEST_F(BmpToolFiles, ThirtyTwoBitsCarryAlphaWhenAsked) {
    const std::string file = dir_.Path("a.bmp");
    ASSERT_TRUE(Convert(alpha_ + " BMP:" + file));
    TLoad withAlpha;
    // With wantAlpha set, the fourth byte of each pixel goes into the mask, which is merged so the
    // alpha is compared too.
    withAlpha.ReadFile(file, true);
    ASSERT_FALSE(withAlpha.aborting);
    ASSERT_FALSE(withAlpha.mask.bits.empty());
    withAlpha.MergeMask();
    EXPECT_EQ(BitmapPixels(withAlpha.bitmap, true), ToolPixels(file, true));

    TLoad without;
    without.ReadFile(file, false);
    // No mask is made without wantAlpha, yet SamplesPerPixel still reports the file's 4 samples.
    EXPECT_TRUE(without.mask.bits.empty());
    EXPECT_EQ(without.params.SamplesPerPixel, 4);
}

// 5- and 6-bit channels come out as value shl (8 - bits), without replication.
uint8_t Scaled(uint8_t toolValue, int bits) {
    // Rounds the tool's 8-bit value down to the channel's range, then shifts it left with the low
    // bits left empty. For example, 200 at 5 bits gives (6200 + 127) / 255 = 24, and 24 << 3 =
    // 192.
    const int max = (1 << bits) - 1;
    return uint8_t(((toolValue * max + 127) / 255) << (8 - bits));
}

TEST_F(BmpToolFiles, SixteenBitBitFieldsFromTheLongHeader) {
    for (const char* subtype : {"RGB565", "RGB555"}) {
        SCOPED_TRACE(subtype);
        const std::string file = dir_.Path("s.bmp");
        ASSERT_TRUE(Convert(plasma_ + " -define bmp:subtype=" + subtype + " BMP:" + file));
        TLoad load;
        load.ReadFile(file);
        ASSERT_FALSE(load.aborting);
        // Both 565 and 555 files report 5 bits per sample.
        EXPECT_EQ(load.params.BitsPerSample, 5);
        const std::vector<uint8_t> tool = ToolPixels(file);
        const std::vector<uint8_t> ours = BitmapPixels(load.bitmap);
        ASSERT_EQ(ours.size(), tool.size());
        // RGB565 carries six green bits, and RGB555 carries five.
        const int greenBits = std::strcmp(subtype, "RGB565") == 0 ? 6 : 5;
        for (size_t i = 0; i < tool.size(); i += 3) {
            ASSERT_EQ(ours[i], Scaled(tool[i], 5)) << i;
            ASSERT_EQ(ours[i + 1], Scaled(tool[i + 1], greenBits)) << i;
            ASSERT_EQ(ours[i + 2], Scaled(tool[i + 2], 5)) << i;
        }
    }
}

TEST_F(BmpToolFiles, BitFieldMasksAfterAFortyByteHeader) {
    // The 565 file rebuilt with a 40-byte header followed by its three masks.
    const std::string file = dir_.Path("s.bmp");
    ASSERT_TRUE(Convert(plasma_ + " -define bmp:subtype=RGB565 BMP:" + file));
    const std::vector<uint8_t> v5 = ReadFileBytes(file);
    // Offset 10 of the file header gives where the pixel data starts.
    const uint32_t offset = Get32(v5, 10);
    std::vector<uint8_t> pixels(v5.begin() + offset, v5.end());
    // The first 12 bytes after the long header's first 40 bytes are the red, green and blue masks.
    std::vector<uint8_t> masks(v5.begin() + 14 + 40, v5.begin() + 14 + 52);
    // Compression 3 with the masks passed as extra, so MakeBmp places them right after a 40-byte
    // header.
    std::vector<uint8_t> v3 = MakeBmp(40, 40, 30, 16, 3, {}, pixels, masks);
    TLoad a, b;
    a.ReadFile(file);
    b.ReadBytes(v3);
    ASSERT_FALSE(b.aborting);
    EXPECT_EQ(BitmapPixels(a.bitmap), BitmapPixels(b.bitmap));
}

TEST_F(BmpToolFiles, V4HeaderAndTopDownRows) {
    const std::string file = dir_.Path("v5.bmp");
    ASSERT_TRUE(Convert(plasma_ + " BMP:" + file));
    const std::vector<uint8_t> v5 = ReadFileBytes(file);
    // convert's BMP: output uses the 124-byte header.
    ASSERT_EQ(Get32(v5, 14), 124u);
    // V4: the same file with a 108-byte header.
    std::vector<uint8_t> v4(v5);
    // Removing the header's last 16 bytes turns it into a 108-byte header.
    v4.erase(v4.begin() + 14 + 108, v4.begin() + 14 + 124);
    Put32(v4, 14, 108);
    // The pixel offset moves back by the 16 removed bytes, and the size field is then set to the
    // shorter length.
    Put32(v4, 10, Get32(v5, 10) - 16);
    Put32(v4, 2, uint32_t(v4.size()));
    // Top-down: negative height and the rows in the other order.
    std::vector<uint8_t> topDown(v5);
    // 40 pixels at 3 bytes each is 120 bytes per row, already a multiple of 4, so the rows have no
    // padding.
    const size_t offset = Get32(v5, 10), rowLen = 120;
    // A negative height marks rows stored from the top down.
    Put32(topDown, 22, uint32_t(-30));
    // Stored row r takes bottom-up row 29 - r, so the picture itself is unchanged.
    for (size_t r = 0; r < 30; ++r)
        std::memcpy(topDown.data() + offset + r * rowLen, v5.data() + offset + (29 - r) * rowLen,
                    rowLen);
    const std::vector<uint8_t> expect = ToolPixels(file);
    for (const auto* bytes : {&v4, &topDown}) {
        TLoad load;
        load.ReadBytes(*bytes);
        ASSERT_FALSE(load.aborting);
        // The 108-byte and 124-byte headers both report version 0.
        EXPECT_EQ(load.params.BmpVersion, 0);
        EXPECT_EQ(BitmapPixels(load.bitmap), expect);
    }
}

// The committed files are checked for format fields without convert; pixels are compared only when
// convert is installed.
TEST(Bmp, CommittedToolFilesLoad) {
    struct {
        const char* file;
        TIEPixelFormat format;
        int version, compression;
    } files[] = {
        {"bmp/os2_8bit.bmp", ie24RGB, 2, 0},
        {"bmp/rle8.bmp", ie24RGB, 1, 1},
        {"bmp/v5_alpha.bmp", ie24RGB, 0, 0},
    };
    for (const auto& f : files) {
        SCOPED_TRACE(f.file);
        const std::string path = std::string(VARDELO_TEST_DATA) + "/" + f.file;
        TLoad load;
        load.ReadFile(path, true);
        ASSERT_FALSE(load.aborting);
        EXPECT_EQ(load.bitmap.PixelFormat(), f.format);
        EXPECT_EQ(load.params.BmpVersion, f.version);
        EXPECT_EQ(load.params.BmpCompression, f.compression);
        if (HaveConvert()) {
            load.MergeMask();
            // Alpha is compared only when the merged mask gave the bitmap an alpha channel.
            const bool alpha = load.bitmap.HasAlpha();
            EXPECT_EQ(BitmapPixels(load.bitmap, alpha), ToolPixels(path, alpha));
        }
    }
}

// ----------------------------------------------------------------------- synthetic files

TEST(Bmp, SixteenBitsWithoutBitFieldsAndWith565Masks) {
    // At 16 bits, compression 0 is read as 5-5-5. Bytes FF 7F form 0x7FFF, which gives 31 per
    // channel, and 31 << 3 = 248.
    TLoad plain;
    plain.ReadBytes(MakeBmp(40, 1, 1, 16, 0, {}, {0xFF, 0x7F, 0, 0}));
    EXPECT_EQ(plain.bitmap.GetPixelRGB(0, 0), MakeRGB(248, 248, 248));

    std::vector<uint8_t> masks(12);
    Put32(masks, 0, 0xF800);
    Put32(masks, 4, 0x07E0);
    Put32(masks, 8, 0x001F);
    TLoad fields;
    // 0xFFFF with 565 masks gives red and blue 31 << 3 = 248 and green 63 << 2 = 252.
    fields.ReadBytes(MakeBmp(40, 1, 1, 16, 3, {}, {0xFF, 0xFF, 0, 0}, masks));
    EXPECT_EQ(fields.bitmap.GetPixelRGB(0, 0), MakeRGB(248, 252, 248));
    // A 565 bit-field file reports BmpCompression 0, not 3.
    EXPECT_EQ(fields.params.BmpCompression, 0);
}

// A fourth byte that is 0 everywhere or 255 everywhere counts as no alpha, so no mask is made even
// with wantAlpha.
TEST(Bmp, ThirtyTwoBitsWithAllZeroOrAllOpaqueFourthBytesHaveNoAlpha) {
    for (const uint8_t a : {0, 255}) {
        TLoad load;
        // Pixels are stored as blue, green, red, then the fourth byte, so bytes 4 5 6 read as red
        // 6, green 5, blue 4.
        load.ReadBytes(MakeBmp(40, 2, 1, 32, 0, {}, {1, 2, 3, a, 4, 5, 6, a}), true);
        EXPECT_FALSE(load.aborting);
        EXPECT_TRUE(load.mask.bits.empty()) << int(a);
        EXPECT_EQ(load.bitmap.GetPixelRGB(1, 0), MakeRGB(6, 5, 4));
    }
}

// File bits 0 1 0 over a white-then-black palette come out as true, false, true, so the set bit
// marks the white pixels.
TEST(Bmp, OneBitWithWhiteBlackPaletteIsInverted) {
    const TRGB white = MakeRGB(255, 255, 255), black{};
    TLoad load;
    load.ReadBytes(MakeBmp(40, 3, 1, 1, 0, {white, black}, {0b01000000, 0, 0, 0}));
    EXPECT_EQ(load.bitmap.PixelFormat(), ie1g);
    EXPECT_TRUE(load.bitmap.Pixels_ie1g(0, 0));
    EXPECT_FALSE(load.bitmap.Pixels_ie1g(1, 0));
    EXPECT_TRUE(load.bitmap.Pixels_ie1g(2, 0));
}

// Any other pair of colours is expanded to ie24RGB, while BitsPerSample still reports 1.
TEST(Bmp, OneBitWithAColouredPaletteKeepsItsColours) {
    const TRGB red = MakeRGB(255, 0, 0), blue = MakeRGB(0, 0, 255);
    TLoad load;
    load.ReadBytes(MakeBmp(40, 3, 1, 1, 0, {red, blue}, {0b01000000, 0, 0, 0}));
    EXPECT_EQ(load.bitmap.PixelFormat(), ie24RGB);
    EXPECT_EQ(load.params.BitsPerSample, 1);
    EXPECT_EQ(load.bitmap.GetPixelRGB(0, 0), red);
    EXPECT_EQ(load.bitmap.GetPixelRGB(1, 0), blue);
}

// 0 ppm gives the 300 dpi default; 2835 ppm is 2835 * 0.0254 = 72.009 dpi, which becomes 72.
TEST(Bmp, ResolutionZeroGivesTheDefaultAndOthersRoundHalfToEven) {
    TLoad zero;
    zero.ReadBytes(MakeBmp(40, 1, 1, 24, 0, {}, {1, 2, 3, 0}, {}, 0));
    EXPECT_EQ(zero.params.DpiX(), 300);
    TLoad usual;
    usual.ReadBytes(MakeBmp(40, 1, 1, 24, 0, {}, {1, 2, 3, 0}, {}, 2835));
    EXPECT_EQ(usual.params.DpiX(), 72);
}

TEST(Bmp, PaletteIndexBeyondTheTableShowsBlack) {
    const TRGB red = MakeRGB(255, 0, 0);
    TLoad load;
    // Index 1 is red, but index 200 lies past the two-entry palette and reads as black without
    // aborting.
    load.ReadBytes(MakeBmp(40, 2, 1, 8, 0, {red, red}, {1, 200, 0, 0}));
    ASSERT_FALSE(load.aborting);
    EXPECT_EQ(load.bitmap.GetPixelRGB(0, 0), red);
    EXPECT_EQ(load.bitmap.GetPixelRGB(1, 0), TRGB{});
}

TEST(Bmp, RunLengthDataWithDeltasAndAbsoluteRuns) {
    const TRGB pal[4] = {MakeRGB(0, 0, 0), MakeRGB(255, 0, 0), MakeRGB(0, 255, 0),
                         MakeRGB(0, 0, 255)};
    std::vector<TRGB> palette(pal, pal + 4);
    // RLE8, 6 x 3, bottom-up: row 0 (bottom) = run of 3 x 1, absolute 2 3 1; then a delta of
    // (2, 1) skips to row 2 column 2, where 2 x 3 follow; then the end of the bitmap.
    const std::vector<uint8_t> rle8 = {3, 1, 0, 3, 2, 3, 1, 0, 0, 0, 0, 2, 2, 1, 2, 3, 0, 1};
    TLoad a;
    a.params.NativePixelFormat = true;
    a.ReadBytes(MakeBmp(40, 6, 3, 8, 1, palette, rle8));
    ASSERT_FALSE(a.aborting);
    // Bitmap row 0 is the top, so the file's last row comes first here, and pixels never written
    // stay index 0.
    const uint8_t expect8[3][6] = {{0, 0, 3, 3, 0, 0}, {0, 0, 0, 0, 0, 0}, {1, 1, 1, 2, 3, 1}};
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 6; ++x) EXPECT_EQ(a.bitmap.Pixels_ie8(x, y), expect8[y][x]) << x << y;

    // RLE4, 6 x 1: a run of 3 nibbles alternating 1 and 2, then the absolute run 3 0 4.
    const std::vector<uint8_t> rle4 = {3, 0x12, 0, 3, 0x30, 0x40, 0, 0, 0, 1};
    TLoad b;
    b.params.NativePixelFormat = true;
    b.ReadBytes(MakeBmp(40, 6, 1, 4, 2, palette, rle4));
    ASSERT_FALSE(b.aborting);
    const uint8_t expect4[6] = {1, 2, 1, 3, 0, 4};
    for (int x = 0; x < 6; ++x) EXPECT_EQ(b.bitmap.Pixels_ie8(x, 0), expect4[x]) << x;
    // A 4-bit file reports 16 colours even though its palette has four entries.
    EXPECT_EQ(b.bitmap.ColorCount, 16);
}

TEST(Bmp, HostileOrUndecodableFilesSetTheAbortingFlag) {
    std::vector<uint8_t> notBm = MakeBmp(40, 1, 1, 24, 0, {}, {0, 0, 0, 0});
    notBm[0] = 'X';
    std::vector<uint8_t> tinyHeader = MakeBmp(40, 1, 1, 24, 0, {}, {0, 0, 0, 0});
    // 8 is smaller than the 12-byte core header.
    Put32(tinyHeader, 14, 8);
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"not BM", notBm},
        {"header size 8", tinyHeader},
        {"2-bit", MakeBmp(40, 4, 1, 2, 0, {{}, {}, {}, {}}, {0, 0, 0, 0})},
        {"48-bit", MakeBmp(40, 1, 1, 48, 0, {}, std::vector<uint8_t>(8))},
        {"JPEG inside", MakeBmp(40, 1, 1, 24, 4, {}, {0xFF, 0xD8, 0xFF, 0xD9})},
        {"PNG inside", MakeBmp(40, 1, 1, 32, 5, {}, {0x89, 'P', 'N', 'G'})},
        {"RLE8 on 24-bit", MakeBmp(40, 1, 1, 24, 1, {}, {0, 0, 0, 0})},
        {"huge width", MakeBmp(40, 0x7FFFFFFF, 1, 24, 0, {}, {0, 0, 0, 0})},
        {"huge height, no data", MakeBmp(40, 16000, -16000, 24, 0, {}, {0, 0, 0, 0})},
        {"truncated header", std::vector<uint8_t>(notBm.begin() + 0, notBm.begin() + 20)},
        {"truncated rows", MakeBmp(40, 100, 100, 8, 0, {}, std::vector<uint8_t>(5000))},
    };
    for (const auto& c : cases) {
        TLoad load;
        std::vector<uint8_t> bytes = c.bytes;
        // The 20-byte prefix is taken from notBm, whose signature was spoiled, so restoring 'B'
        // leaves the early end as the only fault.
        if (std::string(c.name) == "truncated header") bytes[0] = 'B';
        load.ReadBytes(bytes);
        EXPECT_TRUE(load.aborting) << c.name;
    }
}

TEST(Bmp, RandomDamageNeitherCrashesNorHangs) {
    // A valid 16x8 RLE8 file with a 256-entry black palette, which each round damages at six
    // random positions.
    std::vector<uint8_t> good = MakeBmp(40, 16, 8, 8, 1, std::vector<TRGB>(256),
                                        {5, 1, 0, 5, 1, 2, 3, 4, 5, 0, 0, 2, 3, 4, 0, 0, 0, 1});
    uint32_t seed = 7;
    for (int round = 0; round < 500; ++round) {
        std::vector<uint8_t> bytes = good;
        for (int k = 0; k < 6; ++k) {
            // A fixed linear congruential sequence, so every run damages the same bytes.
            seed = seed * 1103515245 + 12345;
            bytes[(seed >> 8) % bytes.size()] = uint8_t(seed >> 20);
        }
        // The signature is restored so that the damage reaches the decoder and not only the
        // signature check.
        bytes[0] = 'B';
        bytes[1] = 'M';
        TLoad load;
        // Odd rounds read in the native format and even rounds convert, covering both output
        // paths.
        load.params.NativePixelFormat = round & 1;
        load.ReadBytes(bytes, true);
        if (load.aborting) {
            // Any load that aborts must also give a reason.
            EXPECT_FALSE(load.reason.empty()) << "round " << round;
        }
    }
}

TEST(Bmp, HeaderOnlyFillsTheParametersWithoutPixels) {
    TLoad load;
    // 7 pixels at 4 bits take 4 bytes per row, so 5 rows are 20 bytes.
    TMemoryStream s(MakeBmp(40, 7, 5, 4, 0, std::vector<TRGB>(16), std::vector<uint8_t>(20)));
    load.Read(s, false, true);
    EXPECT_FALSE(load.aborting);
    EXPECT_EQ(load.params.Width, 7);
    EXPECT_EQ(load.params.Height, 5);
    EXPECT_EQ(load.params.BitsPerSample, 4);
    EXPECT_EQ(load.params.ColorMapCount, 16);
    EXPECT_TRUE(load.bitmap.IsEmpty());
}

// ------------------------------------------------------------------------------ the writer

struct TSave {
    TIOParamsVals params;
    bool aborting = false;
    TProgressRecord progress;
    // Only the abort flag is wired up; this record has no reason or warnings.
    TSave() { progress.Aborting = &aborting; }
    std::vector<uint8_t> Write(TIEBitmap& bitmap) {
        TMemoryStream s;
        BmpWriteStream(s, bitmap, params, progress);
        return s.Data();
    }
};

// A 24-bit test image with `colors` distinct colours.
void FillColors(TIEBitmap& b, int w, int h, int colors) {
    b.Reallocate(w, h, ie24RGB);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // The colour index changes every 3 columns and steps by 7 per row, wrapping at colors.
            // For example, x = 4, y = 1 gives (1 + 7) % colors.
            const int i = (x / 3 + y * 7) % colors;
            b.Pixels_ie24RGB(x, y) = MakeRGB(uint8_t(i * 37), uint8_t(255 - i), uint8_t(i * 11));
        }
}

// 14 + 40 header bytes and no palette, then one 3-byte pixel padded to 4, for 58 bytes with pixels
// at 54.
TEST(Bmp, OneByOneFileIsFiftyEightBytes) {
    TIEBitmap b(1, 1, ie24RGB);
    b.Pixels_ie24RGB(0, 0) = MakeRGB(1, 2, 3);
    TSave save;
    const std::vector<uint8_t> f = save.Write(b);
    ASSERT_EQ(f.size(), 58u);
    EXPECT_EQ(Get32(f, 2), 58u);
    EXPECT_EQ(Get32(f, 10), 54u);
    // The image size field is the one padded row of 4 bytes.
    EXPECT_EQ(Get32(f, 14 + 20), 4u);
    EXPECT_EQ(f[14 + 14], 24);
    // With no resolution set, the writer stores 11811 pixels per metre.
    EXPECT_EQ(Get32(f, 14 + 24), 11811u); // 300 dpi
}

TEST(Bmp, TopDownFileIsWrittenBackBottomUp) {
    std::vector<uint8_t> rows = {1, 1, 1, 0, 2, 2, 2, 0}; // first stored row is the top
    TLoad load;
    load.ReadBytes(MakeBmp(40, 1, -2, 24, 0, {}, rows));
    EXPECT_EQ(load.bitmap.GetPixelRGB(0, 0), MakeRGB(1, 1, 1));
    TSave save;
    const std::vector<uint8_t> f = save.Write(load.bitmap);
    // The written height is positive, so rows go bottom-up: byte 54 is the bottom row's 2 and byte
    // 58 the top row's 1.
    EXPECT_EQ(int32_t(Get32(f, 22)), 2);
    EXPECT_EQ(f[54], 2); // bottom row first
    EXPECT_EQ(f[58], 1);
}

// The parameters to set, and the header fields expected in the file.
struct TWriteCase {
    const char* name;
    int bitsPerSample, samplesPerPixel, version, compression, colors;
    int fileBits;
    uint32_t fileCompression;
    uint32_t headerSize;
};

TEST(Bmp, WrittenFilesReadBackInImageMagickWithTheSamePixels) {
    if (!HaveConvert()) GTEST_SKIP() << "ImageMagick convert is not installed";
    // As the cases expect, version 2 gives the 12-byte core header, 3 a 64-byte header, and 0 or 1
    // forty bytes. Compression 1 becomes file compression 1 at 8 bits and 2 at 4 bits, and is
    // dropped with the core header.
    const TWriteCase cases[] = {
        {"24-bit", 8, 3, 1, 0, 1000, 24, 0, 40},
        {"24-bit core", 8, 3, 2, 1, 1000, 24, 0, 12},
        {"24-bit 64-byte header", 8, 3, 3, 0, 1000, 24, 0, 64},
        {"8-bit", 8, 1, 1, 0, 200, 8, 0, 40},
        {"8-bit RLE8", 8, 1, 1, 1, 200, 8, 1, 40},
        {"8-bit core ignores RLE", 8, 1, 2, 1, 200, 8, 0, 12},
        {"4-bit", 4, 1, 1, 0, 16, 4, 0, 40},
        {"4-bit RLE4", 4, 1, 0, 1, 16, 4, 2, 40},
        {"1-bit two colours", 1, 1, 1, 0, 2, 1, 0, 40},
    };
    TTempDir dir;
    for (const TWriteCase& c : cases) {
        SCOPED_TRACE(c.name);
        TIEBitmap b;
        // A width of 37 forces row padding at every depth: 111, 37, 19 and 5 bytes all round up.
        FillColors(b, 37, 11, c.colors);
        TSave save;
        save.params.BitsPerSample = c.bitsPerSample;
        save.params.SamplesPerPixel = c.samplesPerPixel;
        save.params.BmpVersion = c.version;
        save.params.BmpCompression = c.compression;
        const std::vector<uint8_t> f = save.Write(b);
        ASSERT_FALSE(save.aborting);
        EXPECT_EQ(Get32(f, 14), c.headerSize);
        // The bit count sits at offset 10 of the core header and at offset 14 of the longer ones.
        EXPECT_EQ(f[14 + (c.headerSize == 12 ? 10 : 14)], c.fileBits);
        if (c.headerSize != 12) {
            EXPECT_EQ(Get32(f, 14 + 16), c.fileCompression);
        }
        // Compressed output must end with the end-of-bitmap escape 0, 1.
        if (c.fileCompression != 0) {
            EXPECT_EQ(f[f.size() - 2], 0);
            EXPECT_EQ(f[f.size() - 1], 1);
        }
        EXPECT_EQ(Get32(f, 2), f.size());
        const std::string file = dir.Path("w.bmp");
        WriteFileBytes(file, f);
        EXPECT_EQ(ToolPixels(file), BitmapPixels(b));
        // And our own reader agrees.
        TLoad load;
        load.ReadBytes(f);
        EXPECT_EQ(BitmapPixels(load.bitmap), BitmapPixels(b));
    }
}

// 300 colours cannot fit in 256 palette entries, so the writer has to reduce them, and the RLE8
// stream must still end with 0, 1.
TEST(Bmp, ThreeHundredColoursAtEightBitsGoThroughTheNetworkAndEndTheRunsProperly) {
    TIEBitmap b;
    FillColors(b, 60, 40, 300);
    TSave save;
    // One sample per pixel with compression 1 asks for 8-bit RLE.
    save.params.SamplesPerPixel = 1;
    save.params.BmpCompression = 1;
    const std::vector<uint8_t> f = save.Write(b);
    ASSERT_FALSE(save.aborting);
    EXPECT_EQ(f[f.size() - 2], 0);
    EXPECT_EQ(f[f.size() - 1], 1);
    TLoad load;
    load.ReadBytes(f);
    ASSERT_FALSE(load.aborting);
    // Every colour maps to a palette entry close to it.
    int worst = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 60; ++x) {
            const TRGB a = b.GetPixelRGB(x, y), c = load.bitmap.GetPixelRGB(x, y);
            worst =
                std::max(worst, std::abs(a.r - c.r) + std::abs(a.g - c.g) + std::abs(a.b - c.b));
        }
    // The summed red, green and blue difference stays below 60 at every pixel.
    EXPECT_LT(worst, 60);
    if (HaveConvert()) {
        TTempDir dir;
        WriteFileBytes(dir.Path("n.bmp"), f);
        EXPECT_EQ(ToolPixels(dir.Path("n.bmp")), BitmapPixels(load.bitmap));
    }
}

TEST_F(BmpToolFiles, EightBitFileLoadedAndSavedKeepsDepthAndColours) {
    const std::string file = dir_.Path("p.bmp");
    ASSERT_TRUE(Convert(colors200_ + " -type palette -compress RLE BMP3:" + file));
    TLoad load;
    load.ReadFile(file);
    ASSERT_FALSE(load.aborting);
    TSave save;
    // Copying the load's parameters makes the save keep 8 bits and RLE8.
    save.params.Assign(load.params);
    const std::vector<uint8_t> f = save.Write(load.bitmap);
    EXPECT_EQ(f[14 + 14], 8);
    EXPECT_EQ(Get32(f, 14 + 16), 1u);
    const std::string out = dir_.Path("out.bmp");
    WriteFileBytes(out, f);
    EXPECT_EQ(ToolPixels(out), ToolPixels(file));
    // The palette now lists the colours in the order they first occur from the top row.
    EXPECT_EQ(save.params.ColorMap[0], load.bitmap.GetPixelRGB(0, 0));
}

TEST(Bmp, ReaderReportsProgressPerRow) {
    std::vector<int> seen;
    TIEProgressEvent record = [&](void*, int p) { seen.push_back(p); };
    TLoad load;
    load.progress.OnProgressHandler = &record;
    // 1 pixel of 3 bytes padded to 4, over 4 rows, is 16 bytes.
    load.ReadBytes(MakeBmp(40, 1, 4, 24, 0, {}, std::vector<uint8_t>(16)));
    // One report per row, from 0 in steps of 25; the reader's sequence ends at 75.
    EXPECT_EQ(seen, (std::vector<int>{0, 25, 50, 75}));
}

TEST(Bmp, ThirtyTwoBitsStoreTheAlphaChannelWhenAsked) {
    TIEBitmap b;
    FillColors(b, 9, 4, 1000);
    TIEBitmap* a = b.AlphaBitmap();
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 9; ++x) a->Pixels_ie8(x, y) = uint8_t(x * 28 + y);
    a->SetFull(false);
    TSave save;
    // Asks for the alpha channel to be stored; the file comes out at 32 bits.
    save.params.BmpAlphaChannel = true;
    const std::vector<uint8_t> f = save.Write(b);
    EXPECT_EQ(f[14 + 14], 32);
    TLoad load;
    load.ReadBytes(f, true);
    load.MergeMask();
    EXPECT_EQ(BitmapPixels(load.bitmap, true), BitmapPixels(b, true));

    TSave opaque;
    const std::vector<uint8_t> g = opaque.Write(b);
    // Without BmpAlphaChannel, the fourth byte of the first stored pixel is written as 255.
    EXPECT_EQ(g[54 + 3], 255);
}

TEST(Bmp, TwoColourImageAtOneBitPutsTheDarkerColourFirst) {
    const TRGB light = MakeRGB(250, 200, 0), dark = MakeRGB(0, 0, 120);
    TIEBitmap b(3, 1, ie24RGB);
    b.Pixels_ie24RGB(0, 0) = light;
    b.Pixels_ie24RGB(1, 0) = dark;
    b.Pixels_ie24RGB(2, 0) = light;
    TSave save;
    save.params.BitsPerSample = 1;
    const std::vector<uint8_t> f = save.Write(b);
    ASSERT_EQ(save.params.ColorMap.size(), 2u);
    EXPECT_EQ(save.params.ColorMap[0], dark);
    EXPECT_EQ(save.params.ColorMap[1], light);
    // Dark takes index 0, so the pixels light, dark, light are bits 1 0 1 at the top of the first
    // byte.
    EXPECT_EQ(f[Get32(f, 10)], 0b10100000);
}

// Whatever the bitmap's rows hold past their pixels, the file's row padding is zero: the same
// image always gives the same file, and no memory leaks into it.
TEST(Bmp, OneBitRowPaddingIsZeroWhateverTheBitmapHoldsBeyondItsPixels) {
    TIEBitmap b(24, 3, ie1g);
    // Fills every row byte, including any bytes past the 24 pixels.
    for (int y = 0; y < 3; ++y) std::memset(b.RowPointer(y), 0xFF, size_t(b.RowLength()));
    TSave save;
    save.params.BitsPerSample = 1;
    const std::vector<uint8_t> f = save.Write(b);
    // 24 pixels at 1 bit is 3 bytes per row, padded to 4, for three rows after the pixel offset.
    ASSERT_EQ(f.size(), size_t(Get32(f, 10)) + 3 * 4);
    for (int y = 0; y < 3; ++y) {
        EXPECT_EQ(f[Get32(f, 10) + 4 * y + 2], 0xFF) << y; // the last of the 24 pixels
        EXPECT_EQ(f[Get32(f, 10) + 4 * y + 3], 0) << y;    // padding to four bytes
    }
}

// With only one colour, the palette still holds that colour, so it reads back unchanged.
TEST(Bmp, SingleColourImageAtOneBitKeepsItsColour) {
    TIEBitmap b(5, 2, ie24RGB);
    b.FillAll(double(TRGB2TColor(MakeRGB(250, 240, 0))));
    TSave save;
    save.params.BitsPerSample = 1;
    TLoad load;
    load.ReadBytes(save.Write(b));
    EXPECT_EQ(load.bitmap.GetPixelRGB(4, 1), MakeRGB(250, 240, 0));
}

// Runs are written as count, value. Three or more unlike values become 0, count, then the values,
// padded to an even length; one or two become runs of 1; every row ends with 0, 0. RLE4 counts
// nibbles and packs two per byte.
TEST(Bmp, RunLengthEncodingOfOneRow) {
    struct {
        std::vector<uint8_t> row;
        bool rle4;
        std::vector<uint8_t> expect;
    } cases[] = {
        {{7, 7, 7, 7}, false, {4, 7, 0, 0}},
        {{1}, false, {1, 1, 0, 0}},
        {{1, 2}, false, {1, 1, 1, 2, 0, 0}},
        {{1, 2, 3, 9, 9}, false, {0, 3, 1, 2, 3, 0, 2, 9, 0, 0}},
        {{1, 2, 3, 4}, false, {0, 4, 1, 2, 3, 4, 0, 0}},
        {{1, 2}, true, {2, 0x12, 0, 0}},
        {{5}, true, {1, 0x50, 0, 0}},
        {{1, 2, 3, 4, 4, 4}, true, {0, 3, 0x12, 0x30, 3, 0x44, 0, 0}},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> out;
        EncodeBmpRleRow(c.row.data(), int(c.row.size()), c.rle4, out);
        EXPECT_EQ(out, c.expect);
    }
    // Long runs and long literal stretches are cut at 255.
    std::vector<uint8_t> same(600, 4), out;
    EncodeBmpRleRow(same.data(), 600, false, out);
    // 600 = 255 + 255 + 90.
    EXPECT_EQ(out, (std::vector<uint8_t>{255, 4, 255, 4, 90, 4, 0, 0}));
    std::vector<uint8_t> ramp(300);
    for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = uint8_t(i);
    out.clear();
    // 300 distinct values start a literal group of at most 255, beginning 0, 255.
    EncodeBmpRleRow(ramp.data(), 300, false, out);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], 255);
    EXPECT_EQ(out[2 + 255 + 1], 0); // padding of the odd group
    EXPECT_EQ(out[2 + 256], 0);
}

// Stopping at 50% aborts the write, and the size field at offset 2 is never filled, so it stays 0.
TEST(Bmp, AbortedWriteLeavesTheHeaderUnpatched) {
    TIEBitmap b;
    FillColors(b, 8, 8, 50);
    TSave save;
    TIEProgressEvent stop = [&](void*, int percent) {
        if (percent >= 50) save.aborting = true;
    };
    save.progress.OnProgressHandler = &stop;
    const std::vector<uint8_t> f = save.Write(b);
    EXPECT_TRUE(save.aborting);
    EXPECT_EQ(Get32(f, 2), 0u);
}

TEST(Bmp, TemporaryFileImagesReadAndWriteLikeHeapImages) {
    const std::string path = std::string(VARDELO_TEST_DATA) + "/bmp/rle8.bmp";
    TLoad heap;
    heap.ReadFile(path);
    const int64_t old = IEFileThresholdOverride();
    // A threshold of 0 makes the loaded bitmap live in a temporary file, as the Location check
    // confirms.
    IESetFileThresholdOverride(0);
    TLoad file;
    file.ReadFile(path);
    TSave save;
    save.params.Assign(file.params);
    const std::vector<uint8_t> written = save.Write(file.bitmap);
    // Restored before any ASSERT, because a failed ASSERT returns at once and would leave the
    // override in place for later tests.
    IESetFileThresholdOverride(old);
    ASSERT_FALSE(file.aborting);
    EXPECT_EQ(file.bitmap.Location(), ieTempFile);
    EXPECT_EQ(BitmapPixels(file.bitmap), BitmapPixels(heap.bitmap));
    TLoad again;
    again.ReadBytes(written);
    EXPECT_EQ(BitmapPixels(again.bitmap), BitmapPixels(heap.bitmap));
}

} // namespace
} // namespace vardelo
