// A JPEG written unchanged as JPEG XL is stored without loss: djxl rebuilds the original file
// byte for byte, and our own reader and JPEG writer give it back too. Baseline and progressive,
// 4:4:4 and 4:2:0, each with EXIF, XMP and an ICC profile. Any other save encodes pixels.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/imaging/formats/image_tool.h"
#include "tests/imaging/formats/jxl/jxl_test_util.h"

namespace vardelo {
namespace {

using namespace jxltest;
using test::TTempDir;

bool HasBox(const TBytes& file, const char* type) {
    return std::string(file.begin(), file.end()).find(type) != std::string::npos;
}

struct TJpegCase {
    const char* name;
    const char* cjpeg; // cjpeg's options
};

const TJpegCase kJpegCases[] = {
    {"Baseline420", "-quality 85 -sample 2x2"},
    {"Baseline444", "-quality 90 -sample 1x1"},
    {"Progressive420", "-quality 80 -sample 2x2 -progressive"},
    {"Progressive444", "-quality 92 -sample 1x1 -progressive -optimize"},
};

class JxlTranscode : public ::testing::TestWithParam<TJpegCase> {};

TEST_P(JxlTranscode, JpegToJxlToJpegGivesTheSameBytes) {
    if (!HaveJxlTools() || !test::HaveConvert() || !test::HaveExiftool() ||
        !Shell("command -v cjpeg"))
        GTEST_SKIP() << "djxl, ImageMagick, exiftool or cjpeg missing";
    const TJpegCase& c = GetParam();
    TTempDir dir;
    const std::string jpeg = dir.Path("p.jpg");
    ASSERT_TRUE(
        test::Convert("-seed 3 -size 160x120 plasma:fractal -depth 8 '" + dir.Path("s.ppm") + "'"));
    ASSERT_TRUE(
        Shell(std::string("cjpeg ") + c.cjpeg + " '" + dir.Path("s.ppm") + "' > '" + jpeg + "'"));
    ASSERT_TRUE(AddJpegMetadata(jpeg, "Transcoded"));
    const TBytes original = test::ReadFileBytes(jpeg);

    // JPEG into JPEG XL, told that the picture is the file unchanged.
    TIEBitmap bitmap;
    TImageIO io(&bitmap);
    io.LoadFile(jpeg);
    ASSERT_FALSE(io.Aborting()) << io.AbortReason();
    io.Params().UnchangedSource = jpeg;
    const std::string jxl = dir.Path("p.jxl");
    io.SaveFile(jxl);
    ASSERT_FALSE(io.Aborting()) << io.AbortReason();
    const TBytes stored = test::ReadFileBytes(jxl);
    EXPECT_TRUE(HasBox(stored, "jbrd"));
    EXPECT_LT(stored.size(), original.size());
    std::printf("%s: JPEG %zu bytes, JPEG XL %zu bytes (%.1f %% smaller)\n", c.name,
                original.size(), stored.size(),
                100.0 * (1.0 - double(stored.size()) / double(original.size())));

    // djxl rebuilds the original.
    ASSERT_TRUE(Shell("djxl '" + jxl + "' '" + dir.Path("back.jpg") + "'"));
    EXPECT_EQ(test::ReadFileBytes(dir.Path("back.jpg")), original);

    // And so do we: the reader rebuilds it, the JPEG writer stores it for an unchanged picture.
    TIEBitmap again;
    TImageIO back(&again);
    back.LoadFile(jxl);
    ASSERT_FALSE(back.Aborting()) << back.AbortReason();
    EXPECT_EQ(back.Params().JxlJpegData, original);
    back.Params().UnchangedSource = jxl;
    back.SaveFile(dir.Path("ours.jpg"));
    ASSERT_FALSE(back.Aborting()) << back.AbortReason();
    EXPECT_EQ(test::ReadFileBytes(dir.Path("ours.jpg")), original);

    // Without the word that nothing changed, both are pixels encoded anew.
    back.Params().UnchangedSource.clear();
    back.SaveFile(dir.Path("pixels.jpg"));
    EXPECT_NE(test::ReadFileBytes(dir.Path("pixels.jpg")), original);
    io.Params().UnchangedSource.clear();
    io.SaveFile(dir.Path("pixels.jxl"));
    ASSERT_FALSE(io.Aborting()) << io.AbortReason();
    EXPECT_FALSE(HasBox(test::ReadFileBytes(dir.Path("pixels.jxl")), "jbrd"));
}

INSTANTIATE_TEST_SUITE_P(Cjpeg, JxlTranscode, ::testing::ValuesIn(kJpegCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A source that is not a JPEG, or that is gone, leaves the pixels to be encoded.
TEST(JxlTranscodeOthers, NoJpegSourceMeansPixels) {
    if (!test::HaveConvert()) GTEST_SKIP() << "ImageMagick missing";
    TTempDir dir;
    const std::string png = dir.Path("p.png");
    ASSERT_TRUE(test::Convert("-size 32x24 gradient:red-blue '" + png + "'"));
    for (const std::string& source : {png, dir.Path("gone.jpg")}) {
        TIEBitmap bitmap;
        TImageIO io(&bitmap);
        io.LoadFile(png);
        io.Params().UnchangedSource = source;
        io.SaveFile(dir.Path("o.jxl"));
        ASSERT_FALSE(io.Aborting()) << io.AbortReason();
        EXPECT_FALSE(HasBox(test::ReadFileBytes(dir.Path("o.jxl")), "jbrd")) << source;
        TLoad load;
        ASSERT_TRUE(load.ReadFile(dir.Path("o.jxl")));
        EXPECT_EQ(load.bitmap.Width(), 32);
    }
}

} // namespace
} // namespace vardelo
