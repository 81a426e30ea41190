/*
 * Tests TIEQuantizer, which fills a caller-owned palette of up to N colours for an image and maps
 * colours to palette indices using one of the exact, gray-ramp, palette, median-cut or network
 * strategies. Each test builds an image, constructs a quantizer and then checks the reported
 * strategy, the palette entries and ColorIndex lookups. Helpers fill images with noisy gradients
 * or a fixed pattern and measure the mean error of mapping each pixel to its palette colour. Fixed
 * reference palettes pin the median-cut and network results, and a heap-versus-file comparison
 * checks that the storage location does not change what the network learns.
 */
#include "imaging/proc/quantizer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <set>

#include "tests/imaging/proc/proc_test_util.h"

namespace vardelo {
namespace {

using namespace vardelo::testing;

// Sentinel written into palette slots beforehand, to show which entries the quantizer leaves
// unwritten.
const TRGB kUntouched = MakeRGB(1, 2, 3);

// Sum of absolute channel differences, from 0 to 765.
int Distance(TRGB a, TRGB b) {
    return std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b);
}

// A photo-like image: smooth gradients in all three channels plus noise.
void FillManyColours(TIEBitmap& b, unsigned seed) {
    // Seeded, and FillRGB visits pixels in row order, so the same seed always gives the same
    // image; the heap and file copies of one test depend on this.
    std::mt19937 rng(seed);
    FillRGB(b, [&](int x, int y) {
        // One noise value in -4..4 is added to all three channels of a pixel, then clamped to
        // 0..255.
        const int n = int(rng() % 9) - 4;
        auto c = [&](int v) { return uint8_t(std::clamp(v + n, 0, 255)); };
        return MakeRGB(c(x * 255 / b.Width()), c(y * 255 / b.Height()),
                       c((x + y) * 127 / (b.Width() + b.Height()) + 64));
    });
}

// Mean of |pixel - its palette colour| over the image.
double MeanError(TIEBitmap& b, const TIEQuantizer& q, const std::vector<TRGB>& palette) {
    // Each pixel's index is checked against 0..ColorCount()-1 before its palette colour is
    // compared.
    double sum = 0;
    for (int y = 0; y < b.Height(); ++y)
        for (int x = 0; x < b.Width(); ++x) {
            const TRGB c = b.Pixels_ie24RGB(x, y);
            const int i = q.ColorIndex(c);
            EXPECT_GE(i, 0);
            EXPECT_LT(i, q.ColorCount());
            sum += Distance(c, palette[size_t(i)]);
        }
    return sum / (double(b.Width()) * b.Height());
}

// 200 distinct colours fit in 256 entries, so the exact strategy is expected; the rest of the
// palette stays kUntouched and an absent colour maps to -1.
TEST(Quantizer, FewColoursAreKeptInOrderOfFirstAppearance) {
    TIEBitmap image;
    Allocate(image, 20, 20, ie24RGB);
    // Colour k = (k, 255 - k, k / 2) first appears at pixel k (row-major); repeated later.
    FillRGB(image, [](int x, int y) {
        // Pixel number mod 200, so pixels 200..399 repeat the first 200 colours.
        const int k = (y * 20 + x) % 200;
        return MakeRGB(uint8_t(k), uint8_t(255 - k), uint8_t(k / 2));
    });
    std::vector<TRGB> palette(256, kUntouched);
    const TIEQuantizer q(image, 256, palette);
    EXPECT_EQ(q.Strategy(), qsExact);
    EXPECT_FALSE(q.GrayPalette());
    for (int k = 0; k < 200; ++k) {
        const TRGB c = MakeRGB(uint8_t(k), uint8_t(255 - k), uint8_t(k / 2));
        ASSERT_EQ(palette[size_t(k)], c) << k;
        // Pack gives the integer key ColorIndex also accepts; the next test shows the layout,
        // 0xC80009 for (200, 0, 9).
        ASSERT_EQ(q.ColorIndex(TIEQuantizer::Pack(c)), k);
    }
    for (int k = 200; k < 256; ++k) ASSERT_EQ(palette[size_t(k)], kUntouched);
    EXPECT_EQ(q.ColorIndex(MakeRGB(7, 7, 99)), -1);
}

// Exactly as many colours as entries still counts as exact; the keys below are (r << 16) | (g <<
// 8) | b, so 0x005A00 is (0, 90, 0).
TEST(Quantizer, TwoColoursWithTwoEntriesTakeTheExactPath) {
    TIEBitmap image;
    Allocate(image, 4, 2, ie24RGB);
    FillRGB(image, [](int x, int) { return x == 0 ? MakeRGB(200, 0, 9) : MakeRGB(0, 90, 0); });
    std::vector<TRGB> palette(2);
    const TIEQuantizer q(image, 2, palette);
    EXPECT_EQ(q.Strategy(), qsExact);
    EXPECT_EQ(palette[0], MakeRGB(200, 0, 9));
    EXPECT_EQ(palette[1], MakeRGB(0, 90, 0));
    EXPECT_EQ(q.ColorIndex(0xC80009u), 0);
    EXPECT_EQ(q.ColorIndex(0x005A00u), 1);
}

// 256 gray levels exceed 16 entries, and a gray image gets evenly spaced levels 0, 16, ..., 240;
// white maps to the last entry and 15 to the first.
TEST(Quantizer, GrayImageGetsAnEvenRamp) {
    TIEBitmap image;
    Allocate(image, 256, 1, ie24RGB);
    FillRGB(image, [](int x, int) { return MakeRGB(uint8_t(x), uint8_t(x), uint8_t(x)); });
    std::vector<TRGB> palette(16);
    const TIEQuantizer q(image, 16, palette);
    EXPECT_EQ(q.Strategy(), qsGrayRamp);
    EXPECT_TRUE(q.GrayPalette());
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(palette[size_t(i)], MakeRGB(uint8_t(16 * i), uint8_t(16 * i), uint8_t(16 * i)));
    EXPECT_EQ(q.ColorIndex(0xFFFFFFu), 15);
    EXPECT_EQ(q.ColorIndex(0x0F0F0Fu), 0);
}

// Formats without colour use the gray ramp even when every pixel is zero; level i is 256 / N * i,
// so with two entries the second is 128.
TEST(Quantizer, NonColourFormatsAreGray) {
    for (TIEPixelFormat f : {ie1g, ie8g, ie16gray, ie32f}) {
        TIEBitmap image;
        Allocate(image, 3, 3, f);
        std::vector<TRGB> palette(2);
        const TIEQuantizer q(image, 2, palette);
        EXPECT_TRUE(q.GrayPalette());
        EXPECT_EQ(q.Strategy(), qsGrayRamp);
        EXPECT_EQ(palette[1], MakeRGB(128, 128, 128));
        EXPECT_EQ(q.ColorIndex(0xFFFFFFu), 1);
    }
}

// An ie8p image's first N palette entries are copied in order, even a duplicate. Lookups search
// all 256 source entries and return the first match, so (3, 0, 0) gives 3 rather than 5, (200, 0,
// 0) gives 200 beyond N, and a colour not found gives 256, not -1.
TEST(Quantizer, PaletteImageKeepsItsFirstEntries) {
    TIEBitmap image;
    Allocate(image, 2, 2, ie8p);
    for (int i = 0; i < 256; ++i) image.SetPaletteColor(i, MakeRGB(uint8_t(i), 0, 0));
    image.SetPaletteColor(5, MakeRGB(3, 0, 0)); // a repeat of entry 3
    std::vector<TRGB> palette(8, kUntouched);
    const TIEQuantizer q(image, 8, palette);
    EXPECT_EQ(q.Strategy(), qsPalette);
    EXPECT_FALSE(q.GrayPalette());
    EXPECT_EQ(palette[7], MakeRGB(7, 0, 0));
    EXPECT_EQ(q.ColorIndex(MakeRGB(3, 0, 0)), 3);
    EXPECT_EQ(q.ColorIndex(MakeRGB(200, 0, 0)), 200);
    EXPECT_EQ(q.ColorIndex(MakeRGB(0, 1, 0)), 256);
}

// The expected factor rises from 1 below 2000 pixels to a cap of 30, which it reaches between
// 315076 and 315077 pixels.
TEST(Quantizer, SamplingFactorGrowsWithThePixelCount) {
    const std::pair<int64_t, int> cases[] = {
        {1000, 1}, {1999, 1}, {2000, 2}, {100000, 11}, {315076, 29}, {315077, 30}, {1000000, 30},
    };
    for (const auto& [pixels, factor] : cases)
        EXPECT_EQ(IEQuantizerSamplingFactor(pixels), factor) << pixels;
}

// A noisy 120x90 gradient has far more colours than 16 entries, so median cut runs; every used
// palette colour must have all channels on multiples of 8, the histogram cell size.
TEST(Quantizer, MedianCutGivesAtMostNEntriesOnBinBoundaries) {
    TIEBitmap image;
    Allocate(image, 120, 90, ie24RGB);
    FillManyColours(image, 1);
    std::vector<TRGB> palette(16, kUntouched);
    const TIEQuantizer q(image, 16, palette);
    ASSERT_EQ(q.Strategy(), qsMedianCut);
    std::set<int> used;
    // Collects the distinct indices actually used; the image need not use all 16.
    for (int y = 0; y < 90; ++y)
        for (int x = 0; x < 120; ++x) used.insert(q.ColorIndex(image.Pixels_ie24RGB(x, y)));
    EXPECT_LE(used.size(), 16u);
    EXPECT_GE(used.size(), 12u); // the boxes really split
    for (int i : used) {
        const TRGB c = palette[size_t(i)];
        EXPECT_EQ(c.r % 8 + c.g % 8 + c.b % 8, 0) << i;
    }
    EXPECT_LT(MeanError(image, q, palette), 60.0);
}

// A fixed pattern with over a thousand colours. The expected palettes and indices below
// were computed by a separate re-implementation of the two algorithms.
TRGB Pattern(int x, int y) {
    // Pure arithmetic on x and y, so each test and its reference values see the same colours at
    // any size.
    return MakeRGB(uint8_t((x * 37 + y * 11) % 256), uint8_t((x * x + 3 * y * y) % 256),
                   uint8_t((x * y * 7 + 50) % 256));
}

TEST(Quantizer, MedianCutMatchesItsReference) {
    TIEBitmap image;
    Allocate(image, 37, 29, ie24RGB);
    FillRGB(image, Pattern);
    std::vector<TRGB> palette(16);
    const TIEQuantizer q(image, 16, palette);
    ASSERT_EQ(q.Strategy(), qsMedianCut);
    const TRGB expected[16] = {
        MakeRGB(56, 40, 48),   MakeRGB(56, 80, 216),   MakeRGB(48, 208, 48),
        MakeRGB(208, 80, 56),  MakeRGB(208, 88, 216),  MakeRGB(80, 136, 48),
        MakeRGB(216, 208, 88), MakeRGB(80, 208, 208),  MakeRGB(88, 48, 136),
        MakeRGB(80, 208, 144), MakeRGB(208, 80, 144),  MakeRGB(136, 48, 56),
        MakeRGB(144, 80, 208), MakeRGB(216, 208, 216), MakeRGB(112, 136, 136),
        MakeRGB(144, 208, 48),
    };
    for (int i = 0; i < 16; ++i) EXPECT_EQ(palette[size_t(i)], expected[i]) << i;
    const std::pair<int, int> indices[] = {{0, 0}, {100, 6}, {500, 1}, {1000, 1}};
    // Pixels are numbered in row-major order: pixel 500 of a 37-wide image is (500 % 37, 500 / 37)
    // = (19, 13).
    for (const auto& [pixel, index] : indices)
        EXPECT_EQ(q.ColorIndex(Pattern(pixel % 37, pixel / 37)), index) << pixel;
}

// 37x29 (1073 pixels) and 60x50 (3000 pixels) are expected to sample with factors 1 and 2, and
// each is checked at the first six and last two palette entries and at four pixels.
TEST(Quantizer, NetworkMatchesItsReference) {
    struct Reference {
        int width, height, factor;
        TRGB first[6], last[2];
        int indices[4]; // of pixels 0, 100, 500, 1000
    };
    const Reference references[] = {
        {37,
         29,
         1,
         {MakeRGB(171, 112, 223), MakeRGB(179, 122, 220), MakeRGB(159, 134, 213),
          MakeRGB(156, 147, 210), MakeRGB(157, 183, 207), MakeRGB(166, 197, 216)},
         {MakeRGB(207, 215, 126), MakeRGB(220, 211, 123)},
         {48, 11, 28, 28}},
        {60,
         50,
         2,
         {MakeRGB(47, 180, 234), MakeRGB(36, 208, 239), MakeRGB(49, 209, 228),
          MakeRGB(48, 208, 210), MakeRGB(44, 220, 186), MakeRGB(43, 222, 159)},
         {MakeRGB(217, 40, 193), MakeRGB(227, 35, 200)},
         {76, 92, 54, 46}},
    };
    for (const auto& ref : references) {
        TIEBitmap image;
        Allocate(image, ref.width, ref.height, ie24RGB);
        FillRGB(image, Pattern);
        std::vector<TRGB> palette(128);
        const TIEQuantizer q(image, 128, palette);
        // With 128 entries the network strategy is expected, where the 16-entry tests on the same
        // pattern expect median cut.
        ASSERT_EQ(q.Strategy(), qsNetwork);
        EXPECT_EQ(q.SamplingFactor(), ref.factor);
        for (int i = 0; i < 6; ++i) EXPECT_EQ(palette[size_t(i)], ref.first[i]) << i;
        EXPECT_EQ(palette[126], ref.last[0]);
        EXPECT_EQ(palette[127], ref.last[1]);
        const int pixels[4] = {0, 100, 500, 1000};
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(q.ColorIndex(Pattern(pixels[k] % ref.width, pixels[k] / ref.width)),
                      ref.indices[k])
                << ref.width << "x" << ref.height << " pixel " << pixels[k];
    }
}

// Every colour falls in one cell, with r in 0..7, g in 8..15 and b in 16..20. Median cut then has
// nothing to split, so it yields one entry at the cell's low corner (0, 8, 16) and leaves the rest
// kUntouched, and any colour of the cell maps to 0.
TEST(Quantizer, MedianCutNeverSplitsABoxInsideOneBin) {
    TIEBitmap image;
    Allocate(image, 20, 16, ie24RGB);
    // 320 colours, all in the histogram cell (0, 1, 2).
    FillRGB(image, [](int x, int y) {
        const int k = y * 20 + x;
        return MakeRGB(uint8_t(k % 8), uint8_t(8 + (k / 8) % 8), uint8_t(16 + k / 64));
    });
    std::vector<TRGB> palette(16, kUntouched);
    const TIEQuantizer q(image, 16, palette);
    ASSERT_EQ(q.Strategy(), qsMedianCut);
    EXPECT_EQ(palette[0], MakeRGB(0, 8, 16));
    EXPECT_EQ(palette[1], kUntouched);
    EXPECT_EQ(q.ColorIndex(MakeRGB(7, 15, 20)), 0);
}

// A 160x100 image has 16000 pixels, which sets the expected sampling factor; the error bound
// checks palette quality over noisy gradients.
TEST(Quantizer, NetworkGivesAtMostNEntriesAndCloseColours) {
    TIEBitmap image;
    Allocate(image, 160, 100, ie24RGB);
    FillManyColours(image, 2);
    std::vector<TRGB> palette(256);
    const TIEQuantizer q(image, 256, palette);
    ASSERT_EQ(q.Strategy(), qsNetwork);
    EXPECT_EQ(q.SamplingFactor(), IEQuantizerSamplingFactor(16000));
    EXPECT_LT(MeanError(image, q, palette), 20.0);
}

TEST(Quantizer, NetworkLearnsTheSameFromAFileBackedImage) {
    // Samples of a file-backed image are gathered row by row; the order must not change.
    TIEBitmap heap;
    Allocate(heap, 97, 61, ie24RGB);
    FillManyColours(heap, 3);
    std::vector<TRGB> fromHeap(128), fromFile(128);
    const TIEQuantizer a(heap, 128, fromHeap);
    // Threshold 0 sends the next allocation to the temporary-file store; heap was allocated
    // before, so only file is file-backed.
    const ScopedFileThreshold threshold(0);
    TIEBitmap file;
    Allocate(file, 97, 61, ie24RGB, ieTempFile);
    ASSERT_EQ(file.Location(), ieTempFile);
    // Same seed as the heap copy, so both images hold identical pixels.
    FillManyColours(file, 3);
    const TIEQuantizer b(file, 128, fromFile);
    ASSERT_EQ(a.Strategy(), qsNetwork);
    EXPECT_EQ(fromHeap, fromFile);
    EXPECT_EQ(a.ColorIndex(0x406080u), b.ColorIndex(0x406080u));
}

TEST(Quantizer, SmallImagesWrapTheSampleStepSafely) {
    // 130 pixels, all different: fewer pixels than the sample step.
    TIEBitmap image;
    Allocate(image, 13, 10, ie24RGB);
    FillRGB(image,
            [](int x, int y) { return MakeRGB(uint8_t(x * 19), uint8_t(y * 25), uint8_t(x * y)); });
    std::vector<TRGB> palette(128);
    // 130 colours against 128 entries still takes the network path on this tiny image, which must
    // stay within the error bound.
    const TIEQuantizer q(image, 128, palette);
    EXPECT_EQ(q.Strategy(), qsNetwork);
    EXPECT_LT(MeanError(image, q, palette), 40.0);
}

// ColorIndexRow must match ColorIndex for many colours with 16 and 200 entries, a gray line and
// five colours, written into both 32-bit and 8-bit buffers; the 8-bit buffer holds each index cut
// to a byte.
TEST(Quantizer, RowIndicesMatchSingleLookups) {
    TIEBitmap many, gray, few;
    Allocate(many, 64, 40, ie24RGB);
    FillManyColours(many, 4);
    Allocate(gray, 30, 1, ie24RGB);
    FillRGB(gray,
            [](int x, int) { return MakeRGB(uint8_t(x * 8), uint8_t(x * 8), uint8_t(x * 8)); });
    Allocate(few, 30, 1, ie24RGB);
    FillRGB(few, [](int x, int) { return MakeRGB(uint8_t(x % 5), 9, 9); });
    const std::pair<TIEBitmap*, int> cases[] = {{&many, 16}, {&many, 200}, {&gray, 8}, {&few, 8}};
    for (const auto& [image, n] : cases) {
        std::vector<TRGB> palette(static_cast<size_t>(n));
        TIEQuantizer q(*image, n, palette);
        const int w = image->Width();
        std::vector<int32_t> wide(static_cast<size_t>(w));
        std::vector<uint8_t> narrow(static_cast<size_t>(w));
        // Only row 0 is compared; gray and few are single rows.
        const TRGB* row = reinterpret_cast<const TRGB*>(image->RowPointer(0));
        q.ColorIndexRow(row, w, wide.data());
        q.ColorIndexRow(row, w, narrow.data());
        for (int x = 0; x < w; ++x) {
            ASSERT_EQ(wide[size_t(x)], q.ColorIndex(row[x])) << int(q.Strategy()) << " " << x;
            ASSERT_EQ(narrow[size_t(x)], uint8_t(wide[size_t(x)]));
        }
    }
}

} // namespace
} // namespace vardelo
