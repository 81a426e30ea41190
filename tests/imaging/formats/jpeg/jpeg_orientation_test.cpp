/*
 * Checks ApplyExifOrientation, which turns or flips a bitmap in place by EXIF orientation code.
 * The codes 1 to 8 are compared against ImageMagick's auto-orient on a 5x3 picture of distinct
 * pixels. Bilevel and gray bitmaps are checked along with their alpha plane, and codes outside
 * that range must leave the image as it was. FillDistinct rebuilds the same picture for every
 * trial, so any misplaced pixel shows up as a nonzero difference.
 */
#include <gtest/gtest.h>

#include "tests/imaging/formats/jpeg/jpeg_test_support.h"

namespace vardelo {
namespace {

using namespace jpegtest;

// A 5 x 3 image whose every pixel is distinct.
void FillDistinct(TIEBitmap& bitmap) {
    // Every pixel differs: red is x*40 (up to 160), green is y*90 (up to 180), and blue is x+10*y.
    // For example, (4,0) is (160, 0, 4), the value checked at the end of the file.
    bitmap.Reallocate(5, 3, ie24RGB);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            bitmap.Pixels_ie24RGB(x, y) =
                MakeRGB(uint8_t(x * 40), uint8_t(y * 90), uint8_t(x + 10 * y));
}

// ImageMagick's auto-orient is the reference for all eight codes.
TEST(JpegOrientation, MatchesImageMagickAutoOrient) {
    REQUIRE_TOOL("convert");
    // The array is indexed by EXIF code, and entry 0 is a placeholder so that codes 1 to 8 index
    // it directly; convert's -orient sets the tag and -auto-orient applies it.
    static const char* const kNames[] = {"",           "TopLeft", "TopRight", "BottomRight",
                                         "BottomLeft", "LeftTop", "RightTop", "RightBottom",
                                         "LeftBottom"};
    TTempDir dir;
    TIEBitmap source;
    FillDistinct(source);
    WriteFileBytes(dir / "in.ppm", PpmOf(source));
    for (int code = 1; code <= 8; ++code) {
        ASSERT_EQ(Shell("convert " + dir / "in.ppm" + " -orient " + kNames[code] +
                        " -auto-orient " + dir / "out.ppm"),
                  0);
        TPnm expected;
        ASSERT_TRUE(ParsePnm(ReadFileBytes(dir / "out.ppm"), expected));
        TIEBitmap bitmap;
        // A fresh bitmap is needed on each round because ApplyExifOrientation changes it in place.
        FillDistinct(bitmap);
        ApplyExifOrientation(bitmap, code);
        EXPECT_EQ(MaxDifference(bitmap, expected), 0) << "orientation " << code;
    }
}

TEST(JpegOrientation, TurnsBilevelGrayAndAlphaAlike) {
    TIEBitmap bilevel(10, 3, ie1g);
    bilevel.FillAll(0);
    bilevel.SetPixel_ie1g(9, 0, true); // top right
    // The 10x3 bitmap becomes 3x10, and its only set pixel moves from (9,0) to (2,9).
    ApplyExifOrientation(bilevel, 6);  // a quarter clockwise: top right goes to bottom right
    ASSERT_EQ(bilevel.Width(), 3);
    ASSERT_EQ(bilevel.Height(), 10);
    EXPECT_EQ(bilevel.PixelFormat(), ie1g);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(bilevel.Pixels_ie1g(x, y), x == 2 && y == 9) << x << "," << y;

    TIEBitmap gray(4, 2, ie8g);
    gray.FillAll(0);
    gray.Pixels_ie8(0, 0) = 200;
    // Writing alpha at (0,0) makes the alpha plane; the 255 expected elsewhere after turning shows
    // that the rest of the plane starts opaque.
    gray.AlphaBitmap()->Pixels_ie8(0, 0) = 7;
    // The 4x2 bitmap becomes 2x4, and pixel (0,0) moves to (0,3) in both the gray and alpha
    // planes.
    ApplyExifOrientation(gray, 8); // a quarter anticlockwise: top left goes to bottom left
    ASSERT_EQ(gray.Width(), 2);
    ASSERT_EQ(gray.Height(), 4);
    EXPECT_EQ(gray.Pixels_ie8(0, 3), 200);
    ASSERT_TRUE(gray.HasAlpha());
    EXPECT_EQ(gray.ExistingAlpha()->Width(), 2);
    EXPECT_EQ(gray.ExistingAlpha()->Pixels_ie8(0, 3), 7);
    EXPECT_EQ(gray.ExistingAlpha()->Pixels_ie8(1, 3), 255);
}

TEST(JpegOrientation, UnknownCodesLeaveTheImage) {
    // Code 1 is the identity, and 0, 9 and -3 fall outside 1 to 8; in every case pixel (4,0) keeps
    // its (160, 0, 4).
    for (int code : {0, 1, 9, -3}) {
        TIEBitmap bitmap;
        FillDistinct(bitmap);
        ApplyExifOrientation(bitmap, code);
        EXPECT_EQ(bitmap.Width(), 5);
        EXPECT_EQ(bitmap.Pixels_ie24RGB(4, 0), MakeRGB(160, 0, 4));
    }
}

} // namespace
} // namespace vardelo
