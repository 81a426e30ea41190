/*
 * Tests the pixel-format gate, colour reduction, gray conversion and export to a
 * device-independent bitmap. Each test builds a small TIEBitmap with the Allocate helper, sets a
 * few pixels, makes one call and checks the resulting format, pixels, palette or exported bytes.
 * The gate cases fix the order in which target formats are tried and the rule that an image held
 * in a platform bitmap only moves to formats that store can hold. The export tests read header
 * fields at fixed byte offsets through Le32.
 */
#include "imaging/proc/color_reduce.h"

#include <gtest/gtest.h>

#include <set>

#include "imaging/proc/bilevel.h"
#include "imaging/proc/dib_export.h"
#include "imaging/proc/format_gate.h"
#include "tests/imaging/proc/proc_test_util.h"

namespace vardelo {
namespace {

using namespace vardelo::testing;

// ---- pixel-format gate

struct GateCase {
    // The format the image starts in, the set handed to the gate, and the format the gate must
    // leave it in.
    TIEPixelFormat current;
    TIEPixelFormatSet accepted;
    TIEPixelFormat expected;
};

TEST(FormatGate, TriesTheCandidatesThenTheFormatsFromTheTop) {
    const GateCase cases[] = {
        {ie24RGB, {ie24RGB}, ie24RGB},         // accepted as it is
        {ie8p, {}, ie8p},                      // the empty set accepts everything
        {ie1g, {ie24RGB}, ie24RGB},            // fourth candidate
        {ie1g, {ie8p}, ie8p},                  // no candidate: descending search
        {ie1g, {ie24RGB, ie8g}, ie8g},         // first candidate in the set wins
        {ie24RGB, {ie8g, ie16gray}, ie16gray}, // candidate order, not numeric order
        {ieCMYK, {ie1g, ie8p}, ie8p},          // descending: 8p before 1g
        {ie16gray, {ie8g, ie32f}, ie32f},
        {ie8p, {ie8g, ie1g}, ie8g}, // descending: 8g (3) first
    };
    // Every case starts from a fresh 3x2 image, and the default third argument lets the gate
    // convert, so each call must succeed.
    for (const auto& c : cases) {
        TIEBitmap image;
        Allocate(image, 3, 2, c.current);
        EXPECT_TRUE(IEGatePixelFormat(image, c.accepted));
        EXPECT_EQ(image.PixelFormat(), c.expected) << int(c.current) << " -> " << int(c.expected);
    }
}

TEST(FormatGate, FailsWithoutAutomaticConversion) {
    TIEBitmap image;
    Allocate(image, 3, 2, ie1g);
    // With the third argument false, a format outside the set makes the gate fail and leave the
    // pixels untouched.
    EXPECT_FALSE(IEGatePixelFormat(image, {ie24RGB}, false));
    EXPECT_EQ(image.PixelFormat(), ie1g);
}

TEST(FormatGate, PlatformImageOnlyReachesFormatsItCanHold) {
    TIEBitmap image;
    Allocate(image, 3, 2, ie24RGB, ieTBitmap);
    // Neither ieCMYK nor ieRGB48 can be held in a platform bitmap, so nothing is reachable and the
    // image keeps ie24RGB.
    EXPECT_FALSE(IEGatePixelFormat(image, {ieCMYK, ieRGB48}));
    EXPECT_EQ(image.PixelFormat(), ie24RGB);
    // ieCMYK is skipped again, and ie8g, which the platform bitmap can hold, is taken.
    EXPECT_TRUE(IEGatePixelFormat(image, {ieCMYK, ie8g}));
    EXPECT_EQ(image.PixelFormat(), ie8g);
}

// ---- colour reduction and gray conversion

TEST(ColorReduction, BelowThreeColoursGivesBlackAndWhite) {
    TIEBitmap image;
    Allocate(image, 4, 2, ie24RGB);
    FillRGB(image, [](int x, int) { return x < 2 ? MakeRGB(20, 30, 40) : MakeRGB(220, 230, 240); });
    // Entries 0 and 1 get black and white; entry 2 keeps its old colour, so only the first two
    // entries are written.
    std::vector<TRGB> palette(4, MakeRGB(9, 9, 9));
    ASSERT_TRUE(IEConvertToPalette(image, 2, palette));
    ASSERT_EQ(image.PixelFormat(), ie1g);
    // The dark pixel at x 1 becomes 0 and the light pixel at x 2 becomes 1.
    EXPECT_FALSE(image.Pixels_ie1g(1, 0));
    EXPECT_TRUE(image.Pixels_ie1g(2, 0));
    EXPECT_EQ(palette[0], MakeRGB(0, 0, 0));
    EXPECT_EQ(palette[1], MakeRGB(255, 255, 255));
    EXPECT_EQ(palette[2], MakeRGB(9, 9, 9));
}

TEST(ColorReduction, OrderedDitherKeepsNearWhiteWhiteInEveryStore) {
    for (TIEBitmapLocation location : {ieHeapMemory, ieTBitmap}) {
        TIEBitmap image;
        Allocate(image, 8, 8, ie24RGB, location);
        image.FillAll(clWhite);
        // Pure white stays fully white in both stores, unlike the heap ConvertTo dither in the
        // conversion tests, which leaves one black pixel.
        ASSERT_TRUE(IEConvertToColors(image, 2, true));
        ASSERT_EQ(image.PixelFormat(), ie1g);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) ASSERT_TRUE(image.Pixels_ie1g(x, y)) << int(location);
    }
}

TEST(ColorReduction, QuantizesInPlaceAndStaysTrueColour) {
    TIEBitmap image;
    Allocate(image, 64, 48, ie24RGB);
    FillRGB(image, [](int x, int y) {
        return MakeRGB(uint8_t(x * 4), uint8_t(y * 5), uint8_t((x ^ y) * 3));
    });
    std::vector<TRGB> palette(8);
    // Eight colours keep the image in ie24RGB and write the chosen colours into the caller's
    // palette.
    ASSERT_TRUE(IEConvertToPalette(image, 8, palette));
    ASSERT_EQ(image.PixelFormat(), ie24RGB);
    const std::set<uint32_t> allowed = [&] {
        std::set<uint32_t> s;
        for (TRGB c : palette) s.insert(TRGB2TColor(c));
        return s;
    }();
    std::set<uint32_t> seen;
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) seen.insert(TRGB2TColor(image.Pixels_ie24RGB(x, y)));
    // Every pixel colour must be one of the palette colours, and at most 8 distinct colours may
    // remain.
    EXPECT_LE(seen.size(), 8u);
    for (uint32_t c : seen) EXPECT_TRUE(allowed.count(c)) << std::hex << c;
}

