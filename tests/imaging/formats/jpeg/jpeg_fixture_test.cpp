// Files made by independent tools and kept under tests/data/jpeg, so these checks run even where
// the tools are not installed:
//   ycck_imagemagick.jpg/.ppm   convert -colorspace CMYK (an Adobe YCCK file), and ImageMagick's
//                               own decoding of it to sRGB
//   progressive_restart.jpg/.ppm  cjpeg -progressive -restart 1, and djpeg's decoding
//   meta_exiftool.jpg           cjpeg, then exiftool: EXIF (Make, Orientation 6), IPTC
//                               (Keywords alpha, beta; Caption-Abstract), XMP dc:title, a comment
//                               and a 156-byte ICC profile
#include <gtest/gtest.h>

#include "tests/imaging/formats/jpeg/jpeg_test_support.h"

namespace vardelo {
namespace {

using namespace jpegtest;

std::string Fixture(const std::string& name) {
    return std::string(VARDELO_TEST_DATA) + "/jpeg/" + name;
}

TEST(JpegFixtures, ImageMagickYcckDecodesAsImageMagickDoes) {
    TIEBitmap bitmap;
    TIOParamsVals params;
    ASSERT_FALSE(Load(ReadFileBytes(Fixture("ycck_imagemagick.jpg")), bitmap, params).aborted);
    EXPECT_EQ(params.JpegColorSpace, 4);
    EXPECT_EQ(params.SamplesPerPixel, 4);
    TPnm reference;
    ASSERT_TRUE(ParsePnm(ReadFileBytes(Fixture("ycck_imagemagick.ppm")), reference));
    EXPECT_LE(MaxDifference(bitmap, reference), 2);
}

TEST(JpegFixtures, ProgressiveFileWithRestartMarkersDecodesAsDjpegDoes) {
    TIEBitmap bitmap;
    TIOParamsVals params;
    ASSERT_FALSE(Load(ReadFileBytes(Fixture("progressive_restart.jpg")), bitmap, params).aborted);
    EXPECT_TRUE(params.JpegProgressive);
    EXPECT_EQ(params.JpegWarningCount, 0);
    TPnm reference;
    ASSERT_TRUE(ParsePnm(ReadFileBytes(Fixture("progressive_restart.ppm")), reference));
    EXPECT_EQ(MaxDifference(bitmap, reference), 0);
}

TEST(JpegFixtures, ExiftoolMetadataIsReadAndWrittenBack) {
    const Bytes original = ReadFileBytes(Fixture("meta_exiftool.jpg"));
    TIEBitmap bitmap;
    TIOParamsVals params;
    ASSERT_FALSE(Load(original, bitmap, params).aborted);

    const TIEMarkerList& m = params.JpegMarkers;
    ASSERT_EQ(m.MarkerCount(), 5); // EXIF, IPTC, XMP, ICC, comment; the JFIF header is dropped
    EXPECT_TRUE(m.MarkerStartsWith(0, "Exif"));
    EXPECT_EQ(m.MarkerCode(1), 0xED);
    EXPECT_TRUE(m.MarkerStartsWith(2, "http://ns.adobe.com/xap/1.0/"));
    EXPECT_TRUE(m.MarkerStartsWith(3, "ICC_PROFILE"));
    EXPECT_EQ(m.MarkerCode(4), 0xFE);

    ASSERT_EQ(params.IptcInfo.Count(), 4); // record version, two keywords, the caption
    EXPECT_EQ(params.IptcInfo.StringOf(params.IptcInfo.IndexOf(2, 120)), "A caption");
    EXPECT_NE(params.XmpPacket.find("Fixture title"), std::string::npos);
    ASSERT_TRUE(params.InputICC);
    EXPECT_EQ(params.InputICC->Raw.size(), 156u);
    EXPECT_TRUE(params.InputICC->IsValid());

    // Written back: every marker the source had, the EXIF block first among the APP1s. The EXIF
    // block is rebuilt from the record, so only its place is compared here.
    params.JpegQuality = 60;
    const Bytes out = Save(bitmap, params);
    const auto before = SegmentsOf(original), after = SegmentsOf(out);
    std::vector<uint8_t> codes;
    for (const TSegment& s : after)
        if (s.code >= 0xE0 || s.code == 0xFE) codes.push_back(s.code);
    EXPECT_EQ(codes, (std::vector<uint8_t>{0xE0, 0xE1, 0xE1, 0xE2, 0xED, 0xFE}));
    for (const TSegment& s : before) {
        if (s.code < 0xE1 || (s.code > 0xEF && s.code != 0xFE)) continue;
        if (s.code == 0xE1 && s.payload.size() >= 4 &&
            std::equal(s.payload.begin(), s.payload.begin() + 4, "Exif"))
            continue;
        const bool found = std::any_of(after.begin(), after.end(), [&](const TSegment& t) {
            return t.code == s.code && t.payload == s.payload;
        });
        EXPECT_TRUE(found) << "marker " << int(s.code) << " changed";
    }
}

} // namespace
} // namespace vardelo
