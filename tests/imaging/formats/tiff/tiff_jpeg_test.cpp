// JPEG inside TIFF (compression 7 strips and tiles) and TIFF inside JPEG (the EXIF block).
#include <gtest/gtest.h>

#include "imaging/io/image_io.h"
#include "tests/imaging/formats/tiff/tiff_builder.h"
#include "tests/imaging/formats/tiff/tiff_test_util.h"

namespace vardelo::testing {
namespace {

// `name` labels the test instance. `tiffcp` holds the options that tiffcp uses to rewrite the
// source file.
struct TJpegCase {
    const char* name;
    const char* tiffcp;
};

class TiffJpegFiles : public ::testing::TestWithParam<TJpegCase> {};

TEST_P(TiffJpegFiles, MatchImageMagicksDecodeClosely) {
    if (!HaveTool("tiffcp") || !HaveTool("convert")) GTEST_SKIP() << "libtiff tools missing";
    const std::string dir = ScratchDir();
    // Every case starts from a 70 x 50 plasma image made from a fixed seed, 8 bits per sample and
    // uncompressed.
    ASSERT_TRUE(RunTool("convert -size 70x50 -seed 5 plasma:fractal -depth 8 -compress none '" +
                        dir + "src.tif'"));
    ASSERT_TRUE(RunTool(std::string("tiffcp ") + GetParam().tiffcp + " '" + dir + "src.tif' '" +
                        dir + "out.tif'"));
    TLoaded l;
    LoadTiffFile(dir + "out.tif", l);
    ASSERT_FALSE(l.aborting);
    EXPECT_EQ(l.params.TiffCompression, tcJpeg);
    // Two JPEG decoders may round differently; the picture must be the same.
    EXPECT_LE(MaxDifference(l.bitmap, MagickRgb(dir + "out.tif", dir)), 6);
}

// -r 16 makes strips of 16 rows, so 50 rows need 4 strips, the last of them 2 rows. -r 64 puts
// every row in one strip. 32 x 32 tiles cover 70 x 50 with 3 x 2 tiles, cut at the right and
// bottom edges.
const TJpegCase kJpegCases[] = {
    {"ycbcr_strips", "-c jpeg -r 16"},
    {"rgb_strips", "-c jpeg:r -r 16"},
    {"one_strip", "-c jpeg -r 64"},
    {"tiles", "-c jpeg -t -w 32 -l 32"},
};

INSTANTIATE_TEST_SUITE_P(Jpeg, TiffJpegFiles, ::testing::ValuesIn(kJpegCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A JPEG with EXIF, GPS and a thumbnail, all written by exiftool.
std::string ExifJpeg(const std::string& dir, const std::string& jfifUnits) {
    // Returns the JPEG's path, or an empty string if any tool fails, and every caller asserts it
    // is not empty.
    const std::string f = dir + "e.jpg";
    if (!RunTool("convert -size 64x48 xc:orange -density 1x1 -units undefined '" + f + "'"))
        return {};
    if (!RunTool("convert -size 16x12 xc:navy '" + dir + "t.jpg'")) return {};
    // XResolution and YResolution are 180 in jfifUnits, and the 16 x 12 navy JPEG is embedded as
    // the thumbnail.
    if (!RunTool("exiftool -overwrite_original -Make=Acme -Model=Z9 -XResolution=180 "
                 "-YResolution=180 -ResolutionUnit=" +
                 jfifUnits +
                 " -ExposureTime=0.01 -FNumber=4 -ISO=400 -GPSLatitude=10.5 -GPSLatitudeRef=S "
                 "'-ThumbnailImage<=" +
                 dir + "t.jpg' '" + f + "'"))
        return {};
    return f;
}

TEST(JpegExif, FieldsThumbnailAndResolutionFromTheExifBlock) {
    if (!HaveTool("exiftool") || !HaveTool("convert")) GTEST_SKIP() << "exiftool missing";
    const std::string dir = ScratchDir();
    const std::string f = ExifJpeg(dir, "inches");
    ASSERT_FALSE(f.empty());
    TImageIO io;
    io.LoadFile(f);
    ASSERT_FALSE(io.Aborting());
    const TIOParamsVals& p = io.Params();
    EXPECT_TRUE(p.ExifPresent);
    EXPECT_EQ(p.ExifMake, "Acme");
    EXPECT_EQ(p.ExifModel, "Z9");
    EXPECT_DOUBLE_EQ(p.ExifExposureTime, 0.01);
    EXPECT_DOUBLE_EQ(p.ExifFNumber, 4);
    EXPECT_EQ(p.ExifISOSpeedRatings[0], 400);
    EXPECT_EQ(p.ExifGPSLatitudeRef, "S");
    // Latitude 10.5 is stored as degrees and minutes: 10 and 30.
    EXPECT_DOUBLE_EQ(p.ExifGPSLatitude[1], 30);
    // JFIF density 1:1 is only an aspect ratio: the EXIF resolution counts.
    EXPECT_EQ(p.DpiX(), 180);
    EXPECT_EQ(p.DpiY(), 180);
    ASSERT_NE(p.ExifThumbnail, nullptr);
    EXPECT_EQ(p.ExifThumbnail->Width(), 16);
    EXPECT_EQ(p.ExifThumbnail->Height(), 12);
    // This is the centre of the thumbnail. Navy is about (0, 0, 128), and the tolerance of 8
    // leaves room for JPEG error.
    const TRGB navy = p.ExifThumbnail->GetPixelRGB(8, 6);
    EXPECT_NEAR(navy.b, 128, 8);
    EXPECT_NEAR(navy.r, 0, 8);
}

TEST(JpegExif, ReadThumbnailLoadsTheThumbnailInsteadOfTheImage) {
    if (!HaveTool("exiftool") || !HaveTool("convert")) GTEST_SKIP() << "exiftool missing";
    const std::string dir = ScratchDir();
    const std::string f = ExifJpeg(dir, "cm");
    ASSERT_FALSE(f.empty());
    TImageIO io;
    io.Params().SetReadThumbnail(true);
    io.LoadFile(f);
    ASSERT_FALSE(io.Aborting());
    // The bitmap holds the thumbnail, while the parameters still describe the 64 x 48 main image.
    EXPECT_EQ(io.IEBitmap()->Width(), 16);
    EXPECT_EQ(io.IEBitmap()->Height(), 12);
    EXPECT_EQ(io.Params().Width, 64);
}

TEST(JpegExif, CentimetreResolutionIsConvertedToInches) {
    if (!HaveTool("exiftool") || !HaveTool("convert")) GTEST_SKIP() << "exiftool missing";
    const std::string dir = ScratchDir();
    const std::string f = ExifJpeg(dir, "cm");
    ASSERT_FALSE(f.empty());
    TImageIO io;
    io.LoadFile(f);
    // Unit 3 means centimetres. 180 * 2.54 is 457.2, which is read back as 457.
    EXPECT_EQ(io.Params().ExifResolutionUnit, 3);
    EXPECT_EQ(io.Params().DpiX(), 457); // 180 * 2.54
}

} // namespace
} // namespace vardelo::testing

namespace vardelo::testing {
namespace {

// Old-style JPEG: the interchange-format pointer names a whole JPEG stream, which is also the
// only strip (and, without byte counts, is measured by its markers).
TEST(TiffOldJpeg, InterchangeFormatStreamDecodesWithAndWithoutByteCounts) {
    if (!HaveTool("convert")) GTEST_SKIP() << "ImageMagick missing";
    const std::string dir = ScratchDir();
    ASSERT_TRUE(RunTool("convert -size 24x16 xc:'rgb(200,40,90)' -quality 95 '" + dir + "o.jpg'"));
    const std::vector<uint8_t> jpeg = FileBytes(dir + "o.jpg");
    for (bool counts : {true, false}) {
        TTiffBuilder b;
        // Width 24, height 16, three 8-bit samples per pixel.
        b.Tag(256, 3, {24}).Tag(257, 3, {16}).Tag(258, 3, {8, 8, 8}).Tag(277, 3, {3});
        // Photometric 6 (YCbCr), compression 6 (old-style JPEG), and one strip holding all 16
        // rows.
        b.Tag(262, 3, {6}).Tag(259, 3, {6}).Tag(278, 3, {16});
        // Tag 513 points at byte 8 and tag 514 gives the stream's length. The same bytes are also
        // added as the strip.
        b.Tag(513, 4, {8}).Tag(514, 4, {uint32_t(jpeg.size())}).Strip(jpeg);
        // In the second pass there are no byte counts, so the reader must find where the stream
        // ends from its markers.
        if (!counts) b.NoByteCounts();
        TMemoryStream s(b.Build());
        TLoaded l;
        LoadTiff(s, l);
        ASSERT_FALSE(l.aborting) << counts;
        EXPECT_EQ(l.params.TiffCompression, tcOldJpeg);
        ASSERT_EQ(l.bitmap.Width(), 24);
        const TRGB p = l.bitmap.GetPixelRGB(12, 8);
        // At quality 95, the centre pixel must stay within 4 of the source colour.
        EXPECT_NEAR(p.r, 200, 4) << counts;
        EXPECT_NEAR(p.g, 40, 4);
        EXPECT_NEAR(p.b, 90, 4);
    }
}

} // namespace
} // namespace vardelo::testing