TEST(ColorReduction, MoreThan1024ColoursChangeNothing) {
    TIEBitmap image;
    Allocate(image, 2, 1, ie24RGB);
    image.Pixels_ie24RGB(1, 0) = MakeRGB(1, 2, 3);
    // A count above 1024 returns true but leaves the pixels as they were.
    EXPECT_TRUE(IEConvertToColors(image, 1025));
    EXPECT_EQ(image.Pixels_ie24RGB(1, 0), MakeRGB(1, 2, 3));
}

TEST(ColorReduction, GateConvertsOtherFormatsFirst) {
    TIEBitmap image;
    Allocate(image, 2, 1, ie8g);
    image.Pixels_ie8(1, 0) = 200;
    EXPECT_TRUE(IEConvertToColors(image, 16));
    EXPECT_EQ(image.PixelFormat(), ie24RGB);
    TIEBitmap refused;
    Allocate(refused, 2, 1, ie8g);
    // With autoConvert off, the ie8g image is refused and keeps its format.
    EXPECT_FALSE(IEConvertToColors(refused, 16, false, {.autoConvert = false}));
    EXPECT_EQ(refused.PixelFormat(), ie8g);
}

TEST(GrayConversion, RectangleOnlyAndProgressPerRow) {
    TIEBitmap image;
    Allocate(image, 4, 4, ie24RGB);
    FillRGB(image, [](int, int) { return MakeRGB(255, 0, 0); });
    std::vector<int> seen;
    const TIEProgressEvent progress = [&](void*, int percent) { seen.push_back(percent); };
    // The rectangle is 1,1 to 2,9. Columns 1 and 2 change, so the right edge is included; row 9
    // lies past the 4 rows, so only rows 1 to 3 are processed. That gives three progress calls:
    // 1*100/3 = 33, 66, 100.
    ASSERT_TRUE(IEConvertToGray(image, 1, 1, 2, 9, {.progress = &progress}));
    // Pure red becomes gray 53, the same value the ie8g conversion gives red in the conversion
    // tests.
    EXPECT_EQ(image.Pixels_ie24RGB(1, 1), MakeRGB(53, 53, 53));
    EXPECT_EQ(image.Pixels_ie24RGB(2, 3), MakeRGB(53, 53, 53));
    EXPECT_EQ(image.Pixels_ie24RGB(0, 1), MakeRGB(255, 0, 0));
    EXPECT_EQ(image.Pixels_ie24RGB(3, 3), MakeRGB(255, 0, 0));
    EXPECT_EQ(image.Pixels_ie24RGB(1, 0), MakeRGB(255, 0, 0));
    EXPECT_EQ(seen, (std::vector<int>{33, 66, 100}));
    // Without a rectangle, the whole image is converted, including pixel 0,0 outside the earlier
    // rectangle.
    ASSERT_TRUE(IEConvertToGray(image));
    EXPECT_EQ(image.Pixels_ie24RGB(0, 0), MakeRGB(53, 53, 53));
}

