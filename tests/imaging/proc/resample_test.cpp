/*
 * Tests the resampling behind TImageProc::ResampleInto: how requested sizes resolve, nearest-pixel
 * stretching in every pixel format, the smoothing, averaging and projection filters, results
 * across storage locations, and alpha handling. Each test fills a source with a position pattern,
 * a flat colour or gray rows, then resamples it through the local Resample wrapper into a fresh
 * target. The target is compared with values recomputed from source positions or with a reference
 * made in memory. ScopedFileStore forces file-backed bitmaps inside its scope, so the same checks
 * also run against the temporary-file store.
 */
#include "imaging/proc/resample.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <vector>

#include "imaging/proc/image_proc.h"

namespace vardelo {
namespace {

// Forces the temporary-file store for everything created while in scope.
struct ScopedFileStore {
    // Threshold 1 makes every later allocation file-backed; the previous override is restored on
    // destruction, so one test's file store does not carry into later tests.
    ScopedFileStore() : old(IEFileThresholdOverride()) { IESetFileThresholdOverride(1); }
    ~ScopedFileStore() { IESetFileThresholdOverride(old); }
    int64_t old;
};

int BytesPerPixel(TIEPixelFormat f) {
    // Whole bytes per pixel; 0 for ie1g, which FillPattern and ExpectNearestPixels handle apart.
    return IEBitsPerPixel(f) / 8;
}

// Byte k of pixel (x, y) in the test pattern: different for every pixel of images up to
// 31 pixels wide and 8 high.
uint8_t PatternByte(int x, int y, int k) {
    // For x below 31 and y below 8, x + 31 * y stays under 248 and is unique, so byte 0 differs
    // for every pixel; the 97 * k term sets the bytes of one pixel apart.
    return uint8_t(x + 31 * y + 97 * k);
}
bool PatternBit(int x, int y) {
    // ie1g pattern: a pixel is set when (5x + 3y) mod 7 is below 3, about three pixels in seven.
    return (x * 5 + y * 3) % 7 < 3;
}

void FillPattern(TIEBitmap& b) {
    const TIEPixelFormat f = b.PixelFormat();
    for (int y = 0; y < b.Height(); ++y) {
        uint8_t* row = b.RowPointer(y);
        for (int x = 0; x < b.Width(); ++x) {
            if (f == ie1g) {
                // Bits are packed most significant first, so pixel x is bit 7 - x % 8 of byte x /
                // 8.
                const uint8_t mask = uint8_t(0x80 >> (x & 7));
                row[x >> 3] = PatternBit(x, y) ? (row[x >> 3] | mask) : (row[x >> 3] & ~mask);
            } else {
                for (int k = 0; k < BytesPerPixel(f); ++k)
                    row[x * BytesPerPixel(f) + k] = PatternByte(x, y, k);
            }
        }
    }
    b.FlushRows();
}

TIEBitmap& FillRGB(TIEBitmap& b, TRGB c) {
    for (int y = 0; y < b.Height(); ++y)
        for (int x = 0; x < b.Width(); ++x) b.Pixels_ie24RGB(x, y) = c;
    b.FlushRows();
    return b;
}

// A 24-bit image from rows of gray levels.
void SetGrayRows(TIEBitmap& b, const std::vector<std::vector<int>>& rows) {
    // Sizes the image from the rows, so rows must not be empty and every row must have rows[0]'s
    // length.
    b.Reallocate(int(rows[0].size()), int(rows.size()), ie24RGB);
    for (int y = 0; y < b.Height(); ++y)
        for (int x = 0; x < b.Width(); ++x) {
            const uint8_t v = uint8_t(rows[size_t(y)][size_t(x)]);
            b.Pixels_ie24RGB(x, y) = TRGB{v, v, v};
        }
}

std::vector<int> GrayRow(TIEBitmap& b, int y) {
    std::vector<int> out;
    // Gray rows have equal channels, so the green channel stands for the level.
    for (int x = 0; x < b.Width(); ++x) out.push_back(b.GetPixelRGB(x, y).g);
    return out;
}

// Each call wraps the source in a new TImageProc, so no undo stack or events carry between calls.
void Resample(TIEBitmap& source, TIEBitmap& target, int w, int h, TResampleFilter f) {
    TImageProc proc(source);
    proc.ResampleInto(target, w, h, f);
}

// ------------------------------------------------------------------ target size

struct SizeCase {
    // Requested sides, whether the request should count as a change, and the expected resolved
    // width and height in 64 bits.
    int newWidth, newHeight;
    bool changes;
    int64_t width, height;
};

// Starting from 1600x1200, {-1, 9999} derives 9999 * 1600 / 1200 = 13332 by truncation, {-5, 100}
// takes the magnitude 5, {-1, 0} is expected to give width 1, and two negatives resolve to no
// change.
TEST(ResampleSize, ResolvesAutomaticKeptAndGivenSides) {
    const SizeCase cases[] = {
        {-1, -1, false, 0, 0},
        {-1, 480, true, 640, 480},
        {800, -1, true, 800, 600},
        {0, 0, true, 1600, 1200},
        {0, 300, true, 1600, 300},
        {-1, 0, true, 1, 1200},
        {0, -1, true, 1600, 1200},
        {800, 0, true, 800, 1200},
        {800, 600, true, 800, 600},
        {-5, 100, true, 5, 100},
        {-5, -100, false, 0, 0},
        {-1, 1, true, 1, 1},
        {1, -1, true, 1, 1},
        {1024, 768, true, 1024, 768},
        {-1, -7, false, 0, 0},
        {-1, 9999, true, 13332, 9999},
        // Large requests are not wrapped around in 32 bits; the caller rejects them.
        {-1, INT_MAX, true, int64_t(INT_MAX) * 4 / 3, INT_MAX},
        {INT_MIN, 5, true, int64_t(1) << 31, 5},
    };
    for (const auto& c : cases) {
        int64_t w = 0, h = 0;
        EXPECT_EQ(IEResolveResampleSize(1600, 1200, c.newWidth, c.newHeight, w, h), c.changes)
            << c.newWidth << "," << c.newHeight;
        // Sizes are checked only when a change is reported.
        if (!c.changes) continue;
        EXPECT_EQ(w, c.width) << c.newWidth << "," << c.newHeight;
        EXPECT_EQ(h, c.height) << c.newWidth << "," << c.newHeight;
    }
}

// ------------------------------------------------------------------ rfNone

struct StretchCase {
    // Source width and height, then target width and height.
    int sw, sh, dw, dh;
};

void ExpectNearestPixels(TIEBitmap& source, TIEBitmap& target, const char* what) {
    const TIEPixelFormat f = source.PixelFormat();
    ASSERT_EQ(target.PixelFormat(), f) << what;
    const int sw = source.Width(), sh = source.Height(), dw = target.Width(), dh = target.Height();
    for (int i = 0; i < dh; ++i)
        for (int j = 0; j < dw; ++j) {
            // The source pixel is the truncated scaled position with no half-pixel shift, computed
            // in double; shrinking 30 to 13 maps column 12 to trunc(30 / 13 * 12) = 27.
            const int sx = int(double(sw) / dw * j), sy = int(double(sh) / dh * i);
            if (f == ie1g) {
                ASSERT_EQ(target.Pixels_ie1g(j, i), PatternBit(sx, sy))
                    << what << " (" << j << "," << i << ")";
                continue;
            }
            const int n = BytesPerPixel(f);
            for (int k = 0; k < n; ++k)
                ASSERT_EQ(target.RowPointer(i)[j * n + k], PatternByte(sx, sy, k))
                    << what << " (" << j << "," << i << ") byte " << k;
        }
}

// Every format meets every shrink, growth and same-size case, first in memory and then with all
// bitmaps in the file store.
TEST(ResampleNearest, TakesTheTruncatedSourcePixelInEveryFormat) {
    const TIEPixelFormat formats[] = {ie1g,  ie8p,   ie8g,    ie16gray, ie24RGB,
                                      ie32f, ieCMYK, ieRGB48, ieCIELab};
    const StretchCase sizes[] = {{3, 1, 7, 1},  {30, 8, 13, 5}, {13, 5, 30, 8}, {17, 3, 17, 7},
                                 {29, 6, 1, 1}, {1, 1, 9, 2},   {8, 8, 8, 8},   {31, 4, 64, 2}};
    for (bool fileStore : {false, true}) {
        for (TIEPixelFormat f : formats)
            for (const auto& s : sizes) {
                // The store lives for one case, so that case's source and target are both created
                // under the override.
                std::unique_ptr<ScopedFileStore> store;
                if (fileStore) store = std::make_unique<ScopedFileStore>();
                TIEBitmap source(s.sw, s.sh, f), target;
                FillPattern(source);
                Resample(source, target, s.dw, s.dh, rfNone);
                ASSERT_EQ(target.Width(), s.dw);
                ASSERT_EQ(target.Height(), s.dh);
                const std::string what = "format " + std::to_string(int(f)) + " " +
                                         std::to_string(s.sw) + "x" + std::to_string(s.sh) +
                                         " -> " + std::to_string(s.dw) + "x" +
                                         std::to_string(s.dh) + (fileStore ? " (file)" : "");
                ExpectNearestPixels(source, target, what.c_str());
            }
    }
}

TEST(ResampleNearest, RepeatsAndDropsColumnsWithoutHalfPixelOffset) {
    TIEBitmap source;
    SetGrayRows(source, {{10, 20, 30}});
    TIEBitmap target;
    // Growing 3 to 7 maps column j to trunc(3j / 7): 0, 0, 0, 1, 1, 2, 2.
    Resample(source, target, 7, 1, rfNone);
    EXPECT_EQ(GrayRow(target, 0), (std::vector<int>{10, 10, 10, 20, 20, 30, 30}));

    TIEBitmap bits(4, 4, ie1g), small;
    bits.FillAll(0);
    bits.SetPixel_ie1g(0, 0, true);
    bits.SetPixel_ie1g(2, 2, true);
    bits.SetPixel_ie1g(1, 1, true); // dropped
    // Halving maps target (j, i) to source (2j, 2i), so (1, 1) is skipped and (2, 2) lands on (1,
    // 1); the ie1g format is kept.
    Resample(bits, small, 2, 2, rfNone);
    EXPECT_EQ(small.PixelFormat(), ie1g);
    EXPECT_TRUE(small.Pixels_ie1g(0, 0));
    EXPECT_FALSE(small.Pixels_ie1g(1, 0));
    EXPECT_FALSE(small.Pixels_ie1g(0, 1));
    EXPECT_TRUE(small.Pixels_ie1g(1, 1));
}

TEST(ResampleNearest, PaletteImageKeepsItsPalette) {
    TIEBitmap source(4, 2, ie8p), target;
    FillPattern(source);
    for (int i = 0; i < 256; ++i)
        source.SetPaletteColor(i, MakeRGB(uint8_t(i), 0, uint8_t(255 - i)));
    // Nearest sampling copies palette indices, so the whole 256-entry palette must come across
    // unchanged.
    Resample(source, target, 9, 3, rfNone);
    ASSERT_EQ(target.PaletteLength(), 256);
    for (int i = 0; i < 256; ++i) EXPECT_EQ(target.GetPaletteColor(i), source.GetPaletteColor(i));
}

// ------------------------------------------------------------------ filters

const TResampleFilter kSmoothFilters[] = {rfTriangle,   rfHermite,  rfBell,    rfBSpline,
                                          rfLanczos3,   rfMitchell, rfNearest, rfLinear,
                                          rfFastLinear, rfBilinear, rfBicubic};

// Shrinks, growths, mixed directions, one-pixel images and same-size cases, applied to every
// filter.
const StretchCase kFilterSizes[] = {
    {10, 10, 3, 3},
    {7, 5, 3, 11},
    {4, 3, 13, 9},
    {100, 80, 7, 6},
    {2, 2, 1, 1},
    {1, 5, 4, 2},
    {1, 1, 5, 4},
    {6, 5, 1, 1},
    {1, 1, 1, 1},
    {9, 1, 20, 1},
    {5, 4, 5, 9},
    {5, 4, 8, 4},
    {2000, 3, 3, 2},
    {12, 12, 12, 12},
    // Reductions so strong that 8-bit weights scaled down would all round to zero.
    {40000, 2, 2, 1},
};

// A flat colour, including both extremes, must come out exactly unchanged, so filter weights must
// add up to the full scale after rounding at every size here.
TEST(ResampleFilters, KeepAFlatColourFlat) {
    const TRGB colours[] = {MakeRGB(0, 128, 255), MakeRGB(255, 255, 255), MakeRGB(0, 0, 0)};
    for (TResampleFilter f : kSmoothFilters)
        for (const auto& s : kFilterSizes)
            for (TRGB c : colours) {
                TIEBitmap source(s.sw, s.sh, ie24RGB), target;
                FillRGB(source, c);
                Resample(source, target, s.dw, s.dh, f);
                ASSERT_EQ(target.PixelFormat(), ie24RGB);
                ASSERT_EQ(target.Width(), s.dw);
                ASSERT_EQ(target.Height(), s.dh);
                for (int y = 0; y < s.dh; ++y)
                    for (int x = 0; x < s.dw; ++x)
                        ASSERT_EQ(target.Pixels_ie24RGB(x, y), c)
                            << "filter " << int(f) << " " << s.sw << "x" << s.sh << " -> " << s.dw
                            << "x" << s.dh << " at (" << x << "," << y << ") colour r" << int(c.r);
            }
}

// An ie1g source comes out as ie24RGB gray whenever a kernel filter is used or the size changes;
// only a non-kernel filter at the same size keeps ie1g.
TEST(ResampleFilters, FilterFlatBilevelImagesIntoFlatGray) {
    for (TResampleFilter f : kSmoothFilters)
        for (const auto& s : kFilterSizes)
            for (bool white : {false, true}) {
                TIEBitmap source(s.sw, s.sh, ie1g), target;
                source.FillAll(white ? 1 : 0);
                Resample(source, target, s.dw, s.dh, f);
                const bool same = s.sw == s.dw && s.sh == s.dh && !IEIsKernelFilter(f);
                ASSERT_EQ(target.PixelFormat(), same ? ie1g : ie24RGB) << int(f);
                const uint8_t v = white ? 255 : 0;
                for (int y = 0; y < s.dh; ++y)
                    for (int x = 0; x < s.dw; ++x)
                        ASSERT_EQ(target.GetPixelRGB(x, y), (TRGB{v, v, v}))
                            << "filter " << int(f) << " " << s.sw << "x" << s.sh << " -> " << s.dw
                            << "x" << s.dh << " at (" << x << "," << y << ")";
            }
}

struct LineCase {
    TResampleFilter filter;
    std::vector<int> source;
    int width;
    std::vector<int> expected;
};

TEST(ResampleFilters, InterpolateOrAverageAlongALine) {
    const LineCase cases[] = {
        // First and last pixels coincide: the middle pixel lies half way.
        {rfTriangle, {0, 255}, 3, {0, 127, 255}},
        // Taps beyond the edge are mirrored back into the image.
        {rfLanczos3, {0, 255}, 3, {0, 92, 255}},
        // Growing: 17-bit interpolation between neighbours.
        {rfFastLinear, {0, 200}, 4, {0, 100, 200, 200}},
        // Shrinking: mean of the covered columns and the first column of the next span; the
        // last target column takes a single source column.
        {rfFastLinear, {0, 100, 200, 40}, 2, {100, 200}},
        // Area mean of the covered pixels.
        {rfBilinear, {0, 100, 200, 40}, 2, {50, 120}},
        {rfBicubic, {0, 100, 200, 40}, 2, {50, 120}},
        // Growing: each piece takes the value at its far edge.
        {rfBilinear, {0, 200}, 4, {100, 200, 200, 200}},
        {rfBicubic, {0, 200}, 4, {100, 200, 225, 200}}, // the cubic overshoots
    };
    // Each case is one source row resampled along the width only, at height 1.
    for (const auto& c : cases) {
        TIEBitmap source, target;
        SetGrayRows(source, {c.source});
        Resample(source, target, c.width, 1, c.filter);
        EXPECT_EQ(GrayRow(target, 0), c.expected) << "filter " << int(c.filter);
    }
}

// Only the height changes, yet rfFastLinear is expected to average each column with its right
// neighbour and keep the last: (10 + 20) / 2 = 15, (40 + 80) / 2 = 60.
TEST(ResampleFilters, FastLinearOnHeightAloneAveragesNeighbouringColumns) {
    TIEBitmap source, target;
    SetGrayRows(source, {{10, 20, 40, 80}, {10, 20, 40, 80}});
    Resample(source, target, 4, 5, rfFastLinear);
    for (int y = 0; y < 5; ++y) EXPECT_EQ(GrayRow(target, y), (std::vector<int>{15, 30, 60, 80}));
}

// A 4x4 checkerboard halved with rfFastLinear comes out as ie24RGB gray; 141 matches 5 * 255 / 9 =
// 141.7 truncated.
TEST(ResampleFilters, BilevelReductionCountsWhitePixelsPerBlock) {
    TIEBitmap source(4, 4, ie1g), target;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) source.SetPixel_ie1g(x, y, (x + y) % 2 == 0);
    Resample(source, target, 2, 2, rfFastLinear);
    ASSERT_EQ(target.PixelFormat(), ie24RGB);
    EXPECT_EQ(GrayRow(target, 0), (std::vector<int>{127, 127}));
    EXPECT_EQ(GrayRow(target, 1), (std::vector<int>{127, 141})); // 5 of 9 white
}

// rfProjectBW on white lets a black spot through and rfProjectWB on black lets a white one
// through; a mid-gray spot does not survive either, and the output is ie1g whether the source is
// 24-bit or bilevel.
TEST(ResampleFilters, ProjectionsLetTheWinningColourThrough) {
    struct Case {
        TResampleFilter filter;
        TRGB background, spot;
        bool bits;
        bool spotShows;
    };
    const TRGB white{255, 255, 255}, black{0, 0, 0}, middle{128, 128, 128};
    const Case cases[] = {
        {rfProjectBW, white, black, false, true},   {rfProjectWB, black, white, false, true},
        {rfProjectBW, white, middle, false, false}, {rfProjectWB, black, middle, false, false},
        {rfProjectBW, white, black, true, true},    {rfProjectWB, black, white, true, true},
    };
    for (const auto& c : cases) {
        TIEBitmap source(8, 8, ie24RGB), target;
        FillRGB(source, c.background);
        source.Pixels_ie24RGB(5, 3) = c.spot;
        if (c.bits) {
            TIEBitmap bits(8, 8, ie1g);
            for (int y = 0; y < 8; ++y)
                for (int x = 0; x < 8; ++x)
                    bits.SetPixel_ie1g(x, y, source.Pixels_ie24RGB(x, y).g == 255);
            // Replaces the source with a bilevel copy, set where green is 255.
            source.AssignFrom(bits);
        }
        Resample(source, target, 4, 4, c.filter);
        ASSERT_EQ(target.PixelFormat(), ie1g);
        // Column 5 lies in the block of target column 3 (4..6), row 3 in target row 2 (2..4).
        const bool backgroundWhite = c.background.g == 255;
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x) {
                const bool spot = c.spotShows && x == 3 && y == 2;
                EXPECT_EQ(target.Pixels_ie1g(x, y), spot ? !backgroundWhite : backgroundWhite)
                    << "filter " << int(c.filter) << " (" << x << "," << y << ")";
            }
    }
}

