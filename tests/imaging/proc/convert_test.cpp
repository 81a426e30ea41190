/*
 * Tests TIEBitmap::ConvertTo between every pair of pixel formats, reduction to black and white,
 * and conversion of images held in a platform bitmap. Single-pixel tables fix the exact bytes for
 * each format pair. Seeded random images then check that heap and temporary-file storage agree,
 * that pairs without a rule of their own match the route through ie24RGB, and that widening round
 * trips are lossless. The remaining tests cover the mean-gray threshold, the ordered dither on the
 * 8x8 kIEDitherMatrix, and the formats a platform bitmap can or cannot take.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <set>
#include <string>

#include "imaging/core/bitmap.h"
#include "imaging/core/errors.h"
#include "imaging/proc/bilevel.h"
#include "tests/imaging/proc/proc_test_util.h"

namespace vardelo {
namespace {

using namespace vardelo::testing;
using Bytes = std::vector<uint8_t>;

const char* Name(TIEPixelFormat f) {
    static const char* names[] = {"ieUndefined", "ie1g",  "ie8p",   "ie8g",    "ie16gray",
                                  "ie24RGB",     "ie32f", "ieCMYK", "ieRGB48", "ieCIELab"};
    // Indexed by the format's numeric value, so the array runs from ieUndefined through ieCIELab
    // in enum order.
    return names[f];
}

// A palette whose entry 3 is (R 10, G 200, B 30); the others are black.
void SetTestPalette(TIEBitmap& b) {
    // Clears all 256 entries first, so every entry except 3 is black whatever the bitmap held
    // before.
    for (int i = 0; i < 256; ++i) b.SetPaletteColor(i, TRGB{});
    b.SetPaletteColor(3, MakeRGB(10, 200, 30));
}

struct PixelCase {
    TIEPixelFormat from;
    Bytes source;
    TIEPixelFormat to;
    Bytes expected;
};

TEST(PixelFormatConversion, OnePixelFollowsTheRuleOfItsPair) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The byte lists are raw storage. ie24RGB runs blue, green, red, as the palette case shows
    // (entry 3, red 10, gives {30, 200, 10}), while ieRGB48 words run red, green, blue. Widening
    // multiplies by 257: 1 becomes 257, 255 becomes 65535. The CMYK cases fit K' = max(R, G, B)
    // with each colour scaled by 255 / K': {10, 20, 200} gives K' 200, 20*255/200 = 25, 10*255/200
    // = 12. Black keeps K' at 1, and the way back multiplies by K' / 255, so 25*200/255 gives 19.
    const PixelCase cases[] = {
        // gray of a colour, truncated
        {ie24RGB, {0, 0, 255}, ie8g, {53}},
        {ie24RGB, {0, 255, 0}, ie8g, {181}},
        {ie24RGB, {255, 0, 0}, ie8g, {20}},
        {ie24RGB, {255, 255, 255}, ie8g, {255}},
        {ie24RGB, {255, 255, 255}, ie16gray, Word16Bytes({65535})},
        {ie24RGB, {1, 1, 1}, ie16gray, Word16Bytes({257})},
        {ie24RGB, {255, 255, 255}, ie32f, Float32Bytes(1.0f)},
        {ie24RGB, {3, 2, 1}, ieRGB48, Word16Bytes({257, 514, 771})},
        // complemented CMYK
        {ie24RGB, {0, 0, 0}, ieCMYK, {0, 0, 0, 1}},
        {ie24RGB, {0, 128, 255}, ieCMYK, {255, 128, 0, 255}},
        {ie24RGB, {10, 20, 200}, ieCMYK, {255, 25, 12, 200}},
        {ieCMYK, {0, 0, 0, 1}, ie24RGB, {0, 0, 0}},
        {ieCMYK, {255, 128, 0, 255}, ie24RGB, {0, 128, 255}},
        {ieCMYK, {255, 25, 12, 200}, ie24RGB, {9, 19, 200}},
        // CIE L*a*b*: L x 2.5 one way, 255/100 the other
        {ie24RGB, {255, 255, 255}, ieCIELab, {250, 0, 0}},
        {ie24RGB, {0, 0, 0}, ieCIELab, {0, 0, 0}},
        {ie24RGB, {0, 0, 255}, ieCIELab, {133, 80, 67}},
        {ie24RGB, {255, 0, 0}, ieCIELab, {80, 79, uint8_t(-107)}},
        {ie24RGB, {30, 200, 10}, ieCIELab, {176, uint8_t(-70), 64}},
        {ieCIELab, {250, 0, 0}, ie24RGB, {249, 249, 249}},
        {ieCIELab, {255, 0, 0}, ie24RGB, {255, 255, 255}},
        {ieCIELab, {128, uint8_t(-20), 40}, ie24RGB, {47, 127, 107}},
        // 48-bit sources: high bytes, or their own 16-bit weights
        {ieRGB48, Word16Bytes({0x12AB, 0x3400, 0xFFFF}), ie24RGB, {0xFF, 0x34, 0x12}},
        {ieRGB48, Word16Bytes({1000, 2000, 3000}), ie16gray, Word16Bytes({1863})},
        {ieRGB48, Word16Bytes({0xFF00, 0, 0}), ie8g, {53}},
        {ieRGB48, Word16Bytes({65535, 0, 0}), ie32f,
         Float32Bytes(float(0.2126 * (65535 / 256.0) / 255))},
        // bilevel sources
        {ie1g, {1}, ie8g, {255}},
        {ie1g, {0}, ie8g, {0}},
        {ie1g, {1}, ie16gray, Word16Bytes({65535})},
        {ie1g, {1}, ie32f, Float32Bytes(1.0f)},
        {ie1g, {1}, ieRGB48, Word16Bytes({65535, 65535, 65535})},
        {ie1g, {1}, ie24RGB, {255, 255, 255}},
        // gray sources
        {ie8g, {200}, ie16gray, Word16Bytes({51400})},
        {ie8g, {51}, ie32f, Float32Bytes(float(51 / 255.0))},
        {ie8g, {2}, ieRGB48, Word16Bytes({514, 514, 514})},
        {ie8g, {7}, ie24RGB, {7, 7, 7}},
        {ie16gray, Word16Bytes({0x1234}), ie8g, {0x12}},
        {ie16gray, Word16Bytes({0x8000}), ie32f, Float32Bytes(float(32768 / 65535.0))},
        {ie16gray, Word16Bytes({0x1234}), ieRGB48, Word16Bytes({0x1234, 0x1234, 0x1234})},
        {ie16gray, Word16Bytes({0x1234}), ie24RGB, {0x12, 0x12, 0x12}},
        {ie32f, Float32Bytes(0.5f), ie8g, {127}},
        {ie32f, Float32Bytes(0.5f), ie16gray, Word16Bytes({32767})},
        {ie32f, Float32Bytes(1.0f), ieRGB48, Word16Bytes({65535, 65535, 65535})},
        {ie32f, Float32Bytes(0.2f), ie24RGB, {51, 51, 51}},
        // float samples outside 0..1 are held at the ends
        {ie32f, Float32Bytes(1.5f), ie8g, {255}},
        {ie32f, Float32Bytes(-0.25f), ie16gray, Word16Bytes({0})},
        {ie32f, Float32Bytes(nan), ie24RGB, {0, 0, 0}},
        // palette sources: the colour of the entry
        {ie8p, {3}, ie24RGB, {30, 200, 10}},
        {ie8p, {3}, ie8g, {146}},
        {ie8p, {3}, ie16gray, Word16Bytes({37771})},
        {ie8p, {3}, ie32f, Float32Bytes(float((0.2126 * 10 + 0.7152 * 200 + 0.0722 * 30) / 255))},
        {ie8p, {3}, ieRGB48, Word16Bytes({2570, 51400, 7710})},
        // pairs without a rule of their own go through ie24RGB
        {ie16gray, Word16Bytes({0x8000}), ieCMYK, {255, 255, 255, 128}},
        {ie32f, Float32Bytes(0.5f), ieCMYK, {255, 255, 255, 127}},
        {ieCMYK, {255, 128, 0, 255}, ie8g, {144}},
        {ieCMYK, {255, 128, 0, 255}, ieRGB48, Word16Bytes({65535, 32896, 0})},
        {ieCIELab, {0, 0, 0}, ie16gray, Word16Bytes({0})},
        {ie8p, {3}, ieCMYK, {12, 255, 38, 200}},
    };
    for (const auto& c : cases) {
        TIEBitmap b;
        Allocate(b, 1, 1, c.from);
        // ie8p sources read their colour from the palette, so entry 3 must be set before the pixel
        // refers to it.
        if (c.from == ie8p) SetTestPalette(b);
        SetPixelBytes(b, 0, 0, c.source);
        // Converting a 1x1 image checks one pixel through the same path whole images take.
        b.ConvertTo(c.to);
        ASSERT_EQ(b.PixelFormat(), c.to);
        EXPECT_EQ(PixelBytes(b, 0, 0), c.expected) << Name(c.from) << " -> " << Name(c.to);
    }
}

struct PaletteCase {
    TIEPixelFormat from;
    Bytes source;
    uint8_t index;
    TRGB entry;
};

TEST(PixelFormatConversion, PaletteTargetsIndexARampTwoEntriesOrTheQuantizedColours) {
    // Gray sources keep their level as the index: ie16gray uses its high byte, and ie32f 0.5
    // truncates 127.5 to 127. True colour and CMYK quantize their single colour into entry 0.
    const PaletteCase cases[] = {
        {ie1g, {1}, 1, MakeRGB(255, 255, 255)},
        {ie1g, {0}, 0, MakeRGB(0, 0, 0)},
        {ie8g, {77}, 77, MakeRGB(77, 77, 77)},
        {ie16gray, Word16Bytes({0x1234}), 0x12, MakeRGB(0x12, 0x12, 0x12)},
        {ie32f, Float32Bytes(0.5f), 127, MakeRGB(127, 127, 127)},
        {ie24RGB, {5, 6, 7}, 0, MakeRGB(7, 6, 5)},
        {ieCMYK, {255, 128, 0, 255}, 0, MakeRGB(255, 128, 0)},
    };
    for (const auto& c : cases) {
        TIEBitmap b;
        Allocate(b, 1, 1, c.from);
        SetPixelBytes(b, 0, 0, c.source);
        b.ConvertTo(ie8p);
        ASSERT_EQ(b.PixelFormat(), ie8p);
        EXPECT_EQ(PixelBytes(b, 0, 0), Bytes{c.index}) << Name(c.from);
        EXPECT_EQ(b.GetPaletteColor(c.index), c.entry) << Name(c.from);
    }
    // An ie8g image converted to ie8p gets a full gray ramp, so index i holds gray i.
    TIEBitmap ramp;
    Allocate(ramp, 1, 1, ie8g);
    ramp.ConvertTo(ie8p);
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(ramp.GetPaletteColor(i), MakeRGB(uint8_t(i), uint8_t(i), uint8_t(i)));
}

// Every format filled with valid random samples (floats in 0..1, palette set).
void FillRandom(TIEBitmap& b, std::mt19937& rng) {
    // Random palette entries are drawn before the pixels, so the palette takes the first values of
    // the generator.
    if (b.PixelFormat() == ie8p)
        for (int i = 0; i < 256; ++i)
            b.SetPaletteColor(i, MakeRGB(uint8_t(rng()), uint8_t(rng()), uint8_t(rng())));
    for (int y = 0; y < b.Height(); ++y) {
        uint8_t* row = b.RowPointer(y);
        // Every byte of the row, padding included, is randomized first.
        for (int i = 0; i < b.RowLength(); ++i) row[i] = uint8_t(rng());
        if (b.PixelFormat() == ie32f)
            for (int x = 0; x < b.Width(); ++x) {
                // Float samples are then replaced with multiples of 0.001 in 0..1, so the
                // comparisons never depend on NaN or out-of-range handling.
                const float f = float(rng() % 1001) / 1000.0f;
                std::memcpy(row + 4 * x, &f, 4);
            }
    }
    b.FlushRows();
}

void ExpectSameImage(TIEBitmap& a, TIEBitmap& b, const std::string& what) {
    ASSERT_EQ(a.PixelFormat(), b.PixelFormat()) << what;
    ASSERT_EQ(a.Width(), b.Width()) << what;
    for (int y = 0; y < a.Height(); ++y)
        for (int x = 0; x < a.Width(); ++x)
            ASSERT_EQ(PixelBytes(a, x, y), PixelBytes(b, x, y)) << what << " at " << x << "," << y;
    // Palettes are compared as well, since ie8p results must match in their entries and not only
    // in their indices.
    for (int i = 0; i < a.PaletteLength(); ++i)
        ASSERT_EQ(a.GetPaletteColor(i), b.GetPaletteColor(i)) << what << " entry " << i;
}

TEST(PixelFormatConversion, EveryPairGivesTheSamePixelsInHeapAndTemporaryFile) {
    for (int from = ie1g; from <= ieCIELab; ++from) {
        for (int to = ie1g; to <= ieCIELab; ++to) {
            const std::string what =
                std::string(Name(TIEPixelFormat(from))) + " -> " + Name(TIEPixelFormat(to));
            // Both generators share one seed, so both images get identical data; from*16 + to
            // gives each pair its own seed.
            std::mt19937 rngHeap(from * 16 + to), rngFile(from * 16 + to);
            TIEBitmap heap; // created before the forced threshold: stays in memory
            Allocate(heap, 13, 5, TIEPixelFormat(from), ieHeapMemory);
            ASSERT_EQ(heap.Location(), ieHeapMemory);
            // A threshold of 0 forces the next allocation into a temporary file for as long as
            // this object lives.
            const ScopedFileThreshold threshold(0);
            TIEBitmap file;
            Allocate(file, 13, 5, TIEPixelFormat(from), ieTempFile);
            ASSERT_EQ(file.Location(), ieTempFile);
            FillRandom(heap, rngHeap);
            FillRandom(file, rngFile);
            heap.ConvertTo(TIEPixelFormat(to));
            file.ConvertTo(TIEPixelFormat(to));
            // The conversion must keep the image in its temporary file and not move it to memory.
            EXPECT_EQ(file.Location(), ieTempFile) << what;
            ExpectSameImage(heap, file, what);
        }
    }
}

TEST(PixelFormatConversion, PairsWithoutARuleEqualTheRouteThroughTrueColour) {
    const std::pair<TIEPixelFormat, TIEPixelFormat> pairs[] = {
        {ie16gray, ieCMYK}, {ie16gray, ieCIELab}, {ie32f, ieCMYK},    {ie32f, ieCIELab},
        {ieCMYK, ie8g},     {ieCMYK, ie16gray},   {ieCMYK, ie32f},    {ieCMYK, ieRGB48},
        {ieCMYK, ieCIELab}, {ieCIELab, ie8g},     {ieCIELab, ieCMYK}, {ieRGB48, ieCMYK},
        {ie8p, ieCIELab},   {ie1g, ieCMYK},       {ie8g, ieCIELab},
    };
    for (const auto& [from, to] : pairs) {
        // Same seed for both images, so any difference comes from the conversion route alone.
        std::mt19937 rngA(from * 16 + to), rngB(from * 16 + to);
        TIEBitmap direct, twoSteps;
        Allocate(direct, 9, 4, from);
        Allocate(twoSteps, 9, 4, from);
        FillRandom(direct, rngA);
        FillRandom(twoSteps, rngB);
        direct.ConvertTo(to);
        // The two-step route goes through ie24RGB explicitly; the direct conversion must give the
        // same bytes.
        twoSteps.ConvertTo(ie24RGB);
        twoSteps.ConvertTo(to);
        ExpectSameImage(direct, twoSteps, std::string(Name(from)) + " -> " + Name(to));
    }
}

TEST(PixelFormatConversion, WideningRoundTripsAreExact) {
    struct RoundTrip {
        TIEPixelFormat start, via;
    };
    const RoundTrip trips[] = {
        {ie24RGB, ieRGB48}, {ie8g, ie16gray}, {ie8g, ie24RGB}, {ie8g, ieRGB48},
        {ie8g, ie32f},      {ie1g, ie8g},     {ie1g, ie24RGB}, {ie8g, ie8p},
    };
    for (const auto& t : trips) {
        // Each trip reseeds with 7, so every start format is filled from the same sequence.
        std::mt19937 rng(7);
        TIEBitmap image, original;
        Allocate(image, 64, 32, t.start);
        FillRandom(image, rng);
        // The original is copied before the conversion, since the round trip happens in place.
        original.AssignFrom(image);
        image.ConvertTo(t.via);
        image.ConvertTo(t.start);
        ExpectSameImage(image, original, std::string(Name(t.start)) + " via " + Name(t.via));
    }
}

// CMYK keeps a colour up to the integer division by K': exact when a channel is full.
TEST(PixelFormatConversion, CmykRoundTripKeepsColoursWithAFullChannel) {
    TIEBitmap image;
    // Each row varies one channel over 0..255 while another channel stays at 255, so K' is 255 and
    // the division by it loses nothing.
    Allocate(image, 256, 3, ie24RGB);
    for (int x = 0; x < 256; ++x) {
        image.Pixels_ie24RGB(x, 0) = MakeRGB(255, uint8_t(x), 0);
        image.Pixels_ie24RGB(x, 1) = MakeRGB(uint8_t(x), 0, 255);
        image.Pixels_ie24RGB(x, 2) = MakeRGB(0, 255, uint8_t(x));
    }
    TIEBitmap original;
    original.AssignFrom(image);
    image.ConvertTo(ieCMYK);
    image.ConvertTo(ie24RGB);
    ExpectSameImage(image, original, "CMYK");
}

TEST(PixelFormatConversion, PaletteImageThroughTrueColourKeepsEveryColour) {
    std::mt19937 rng(11);
    TIEBitmap image;
    Allocate(image, 40, 30, ie8p);
    FillRandom(image, rng);
    std::vector<TRGB> colors;
    // Colours are recorded rather than indices, because converting back to ie8p may build a new
    // palette.
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) colors.push_back(image.GetPixelRGB(x, y));
    image.ConvertTo(ie24RGB);
    // At most 256 distinct colours can occur, so each one fits in the new palette.
    image.ConvertTo(ie8p);
    ASSERT_EQ(image.PixelFormat(), ie8p);
    for (int y = 0, i = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x, ++i) ASSERT_EQ(image.GetPixelRGB(x, y), colors[size_t(i)]);
}

TEST(PixelFormatConversion, TrueColourToPaletteUsesThePaletteSizeHint) {
    TIEBitmap image;
    Allocate(image, 64, 64, ie24RGB);
    FillRGB(image, [](int x, int y) { return MakeRGB(uint8_t(x * 4), uint8_t(y * 4), 90); });
    // ColorCount limits the palette built from true colour; here 16 entries.
    image.ColorCount = 16;
    image.ConvertTo(ie8p);
    std::set<int> used;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) used.insert(image.Pixels_ie8(x, y));
    EXPECT_LE(used.size(), 16u);
    // The used indices must also be the first 16, not spread over the whole palette.
    EXPECT_LT(*used.rbegin(), 16);
}

TEST(PixelFormatConversion, ConvertingToTheCurrentFormatChangesNothing) {
    TIEBitmap image;
    Allocate(image, 2, 2, ie8p);
    SetTestPalette(image);
    image.SetPaletteColor(200, MakeRGB(1, 2, 3));
    image.Pixels_ie8(1, 1) = 200;
    const uint8_t* before = image.RowPointer(0);
    image.ConvertTo(ie8p);
    // The same row pointer shows that no new storage was allocated.
    EXPECT_EQ(image.RowPointer(0), before);
    EXPECT_EQ(image.GetPaletteColor(200), MakeRGB(1, 2, 3));
    EXPECT_EQ(image.GetPaletteColor(3), MakeRGB(10, 200, 30));
    EXPECT_EQ(image.Pixels_ie8(1, 1), 200);
}

TEST(PixelFormatConversion, AlphaChannelFollowsTheConversion) {
    for (TIEBitmapLocation location : {ieHeapMemory, ieTBitmap}) {
        TIEBitmap image;
        Allocate(image, 5, 4, ie24RGB, location);
        image.FillAll(clWhite);
        // Marks one alpha sample, so the test can tell whether the alpha plane is kept or rebuilt.
        image.AlphaBitmap()->Pixels_ie8(2, 3) = 77;
        image.ConvertTo(ie1g);
        ASSERT_EQ(image.PixelFormat(), ie1g);
        ASSERT_TRUE(image.HasAlpha()) << int(location);
        EXPECT_EQ(image.AlphaBitmap()->Pixels_ie8(2, 3), 77) << int(location);
        image.ConvertTo(ie24RGB);
        ASSERT_TRUE(image.HasAlpha());
        EXPECT_EQ(image.AlphaBitmap()->Pixels_ie8(2, 3), 77) << int(location);
        // After both conversions, the alpha plane still matches the image width.
        EXPECT_EQ(image.AlphaBitmap()->Width(), 5);
    }
}

TEST(PixelFormatConversion, EmptyImageStaysEmptyInTheNewFormat) {
    TIEBitmap image;
    Allocate(image, 0, 0, ie24RGB);
    image.ConvertTo(ie8g);
    // No pixels are allocated, but the format is still set.
    EXPECT_TRUE(image.IsEmpty());
    EXPECT_EQ(image.PixelFormat(), ie8g);
}

// ---- reduction to black and white

TEST(BilevelReduction, HalfBlackHalfWhiteKeepsBothAtTheMeanGray) {
    TIEBitmap image;
    Allocate(image, 8, 3, ie24RGB);
    FillRGB(image, [](int x, int) { return x < 4 ? MakeRGB(0, 0, 0) : MakeRGB(255, 255, 255); });
    TIEBitmap bw;
    // With 4 black and 4 white columns the mean gray lies between them, so black falls below it
    // and white reaches it.
    IEThresholdToBW(image, bw);
    ASSERT_EQ(bw.PixelFormat(), ie1g);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 8; ++x) EXPECT_EQ(bw.Pixels_ie1g(x, y), x >= 4) << x << "," << y;
}

TEST(BilevelReduction, GrayEqualToTheThresholdBecomesWhite) {
    // Means 0, 100 and 200 per row: mean gray 100.
    TIEBitmap image;
    Allocate(image, 2, 3, ie8g);
    const uint8_t rows[3][2] = {{0, 0}, {100, 100}, {199, 201}};
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 2; ++x) image.Pixels_ie8(x, y) = rows[y][x];
    // The mean of all six pixels is 100. The pixel of 100 in row 1 equals it and turns white; 201
    // in row 2 is above it.
    image.ConvertTo(ie1g);
    EXPECT_FALSE(image.Pixels_ie1g(0, 0));
    EXPECT_TRUE(image.Pixels_ie1g(0, 1));
    EXPECT_TRUE(image.Pixels_ie1g(1, 2));
}

TEST(BilevelReduction, UniformImagesKeepTheirSideOfTheThreshold) {
    // A black image has mean gray 0; black must stay black all the same.
    for (uint8_t v : {uint8_t(0), uint8_t(255)}) {
        TIEBitmap image;
        Allocate(image, 9, 2, ie8g);
        image.FillAll(v);
        image.ConvertTo(ie1g);
        // A white image has mean 255, and its pixels, equal to the mean, stay white.
        for (int x = 0; x < 9; ++x) EXPECT_EQ(image.Pixels_ie1g(x, 1), v == 255) << int(v);
    }
}

TEST(BilevelReduction, ThresholdReportsProgressPerRow) {
    TIEBitmap image, bw;
    Allocate(image, 3, 4, ie24RGB);
    image.FillAll(clWhite);
    std::vector<int> seen;
    const TIEProgressEvent progress = [&](void*, int percent) { seen.push_back(percent); };
    IEThresholdToBW(image, bw, &progress);
    // Four rows give 100/4.5 = 22.2, then 44.4, 66.6 and 88.8, truncated; 100 is never reported.
    EXPECT_EQ(seen, (std::vector<int>{22, 44, 66, 88})); // (r+1)*100/4.5
}

TEST(BilevelReduction, OrderedDitherOfGray128WhitensTheEntriesBelow32) {
    for (TIEPixelFormat format : {ie8g, ie24RGB, ie16gray}) {
        TIEBitmap image;
        Allocate(image, 16, 16, format);
        // The fill value is gray 128 in each format: 128*256 for 16-bit gray, and 0x80 in each
        // channel for true colour.
        image.FillAll(format == ie16gray ? 128 * 256 : format == ie8g ? 128 : 0x808080);
        // Method 0 selects the ordered dither. Without it, conversions to ie1g use the threshold,
        // as the platform tests show.
        image.BWReductionMethod = 0;
        image.ConvertTo(ie1g);
        int white = 0;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) {
                EXPECT_EQ(image.Pixels_ie1g(x, y), kIEDitherMatrix[x % 8][y % 8] < 32);
                white += image.Pixels_ie1g(x, y);
            }
        // Gray 128 is level 32, and half of each 8x8 tile lies below 32, so four tiles give 128
        // white pixels.
        EXPECT_EQ(white, 128) << Name(format);
    }
}

TEST(BilevelReduction, OrderedDitherOfFloatGrayUsesTheSame64Levels) {
    TIEBitmap image;
    Allocate(image, 8, 8, ie32f);
    image.FillAll(0.5); // Trunc(127.5) = 127, level 31
    image.BWReductionMethod = 0;
    image.ConvertTo(ie1g);
    int white = 0;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) white += image.Pixels_ie1g(x, y);
    // Level 31 whitens only the 31 matrix entries below 31.
    EXPECT_EQ(white, 31);
}

TEST(BilevelReduction, HeapDitherHasNoWhiteGuard) {
    TIEBitmap image;
    Allocate(image, 8, 8, ie24RGB);
    image.FillAll(clWhite);
    image.BWReductionMethod = 0;
    // White is level 63, and every entry but 63 lies below it. The heap path does not force white
    // to stay white, unlike IEConvertToColors and the platform dither.
    image.ConvertTo(ie1g);
    // Level 63: only the matrix entry 63 (x = 7, y = 0) stays black.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) EXPECT_EQ(image.Pixels_ie1g(x, y), !(x == 7 && y == 0));
}

// ---- images kept in a platform bitmap

TEST(PlatformConversion, OneBitExpandsToTrueColourWithAPartialLastByte) {
    TIEBitmap image;
    // An 11-pixel 1-bit row fills its second byte only partly, which is what this test exercises.
    Allocate(image, 11, 2, ie1g, ieTBitmap);
    for (int x = 0; x < 11; ++x) image.SetPixel_ie1g(x, 1, x % 3 == 0);
    image.ConvertTo(ie24RGB);
    ASSERT_EQ(image.PixelFormat(), ie24RGB);
    EXPECT_EQ(image.VclBitmap()->BitsPerPixel(), 24);
    // 11 * 3 = 33 bytes, padded to the next multiple of 4: 36.
    EXPECT_EQ(image.RowLength(), 36);
    for (int x = 0; x < 11; ++x) {
        const uint8_t v = x % 3 == 0 ? 255 : 0;
        EXPECT_EQ(image.Pixels_ie24RGB(x, 1), MakeRGB(v, v, v)) << x;
        EXPECT_EQ(image.Pixels_ie24RGB(x, 0), MakeRGB(0, 0, 0)) << x;
    }
}

TEST(PlatformConversion, DitherKeepsNearWhiteWhite) {
    TIEBitmap image;
    Allocate(image, 8, 8, ie24RGB, ieTBitmap);
    FillRGB(image,
            [](int x, int) { return x < 4 ? MakeRGB(251, 252, 255) : MakeRGB(128, 128, 128); });
    image.BWReductionMethod = 0;
    image.ConvertTo(ie1g);
    ASSERT_EQ(image.PixelFormat(), ie1g);
    // The platform bitmap's own depth follows the new format.
    EXPECT_EQ(image.VclBitmap()->BitsPerPixel(), 1);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(image.Pixels_ie1g(x, y), x < 4 || kIEDitherMatrix[x][y] < 32)
                << x << "," << y;
}

TEST(PlatformConversion, ThresholdIsTheDefault) {
    TIEBitmap image;
    Allocate(image, 6, 2, ie24RGB, ieTBitmap);
    FillRGB(image, [](int x, int) { return x < 3 ? MakeRGB(10, 10, 10) : MakeRGB(240, 240, 240); });
    // BWReductionMethod is left unset, so the platform conversion thresholds: gray 10 becomes
    // black and 240 white.
    image.ConvertTo(ie1g);
    ASSERT_EQ(image.PixelFormat(), ie1g);
    for (int x = 0; x < 6; ++x) EXPECT_EQ(image.Pixels_ie1g(x, 0), x >= 3);
}

TEST(PlatformConversion, EightBitImagesReduceInPlace) {
    TIEBitmap image;
    Allocate(image, 4, 1, ie8g, ieTBitmap);
    // (0 + 90 + 110 + 255) / 4 = 113.75, so only 255 lies above the threshold.
    const uint8_t grays[4] = {0, 90, 110, 255}; // mean 113
    for (int x = 0; x < 4; ++x) image.Pixels_ie8(x, 0) = grays[x];
    image.ConvertTo(ie1g);
    ASSERT_EQ(image.PixelFormat(), ie1g);
    EXPECT_EQ(image.VclBitmap()->BitsPerPixel(), 1);
    for (int x = 0; x < 4; ++x) EXPECT_EQ(image.Pixels_ie1g(x, 0), x == 3) << x;
}

TEST(PlatformConversion, TrueColourToGrayGivesAGrayRampPlatformBitmap) {
    TIEBitmap image;
    Allocate(image, 3, 1, ie24RGB, ieTBitmap);
    image.Pixels_ie24RGB(0, 0) = MakeRGB(255, 0, 0);
    image.Pixels_ie24RGB(1, 0) = MakeRGB(0, 255, 0);
    image.Pixels_ie24RGB(2, 0) = MakeRGB(0, 0, 255);
    image.ConvertTo(ie8g);
    ASSERT_EQ(image.PixelFormat(), ie8g);
    EXPECT_EQ(image.Location(), ieTBitmap);
    // The platform bitmap now carries a gray ramp palette, and the gray values match the heap
    // conversion of the same colours.
    EXPECT_TRUE(image.VclBitmap()->IsGrayRamp());
    EXPECT_EQ(PixelBytes(image, 0, 0), Bytes{53});
    EXPECT_EQ(PixelBytes(image, 1, 0), Bytes{181});
    EXPECT_EQ(PixelBytes(image, 2, 0), Bytes{20});
}

TEST(PlatformConversion, SixteenBitGrayIsHeldAsEightBitGray) {
    TIEBitmap image;
    Allocate(image, 2, 1, ie24RGB, ieTBitmap);
    image.Pixels_ie24RGB(1, 0) = MakeRGB(255, 255, 255);
    image.ConvertTo(ie16gray);
    // A platform bitmap cannot hold 16-bit gray, so the request produces ie8g instead; white still
    // becomes 255.
    EXPECT_EQ(image.PixelFormat(), ie8g);
    EXPECT_EQ(PixelBytes(image, 1, 0), Bytes{255});
}

TEST(PlatformConversion, FormatsThePlatformCannotHoldRaiseAndLeaveTheImage) {
    const std::pair<TIEPixelFormat, const char*> refused[] = {
        {ie32f, "ie32f pixel format not allowed when Location=ieTBitmap"},
        {ieCMYK, "ieCMYK pixel format not allowed when Location=ieTBitmap"},
        {ieRGB48, "ieRGB48 pixel format not allowed when Location=ieTBitmap"},
        {ieCIELab, "ieCIELab pixel format not allowed when Location=ieTBitmap"},
    };
    for (const auto& [format, text] : refused) {
        TIEBitmap image;
        Allocate(image, 2, 2, ie24RGB, ieTBitmap);
        image.Pixels_ie24RGB(1, 1) = MakeRGB(1, 2, 3);
        try {
            image.ConvertTo(format);
            ADD_FAILURE() << "no exception for " << text;
        } catch (const EIEException& e) {
            // The message names the refused format; the image keeps its format and pixels after
            // the exception.
            EXPECT_STREQ(e.what(), text);
        }
        EXPECT_EQ(image.PixelFormat(), ie24RGB);
        EXPECT_EQ(image.Pixels_ie24RGB(1, 1), MakeRGB(1, 2, 3));
    }
}

TEST(PlatformConversion, EmptyImageOnlySetsThePlatformDepth) {
    TIEBitmap image;
    image.SetLocation(ieTBitmap);
    TPlatformBitmap* platform = image.VclBitmap();
    platform->SetBitsPerPixel(24);
    image.ConvertTo(ie1g);
    // With no pixels, only the platform bitmap's bit depth changes, in both directions.
    EXPECT_EQ(platform->BitsPerPixel(), 1);
    image.ConvertTo(ie24RGB);
    EXPECT_EQ(platform->BitsPerPixel(), 24);
    EXPECT_TRUE(image.IsEmpty());
}

TEST(PlatformConversion, OtherHoldableFormatsConvertThroughAHeapCopy) {
    // Gray to true colour and back, and true colour to a palette.
    TIEBitmap image;
    Allocate(image, 4, 2, ie8g, ieTBitmap);
    image.Pixels_ie8(3, 1) = 99;
    image.ConvertTo(ie24RGB);
    ASSERT_EQ(image.PixelFormat(), ie24RGB);
    EXPECT_EQ(image.Location(), ieTBitmap);
    EXPECT_EQ(image.Pixels_ie24RGB(3, 1), MakeRGB(99, 99, 99));
    image.Pixels_ie24RGB(0, 0) = MakeRGB(200, 10, 10);
    // Three distinct colours (gray 99, gray 0 and 200,10,10) fit the palette exactly, so reading
    // back through GetPixelRGB gives them unchanged.
    image.ConvertTo(ie8p);
    ASSERT_EQ(image.PixelFormat(), ie8p);
    EXPECT_EQ(image.GetPixelRGB(0, 0), MakeRGB(200, 10, 10));
    EXPECT_EQ(image.GetPixelRGB(3, 1), MakeRGB(99, 99, 99));
}

} // namespace
} // namespace vardelo