// ---- device-independent bitmap export

uint32_t Le32(const std::vector<uint8_t>& d, size_t at) {
    // Reads four bytes as a little-endian value. The top byte is cast to uint32_t so that shifting
    // it by 24 cannot overflow a signed int.
    return d[at] | (d[at + 1] << 8) | (d[at + 2] << 16) | (uint32_t(d[at + 3]) << 24);
}

TEST(DibExport, BilevelRectangleWithHeaderTableAndBottomUpRows) {
    TIEBitmap image;
    Allocate(image, 20, 3, ie1g);
    for (int x = 0; x < 20; ++x) image.SetPixel_ie1g(x, 2, x % 2 == 1); // bottom row
    // The rectangle 3,1 to 14,3 excludes its far edges, giving 11 x 2 pixels. The size is a
    // 40-byte header, a 2-entry palette of 4 bytes each, and two rows of 11 bits rounded up to 4
    // bytes.
    const auto dib = IECopyBitmapToDIB(image, 3, 1, 14, 3, 300, 72);
    ASSERT_EQ(dib.size(), 40u + 8u + 2u * 4u);
    EXPECT_EQ(Le32(dib, 0), 40u);
    EXPECT_EQ(Le32(dib, 4), 11u);
    EXPECT_EQ(Le32(dib, 8), 2u);
    // Offset 14 of the header is the bit count.
    EXPECT_EQ(dib[14], 1);
    // Resolutions are stored in pixels per metre: 300 / 0.0254 = 11811 and 72 / 0.0254 = 2834.
    EXPECT_EQ(Le32(dib, 24), 11811u); // 300 dpi
    EXPECT_EQ(Le32(dib, 28), 2834u);  // 72 dpi
    EXPECT_EQ(Le32(dib, 40), 0u);     // black
    EXPECT_EQ(Le32(dib, 44), 0xFFFFFFu);
    // First stored row is the image's row 2: x = 3.. gives 1,0,1,0,... from the left.
    EXPECT_EQ(dib[48], 0xAA);
    // Columns 11, 12 and 13 give the bits 1, 0, 1, and the rest of the byte is padding: 0xA0.
    EXPECT_EQ(dib[49], 0xA0);
}

TEST(DibExport, OtherFormatsAreConvertedToTrueColour) {
    TIEBitmap image;
    Allocate(image, 2, 1, ieCMYK);
    SetPixelBytes(image, 1, 0, {255, 128, 0, 255});
    const auto dib = IECopyBitmapToDIB(image, 0, 0, 2, 1, 96, 96);
    // A 2-pixel 24-bit row is 6 bytes, padded to 8.
    ASSERT_EQ(dib.size(), 40u + 8u);
    EXPECT_EQ(dib[14], 24);
    // Pixel 1 starts at 40 + 3 = 43 and is stored blue, green, red. This matches the ie24RGB bytes
    // the conversion tests expect from this CMYK pixel.
    EXPECT_EQ(dib[43], 0);
    EXPECT_EQ(dib[44], 128);
    EXPECT_EQ(dib[45], 255);
    // The export converts a copy, so the source keeps ieCMYK.
    EXPECT_EQ(image.PixelFormat(), ieCMYK);
}

TEST(DibExport, PaletteImageCarries256Entries) {
    TIEBitmap image;
    Allocate(image, 3, 2, ie8p);
    image.SetPaletteColor(7, MakeRGB(10, 20, 30));
    image.Pixels_ie8(2, 0) = 7;
    const auto dib = IECopyBitmapToDIB(image, 0, 0, 3, 2, 0, 0);
    // The size is the header, all 256 palette entries, and two 3-byte rows each padded to 4.
    ASSERT_EQ(dib.size(), 40u + 1024u + 8u);
    // Entry 7 starts at 40 + 7*4 and is stored blue, green, red, so blue 30 comes first and red 10
    // two bytes later.
    EXPECT_EQ(dib[40 + 28], 30);
    EXPECT_EQ(dib[40 + 30], 10);
    EXPECT_EQ(dib[40 + 1024 + 4 + 2], 7); // image row 0 is stored last
    // A rectangle starting at x 5, past the 3-pixel width, gives an empty result.
    EXPECT_TRUE(IECopyBitmapToDIB(image, 5, 0, 9, 2, 0, 0).empty());
}

} // namespace
} // namespace vardelo