// Formats the smooth filters do not cover, such as ieRGB48, are expected to take the nearest pixel
// even with rfLanczos3.
TEST(ResampleFilters, OtherFormatsTakeTheNearestPixel) {
    TIEBitmap source(5, 3, ieRGB48), target;
    FillPattern(source);
    Resample(source, target, 8, 7, rfLanczos3);
    ExpectNearestPixels(source, target, "ieRGB48 with rfLanczos3");
}

// Each case is resampled once in memory as the reference, then with source and target in the
// temporary-file and ieTBitmap locations, comparing every pixel through GetPixelRGB.
TEST(ResampleFilters, GiveTheSameResultWhereverTheRowsAreStored) {
    const TResampleFilter filters[] = {rfNone,     rfTriangle, rfLanczos3,  rfFastLinear,
                                       rfBilinear, rfBicubic,  rfProjectBW, rfProjectWB};
    const StretchCase sizes[] = {{23, 17, 9, 40}, {23, 17, 50, 6}, {23, 17, 23, 30}};
    for (TIEPixelFormat format : {ie24RGB, ie1g})
        for (TResampleFilter f : filters)
            for (const auto& s : sizes) {
                TIEBitmap reference[2]; // source, target in memory
                reference[0].Reallocate(s.sw, s.sh, format);
                FillPattern(reference[0]);
                Resample(reference[0], reference[1], s.dw, s.dh, f);
                for (TIEBitmapLocation where : {ieTempFile, ieTBitmap}) {
                    std::unique_ptr<ScopedFileStore> store;
                    if (where == ieTempFile) store = std::make_unique<ScopedFileStore>();
                    TIEBitmap source, target;
                    source.SetLocation(where);
                    target.SetLocation(where);
                    source.Reallocate(s.sw, s.sh, format);
                    FillPattern(source);
                    Resample(source, target, s.dw, s.dh, f);
                    ASSERT_EQ(target.PixelFormat(), reference[1].PixelFormat());
                    ASSERT_EQ(target.Width(), s.dw);
                    for (int y = 0; y < s.dh; ++y)
                        for (int x = 0; x < s.dw; ++x)
                            ASSERT_EQ(target.GetPixelRGB(x, y), reference[1].GetPixelRGB(x, y))
                                << "filter " << int(f) << " location " << int(where) << " format "
                                << int(format) << " (" << x << "," << y << ")";
                }
            }
}

