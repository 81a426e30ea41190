// Files made by libjxl's own cjxl read as djxl decodes them: lossless ones exactly, lossy ones
// within 40 dB; 16-bit samples as their top 8 bits; gray, alpha, the container, EXIF and XMP
// (Brotli-compressed ones too), the code stream's orientation, animations.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "imaging/formats/jxl/jxl.h"
#include "tests/imaging/formats/image_tool.h"
#include "tests/imaging/formats/jxl/jxl_test_util.h"

namespace vardelo {
namespace {

using namespace jxltest;
using test::TTempDir;

struct TToolCase {
    const char* name;
    const char* source; // MakeSource's kind
    bool deep;          // 16-bit samples
    const char* options;
    bool lossless; // exact, else PSNR >= 40 dB against djxl
};

const TToolCase kToolCases[] = {
    {"RgbLossy", "rgb", false, "-d 1", false},
    {"RgbLossyFast", "rgb", false, "-d 2.5 -e 1", false},
    {"RgbLossless", "rgb", false, "-d 0", true},
    {"GrayLossless", "gray", false, "-d 0", true},
    {"GrayLossy", "gray", false, "-d 1", false},
    {"AlphaLossless", "rgba", false, "-d 0", true},
    {"AlphaLossy", "rgba", false, "-d 1", false},
    {"GrayAlphaLossless", "graya", false, "-d 0", true},
    {"SixteenBitLossless", "rgb", true, "-d 0", true},
    {"SixteenBitLossy", "rgb", true, "-d 1", false},
    {"Container", "rgb", false, "-d 0 --container=1", true},
    {"Progressive", "rgb", false, "-d 1 -p", false},
};

class JxlToolFiles : public ::testing::TestWithParam<TToolCase> {};

TEST_P(JxlToolFiles, ReadAsDjxlDecodesThem) {
    if (!HaveJxlTools()) GTEST_SKIP() << "cjxl / djxl are not installed";
    const TToolCase& c = GetParam();
    TTempDir dir;
    const std::string file = dir.Path("f.jxl");
    ASSERT_TRUE(
        Shell("cjxl '" + MakeSource(dir, c.source, c.deep) + "' '" + file + "' " + c.options));
    const bool alpha = std::string(c.source).back() == 'a';
    const bool gray = std::string(c.source).rfind("gray", 0) == 0;
    const int channels = (gray ? 1 : 3) + (alpha ? 1 : 0);
    // djxl's PNG keeps alpha, read back through ImageMagick; its PNM keeps 16 bits.
    std::vector<uint8_t> expected;
    if (alpha) {
        ASSERT_TRUE(Shell("djxl '" + file + "' '" + dir.Path("d.png") + "'"));
        const std::vector<uint8_t> rgba = test::ToolPixels(dir.Path("d.png"), true);
        for (size_t i = 0; i < rgba.size(); i += 4) {
            if (gray) {
                expected.push_back(rgba[i + 1]);
            } else {
                expected.insert(expected.end(), rgba.begin() + std::ptrdiff_t(i),
                                rgba.begin() + std::ptrdiff_t(i + 3));
            }
            expected.push_back(rgba[i + 3]);
        }
    } else {
        ASSERT_TRUE(Shell("djxl '" + file + "' '" + dir.Path(gray ? "d.pgm" : "d.ppm") + "'"));
        expected = ReadNetpbm(dir.Path(gray ? "d.pgm" : "d.ppm")).values;
    }
    ASSERT_FALSE(expected.empty());

    TLoad load;
    ASSERT_TRUE(load.ReadFile(file)) << load.io.AbortReason();
    EXPECT_TRUE(load.io.Warnings().empty()) << load.io.Warnings().front();
    const TIOParamsVals& p = load.io.Params();
    EXPECT_EQ(p.Width, 61);
    EXPECT_EQ(p.Height, 43);
    EXPECT_EQ(p.BitsPerSample, c.deep ? 16 : 8);
    EXPECT_EQ(p.SamplesPerPixel, channels);
    EXPECT_EQ(load.bitmap.HasAlpha(), alpha);
    const std::vector<uint8_t> got = BitmapSamples(load.bitmap, channels);
    if (c.lossless)
        EXPECT_EQ(got, expected);
    else
        EXPECT_GE(Psnr(got, expected), 40.0);
    // The colour encoding the file declares comes as an ICC profile.
    ASSERT_TRUE(p.InputICC);
    EXPECT_TRUE(p.InputICC->IsValid());

    // The header alone gives the same sizes and leaves the bitmap alone.
    TLoad header;
    ASSERT_TRUE(header.Read(test::ReadFileBytes(file), true)) << header.io.AbortReason();
    EXPECT_EQ(header.io.Params().Width, 61);
    EXPECT_EQ(header.io.Params().Height, 43);
    EXPECT_EQ(header.io.Params().BitsPerSample, c.deep ? 16 : 8);
    EXPECT_TRUE(header.bitmap.IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Cjxl, JxlToolFiles, ::testing::ValuesIn(kToolCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A JPEG with EXIF (orientation 6) and XMP, transcoded by cjxl: the picture comes upright as
// djxl gives it, the EXIF and XMP come from the compressed boxes, and the EXIF orientation
// becomes 1 so that nothing turns the picture again.
TEST(JxlRead, CompressedMetadataBoxesAndTheCodeStreamOrientation) {
    if (!HaveJxlTools() || !test::HaveConvert() || !test::HaveExiftool())
        GTEST_SKIP() << "cjxl, ImageMagick or exiftool missing";
    TTempDir dir;
    const std::string jpeg = dir.Path("o.jpg"), file = dir.Path("o.jxl");
    ASSERT_TRUE(test::Convert("-size 64x48 gradient:red-blue -quality 90 '" + jpeg + "'"));
    ASSERT_TRUE(Shell("exiftool -q -overwrite_original -n -Orientation=6 -Artist=Vardelo "
                      "-XMP-dc:Title=Lighthouse '" +
                      jpeg + "'"));
    ASSERT_TRUE(Shell("cjxl '" + jpeg + "' '" + file + "'"));
    const TBytes bytes = test::ReadFileBytes(file);
    ASSERT_NE(std::string(bytes.begin(), bytes.end()).find("brob"), std::string::npos);
    ASSERT_TRUE(Shell("djxl '" + file + "' '" + dir.Path("d.ppm") + "'"));
    const TSamples expected = ReadNetpbm(dir.Path("d.ppm"));

    TLoad load;
    ASSERT_TRUE(load.ReadFile(file)) << load.io.AbortReason();
    const TIOParamsVals& p = load.io.Params();
    EXPECT_EQ(load.bitmap.Width(), 48);
    EXPECT_EQ(load.bitmap.Height(), 64);
    EXPECT_EQ(expected.width, 48);
    EXPECT_GE(Psnr(BitmapSamples(load.bitmap, 3), expected.values), 40.0);
    EXPECT_TRUE(p.ExifPresent);
    EXPECT_EQ(p.ExifArtist, "Vardelo");
    EXPECT_EQ(p.Orientation(), 1);
    EXPECT_NE(p.XmpPacket.find("Lighthouse"), std::string::npos);
    // Made from a JPEG with what rebuilding it takes: the reader rebuilds those bytes.
    EXPECT_EQ(p.JxlJpegData, test::ReadFileBytes(jpeg));

    // The header alone gives the upright sides too.
    TLoad header;
    ASSERT_TRUE(header.Read(bytes, true));
    EXPECT_EQ(header.io.Params().Width, 48);
    EXPECT_EQ(header.io.Params().Height, 64);
}

// An animation gives its first frame and says how many it has; ImageIndex picks another.
TEST(JxlRead, AnimationFramesByIndex) {
    if (!HaveJxlTools() || !test::HaveConvert()) GTEST_SKIP() << "cjxl or ImageMagick missing";
    TTempDir dir;
    const std::string gif = dir.Path("a.gif"), file = dir.Path("a.jxl");
    // Frames of no duration would be merged with the next one: each is shown a while.
    ASSERT_TRUE(
        test::Convert("-delay 10 -size 24x16 xc:red xc:lime xc:blue -loop 0 '" + gif + "'"));
    ASSERT_TRUE(Shell("cjxl '" + gif + "' '" + file + "' -d 0"));
    const TRGB colours[] = {MakeRGB(255, 0, 0), MakeRGB(0, 255, 0), MakeRGB(0, 0, 255)};
    for (int index = 0; index < 3; ++index) {
        TLoad load;
        load.io.Params().SetImageIndex(index);
        ASSERT_TRUE(load.ReadFile(file)) << index << ": " << load.io.AbortReason();
        EXPECT_EQ(load.io.Params().ImageCount(), 3);
        EXPECT_EQ(load.bitmap.GetPixelRGB(5, 5), colours[index]) << index;
    }
    TLoad beyond;
    beyond.io.Params().SetImageIndex(3);
    EXPECT_FALSE(beyond.ReadFile(file));
    EXPECT_NE(beyond.io.AbortReason().find("no frame 4"), std::string::npos)
        << beyond.io.AbortReason();
}

// Content detection knows both signatures and nothing else.
TEST(JxlRead, ContentTestKnowsCodeStreamAndContainer) {
    const TBytes cases[] = {
        {0xFF, 0x0A, 0x00},
        {0, 0, 0, 12, 'J', 'X', 'L', ' ', 0x0D, 0x0A, 0x87, 0x0A},
    };
    for (const TBytes& b : cases) {
        TMemoryStream s(b);
        EXPECT_TRUE(IsJxl(s));
        EXPECT_EQ(s.Position(), 0);
    }
    const TBytes others[] = {{0xFF}, {0xFF, 0xD8, 0xFF}, {0, 0, 0, 12, 'j', 'P', ' ', ' '}, {}};
    for (const TBytes& b : others) {
        TMemoryStream s(b);
        EXPECT_FALSE(IsJxl(s));
    }
}

} // namespace
} // namespace vardelo
