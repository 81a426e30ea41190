/*
 * Tests the PNG reader against bytes built in memory, files written by ImageMagick's convert, and
 * committed fixtures, checking the bitmap, the returned parameters and the aborting flag. Each
 * read goes through ReadStream, which points the progress record's Aborting at
 * TReadResult::aborting, so a test learns of failure by finding that flag true. One group compares
 * pixels with ImageMagick's own decoding, with and without Adam7, and checks palette,
 * transparency, pHYs, bKGD and text chunks on hand-made files. A second group corrupts, truncates
 * or oversizes files and expects the flag instead of a crash or huge allocation. Tests that call
 * convert skip when it is not installed.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>

#include "imaging/formats/png/png.h"
#include "png_test_util.h"

namespace vardelo {
namespace {

using namespace pngtest;

// Collects one read's outputs; aborting starts false, so true afterwards means the reader or a
// progress handler set it.
struct TReadResult {
    TIEBitmap bitmap;
    TIOParamsVals params;
    bool aborting = false;
};

// The reader reports failure only through progress.Aborting, which aliases r.aborting here;
// paramsOnly asks for header parameters without touching the bitmap.
void ReadStream(TStream& s, TReadResult& r, bool paramsOnly = false) {
    TProgressRecord progress;
    progress.Aborting = &r.aborting;
    ReadPng(s, r.bitmap, r.params, progress, paramsOnly);
}

void ReadBytes(const std::vector<uint8_t>& bytes, TReadResult& r, bool paramsOnly = false) {
    TMemoryStream s(bytes);
    ReadStream(s, r, paramsOnly);
}

void ReadFile(const std::filesystem::path& file, TReadResult& r) {
    TFileStream s(file.string(), TFileMode::Read);
    ReadStream(s, r);
}

// Compares every pixel (and alpha) of `bm` with ImageMagick's reading of the same file.
void ExpectSamePixels(TIEBitmap& bm, const std::vector<uint8_t>& rgba, int tolerance, bool alpha) {
    // The reference buffer is row-major RGBA, four bytes per pixel, so a 13x7 image needs 364
    // bytes; a size mismatch stops before any indexing.
    ASSERT_EQ(rgba.size(), size_t(bm.Width()) * bm.Height() * 4);
    TIEBitmap* a = bm.ExistingAlpha();
    // Whether an alpha channel exists must itself match the expectation, not only its values.
    ASSERT_EQ(alpha, a != nullptr);
    int bad = 0;
    for (int y = 0; y < bm.Height(); ++y)
        for (int x = 0; x < bm.Width(); ++x) {
            const uint8_t* m = &rgba[(size_t(y) * bm.Width() + x) * 4];
            const TRGB c = bm.GetPixelRGB(x, y);
            // Each comparison yields 0 or 1, so bad counts pixels off in any colour channel, plus
            // a separate count for alpha, not the number of channels off.
            bad += std::abs(c.r - m[0]) > tolerance || std::abs(c.g - m[1]) > tolerance ||
                   std::abs(c.b - m[2]) > tolerance;
            if (a) bad += std::abs(a->Pixels_ie8(x, y) - m[3]) > tolerance;
        }
    EXPECT_EQ(bad, 0);
}

// Each case from kMagickCases is paired with the interlace flag, so every layout runs once plain
// and once Adam7.
class PngReadMagick : public testing::TestWithParam<std::tuple<TMagickCase, bool>> {};

TEST_P(PngReadMagick, ReadsTheSamePixelsAsImageMagick) {
    if (!HaveTool("convert")) GTEST_SKIP() << "ImageMagick convert is not installed";
    const auto& [c, interlaced] = GetParam();
    const auto dir = TempFolder(std::string("magick_") + c.name);
    const auto file = dir / "in.png";
    // The case's prefix is joined to the path inside Quote so both stay one shell argument.
    ASSERT_TRUE(Shell(std::string("convert ") + c.source + " " + c.options +
                      (interlaced ? " -interlace PNG " : " -interlace none ") +
                      Quote(c.prefix + file.string())));
    TReadResult r;
    ReadFile(file, r);
    ASSERT_FALSE(r.aborting);
    EXPECT_EQ(r.params.BitsPerSample, c.bits);
    EXPECT_EQ(r.params.SamplesPerPixel, c.samples);
    EXPECT_EQ(r.params.PngInterlaced, interlaced);
    EXPECT_EQ(r.bitmap.PixelFormat(), c.format);
    ExpectSamePixels(r.bitmap, MagickRgba(file), c.tolerance, c.alpha);
    // Guarded by ExistingAlpha so a missing channel is reported by ExpectSamePixels instead of
    // dereferencing null here.
    if (c.alpha && r.bitmap.ExistingAlpha()) {
        EXPECT_FALSE(r.bitmap.ExistingAlpha()->Full());
    }
    // Reached only when no ASSERT has returned early.
    std::filesystem::remove_all(dir);
}

// Names tests like Rgba8_Adam7 from the case name and the interlace flag.
INSTANTIATE_TEST_SUITE_P(Layouts, PngReadMagick,
                         testing::Combine(testing::ValuesIn(kMagickCases), testing::Bool()),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) ? "_Adam7" : "_Plain");
                         });

// Bitmaps created while it lives keep their rows in a temporary file.
struct TFileStoreScope {
    // A zero threshold makes bitmaps created in the scope use a temporary file; the destructor
    // sets -1, so the override ends with the scope even when an ASSERT leaves the test.
    TFileStoreScope() { IESetFileThresholdOverride(0); }
    ~TFileStoreScope() { IESetFileThresholdOverride(-1); }
};

// Interlaced rows are written in several passes, so each layout checks that they assemble
// correctly when the bitmap lives in the temporary file store, with zero tolerance.
TEST(PngRead, InterlacedRowsAccumulateInTheTemporaryFileStore) {
    if (!HaveTool("convert")) GTEST_SKIP() << "ImageMagick convert is not installed";
    for (const char* name : {"Rgba8", "Palette1", "Gray8"}) {
        const TMagickCase* c = nullptr;
        // Linear search by name; the ASSERT below catches a name missing from kMagickCases.
        for (const auto& m : kMagickCases)
            if (std::string(m.name) == name) c = &m;
        ASSERT_NE(c, nullptr);
        const auto dir = TempFolder(std::string("store_") + name);
        const auto file = dir / "in.png";
        ASSERT_TRUE(MakeMagickFile(*c, true, file));
        // Declared after the file is made and before r, so r's bitmap is destroyed while the
        // override still holds.
        TFileStoreScope store;
        TReadResult r;
        ReadFile(file, r);
        ASSERT_FALSE(r.aborting) << name;
        // Confirms the override reached this bitmap; otherwise the test would pass on an in-memory
        // store.
        ASSERT_EQ(r.bitmap.Location(), ieTempFile) << name;
        ExpectSamePixels(r.bitmap, MagickRgba(file), 0, c->alpha);
        std::filesystem::remove_all(dir);
    }
}

// Raw bytes are filter 0, then 0xA0 = 1010 0000 read most significant bit first: indices 1, 0, 1
// and five padding bits; index 1 is green, index 0 red.
TEST(PngRead, OneBitPaletteTakesColoursFromEntriesZeroAndOne) {
    // 3x1 palette image, indices 1 0 1, palette red then green.
    const std::vector<uint8_t> raw = {0, 0xA0};
    TReadResult r;
    ReadBytes(MakePng(Ihdr(3, 1, 1, 3), raw, {{"PLTE", {255, 0, 0, 0, 255, 0}}}), r);
    ASSERT_FALSE(r.aborting);
    ASSERT_EQ(r.bitmap.PixelFormat(), ie24RGB);
    EXPECT_EQ(r.bitmap.GetPixelRGB(0, 0), MakeRGB(0, 255, 0));
    EXPECT_EQ(r.bitmap.GetPixelRGB(1, 0), MakeRGB(255, 0, 0));
    EXPECT_EQ(r.bitmap.GetPixelRGB(2, 0), MakeRGB(0, 255, 0));
    // The palette is still reported in params even though the bitmap is expanded to RGB.
    EXPECT_EQ(r.params.ColorMapCount, 2);
    EXPECT_EQ(r.params.ColorMap[1], MakeRGB(0, 255, 0));
}

// With NativePixelFormat set, 8-bit gray, 16-bit gray and palette files keep their own formats;
// each row holds two pixels after the filter byte.
TEST(PngRead, NativeModeKeepsGrayAndPaletteFormats) {
    struct {
        int depth, colorType;
        std::vector<uint8_t> raw;
        TIEPixelFormat format;
    } cases[] = {
        {8, 0, {0, 10, 200}, ie8g},
        {16, 0, {0, 0x12, 0x34, 0xAB, 0xCD}, ie16gray},
        {8, 3, {0, 1, 0}, ie8p},
    };
    for (auto& c : cases) {
        TReadResult r;
        r.params.NativePixelFormat = true;
        ReadBytes(MakePng(Ihdr(2, 1, c.depth, c.colorType), c.raw, {{"PLTE", {1, 2, 3, 4, 5, 6}}}),
                  r);
        ASSERT_FALSE(r.aborting);
        ASSERT_EQ(r.bitmap.PixelFormat(), c.format);
        // Used only for the 8-bit formats, whose row bytes must equal the raw samples or indices.
        const uint8_t* row = r.bitmap.RowPointer(0);
        if (c.format == ie16gray) {
            // The file stores 0x12 0x34 big-endian; the value read back must still be 0x1234.
            EXPECT_EQ(r.bitmap.GetPixel16(0, 0), 0x1234); // least significant byte first
            EXPECT_EQ(r.bitmap.GetPixel16(1, 0), 0xABCD);
        } else {
            EXPECT_EQ(row[0], c.raw[1]);
            EXPECT_EQ(row[1], c.raw[2]);
        }
        if (c.format == ie8p) {
            EXPECT_EQ(r.bitmap.GetPaletteColor(1), MakeRGB(4, 5, 6));
        }
    }
}

// tRNS gives alpha for entries 0 and 1 only; entry 2 has no tRNS byte and so is opaque, giving 0,
// 128, 255 for indices 0, 1, 2.
TEST(PngRead, NativePaletteWithTransparencyFillsTheAlphaChannel) {
    TReadResult r;
    r.params.NativePixelFormat = true;
    ReadBytes(MakePng(Ihdr(3, 1, 8, 3), {0, 0, 1, 2},
                      {{"PLTE", {1, 2, 3, 4, 5, 6, 7, 8, 9}}, {"tRNS", {0, 128}}}),
              r);
    ASSERT_FALSE(r.aborting);
    ASSERT_EQ(r.bitmap.PixelFormat(), ie8p);
    TIEBitmap* a = r.bitmap.ExistingAlpha();
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->Pixels_ie8(0, 0), 0);
    EXPECT_EQ(a->Pixels_ie8(1, 0), 128);
    EXPECT_EQ(a->Pixels_ie8(2, 0), 255);
}

// Gray tRNS is one two-byte sample (7), so sample 7 becomes transparent and 9 stays opaque grey;
// RGB tRNS is three two-byte samples (4,5,6), matching the second pixel only.
TEST(PngRead, GrayAndRgbWithTransparentColourGetAlpha) {
    TReadResult gray;
    ReadBytes(MakePng(Ihdr(2, 1, 8, 0), {0, 7, 9}, {{"tRNS", {0, 7}}}), gray);
    ASSERT_FALSE(gray.aborting);
    ASSERT_NE(gray.bitmap.ExistingAlpha(), nullptr);
    EXPECT_EQ(gray.bitmap.ExistingAlpha()->Pixels_ie8(0, 0), 0);
    EXPECT_EQ(gray.bitmap.ExistingAlpha()->Pixels_ie8(1, 0), 255);
    EXPECT_EQ(gray.bitmap.GetPixelRGB(1, 0), MakeRGB(9, 9, 9));

    TReadResult rgb;
    ReadBytes(MakePng(Ihdr(2, 1, 8, 2), {0, 1, 2, 3, 4, 5, 6}, {{"tRNS", {0, 4, 0, 5, 0, 6}}}),
              rgb);
    ASSERT_FALSE(rgb.aborting);
    ASSERT_NE(rgb.bitmap.ExistingAlpha(), nullptr);
    EXPECT_EQ(rgb.bitmap.ExistingAlpha()->Pixels_ie8(0, 0), 255);
    EXPECT_EQ(rgb.bitmap.ExistingAlpha()->Pixels_ie8(1, 0), 0);
    EXPECT_EQ(rgb.bitmap.GetPixelRGB(0, 0), MakeRGB(1, 2, 3));
}

// Palette tRNS {0} makes entry 0 transparent; gray tRNS {0,0} makes sample 0 transparent, so
// indices 1 0 1 give alpha 255, 0, 255 in both files.
TEST(PngRead, OneBitFilesWithTransparencyGetAlpha) {
    // Indices / samples 1 0 1; entry (sample) 0 transparent.
    TReadResult palette;
    ReadBytes(
        MakePng(Ihdr(3, 1, 1, 3), {0, 0xA0}, {{"PLTE", {255, 0, 0, 0, 255, 0}}, {"tRNS", {0}}}),
        palette);
    TReadResult gray;
    ReadBytes(MakePng(Ihdr(3, 1, 1, 0), {0, 0xA0}, {{"tRNS", {0, 0}}}), gray);
    for (TReadResult* r : {&palette, &gray}) {
        ASSERT_FALSE(r->aborting);
        ASSERT_EQ(r->bitmap.PixelFormat(), ie24RGB);
        TIEBitmap* a = r->bitmap.ExistingAlpha();
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->Pixels_ie8(0, 0), 255);
        EXPECT_EQ(a->Pixels_ie8(1, 0), 0);
        EXPECT_EQ(a->Pixels_ie8(2, 0), 255);
    }
    EXPECT_EQ(palette.bitmap.GetPixelRGB(0, 0), MakeRGB(0, 255, 0));
    // A 1-bit gray sample of 1 is scaled to full white.
    EXPECT_EQ(gray.bitmap.GetPixelRGB(0, 0), MakeRGB(255, 255, 255));
}

// Builds a 9-byte pHYs payload: X and Y pixels per unit, then the unit byte, where 1 means metre.
std::vector<uint8_t> Phys(uint32_t x, uint32_t y, uint8_t unit) {
    std::vector<uint8_t> d;
    PutU32(d, x);
    PutU32(d, y);
    d.push_back(unit);
    return d;
}

// 2835 px/m times 0.0254 is 72.01, giving 72, and 3937 gives 99.998, giving 100; 1 px/m rounds to
// 0 and falls back to 300, as do an unknown unit and a missing chunk.
TEST(PngRead, ResolutionComesFromPixelsPerMetre) {
    struct {
        std::vector<TChunk> chunks;
        int dpiX, dpiY;
    } cases[] = {
        {{{"pHYs", Phys(2835, 3937, 1)}}, 72, 100},
        {{{"pHYs", Phys(2835, 2835, 0)}}, 300, 300}, // unit unknown: the default
        {{}, 300, 300},
        {{{"pHYs", Phys(1, 1, 1)}}, 300, 300}, // rounds to 0: the default
    };
    for (auto& c : cases) {
        TReadResult r;
        // The preset 5 is never an expected value, so each case proves the reader wrote both
        // resolutions.
        r.params.SetDpiX(5);
        r.params.SetDpiY(5);
        ReadBytes(MakePng(Ihdr(1, 1, 8, 0), {0, 0}, c.chunks), r, true);
        ASSERT_FALSE(r.aborting);
        EXPECT_EQ(r.params.DpiX(), c.dpiX);
        EXPECT_EQ(r.params.DpiY(), c.dpiY);
    }
}

// bKGD matches the colour type: two bytes per RGB channel (low byte used at depth 8, high byte at
// 16, e.g. 0x4011 to 0x40), a gray level scaled to 8 bits (depth 4 value 5 is 5*255/15 = 85), or a
// palette index (1 gives 4,5,6).
TEST(PngRead, BackgroundIsScaledToEightBits) {
    struct {
        int depth, colorType;
        std::vector<uint8_t> raw;
        std::vector<TChunk> chunks;
        TRGB expected;
    } cases[] = {
        {8, 2, {0, 0, 0, 0}, {{"bKGD", {0, 10, 0, 20, 0, 30}}}, MakeRGB(10, 20, 30)},
        {16,
         2,
         {0, 0, 0, 0, 0, 0, 0},
         {{"bKGD", {0x80, 0, 0x40, 0x11, 0xFF, 0xFF}}},
         MakeRGB(0x80, 0x40, 0xFF)},
        {1, 0, {0, 0}, {{"bKGD", {0, 1}}}, MakeRGB(255, 255, 255)},
        {4, 0, {0, 0}, {{"bKGD", {0, 5}}}, MakeRGB(85, 85, 85)},
        {8, 3, {0, 0}, {{"PLTE", {1, 2, 3, 4, 5, 6}}, {"bKGD", {1}}}, MakeRGB(4, 5, 6)},
    };
    for (auto& c : cases) {
        TReadResult r;
        ReadBytes(MakePng(Ihdr(1, 1, c.depth, c.colorType), c.raw, c.chunks), r);
        ASSERT_FALSE(r.aborting);
        EXPECT_EQ(r.params.PngBackground, c.expected);
    }
}

// Without bKGD the caller's preset must survive the read.
TEST(PngRead, WithoutBackgroundChunkTheCallersColourStays) {
    TReadResult r;
    r.params.PngBackground = MakeRGB(1, 2, 3);
    ReadBytes(MakePng(Ihdr(1, 1, 8, 0), {0, 0}), r);
    EXPECT_EQ(r.params.PngBackground, MakeRGB(1, 2, 3));
}

// The date chunks are excluded so the comment is the only text; the preset stale key must be
// replaced, not appended to.
TEST(PngRead, TextChunksBeforeAndAfterTheImageDataAreKept) {
    if (!HaveTool("convert")) GTEST_SKIP() << "ImageMagick convert is not installed";
    const auto dir = TempFolder("text");
    const auto file = dir / "t.png";
    ASSERT_TRUE(Shell(std::string("convert ") + kColour +
                      " -set comment 'first words' -define png:exclude-chunk=date " + Quote(file)));
    TReadResult r;
    r.params.PngTextKeys = {"stale"};
    r.params.PngTextValues = {"x"};
    ReadFile(file, r);
    ASSERT_FALSE(r.aborting);
    ASSERT_EQ(r.params.PngTextKeys.size(), r.params.PngTextValues.size());
    ASSERT_EQ(r.params.PngTextKeys.size(), 1u);
    EXPECT_EQ(r.params.PngTextKeys[0], "comment");
    EXPECT_EQ(r.params.PngTextValues[0], "first words");
    std::filesystem::remove_all(dir);
}

// zTXt is keyword, NUL, method 0, deflate data; iTXt is keyword, NUL, flag 0, method 0, "en", NUL,
// empty translated keyword, NUL, then UTF-8 text kept as raw bytes.
TEST(PngRead, CompressedAndInternationalTextIsRead) {
    std::vector<uint8_t> ztxt = {'k', 'z', 0, 0};
    const auto packed = Deflate({'h', 'i'});
    ztxt.insert(ztxt.end(), packed.begin(), packed.end());
    const std::vector<uint8_t> itxt = {'k', 'i', 0, 0, 0, 'e', 'n', 0, 0, 0xC3, 0xA9};
    TReadResult r;
    ReadBytes(MakePng(Ihdr(1, 1, 8, 0), {0, 0}, {{"zTXt", ztxt}, {"iTXt", itxt}}), r);
    ASSERT_FALSE(r.aborting);
    ASSERT_EQ(r.params.PngTextKeys.size(), 2u);
    EXPECT_EQ(r.params.PngTextKeys[0], "kz");
    EXPECT_EQ(r.params.PngTextValues[0], "hi");
    EXPECT_EQ(r.params.PngTextKeys[1], "ki");
    EXPECT_EQ(r.params.PngTextValues[1], "\xC3\xA9");
}

// 300 small tEXt chunks and, first, a zTXt inflating to 2 MiB; the kept entries must stay between
// 101 and 256 and no value may reach 1 MiB.
TEST(PngRead, TextIsBoundedByChunkCountAndSize) {
    std::vector<TChunk> chunks;
    for (int i = 0; i < 300; ++i) chunks.push_back({"tEXt", {'k', 0, 'v'}});
    // A zTXt that inflates to 2 MiB, beyond what one chunk may take.
    std::vector<uint8_t> bomb = {'z', 0, 0};
    const auto packed = Deflate(std::vector<uint8_t>(2 << 20, 'a'));
    bomb.insert(bomb.end(), packed.begin(), packed.end());
    chunks.insert(chunks.begin(), {"zTXt", bomb});
    TReadResult r;
    ReadBytes(MakePng(Ihdr(1, 1, 8, 0), {0, 0}, chunks), r);
    ASSERT_FALSE(r.aborting);
    EXPECT_LE(r.params.PngTextKeys.size(), 256u);
    EXPECT_GT(r.params.PngTextKeys.size(), 100u);
    for (const auto& v : r.params.PngTextValues) EXPECT_LT(v.size(), size_t(1) << 20);
}

// A 4x4 ie8g bitmap is prepared first so any change by a parameters-only read would show in its
// size or format.
TEST(PngRead, ParametersOnlyLeavesTheBitmapAlone) {
    TReadResult r;
    r.bitmap.Reallocate(4, 4, ie8g);
    ReadBytes(MakePng(Ihdr(3, 2, 8, 3), {0, 0, 0, 0, 0, 0, 0, 0}, {{"PLTE", {9, 8, 7}}}), r, true);
    ASSERT_FALSE(r.aborting);
    EXPECT_EQ(r.params.Width, 3);
    EXPECT_EQ(r.params.Height, 2);
    EXPECT_EQ(r.params.ColorMapCount, 1);
    EXPECT_EQ(r.params.ColorMap[0], MakeRGB(9, 8, 7));
    EXPECT_EQ(r.bitmap.Width(), 4);
    EXPECT_EQ(r.bitmap.PixelFormat(), ie8g);
}

// An 8x8 gray image with rows of filter byte plus 8 samples; the handler fires 8 times here,
// ending at 100.
TEST(PngRead, ProgressReachesOneHundredAfterTheLastRow) {
    std::vector<uint8_t> raw;
    for (int y = 0; y < 8; ++y) raw.insert(raw.end(), {0, 1, 2, 3, 4, 5, 6, 7, 8});
    int last = -1, calls = 0;
    TIEProgressEvent handler = [&](void*, int percent) {
        last = percent;
        ++calls;
    };
    TReadResult r;
    TProgressRecord progress;
    progress.Aborting = &r.aborting;
    progress.OnProgressHandler = &handler;
    TMemoryStream s(MakePng(Ihdr(8, 8, 8, 0), raw));
    ReadPng(s, r.bitmap, r.params, progress, false);
    ASSERT_FALSE(r.aborting);
    EXPECT_EQ(calls, 8);
    EXPECT_EQ(last, 100);
}

// ---- damage

// Noise-like rows compress badly, so the image data spans many reads.
uint8_t Sample(int x, int y) {
    // Deterministic per pixel, so a later test can recompute the expected value of any row.
    return uint8_t((x * 7 + y) ^ (x * y * 131 >> 3));
}

// Each row is filter byte 0 followed by w samples.
std::vector<uint8_t> GoodGray(int w, int h) {
    std::vector<uint8_t> raw;
    for (int y = 0; y < h; ++y) {
        raw.push_back(0);
        for (int x = 0; x < w; ++x) raw.push_back(Sample(x, y));
    }
    return MakePng(Ihdr(uint32_t(w), uint32_t(h), 8, 0), raw);
}

// Chunks after the 8-byte signature are length, type, data and CRC, so the next chunk is 12 + len
// bytes on; returns the offset of the length field, or npos.
size_t FindChunk(const std::vector<uint8_t>& png, const char* type) {
    for (size_t i = 8; i + 8 <= png.size();) {
        const uint32_t len =
            uint32_t(png[i] << 24 | png[i + 1] << 16 | png[i + 2] << 8 | png[i + 3]);
        if (std::memcmp(&png[i + 4], type, 4) == 0) return i;
        i += 12 + len;
    }
    return std::string::npos;
}

TEST(PngRead, DamagedFilesEndWithTheAbortingFlag) {
    const auto good = GoodGray(40, 30);
    const size_t idat = FindChunk(good, "IDAT");
    ASSERT_NE(idat, std::string::npos);
    const uint32_t idatLen =
        uint32_t(good[idat] << 24 | good[idat + 1] << 16 | good[idat + 2] << 8 | good[idat + 3]);

    auto badCrc = good;
    // IDAT data starts 8 bytes after its length field, so its CRC starts idatLen bytes later.
    badCrc[idat + 8 + idatLen] ^= 0xFF; // first CRC byte of IDAT
    auto badData = good;
    // Offset 2 into the data lies past the two-byte zlib header, inside the compressed blocks.
    badData[idat + 8 + 2] ^= 0x55; // inside the deflate stream (CRC then mismatches too)
    auto truncated = good;
    truncated.resize(idat + 8 + idatLen / 2);
    auto badIhdrCrc = good;
    // IHDR starts right after the signature at 8 and has 13 data bytes, so its CRC begins at 29.
    badIhdrCrc[8 + 8 + 13] ^= 1;
    const std::vector<uint8_t> notPng = {'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0, 0, 0};

    const std::pair<const char*, std::vector<uint8_t>> cases[] = {
        {"bad IDAT CRC", badCrc},
        {"bad IHDR CRC", badIhdrCrc},
        {"corrupt deflate", badData},
        {"truncated IDAT", truncated},
        {"not a PNG", notPng},
        {"empty", {}},
        {"signature only", {good.begin(), good.begin() + 8}},
    };
    for (const auto& [name, bytes] : cases) {
        TReadResult r;
        ReadBytes(bytes, r);
        EXPECT_TRUE(r.aborting) << name;
    }
}

// Rewrites every chunk's CRC so damage reaches the decoder instead of the CRC check.
void FixCrcs(std::vector<uint8_t>& png) {
    for (size_t i = 8; i + 12 <= png.size();) {
        const uint32_t len = GetU32(&png[i]);
        if (len > png.size() - i - 12) return;
        const uint32_t crc = uint32_t(crc32(0, &png[i + 4], uInt(len + 4)));
        for (int k = 0; k < 4; ++k) png[i + 8 + len + size_t(k)] = uint8_t(crc >> (24 - 8 * k));
        i += 12 + len;
    }
}

// A fixed-seed linear congruential generator makes failures repeatable; the shift drops its
// weakest low bits.
TEST(PngRead, RandomDamageNeverCrashes) {
    const std::string dir = VARDELO_TEST_DATA "/png/";
    uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    };
    for (const char* name : {"rgba_adam7.png", "palette_trns.png", "gray16.png"}) {
        const auto good = ReadWholeFile(dir + name);
        for (int round = 0; round < 300; ++round) {
            auto bad = good;
            const int flips = 1 + int(next() % 4);
            // One to four random bytes are XORed, always after the 8-byte signature so the file is
            // still recognised.
            for (int k = 0; k < flips; ++k) bad[8 + next() % (bad.size() - 8)] ^= uint8_t(next());
            // Odd rounds repair CRCs so the damage reaches the decoder instead of stopping at the
            // CRC check.
            if (round % 2) FixCrcs(bad);
            for (bool native : {false, true}) {
                TReadResult r;
                r.params.NativePixelFormat = native;
                ReadBytes(bad, r);
                // A read that succeeds on damaged bytes must still yield a non-empty bitmap.
                if (!r.aborting) {
                    EXPECT_GT(r.bitmap.Width(), 0);
                }
            }
        }
    }
}

TEST(PngRead, ChunkLengthBeyondTheFileIsNotAllocated) {
    // A text chunk after the image data that claims 1.2 GB: the read ends quickly with the
    // aborting flag (the file ends there) instead of allocating and clearing the claimed size.
    auto bytes = GoodGray(4, 4);
    // IEND is 12 bytes: zero length, type and CRC.
    bytes.resize(bytes.size() - 12); // drop IEND
    PutU32(bytes, 1229324325u);
    bytes.insert(bytes.end(), {'t', 'E', 'X', 't', 'k', 0, 'v'});
    TReadResult r;
    const auto start = std::chrono::steady_clock::now();
    ReadBytes(bytes, r);
    EXPECT_TRUE(r.aborting);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    // The failing chunk comes after all image data, so the decoded bitmap is kept.
    EXPECT_EQ(r.bitmap.Width(), 4); // the rows were all there
}

// Row 3 needs only the first 804 raw bytes (4 rows of 201), well within 20000 compressed bytes,
// while the bitmap keeps the full height from IHDR.
TEST(PngRead, TruncatedFileKeepsTheRowsDecodedBefore) {
    const auto good = GoodGray(200, 300);
    const size_t idat = FindChunk(good, "IDAT");
    auto cut = good;
    cut.resize(idat + 8 + 20000);
    TReadResult r;
    ReadBytes(cut, r);
    EXPECT_TRUE(r.aborting);
    ASSERT_EQ(r.bitmap.Height(), 300);
    for (int x = 0; x < 200; ++x) {
        const uint8_t v = Sample(x, 3);
        EXPECT_EQ(r.bitmap.GetPixelRGB(x, 3), MakeRGB(v, v, v));
    }
}

// At 4 bytes per RGBA pixel these range from an 8 MB row up to terabytes; each must be refused
// from IHDR alone, leaving width 0.
TEST(PngRead, AbsurdSizesAreRefusedBeforeAllocating) {
    const std::pair<uint32_t, uint32_t> sizes[] = {
        {0x7FFFFFFF, 1}, {2000000, 1}, {16000, 16000}, {1 << 20, 1 << 20}};
    for (const auto& [w, h] : sizes) {
        TReadResult r;
        ReadBytes(MakePng(Ihdr(w, h, 8, 6), {0, 0, 0, 0, 0}), r);
        EXPECT_TRUE(r.aborting) << w << "x" << h;
        EXPECT_EQ(r.bitmap.Width(), 0) << w << "x" << h;
    }
}

// Setting the flag on the tenth call must stop the reader there: exactly 10 calls out of 50 rows.
TEST(PngRead, AbortFromTheProgressHandlerStopsTheRows) {
    std::vector<uint8_t> raw;
    for (int y = 0; y < 50; ++y) raw.insert(raw.end(), {0, 1, 2, 3});
    TReadResult r;
    int calls = 0;
    TIEProgressEvent handler = [&](void*, int) {
        if (++calls == 10) r.aborting = true;
    };
    TProgressRecord progress;
    progress.Aborting = &r.aborting;
    progress.OnProgressHandler = &handler;
    TMemoryStream s(MakePng(Ihdr(3, 50, 8, 0), raw));
    ReadPng(s, r.bitmap, r.params, progress, false);
    EXPECT_TRUE(r.aborting);
    EXPECT_EQ(calls, 10);
}

// Small files ImageMagick wrote; the expected values are ImageMagick's own reading of them.
TEST(PngRead, CommittedImageMagickFixturesLoad) {
    const std::string dir = VARDELO_TEST_DATA "/png/";
    struct TPixel {
        int x, y;
        TRGB colour;
        // -1 also means the file must have no alpha bitmap at all.
        int alpha; // -1: no alpha channel
    };
    const struct {
        const char* file;
        std::vector<TPixel> pixels;
    } files[] = {
        {"rgba_adam7.png",
         {{0, 0, MakeRGB(255, 0, 0), 255},
          {6, 3, MakeRGB(128, 0, 128), 128},
          {12, 6, MakeRGB(0, 0, 255), 0}}},
        {"palette_trns.png",
         {{0, 0, MakeRGB(208, 0, 46), 255},
          {3, 2, MakeRGB(255, 255, 255), 0},
          {12, 6, MakeRGB(21, 0, 233), 255}}},
        {"gray16.png",
         {{0, 0, MakeRGB(0, 0, 0), -1},
          {0, 3, MakeRGB(128, 128, 128), -1},
          {0, 6, MakeRGB(255, 255, 255), -1}}},
    };
    for (const auto& f : files) {
        TReadResult r;
        ReadFile(dir + f.file, r);
        ASSERT_FALSE(r.aborting) << f.file;
        EXPECT_EQ(r.bitmap.Width(), 13) << f.file;
        EXPECT_EQ(r.bitmap.Height(), 7) << f.file;
        for (const auto& p : f.pixels) {
            EXPECT_EQ(r.bitmap.GetPixelRGB(p.x, p.y), p.colour)
                << f.file << " " << p.x << "," << p.y;
            TIEBitmap* a = r.bitmap.ExistingAlpha();
            ASSERT_EQ(a != nullptr, p.alpha >= 0) << f.file;
            if (a) {
                EXPECT_EQ(a->Pixels_ie8(p.x, p.y), p.alpha) << f.file;
            }
        }
    }
    // Read again to check file-level parameters: the pHYs resolution and the single comment.
    TReadResult r;
    ReadFile(dir + "palette_trns.png", r);
    EXPECT_EQ(r.params.DpiX(), 72);
    ASSERT_EQ(r.params.PngTextKeys.size(), 1u);
    EXPECT_EQ(r.params.PngTextKeys[0], "comment");
    EXPECT_EQ(r.params.PngTextValues[0], "made by ImageMagick");
}

} // namespace
} // namespace vardelo