// ------------------------------------------------------------------ alpha

TEST(ResampleAlpha, FullyTransparentPixelsTurnGrayAndAlphaFollows) {
    // A fully transparent pixel's colour becomes (128, 128, 128) and alpha is scaled with the
    // colour, so 4x4 to 8x8 nearest spreads the transparent (0, 0) over (0, 0)..(1, 1) while (2,
    // 2) keeps the fill.
    TIEBitmap image(4, 4, ie24RGB);
    FillRGB(image, MakeRGB(200, 10, 30));
    TIEBitmap* alpha = image.AlphaBitmap();
    alpha->Pixels_ie8(0, 0) = 0;
    TImageProc proc(image);
    proc.Resample(8, 8, rfNone);
    EXPECT_EQ(image.Pixels_ie24RGB(0, 0), (TRGB{128, 128, 128}));
    EXPECT_EQ(image.Pixels_ie24RGB(2, 2), MakeRGB(200, 10, 30));
    ASSERT_TRUE(image.HasAlpha());
    EXPECT_EQ(image.AlphaBitmap()->Pixels_ie8(0, 0), 0);
    EXPECT_EQ(image.AlphaBitmap()->Pixels_ie8(1, 1), 0);
    EXPECT_EQ(image.AlphaBitmap()->Pixels_ie8(2, 2), 255);
}

