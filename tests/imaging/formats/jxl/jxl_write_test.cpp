// The writer: files djxl decodes to our pixels (lossless exactly, lossy within 30 dB of the
// source), that keep alpha, gray, the ICC profile, EXIF and XMP as exiftool reads them, at the
// quality the record asks for.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "imaging/formats/jxl/module/jxl_codec.h"
#include "tests/imaging/formats/image_tool.h"
#include "tests/imaging/formats/jxl/jxl_test_util.h"

namespace vardelo {
namespace {

using namespace jxltest;
using test::TTempDir;

// The quality mapping is libjxl's own: these are JxlEncoderDistanceFromQuality's values.
TEST(JxlWrite, QualityMapsToLibjxlsDistances) {
    const struct {
        float quality, distance;
    } cases[] = {{100, 0.0f}, {90, 1.0f}, {80, 1.9f}, {30, 6.4f}, {20, 9.066667f}, {0, 25.0f}};
    for (const auto& c : cases)
        EXPECT_NEAR(JxlDistanceFromQuality(c.quality), c.distance, 1e-4) << c.quality;
}

struct TWriteCase {
    const char* name;
    const char* source; // MakeSource's kind
    bool lossless;
    int quality; // JxlQuality; -1 follows JpegQuality (85)
};

const TWriteCase kWriteCases[] = {
    {"RgbLossless", "rgb", true, -1},   {"RgbQuality85", "rgb", false, -1},
    {"RgbQuality60", "rgb", false, 60}, {"GrayLossless", "gray", true, -1},
    {"GrayLossy", "gray", false, 90},   {"AlphaLossless", "rgba", true, -1},
    {"AlphaLossy", "rgba", false, 90},  {"Quality100IsLossless", "rgb", false, 100},
};

class JxlWriteFiles : public ::testing::TestWithParam<TWriteCase> {};

TEST_P(JxlWriteFiles, DjxlDecodesOurFiles) {
    if (!HaveJxlTools() || !test::HaveConvert()) GTEST_SKIP() << "djxl or ImageMagick missing";
    const TWriteCase& c = GetParam();
    TTempDir dir;
    const bool alpha = std::string(c.source).back() == 'a';
    const bool gray = std::string(c.source).rfind("gray", 0) == 0;
    const int channels = (gray ? 1 : 3) + (alpha ? 1 : 0);
    const std::string source = MakeSource(dir, c.source);
    const std::vector<uint8_t> wanted = ReadNetpbm(source).values;

    // The source through ImageMagick's PNG, read by the engine's PNG reader.
    const std::string png = dir.Path("s.png");
    ASSERT_TRUE(test::Convert("'" + source + "' '" + png + "'"));
    TIEBitmap bitmap;
    TImageIO io(&bitmap);
    io.SetNativePixelFormat(gray); // a gray PNG stays 8-bit gray
    io.LoadFile(png);
    ASSERT_FALSE(io.Aborting()) << io.AbortReason();
    ASSERT_EQ(bitmap.PixelFormat() == ie8g, gray);
    io.Params().JpegQuality = 85;
    io.Params().JxlQuality = c.quality;
    io.Params().JxlLossless = c.lossless;
    const std::string file = dir.Path("w.jxl");
    io.SaveFile(file);
    ASSERT_FALSE(io.Aborting()) << io.AbortReason();

    std::vector<uint8_t> decoded;
    if (alpha) {
        ASSERT_TRUE(Shell("djxl '" + file + "' '" + dir.Path("d.png") + "'"));
        const std::vector<uint8_t> rgba = test::ToolPixels(dir.Path("d.png"), true);
        for (size_t i = 0; i < rgba.size(); i += 4) {
            if (gray)
                decoded.push_back(rgba[i + 1]);
            else
                decoded.insert(decoded.end(), rgba.begin() + std::ptrdiff_t(i),
                               rgba.begin() + std::ptrdiff_t(i + 3));
            decoded.push_back(rgba[i + 3]);
        }
    } else {
        const std::string out = dir.Path(gray ? "d.pgm" : "d.ppm");
        ASSERT_TRUE(Shell("djxl '" + file + "' '" + out + "'"));
        const TSamples s = ReadNetpbm(out);
        EXPECT_EQ(s.channels, channels) << "gray stays gray";
        decoded = s.values;
    }
    EXPECT_EQ(test::Identify("%wx%h", dir.Path(alpha  ? "d.png"
                                               : gray ? "d.pgm"
                                                      : "d.ppm")),
              "61x43");
    if (c.lossless || c.quality == 100)
        EXPECT_EQ(decoded, wanted);
    else
        EXPECT_GE(Psnr(decoded, wanted), 30.0);

    // Our reader agrees with djxl.
    TLoad load;
    ASSERT_TRUE(load.ReadFile(file)) << load.io.AbortReason();
    EXPECT_GE(Psnr(BitmapSamples(load.bitmap, channels), decoded), 40.0);
}

INSTANTIATE_TEST_SUITE_P(Ours, JxlWriteFiles, ::testing::ValuesIn(kWriteCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A lower quality gives a smaller file; the effort is the encoder's.
TEST(JxlWrite, QualityAndEffortReachTheEncoder) {
    TIEBitmap bitmap;
    TImageIO io(&bitmap);
    bitmap.Reallocate(61, 43, ie24RGB);
    for (int y = 0; y < 43; ++y)
        for (int x = 0; x < 61; ++x)
            bitmap.Pixels_ie24RGB(x, y) = MakeRGB(uint8_t(x * 4), uint8_t(y * 5), uint8_t(x * y));
    auto sizeAt = [&](int quality, int effort) {
        io.Params().JxlQuality = quality;
        io.Params().JxlEffort = effort;
        TMemoryStream s;
        io.SaveStreamAs(s, iffJXL);
        EXPECT_FALSE(io.Aborting()) << io.AbortReason();
        return s.Size();
    };
    EXPECT_LT(sizeAt(30, 7), sizeAt(95, 7));
    EXPECT_NE(sizeAt(80, 1), sizeAt(80, 9));
}

// ICC profile, EXIF and XMP of a JPEG go into the JPEG XL file as exiftool reads them, and the
// orientation the record keeps goes into the code stream, so djxl shows the picture upright.
TEST(JxlWrite, MetadataBoxesAndOrientationAsToolsReadThem) {
    if (!HaveJxlTools() || !test::HaveConvert() || !test::HaveExiftool())
        GTEST_SKIP() << "djxl, ImageMagick or exiftool missing";
    TTempDir dir;
    const std::string jpeg = dir.Path("m.jpg");
    ASSERT_TRUE(test::Convert("-size 64x48 gradient:navy-orange -quality 92 '" + jpeg + "'"));
    ASSERT_TRUE(AddJpegMetadata(jpeg, "Harbour"));
    TIEBitmap bitmap;
    TImageIO io(&bitmap);
    io.LoadFile(jpeg);
    ASSERT_FALSE(io.Aborting()) << io.AbortReason();
    const bool hasIcc = !IccFile().empty();
    EXPECT_EQ(io.Params().InputICC && io.Params().InputICC->IsValid(), hasIcc);
    // Lossless keeps the pixels in the profile's space, where djxl leaves them too.
    io.Params().JxlLossless = true;
    const std::string file = dir.Path("m.jxl");
    io.SaveFile(file);
    ASSERT_FALSE(io.Aborting()) << io.AbortReason();

    const std::string tags = test::RunCapture("exiftool -s -s -s -Artist -Title '" + file + "'");
    EXPECT_NE(tags.find("Vardelo"), std::string::npos) << tags;
    EXPECT_NE(tags.find("Harbour"), std::string::npos) << tags;
    ASSERT_TRUE(Shell("djxl '" + file + "' '" + dir.Path("d.png") + "'"));
    EXPECT_EQ(test::Identify("%wx%h", dir.Path("d.png")), "48x64");
    if (hasIcc) {
        // djxl puts the profile the file carries into its PNG.
        const std::string icc =
            test::RunCapture("exiftool -s -s -s -ProfileDescription '" + dir.Path("d.png") + "'");
        EXPECT_EQ(icc,
                  test::RunCapture("exiftool -s -s -s -ProfileDescription '" + IccFile() + "'"));
    }
    // Read back by us: upright, EXIF kept with orientation 1.
    TLoad load;
    ASSERT_TRUE(load.ReadFile(file)) << load.io.AbortReason();
    EXPECT_EQ(load.bitmap.Width(), 48);
    EXPECT_EQ(load.io.Params().ExifArtist, "Vardelo");
    EXPECT_EQ(load.io.Params().Orientation(), 1);
    EXPECT_NE(load.io.Params().XmpPacket.find("Harbour"), std::string::npos);
}

} // namespace
} // namespace vardelo
