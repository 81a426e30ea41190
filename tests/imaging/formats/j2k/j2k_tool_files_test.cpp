// Files made by OpenJPEG's own opj_compress and by ImageMagick read as opj_decompress decodes
// them: every sample's top 8 bits, subsampled chroma repeated, YCbCr turned into RGB.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "imaging/formats/j2k/j2k.h"
#include "tests/imaging/formats/image_tool.h"
#include "tests/imaging/formats/j2k/j2k_test_util.h"

namespace vardelo {
namespace {

using namespace j2ktest;
using test::TTempDir;

struct TToolCase {
    const char* name;
    const char* source; // "gray", "rgb", "gray12", "rgb4", "ycc420"
    const char* file;   // output name: its extension chooses JP2 or code stream
    const char* options;
    int tolerance; // largest difference to opj_decompress allowed per sample
    int bits;      // BitsPerSample the reader reports
};

// Lossless, lossy, gray, RGB, 12 and 4 bits, subsampled YCbCr, tiles, every progression
// order, SOP/EPH markers and odd sizes.
const TToolCase kToolCases[] = {
    {"GrayLossless", "gray", "a.j2k", "", 0, 8},
    {"RgbLossless", "rgb", "a.jp2", "", 0, 8},
    {"RgbLossyRatio20", "rgb", "a.jp2", "-r 20 -I", 0, 8},
    {"GrayLossyQuality", "gray", "a.jpc", "-q 30", 0, 8},
    {"Gray12Bit", "gray12", "a.j2k", "", 0, 12},
    {"Rgb4Bit", "rgb4", "a.jp2", "-n 4", 0, 4},
    {"YCbCr420", "ycc420", "a.jp2", "", 2, 8},
    {"Tiled", "rgb", "a.j2c", "-t 16,16 -n 3", 0, 8},
    {"TiledLossy", "rgb", "a.jp2", "-t 32,16 -r 10 -I -n 3", 0, 8},
    {"OrderLRCP", "rgb", "a.j2k", "-p LRCP -n 3 -r 40,20,1", 0, 8},
    {"OrderRLCP", "rgb", "a.j2k", "-p RLCP -n 3 -r 40,20,1", 0, 8},
    {"OrderRPCL", "rgb", "a.j2k", "-p RPCL -c [32,32],[32,32]", 0, 8},
    {"OrderPCRL", "rgb", "a.jp2", "-p PCRL -c [32,32],[32,32]", 0, 8},
    {"OrderCPRL", "rgb", "a.jp2", "-p CPRL", 0, 8},
    {"SopEph", "rgb", "a.j2k", "-SOP -EPH", 0, 8},
    {"OddSizeOffset", "odd", "a.jp2", "-d 3,5 -n 4", 0, 8},
    {"OddSizeTiledOffset", "odd", "a.j2k", "-t 16,16 -T 1,2 -d 3,5 -n 3", 0, 8},
};

class J2kToolFiles : public ::testing::TestWithParam<TToolCase> {};

TEST_P(J2kToolFiles, ReadAsOpjDecompressDecodesThem) {
    if (!HaveOpjTools()) GTEST_SKIP() << "opj_compress / opj_decompress are not installed";
    const TToolCase& c = GetParam();
    TTempDir dir;
    const std::string source = MakeSource(dir, c.source);
    const std::string file = dir.Path(c.file);
    ASSERT_TRUE(Shell("opj_compress -i " + source + " -o " + file + " " + c.options)) << c.name;
    const TSamples expected = OpjDecompress(dir, file);
    ASSERT_FALSE(expected.values.empty());

    TLoad load;
    load.Read(test::ReadFileBytes(file));
    ASSERT_FALSE(load.aborting) << load.reason;
    EXPECT_EQ(load.params.BitsPerSample, c.bits);
    EXPECT_EQ(load.params.SamplesPerPixel, expected.channels);
    EXPECT_EQ(load.params.Width, expected.width);
    EXPECT_EQ(load.params.Height, expected.height);
    ExpectPixelsNear(load.bitmap, expected, c.tolerance);

    // The header alone gives the same record.
    TLoad header;
    header.Read(test::ReadFileBytes(file), true);
    ASSERT_FALSE(header.aborting) << header.reason;
    EXPECT_EQ(header.params.Width, expected.width);
    EXPECT_EQ(header.params.BitsPerSample, c.bits);
    EXPECT_TRUE(header.bitmap.IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Opj, J2kToolFiles, ::testing::ValuesIn(kToolCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(J2kToolFiles, ImageMagickFilesRead) {
    if (!test::HaveConvert() || !HaveOpjTools()) GTEST_SKIP() << "ImageMagick or OpenJPEG tools";
    TTempDir dir;
    const std::string source = MakeSource(dir, "rgb");
    for (const char* name : {"m.jp2", "m.j2k"}) {
        const std::string file = dir.Path(name);
        ASSERT_TRUE(test::Convert(source + " " + file));
        TLoad load;
        load.Read(test::ReadFileBytes(file));
        ASSERT_FALSE(load.aborting) << name << ": " << load.reason;
        ExpectPixelsNear(load.bitmap, OpjDecompress(dir, file), 0);
    }
}

// The same picture from a JP2 file and from its bare code stream.
TEST(J2kToolFiles, Jp2AndCodeStreamGiveTheSameBitmap) {
    if (!HaveOpjTools()) GTEST_SKIP() << "opj_compress is not installed";
    TTempDir dir;
    const std::string source = MakeSource(dir, "rgb");
    ASSERT_TRUE(Shell("opj_compress -i " + source + " -o " + dir.Path("a.jp2")));
    ASSERT_TRUE(Shell("opj_compress -i " + source + " -o " + dir.Path("a.j2k")));
    TLoad jp2, j2k;
    jp2.Read(test::ReadFileBytes(dir.Path("a.jp2")));
    j2k.Read(test::ReadFileBytes(dir.Path("a.j2k")));
    ASSERT_FALSE(jp2.aborting || j2k.aborting) << jp2.reason << j2k.reason;
    EXPECT_EQ(test::BitmapPixels(jp2.bitmap), test::BitmapPixels(j2k.bitmap));
    EXPECT_EQ(jp2.params.BitsPerSample, j2k.params.BitsPerSample);
}

// 12-bit gray: 8-bit values from the top 8 bits.
TEST(J2kToolFiles, TwelveBitGrayKeepsTheTopBits) {
    if (!HaveOpjTools()) GTEST_SKIP() << "opj_compress is not installed";
    TTempDir dir;
    const std::string file = dir.Path("g.j2k");
    ASSERT_TRUE(Shell("opj_compress -i " + MakeSource(dir, "gray12") + " -o " + file));
    TLoad load;
    load.Read(test::ReadFileBytes(file));
    ASSERT_FALSE(load.aborting) << load.reason;
    EXPECT_EQ(load.params.BitsPerSample, 12);
    EXPECT_EQ(load.params.SamplesPerPixel, 1);
    // The source's sample at (x, y) is (x * 61 + y * 17) % 4096.
    for (int y = 0; y < load.bitmap.Height(); y += 7)
        for (int x = 0; x < load.bitmap.Width(); x += 5) {
            const int v = ((x * 61 + y * 17) % 4096) >> 4;
            EXPECT_EQ(load.bitmap.GetPixelRGB(x, y), MakeRGB(v, v, v)) << x << "," << y;
        }
}

// 4-bit RGB: 0, 16, ..., 240.
TEST(J2kToolFiles, FourBitRgbSpreadsOverTheByte) {
    if (!HaveOpjTools()) GTEST_SKIP() << "opj_compress is not installed";
    TTempDir dir;
    const std::string file = dir.Path("c.jp2");
    ASSERT_TRUE(Shell("opj_compress -i " + MakeSource(dir, "rgb4") + " -o " + file + " -n 4"));
    TLoad load;
    load.Read(test::ReadFileBytes(file));
    ASSERT_FALSE(load.aborting) << load.reason;
    EXPECT_EQ(load.params.BitsPerSample, 4);
    for (int y = 0; y < load.bitmap.Height(); ++y)
        for (int x = 0; x < load.bitmap.Width(); ++x) {
            const TRGB p = load.bitmap.GetPixelRGB(x, y);
            EXPECT_EQ(p.r % 16 + p.g % 16 + p.b % 16, 0);
            EXPECT_EQ(p.r, ((x + y) % 16) * 16);
        }
}

// Cb and Cr subsampled by 2: each chroma sample covers a 2x2 block.
TEST(J2kToolFiles, SubsampledChromaCoversTwoByTwoBlocks) {
    if (!HaveOpjTools()) GTEST_SKIP() << "opj_compress is not installed";
    TTempDir dir;
    const std::string file = dir.Path("y.jp2");
    ASSERT_TRUE(Shell("opj_compress -i " + MakeSource(dir, "ycc420") + " -o " + file));
    TLoad load;
    load.Read(test::ReadFileBytes(file));
    ASSERT_FALSE(load.aborting) << load.reason;
    // A flat luma plane: every pixel of a 2x2 block has one colour.
    for (int y = 0; y < load.bitmap.Height(); y += 2)
        for (int x = 0; x < load.bitmap.Width(); x += 2) {
            const TRGB p = load.bitmap.GetPixelRGB(x, y);
            EXPECT_EQ(load.bitmap.GetPixelRGB(x + 1, y), p);
            EXPECT_EQ(load.bitmap.GetPixelRGB(x, y + 1), p);
            EXPECT_EQ(load.bitmap.GetPixelRGB(x + 1, y + 1), p);
        }
}

} // namespace
} // namespace vardelo