// Alpha gets the same filter and size as the colour: a flat 77 stays 77 and is not marked Full,
// while a fully opaque 255 plane stays Full after a triangle shrink.
TEST(ResampleAlpha, EveryFilterResamplesAFlatAlphaFlatAndKeepsTheOpaqueHint) {
    const TResampleFilter filters[] = {rfNone,     rfTriangle, rfLanczos3, rfFastLinear,
                                       rfBilinear, rfBicubic,  rfProjectBW};
    for (TResampleFilter f : filters)
        for (const auto& s : kFilterSizes) {
            TIEBitmap source(s.sw, s.sh, ie24RGB), target;
            FillRGB(source, MakeRGB(1, 2, 3));
            source.AlphaBitmap()->FillAll(77);
            Resample(source, target, s.dw, s.dh, f);
            ASSERT_TRUE(target.HasAlpha()) << int(f);
            TIEBitmap& a = *target.AlphaBitmap();
            ASSERT_EQ(a.PixelFormat(), ie8g);
            ASSERT_EQ(a.Width(), s.dw);
            ASSERT_EQ(a.Height(), s.dh);
            for (int y = 0; y < s.dh; ++y)
                for (int x = 0; x < s.dw; ++x) ASSERT_EQ(a.Pixels_ie8(x, y), 77) << int(f);
            EXPECT_FALSE(a.Full());
        }
    TIEBitmap source(6, 6, ie24RGB), target;
    source.AlphaBitmap()->FillAll(255);
    ASSERT_TRUE(source.AlphaBitmap()->Full());
    Resample(source, target, 3, 3, rfTriangle);
    EXPECT_TRUE(target.AlphaBitmap()->Full());
}

