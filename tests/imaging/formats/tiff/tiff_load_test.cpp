// TIFF files through the load dispatcher: extension, alpha channel, pages, detection.
#include <gtest/gtest.h>

#include "imaging/io/detect.h"
#include "imaging/io/image_io.h"
#include "tests/imaging/formats/tiff/tiff_test_util.h"

namespace vardelo::testing {
namespace {

TEST(TiffLoad, RgbaFileGetsItsAlphaChannelThroughTheDispatcher) {
    if (!HaveTool("convert")) GTEST_SKIP() << "ImageMagick missing";
    const std::string dir = ScratchDir();
    const std::string f = dir + "a.tiff";
    // 50% alpha is stored as an 8-bit alpha of about 128.
    ASSERT_TRUE(RunTool("convert -size 6x5 xc:'rgba(10,20,30,0.5)' -depth 8 '" + f + "'"));
    TImageIO io;
    io.LoadFile(f);
    ASSERT_FALSE(io.Aborting());
    TIEBitmap& b = *io.IEBitmap();
    EXPECT_EQ(b.GetPixelRGB(2, 2), MakeRGB(10, 20, 30));
    ASSERT_TRUE(b.HasAlpha());
    // The last pixel of the last row, which must be within 1 of 128.
    EXPECT_NEAR(b.ExistingAlpha()->RowPointer(4)[5], 128, 1);
    EXPECT_EQ(io.Params().FileType, iffTIFF);
}

TEST(TiffLoad, OpaqueFileGetsNoAlphaChannelAndPagesAreCounted) {
    if (!HaveTool("convert")) GTEST_SKIP() << "ImageMagick missing";
    const std::string dir = ScratchDir();
    const std::string f = dir + "p.tif";
    // Two 4 x 4 pages, red then blue, compressed with LZW.
    ASSERT_TRUE(RunTool("convert -size 4x4 xc:red xc:blue -compress lzw '" + f + "'"));
    TImageIO io;
    // Index 1 selects the second page, the blue one, while ImageCount still reports both pages.
    io.Params().SetImageIndex(1);
    io.LoadFile(f);
    ASSERT_FALSE(io.Aborting());
    EXPECT_FALSE(io.IEBitmap()->HasAlpha());
    EXPECT_EQ(io.IEBitmap()->GetPixelRGB(0, 0), MakeRGB(0, 0, 255));
    EXPECT_EQ(io.Params().ImageCount(), 2);
    EXPECT_EQ(io.Params().TiffCompression, tcLzw);
}

} // namespace
} // namespace vardelo::testing
