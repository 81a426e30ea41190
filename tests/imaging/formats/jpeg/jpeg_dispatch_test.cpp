// The JPEG codec as the load and save dispatchers reach it through its descriptor.
#include <gtest/gtest.h>

#include "imaging/core/registry.h"
#include "imaging/io/image_io.h"
#include "tests/imaging/formats/jpeg/jpeg_test_support.h"

namespace vardelo {
namespace {

using namespace jpegtest;

TEST(JpegDispatch, DescriptorHasTheJpegReaderAndWriter) {
    const TIEFormatDescriptor* row = IEFindDescriptor(iffJPEG);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->Reader, &ReadJpeg);
    EXPECT_EQ(row->Writer, &WriteJpeg);
}

// Load, set the quality, save under the same name elsewhere: the conversion run's road.
TEST(JpegDispatch, LoadFileAndSaveFileKeepColourSpaceAndMarkers) {
    REQUIRE_TOOL("cjpeg");
    REQUIRE_TOOL("djpeg");
    TTempDir dir;
    TIEBitmap source;
    FillPattern(source, 90, 70);
    Bytes jpeg = CjpegOf(source, "-grayscale -progressive", dir);
    jpeg = InsertSegment(jpeg, 0xFE, Text("kept comment"));
    WriteFileBytes(dir / "a.JPG", jpeg);

    TImageIO io;
    io.LoadFile(dir / "a.JPG");
    ASSERT_FALSE(io.Aborting());
    EXPECT_EQ(io.IEBitmap()->PixelFormat(), ie24RGB);
    EXPECT_EQ(io.Params().FileType, iffJPEG);
    EXPECT_EQ(io.Params().DpiX(), 300); // cjpeg's 1:1 aspect ratio becomes the default
    io.Params().JpegQuality = 40;
    io.SaveFile(dir / "b.jpg");
    ASSERT_FALSE(io.Aborting());

    const Bytes out = ReadFileBytes(dir / "b.jpg");
    const auto segments = SegmentsOf(out);
    bool comment = false, progressive = false;
    for (const TSegment& s : segments) {
        comment |= s.code == 0xFE && s.payload == Text("kept comment");
        progressive |= s.code == 0xC2 && s.payload[5] == 1; // one component: gray
    }
    EXPECT_TRUE(comment);
    EXPECT_TRUE(progressive);
    TPnm decoded;
    ASSERT_TRUE(DjpegOf(out, dir, decoded));
    EXPECT_EQ(decoded.channels, 1);
    EXPECT_EQ(decoded.width, 90);
}

} // namespace
} // namespace vardelo