// rfNone keeps a 1-bit mask as ie1g, while rfFastLinear turns it into ie8g levels; Resample also
// grays the source's own transparent pixel, so (3, 3) is checked in the source after the first
// call.
TEST(ResampleAlpha, OneBitAlphaStaysOneBitUnderNearestAndBecomesGrayOtherwise) {
    TIEBitmap source(4, 4, ie24RGB);
    FillRGB(source, MakeRGB(9, 9, 9));
    auto mask = std::make_unique<TIEBitmap>(4, 4, ie1g);
    mask->FillAll(1);
    mask->SetPixel_ie1g(3, 3, false);
    source.AttachAlpha(std::move(mask));

    TIEBitmap nearest, smooth;
    Resample(source, nearest, 2, 2, rfNone);
    EXPECT_EQ(source.Pixels_ie24RGB(3, 3), (TRGB{128, 128, 128}));
    ASSERT_EQ(nearest.AlphaBitmap()->PixelFormat(), ie1g);
    EXPECT_TRUE(nearest.AlphaBitmap()->Pixels_ie1g(1, 1)); // from (2,2)
    Resample(source, smooth, 8, 8, rfFastLinear);
    ASSERT_EQ(smooth.AlphaBitmap()->PixelFormat(), ie8g);
    EXPECT_EQ(smooth.AlphaBitmap()->Pixels_ie8(0, 0), 255);
    // Corner (7, 7) draws only from the transparent source (3, 3), giving alpha 0, while (0, 0)
    // comes from opaque pixels.
    EXPECT_EQ(smooth.AlphaBitmap()->Pixels_ie8(7, 7), 0);
}

// A target whose old alpha came from an earlier image must lose it when the source has none.
TEST(ResampleAlpha, TargetWithoutSourceAlphaLosesItsOldAlpha) {
    TIEBitmap source(4, 4, ie24RGB), target(2, 2, ie24RGB);
    target.AlphaBitmap()->FillAll(0);
    Resample(source, target, 2, 2, rfNone);
    EXPECT_FALSE(target.HasAlpha());
}

} // namespace
} // namespace vardelo
