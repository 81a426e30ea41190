/*
 * Tests the PNG writer by encoding bitmaps built in memory with WritePng and checking the result
 * three ways: IHDR bytes and chunk contents parsed with the pngtest helpers, a read back through
 * ReadPng, and, where convert and pngcheck are installed, pngcheck validation and ImageMagick's
 * RGBA decoding as an independent reference. Write and ReadBack wire a TProgressRecord to a local
 * flag, so a failed encode or decode shows up as a set aborting flag instead of an exception,
 * except where libpng refuses the header outright. Tests that need the external tools skip
 * themselves when either is missing, and work in their own pid-suffixed temporary folder.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "imaging/formats/png/png.h"
#include "imaging/io/image_io.h"
#include "imaging/proc/image_proc.h"
#include "png_test_util.h"

namespace vardelo {
namespace {

using namespace pngtest;

// The encoded bytes together with the flag the writer's progress record pointed at.
struct TWritten {
    std::vector<uint8_t> bytes;
    bool aborting = false;
};

TWritten Write(TIEBitmap& bm, TIOParamsVals& params, const TIEMask* mask = nullptr) {
    TWritten w;
    TMemoryStream s;
    TProgressRecord progress;
    // The progress record points into `w`, so an abort during WritePng is visible in the returned
    // value.
    progress.Aborting = &w.aborting;
    WritePng(s, bm, params, progress, mask);
    w.bytes = s.Data();
    return w;
}

int Depth(const std::vector<uint8_t>& png) {
    // Byte 24 is the IHDR bit depth: 8 signature bytes, 4 length bytes and 4 type bytes put IHDR
    // data at 16, after width and height; -1 marks a file too short to hold it.
    return png.size() > 25 ? png[24] : -1;
}
int ColourType(const std::vector<uint8_t>& png) {
    // Byte 25 is the IHDR colour type, right after the depth.
    return png.size() > 25 ? png[25] : -1;
}

std::filesystem::path Save(const std::vector<uint8_t>& bytes, const std::filesystem::path& dir,
                           const std::string& name) {
    const auto file = dir / name;
    TFileStream f(file.string(), TFileMode::Create);
    f.WriteBuffer(bytes.data(), bytes.size());
    // Flushing before returning lets pngcheck and convert see the whole file.
    f.Flush();
    return file;
}

void ReadBack(const std::vector<uint8_t>& bytes, TIEBitmap& bm, TIOParamsVals& params) {
    bool aborting = false;
    TProgressRecord progress;
    progress.Aborting = &aborting;
    TMemoryStream s(bytes);
    ReadPng(s, bm, params, progress, false);
    ASSERT_FALSE(aborting);
}

// ---- pictures

void Colourful(TIEBitmap& bm, int w = 37, int h = 23) {
    // Channel values wrap through the uint8_t casts, e.g. x*y reaches 36*22 = 792 at the corner,
    // giving many distinct colours.
    bm.Reallocate(w, h, ie24RGB);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            bm.Pixels_ie24RGB(x, y) = MakeRGB(uint8_t(x * 7), uint8_t(y * 11), uint8_t(x * y));
}

TRGB FewColour(int x, int y, int n) {
    // Colours cycle along diagonals through n indices, so the picture has at most n colours and
    // fits a palette when n is small.
    const int i = (x + 3 * y) % n;
    return MakeRGB(uint8_t(i * 37), uint8_t(255 - i * 13), uint8_t(i * 101));
}

void FewColours(TIEBitmap& bm, int n, int w = 29, int h = 17) {
    bm.Reallocate(w, h, ie24RGB);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) bm.Pixels_ie24RGB(x, y) = FewColour(x, y, n);
}

void PaletteImage(TIEBitmap& bm, int w = 29, int h = 17) {
    bm.Reallocate(w, h, ie8p);
    // All 256 entries are set because indices (x*9+y) % 256 reach up to 255 once 28*9+16 = 268
    // wraps.
    for (int i = 0; i < 256; ++i) bm.SetPaletteColor(i, MakeRGB(uint8_t(i), uint8_t(i * 3), 9));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) bm.Pixels_ie8(x, y) = uint8_t((x * 9 + y) % 256);
}

void GrayImage(TIEBitmap& bm, int w = 29, int h = 17) {
    bm.Reallocate(w, h, ie8g);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) bm.Pixels_ie8(x, y) = uint8_t(x * 8 + y);
}

void GrayRgbImage(TIEBitmap& bm, int w = 29, int h = 17) {
    bm.Reallocate(w, h, ie24RGB);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Equal channels let the writer pick a gray layout from an RGB bitmap.
            const uint8_t v = uint8_t(x * 8 + y);
            bm.Pixels_ie24RGB(x, y) = MakeRGB(v, v, v);
        }
}

void BilevelImage(TIEBitmap& bm, int w = 29, int h = 17) {
    bm.Reallocate(w, h, ie1g);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) bm.SetPixel_ie1g(x, y, (x + y) % 3 == 0);
}

const TRGB kNavy = MakeRGB(0, 0, 128), kOrange = MakeRGB(255, 165, 0);

void TwoColours(TIEBitmap& bm, int w = 29, int h = 17) {
    bm.Reallocate(w, h, ie24RGB);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) bm.Pixels_ie24RGB(x, y) = (x * y) % 5 ? kOrange : kNavy;
}

void BlackAndWhite(TIEBitmap& bm, int w = 29, int h = 17) {
    bm.Reallocate(w, h, ie24RGB);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            bm.Pixels_ie24RGB(x, y) = (x * y) % 5 ? MakeRGB(255, 255, 255) : MakeRGB(0, 0, 0);
}

void OneColour(TIEBitmap& bm, int w = 29, int h = 17) {
    bm.Reallocate(w, h, ie24RGB);
    bm.FillAll(double(TRGB2TColor(kOrange)));
}

// Alpha 0, 128 and 255 in turn.
uint8_t MaskSample(int x, int y) {
    static const uint8_t v[3] = {0, 128, 255};
    // Levels cycle along diagonals, so every row holds transparent, half and opaque pixels.
    return v[(x + y) % 3];
}

TIEMask PartialMask(int w, int h) {
    TIEMask m;
    m.Allocate(w, h, 8);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) m.ScanLine(y)[x] = MaskSample(x, y);
    // With full left false the writer treats the mask as carrying alpha;
    // FullyOpaqueMaskWritesNoAlpha shows that true makes it write no alpha at all.
    m.full = false;
    return m;
}

// ---- layouts checked through ImageMagick

struct TLayoutCase {
    const char* name;
    std::function<void(TIEBitmap&)> make;
    // samples and bits are what the test requests; depth and colourType are what IHDR must then
    // hold.
    int samples, bits;
    bool mask;
    int depth, colourType;
    // Expected colour of a pixel as ImageMagick reads it back.
    std::function<TRGB(TIEBitmap&, int, int)> expected;
};

TRGB SameColour(TIEBitmap& bm, int x, int y) {
    return bm.GetPixelRGB(x, y);
}

// Each case runs twice, plain and Adam7; cases such as FourBitRequestWritesEightBits and
// OddDepthBecomesEight expect a depth other than the one requested.
const TLayoutCase kLayouts[] = {
    {"Rgb", [](TIEBitmap& b) { Colourful(b); }, 3, 8, false, 8, 2, SameColour},
    {"RgbFromGray", [](TIEBitmap& b) { GrayImage(b); }, 3, 8, false, 8, 2, SameColour},
    {"Rgba", [](TIEBitmap& b) { Colourful(b); }, 3, 8, true, 8, 6, SameColour},
    {"PaletteExact", [](TIEBitmap& b) { FewColours(b, 40); }, 1, 8, false, 8, 3, SameColour},
    {"FourBitRequestWritesEightBits", [](TIEBitmap& b) { FewColours(b, 12); }, 1, 4, false, 8, 3,
     SameColour},
    {"SixteenBitPaletteWritesEightBits", [](TIEBitmap& b) { FewColours(b, 12); }, 1, 16, false, 8,
     3, SameColour},
    {"PaletteFromIe8p", [](TIEBitmap& b) { PaletteImage(b); }, 1, 8, false, 8, 3, SameColour},
    {"PaletteAlpha", [](TIEBitmap& b) { FewColours(b, 40); }, 1, 8, true, 8, 3, SameColour},
    {"PaletteAlphaFromIe8p", [](TIEBitmap& b) { PaletteImage(b); }, 1, 8, true, 8, 3, SameColour},
    {"OneBitWithAlphaKeepsIt", [](TIEBitmap& b) { TwoColours(b); }, 1, 1, true, 8, 3, SameColour},
    {"GrayFromIe8g", [](TIEBitmap& b) { GrayImage(b); }, 1, 8, false, 8, 0, SameColour},
    {"GrayFromGrayRgb", [](TIEBitmap& b) { GrayRgbImage(b); }, 1, 8, false, 8, 0, SameColour},
    {"Gray16FromGrayRgb", [](TIEBitmap& b) { GrayRgbImage(b); }, 1, 16, false, 16, 0, SameColour},
    {"BilevelFromIe1g", [](TIEBitmap& b) { BilevelImage(b); }, 1, 1, false, 1, 0, SameColour},
    {"BilevelFromBlackAndWhite", [](TIEBitmap& b) { BlackAndWhite(b); }, 1, 1, false, 1, 0,
     SameColour},
    {"TwoColoursKeepTheirColours", [](TIEBitmap& b) { TwoColours(b); }, 1, 1, false, 1, 3,
     SameColour},
    {"OneColourKeepsItsColour", [](TIEBitmap& b) { OneColour(b); }, 1, 1, false, 1, 3, SameColour},
    {"OddDepthBecomesEight", [](TIEBitmap& b) { GrayImage(b); }, 1, 5, false, 8, 0, SameColour},
};

// Parameters pair a layout case with whether to interlace.
class PngWriteLayout : public testing::TestWithParam<std::tuple<TLayoutCase, bool>> {};

TEST_P(PngWriteLayout, PassesPngcheckAndImageMagickReadsTheSamePixels) {
    if (!HaveTool("convert") || !HaveTool("pngcheck"))
        GTEST_SKIP() << "convert or pngcheck missing";
    const auto& [c, interlaced] = GetParam();
    TIEBitmap bm;
    c.make(bm);
    TIOParamsVals params;
    params.SamplesPerPixel = c.samples;
    params.BitsPerSample = c.bits;
    params.PngInterlaced = interlaced;
    TIEMask mask = PartialMask(bm.Width(), bm.Height());
    const TWritten w = Write(bm, params, c.mask ? &mask : nullptr);
    ASSERT_FALSE(w.aborting);
    EXPECT_EQ(Depth(w.bytes), c.depth);
    EXPECT_EQ(ColourType(w.bytes), c.colourType);
    // Byte 28 is the IHDR interlace method, 1 for Adam7.
    EXPECT_EQ(w.bytes[28], interlaced ? 1 : 0);
    // Only palette files carry alpha in tRNS; the RGBA case stores alpha in the pixels.
    EXPECT_EQ(HasChunk(w.bytes, "tRNS"), c.mask && c.colourType == 3);
    // A palette of the image's own (colour, alpha) pairs keeps graded alpha; the quantizer's
    // palette keeps only fully opaque pixels.
    const auto trns = ChunkData(w.bytes, "tRNS");
    const bool graded =
        std::any_of(trns.begin(), trns.end(), [](uint8_t a) { return a != 0 && a != 255; });

    // Named after the case so parallel cases do not share files.
    const auto dir = TempFolder(std::string("layout_") + c.name);
    const auto file = Save(w.bytes, dir, "out.png");
    EXPECT_TRUE(Shell("pngcheck -q " + Quote(file)));
    const auto rgba = MagickRgba(file);
    // ImageMagick gives 4 bytes per pixel; a failed convert yields an empty vector and stops here.
    ASSERT_EQ(rgba.size(), size_t(bm.Width()) * bm.Height() * 4);
    int bad = 0;
    for (int y = 0; y < bm.Height(); ++y)
        for (int x = 0; x < bm.Width(); ++x) {
            const uint8_t* m = &rgba[(size_t(y) * bm.Width() + x) * 4];
            uint8_t alpha = 255;
            if (c.mask) {
                // RGB + alpha keeps every level; a palette keeps only fully opaque pixels.
                alpha = MaskSample(x, y);
                // A palette built from the image's own pairs keeps levels 0, 128 and 255; without
                // graded entries, the 128 pixels are expected to read as fully transparent.
                if (c.colourType == 3 && alpha != 255 && !graded) alpha = 0;
            }
            bad += m[3] != alpha;
            // Colour under a fully transparent pixel is not compared.
            if (alpha == 0) continue;
            const TRGB e = c.expected(bm, x, y);
            bad += m[0] != e.r || m[1] != e.g || m[2] != e.b;
        }
    EXPECT_EQ(bad, 0);
    std::filesystem::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Layouts, PngWriteLayout,
                         testing::Combine(testing::ValuesIn(kLayouts), testing::Bool()),
                         [](const auto& info) {
                             // Test names become e.g. Rgb_Plain and Rgb_Adam7.
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) ? "_Adam7" : "_Plain");
                         });

// ---- chunks

std::vector<uint8_t> BackgroundChunk(TIEBitmap& bm, int samples, int bits, TRGB bg,
                                     const TIEMask* mask = nullptr) {
    // Writes with the given background and returns only the bKGD data, empty when the writer
    // writes none.
    TIOParamsVals params;
    params.SamplesPerPixel = samples;
    params.BitsPerSample = bits;
    params.PngBackground = bg;
    return ChunkData(Write(bm, params, mask).bytes, "bKGD");
}

TEST(PngWrite, BackgroundIsScaledToTheSampleDepth) {
    const TRGB bg = MakeRGB(200, 100, 50); // gray level (200*21 + 100*71 + 50*8) / 100 = 117
    TIEBitmap rgb, gray, bilevel;
    Colourful(rgb);
    GrayImage(gray);
    BilevelImage(bilevel);
    // RGB backgrounds are three 16-bit big-endian values, so 200, 100, 50 become 0 200 0 100 0 50.
    EXPECT_EQ(BackgroundChunk(rgb, 3, 8, bg), (std::vector<uint8_t>{0, 200, 0, 100, 0, 50}));
    EXPECT_EQ(BackgroundChunk(gray, 1, 8, bg), (std::vector<uint8_t>{0, 117}));
    // At 16 bits the level is scaled by 257: 117*257 = 30069 = 0x7575, bytes 117 117.
    EXPECT_EQ(BackgroundChunk(gray, 1, 16, bg), (std::vector<uint8_t>{117, 117}));
    // At 1 bit, gray level 117 is expected to give 0 and 250 to give 1.
    EXPECT_EQ(BackgroundChunk(bilevel, 1, 1, bg), (std::vector<uint8_t>{0, 0}));
    EXPECT_EQ(BackgroundChunk(bilevel, 1, 1, MakeRGB(250, 250, 250)), (std::vector<uint8_t>{0, 1}));
}

TEST(PngWrite, PaletteBackgroundIsAnIndex) {
    TIEBitmap bm;
    FewColours(bm, 12);
    // A colour of the image: its own index, so reading it back gives the colour.
    TIOParamsVals params;
    params.SamplesPerPixel = 1;
    params.BitsPerSample = 8;
    // FewColour(3, 0, 12) is index 3's colour, present in the picture.
    params.PngBackground = FewColour(3, 0, 12);
    const auto bytes = Write(bm, params).bytes;
    TIEBitmap back;
    TIOParamsVals read;
    ReadBack(bytes, back, read);
    EXPECT_EQ(read.PngBackground, FewColour(3, 0, 12));
    // With transparency and the image's own colours, a colour the image lacks gets a spare
    // entry of its own.
    TIEMask mask = PartialMask(bm.Width(), bm.Height());
    params.PngBackground = MakeRGB(1, 2, 3);
    const auto withAlpha = Write(bm, params, &mask).bytes;
    TIEBitmap backAlpha;
    TIOParamsVals readAlpha;
    ReadBack(withAlpha, backAlpha, readAlpha);
    EXPECT_EQ(readAlpha.PngBackground, MakeRGB(1, 2, 3));
    // With more (colour, alpha) pairs than a palette holds, entry 0 is the background colour
    // itself and the only transparent entry.
    TIEBitmap many;
    Colourful(many);
    TIEMask manyMask = PartialMask(many.Width(), many.Height());
    const auto quantized = Write(many, params, &manyMask).bytes;
    // A palette bKGD is a single index byte; here it is index 0.
    EXPECT_EQ(ChunkData(quantized, "bKGD"), std::vector<uint8_t>{0});
    const auto plte = ChunkData(quantized, "PLTE");
    ASSERT_GE(plte.size(), 3u);
    EXPECT_EQ(std::vector<uint8_t>(plte.begin(), plte.begin() + 3),
              (std::vector<uint8_t>{1, 2, 3}));
    // A tRNS of one byte gives entry 0 alpha 0 and leaves later entries opaque.
    EXPECT_EQ(ChunkData(quantized, "tRNS"), std::vector<uint8_t>{0});
}

TEST(PngWrite, ResolutionIsWrittenInPixelsPerMetre) {
    TIEBitmap bm;
    Colourful(bm);
    TIOParamsVals params;
    params.SetDpiX(72);
    params.SetDpiY(300);
    const auto bytes = Write(bm, params).bytes;
    const auto phys = ChunkData(bytes, "pHYs");
    ASSERT_EQ(phys.size(), 9u);
    // pHYs stores pixels per metre: 72 / 0.0254 = 2834.6, rounded to 2835, and 300 / 0.0254 =
    // 11811.02, giving 11811.
    EXPECT_EQ(GetU32(&phys[0]), 2835u);
    EXPECT_EQ(GetU32(&phys[4]), 11811u);
    // Unit byte 1 means metres.
    EXPECT_EQ(phys[8], 1);
    TIEBitmap back;
    TIOParamsVals read;
    ReadBack(bytes, back, read);
    EXPECT_EQ(read.DpiX(), 72);
    EXPECT_EQ(read.DpiY(), 300);
}

TEST(PngWrite, TextPairsUpToTheShorterListAreWritten) {
    TIEBitmap bm;
    Colourful(bm);
    TIOParamsVals params;
    // Three keys but two values: the orphan key has no partner and is dropped.
    params.PngTextKeys = {"Title", "Author", "Orphan"};
    params.PngTextValues = {"A walk", "Somebody"};
    const auto bytes = Write(bm, params).bytes;
    TIEBitmap back;
    TIOParamsVals read;
    ReadBack(bytes, back, read);
    EXPECT_EQ(read.PngTextKeys, (std::vector<std::string>{"Title", "Author"}));
    EXPECT_EQ(read.PngTextValues, (std::vector<std::string>{"A walk", "Somebody"}));
}

TEST(PngWrite, KeywordsLibpngWouldRefuseAreSkipped) {
    TIEBitmap bm;
    Colourful(bm);
    TIOParamsVals params;
    // PNG keywords must be 1 to 79 bytes, so the empty and 80-byte keys are out, and the all-space
    // key is expected to be skipped too; only Good survives, with no exception.
    params.PngTextKeys = {"", std::string(80, 'k'), "   ", "Good"};
    params.PngTextValues = {"a", "b", "c", "d"};
    TWritten w;
    ASSERT_NO_THROW(w = Write(bm, params));
    TIEBitmap back;
    TIOParamsVals read;
    ReadBack(w.bytes, back, read);
    EXPECT_EQ(read.PngTextKeys, std::vector<std::string>{"Good"});
}

// Filter bytes of the rows of a non-interlaced file.
std::vector<uint8_t> FilterBytes(const std::vector<uint8_t>& png, size_t rowBytes, int height) {
    // Each row is one filter byte followed by rowBytes of pixel data, so the first byte of every
    // (rowBytes + 1) block is the filter; this layout holds only without interlacing.
    const auto raw = Inflate(ChunkData(png, "IDAT"), (rowBytes + 1) * size_t(height));
    std::vector<uint8_t> out;
    for (size_t i = 0; i < raw.size(); i += rowBytes + 1) out.push_back(raw[i]);
    return out;
}

TEST(PngWrite, FilterSelectionIsAppliedToEveryRow) {
    TIEBitmap bm;
    Colourful(bm);
    const struct {
        int filter;
        uint8_t rowFilter;
    } cases[] = {{0, 0}, {1, 1}, {2, 4}};
    for (const auto& c : cases) {
        TIOParamsVals params;
        params.PngFilter = c.filter;
        const auto f = FilterBytes(Write(bm, params).bytes, size_t(bm.Width()) * 3, bm.Height());
        ASSERT_EQ(f.size(), size_t(bm.Height()));
        for (uint8_t b : f) EXPECT_EQ(b, c.rowFilter) << "PngFilter " << c.filter;
    }
    TIOParamsVals params;
    params.PngFilter = 7; // libpng's own choice: still a valid file
    TIEBitmap back;
    TIOParamsVals read;
    // Only checks the file still reads back.
    ReadBack(Write(bm, params).bytes, back, read);
}

TEST(PngWrite, CompressionLevelIsPassedToZlib) {
    TIEBitmap bm;
    // A 200x100 gray picture in RGB repeats itself, so level 9 compresses it far below the stored
    // size.
    GrayRgbImage(bm, 200, 100);
    TIOParamsVals params;
    params.PngCompression = 0;
    const size_t stored = Write(bm, params).bytes.size();
    params.PngCompression = 9;
    const size_t best = Write(bm, params).bytes.size();
    // Level 0 stores data, so the file exceeds the 60000 raw pixel bytes.
    EXPECT_GT(stored, 200u * 100u * 3u);
    EXPECT_LT(best, stored / 4);
    params.PngCompression = 42; // out of range: kept inside zlib's levels
    TIEBitmap back;
    TIOParamsVals read;
    ReadBack(Write(bm, params).bytes, back, read);
}

TEST(PngWrite, SixteenBitGrayKeepsTheWholeSample) {
    TIEBitmap bm(3, 2, ie16gray);
    // Distinct high and low bytes catch a writer that keeps only one byte of each sample.
    const uint16_t v[3] = {0x1234, 0xABCD, 0xFF01};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) bm.SetPixel16(x, y, v[x]);
    TIOParamsVals params;
    params.SamplesPerPixel = 1;
    params.BitsPerSample = 16;
    const auto bytes = Write(bm, params).bytes;
    ASSERT_EQ(Depth(bytes), 16);
    ASSERT_EQ(ColourType(bytes), 0);
    TIEBitmap back;
    TIOParamsVals read;
    // NativePixelFormat keeps the 16-bit samples instead of converting them to 8 bits on read.
    read.NativePixelFormat = true;
    ReadBack(bytes, back, read);
    ASSERT_EQ(back.PixelFormat(), ie16gray);
    for (int x = 0; x < 3; ++x) EXPECT_EQ(back.GetPixel16(x, 1), v[x]);
}

TEST(PngWrite, FullyOpaqueMaskWritesNoAlpha) {
    TIEBitmap bm;
    Colourful(bm);
    TIEMask mask = PartialMask(bm.Width(), bm.Height());
    mask.full = true;
    TIOParamsVals params;
    // Colour type 2 is RGB without alpha.
    EXPECT_EQ(ColourType(Write(bm, params, &mask).bytes), 2);
}

TEST(PngWrite, OneBitMaskCountsSetBitsAsOpaque) {
    TIEBitmap bm;
    Colourful(bm, 10, 2);
    TIEMask mask;
    mask.Allocate(10, 2, 1);
    // Row 1 is left unset and is expected to read back as transparent.
    mask.ScanLine(0)[0] = 0xA0; // pixels 0 and 2 of row 0 opaque
    TIOParamsVals params;
    const auto bytes = Write(bm, params, &mask).bytes;
    TIEBitmap back;
    TIOParamsVals read;
    ReadBack(bytes, back, read);
    ASSERT_NE(back.ExistingAlpha(), nullptr);
    EXPECT_EQ(back.ExistingAlpha()->Pixels_ie8(0, 0), 255);
    EXPECT_EQ(back.ExistingAlpha()->Pixels_ie8(1, 0), 0);
    EXPECT_EQ(back.ExistingAlpha()->Pixels_ie8(2, 0), 255);
    EXPECT_EQ(back.ExistingAlpha()->Pixels_ie8(0, 1), 0);
}

TEST(PngWrite, RowsComeFromTheTemporaryFileStoreUnchanged) {
    // A zero threshold places bm's pixels in a temporary file, which the assert below confirms;
    // the override changes back before the other bitmaps are made.
    IESetFileThresholdOverride(0);
    TIEBitmap bm;
    Colourful(bm);
    IESetFileThresholdOverride(-1);
    ASSERT_EQ(bm.Location(), ieTempFile);
    TIOParamsVals params;
    // Adam7 makes the writer fetch each row once per pass from that store.
    params.PngInterlaced = true;
    TIEMask mask = PartialMask(bm.Width(), bm.Height());
    const auto bytes = Write(bm, params, &mask).bytes;
    TIEBitmap back;
    TIOParamsVals read;
    ReadBack(bytes, back, read);
    int bad = 0;
    for (int y = 0; y < bm.Height(); ++y)
        for (int x = 0; x < bm.Width(); ++x) {
            bad += back.GetPixelRGB(x, y) != bm.GetPixelRGB(x, y);
            bad += back.ExistingAlpha()->Pixels_ie8(x, y) != MaskSample(x, y);
        }
    EXPECT_EQ(bad, 0);
}

// ---- failures

class TShortStream final : public TStream {
public:
    // Accepts `room` bytes in total, then reports short writes; reading, seeking and size all give
    // 0.
    explicit TShortStream(size_t room) : room_(room) {}
    size_t Read(void*, size_t) override { return 0; }
    size_t Write(const void*, size_t count) override {
        const size_t n = std::min(count, room_);
        room_ -= n;
        return n;
    }
    int64_t Seek(int64_t, TSeekOrigin) override { return 0; }
    int64_t Size() override { return 0; }

private:
    size_t room_;
};

TEST(PngWrite, ShortWriteSetsTheAbortingFlag) {
    TIEBitmap bm;
    Colourful(bm, 300, 200);
    TIOParamsVals params;
    // Stored data makes the 300x200 picture about 180000 bytes, so every room runs out: 0 at the
    // signature, 40 just past the 33 bytes of signature and IHDR, 5000 inside the pixel data.
    params.PngCompression = 0;
    for (size_t room : {size_t(0), size_t(40), size_t(5000)}) {
        TShortStream s(room);
        bool aborting = false;
        int rows = 0;
        TIEProgressEvent handler = [&](void*, int) { ++rows; };
        TProgressRecord progress;
        progress.Aborting = &aborting;
        progress.OnProgressHandler = &handler;
        EXPECT_NO_THROW(WritePng(s, bm, params, progress, nullptr));
        EXPECT_TRUE(aborting) << room;
        // Fewer than 200 progress calls shows writing stopped before the last row.
        EXPECT_LT(rows, 200) << room;
    }
}

TEST(PngWrite, LibpngRefusalRaisesTheWriterError) {
    // Two million pixels is past the width the writer accepts, so the header is refused and an
    // EPngError is thrown instead of the aborting flag being set.
    TIEBitmap bm(2000000, 1, ie1g); // wider than any PNG the engine allows
    TIOParamsVals params;
    params.SamplesPerPixel = 1;
    params.BitsPerSample = 1;
    try {
        Write(bm, params);
        FAIL() << "no error raised";
    } catch (const EIEException& e) {
        EXPECT_STREQ(e.what(), "Error on creating PNG");
        EXPECT_NE(dynamic_cast<const EPngError*>(&e), nullptr);
    }
}

TEST(PngWrite, WidthsUpToTheEngineLimitAreWritten) {
    // 1 << 20 is 1048576 pixels, above one million.
    TIEBitmap bm(1 << 20, 1, ie1g); // beyond libpng's default of one million
    TIOParamsVals params;
    params.SamplesPerPixel = 1;
    params.BitsPerSample = 1;
    const TWritten w = Write(bm, params);
    EXPECT_FALSE(w.aborting);
    // Bytes 16 to 19 are the IHDR width.
    EXPECT_EQ(GetU32(&w.bytes[16]), 1u << 20);
}

TEST(PngWrite, EmptyBitmapSetsTheAbortingFlag) {
    TIEBitmap bm;
    TIOParamsVals params;
    const TWritten w = Write(bm, params);
    // A bitmap with no pixels produces no file, only the aborting flag.
    EXPECT_TRUE(w.aborting);
}

TEST(PngWrite, ProgressCountsEveryRowOfEveryPass) {
    TIEBitmap bm;
    Colourful(bm, 9, 10);
    TIOParamsVals params;
    params.PngInterlaced = true;
    int calls = 0, last = -1;
    TIEProgressEvent handler = [&](void*, int p) {
        ++calls;
        last = p;
    };
    bool aborting = false;
    TProgressRecord progress;
    progress.Aborting = &aborting;
    progress.OnProgressHandler = &handler;
    TMemoryStream s;
    WritePng(s, bm, params, progress, nullptr);
    EXPECT_FALSE(aborting);
    // With Adam7, each of the 10 rows is reported once in every one of the 7 passes, 7 * 10 = 70
    // calls, the last at 100 percent.
    EXPECT_EQ(calls, 70);
    EXPECT_EQ(last, 100);
}

// ---- a whole load and save of files made by ImageMagick

class PngRoundTrip : public testing::TestWithParam<TMagickCase> {};

TEST_P(PngRoundTrip, LoadAndSaveKeepPixelsAlphaAndResolution) {
    if (!HaveTool("convert") || !HaveTool("pngcheck"))
        GTEST_SKIP() << "convert or pngcheck missing";
    const TMagickCase& c = GetParam();
    const auto dir = TempFolder(std::string("trip_") + c.name);
    const auto in = dir / "in.png";
    ASSERT_TRUE(MakeMagickFile(c, false, in));
    TIEBitmap bm;
    TIOParamsVals params;
    bool aborting = false;
    TProgressRecord progress;
    progress.Aborting = &aborting;
    {
        TFileStream s(in.string(), TFileMode::Read);
        ReadPng(s, bm, params, progress, false);
    }
    ASSERT_FALSE(aborting);
    // A resolution the ImageMagick files lack, so reading it back proves the writer wrote pHYs.
    params.SetDpiX(150);
    params.SetDpiY(150);
    TIEMask mask;
    // The loaded alpha is handed to the writer as a mask, the form WritePng takes.
    if (bm.HasAlpha()) AlphaToMask(bm, mask);
    const TWritten w = Write(bm, params, bm.HasAlpha() ? &mask : nullptr);
    ASSERT_FALSE(w.aborting);
    const auto out = Save(w.bytes, dir, "out.png");
    EXPECT_TRUE(Shell("pngcheck -q " + Quote(out)));

    const auto a = MagickRgba(in), b = MagickRgba(out);
    ASSERT_EQ(a.size(), b.size());
    int bad = 0;
    for (size_t i = 0; i < a.size(); i += 4) {
        // Alpha and colour may each differ by the case's tolerance, 1 for 16-bit files and 0
        // otherwise.
        bad += std::abs(a[i + 3] - b[i + 3]) > c.tolerance;
        if (a[i + 3] == 0) continue; // the colour under a transparent pixel is nobody's
        for (int k = 0; k < 3; ++k) bad += std::abs(a[i + k] - b[i + k]) > c.tolerance;
    }
    EXPECT_EQ(bad, 0);
    TIEBitmap back;
    TIOParamsVals read;
    ReadBack(w.bytes, back, read);
    EXPECT_EQ(read.DpiX(), 150);
    // The folder is kept after a failure so its files can be inspected.
    if (!HasFailure()) std::filesystem::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Layouts, PngRoundTrip, testing::ValuesIn(kMagickCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The conversion run's road: load, resample to twice the size, save with the loaded options.
TEST(PngConvert, LoadResampleSaveKeepsAlphaPaletteResolutionAndText) {
    if (!HaveTool("convert") || !HaveTool("pngcheck"))
        GTEST_SKIP() << "convert or pngcheck missing";
    const auto dir = TempFolder("convert_run");
    const struct {
        const char* name;
        int colourType, depth;
    } files[] = {{"rgba_adam7.png", 6, 8}, {"palette_trns.png", 3, 8}, {"gray16.png", 0, 16}};
    for (const auto& [name, colourType, depth] : files) {
        // The files come from the test data folder, one per listed colour type and depth.
        const std::string in = std::string(VARDELO_TEST_DATA "/png/") + name;
        TIEBitmap bm;
        TIOParamsVals params;
        bool aborting = false;
        TProgressRecord progress;
        progress.Aborting = &aborting;
        {
            TFileStream s(in, TFileMode::Read);
            ReadPng(s, bm, params, progress, false);
        }
        ASSERT_FALSE(aborting) << name;
        const int w = bm.Width(), h = bm.Height();
        // Height -1 is passed with width doubled, and the test expects height doubled too.
        TImageProc(bm).Resample(2 * w, -1, rfNone);
        ASSERT_EQ(bm.Width(), 2 * w) << name;
        ASSERT_EQ(bm.Height(), 2 * h) << name;
        TIEMask mask;
        if (bm.HasAlpha()) AlphaToMask(bm, mask);
        const TWritten out = Write(bm, params, bm.HasAlpha() ? &mask : nullptr);
        ASSERT_FALSE(out.aborting) << name;
        const auto file = Save(out.bytes, dir, name);
        EXPECT_TRUE(Shell("pngcheck -q " + Quote(file))) << name;

        // Each source pixel became a 2x2 block; a palette with transparency keeps on/off alpha.
        const auto a = MagickRgba(in), b = MagickRgba(file);
        // Twice the width and height makes four times the pixels.
        ASSERT_EQ(b.size(), a.size() * 4) << name;
        int bad = 0;
        for (int y = 0; y < 2 * h; ++y)
            for (int x = 0; x < 2 * w; ++x) {
                const uint8_t* s = &a[(size_t(y / 2) * w + x / 2) * 4];
                const uint8_t* d = &b[(size_t(y) * 2 * w + x) * 4];
                bad += std::abs(s[3] - d[3]) > 0;
                if (s[3] == 0) continue;
                // Colour may differ by 1 after resampling; alpha must match exactly.
                for (int k = 0; k < 3; ++k) bad += std::abs(s[k] - d[k]) > 1;
            }
        EXPECT_EQ(bad, 0) << name;

        TIEBitmap back;
        TIOParamsVals read;
        ReadBack(out.bytes, back, read);
        EXPECT_EQ(read.DpiX(), params.DpiX()) << name;
        // Text and resolution loaded from the source are expected back unchanged after the save.
        EXPECT_EQ(read.PngTextKeys, params.PngTextKeys) << name;
        EXPECT_EQ(read.PngTextValues, params.PngTextValues) << name;
        // The writer, given the loaded options, is expected to keep the source's colour type and
        // depth.
        EXPECT_EQ(ColourType(out.bytes), colourType) << name;
        EXPECT_EQ(Depth(out.bytes), depth) << name;
    }
    std::filesystem::remove_all(dir);
}

// The same road through the input/output component: detection, the codec table, the alpha
// channel handed to the writer as a mask, and the saved file in place.
TEST(PngConvert, ImageIOLoadsAndSavesPngThroughTheCodecTable) {
    if (!HaveTool("convert") || !HaveTool("pngcheck"))
        GTEST_SKIP() << "convert or pngcheck missing";
    const auto dir = TempFolder("image_io");
    const std::string in = VARDELO_TEST_DATA "/png/rgba_adam7.png";
    const auto out = dir / "out.png";
    TImageIO io;
    io.LoadFile(in);
    ASSERT_FALSE(io.Aborting());
    ASSERT_NE(io.IEBitmap(), nullptr);
    EXPECT_TRUE(io.IEBitmap()->HasAlpha());
    // The interlace setting loaded from the file stays in the params and is used again on save.
    EXPECT_TRUE(io.Params().PngInterlaced);
    io.SaveFile(out.string());
    ASSERT_FALSE(io.Aborting());
    EXPECT_TRUE(Shell("pngcheck -q " + Quote(out)));
    // Requires the saved file to decode to exactly the source's pixels and alpha.
    EXPECT_EQ(MagickRgba(out), MagickRgba(in));

    io.LoadFile(VARDELO_TEST_DATA "/png/palette_trns.png");
    ASSERT_FALSE(io.Aborting());
    EXPECT_EQ(io.Params().DpiX(), 72);
    TImageIO headerOnly;
    // ParamsFromFile fills the params from the header alone, enough for file type and size.
    headerOnly.ParamsFromFile(in);
    EXPECT_EQ(headerOnly.Params().FileType, iffPNG);
    EXPECT_EQ(headerOnly.Params().Width, 13);
    std::filesystem::remove_all(dir);
}

} // namespace
} // namespace vardelo
