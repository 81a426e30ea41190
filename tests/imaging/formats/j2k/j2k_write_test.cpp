// The writer: lossless files opj_decompress and ImageMagick decode to our pixels, lossy files
// as good as opj_compress makes at the same ratio, the record's options as encoder settings.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <locale>
#include <string>

#include "imaging/formats/j2k/module/j2k_codec.h"
#include "imaging/formats/j2k/module/j2k_encoding.h"
#include "imaging/io/image_io.h"
#include "tests/imaging/formats/image_tool.h"
#include "tests/imaging/formats/j2k/j2k_test_util.h"

namespace vardelo {
namespace {

using namespace j2ktest;
using test::TTempDir;

// The first four fields are the record's inputs; ok through outBits are the expected result of
// J2kEncodingOf.
struct TEncodingCase {
    double rate;
    int colorSpace, progression, bits;
    bool ok, lossless;
    double ratio;
    TJ2kOrder order;
    int components, outBits;
};

TEST(J2kEncoding, RecordOptionsBecomeEncoderSettings) {
    // As the rows show, a rate of 1 or above is lossless with ratio 1, and otherwise the ratio is
    // 1 / rate (0.05 gives 20); progression 7 maps to Default, and colour space 0 gives one
    // component.
    const TEncodingCase cases[] = {
        {1.0, 1, 0, 8, true, true, 1, TJ2kOrder::LRCP, 3, 8},
        {3.5, 0, 1, 12, true, true, 1, TJ2kOrder::RLCP, 1, 12},
        {0.5, 2, 0, 8, true, false, 2, TJ2kOrder::LRCP, 3, 8},
        {0.05, 1, 7, 16, true, false, 20, TJ2kOrder::Default, 3, 16},
        {1.0, 1, 0, 0, true, true, 1, TJ2kOrder::LRCP, 3, 8},   // no precision: 8
        {1.0, 1, 0, 32, true, true, 1, TJ2kOrder::LRCP, 3, 8},  // float samples: 8
        {1.0, 3, 0, 8, false, true, 1, TJ2kOrder::LRCP, 3, 8},  // no such colour space
        {0.0, 1, 0, 8, false, true, 1, TJ2kOrder::LRCP, 3, 8},  // no rate
        {-1.0, 1, 0, 8, false, true, 1, TJ2kOrder::LRCP, 3, 8}, // no rate
    };
    for (const TEncodingCase& c : cases) {
        TIOParamsVals p;
        p.J2kRate = c.rate;
        p.J2kColorSpace = c.colorSpace;
        p.J2kProgression = c.progression;
        p.BitsPerSample = c.bits;
        TJ2kEncoding e;
        std::string why;
        // On failure only why is checked; the encoding fields are not inspected.
        const bool ok = J2kEncodingOf(p, e, why);
        ASSERT_EQ(ok, c.ok) << c.rate << " " << c.colorSpace;
        if (!ok) {
            EXPECT_FALSE(why.empty());
            continue;
        }
        EXPECT_EQ(e.lossless, c.lossless);
        EXPECT_DOUBLE_EQ(e.ratio, c.ratio);
        EXPECT_EQ(e.order, c.order);
        EXPECT_EQ(e.components, c.components);
        EXPECT_EQ(e.bits, c.outBits);
    }
}

// A numeric facet with a comma, for the C++ side of the locale.
struct TCommaPoint : std::numpunct<char> {
    // Installed in the global C++ locale, so that stream-based number formatting would print a
    // comma instead of a point.
    char do_decimal_point() const override { return ','; }
};

// Noise, which the encoder cannot make smaller than it is without losing detail.
void FillNoise(TIEBitmap& bitmap, int width, int height) {
    bitmap.Reallocate(width, height, ie24RGB);
    // The fixed seed makes both writes in the test code identical pixels. Each step is an unsigned
    // multiply-add that wraps modulo 2^32, and its top three bytes become red, green and blue.
    uint32_t seed = 99;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            seed = seed * 1664525u + 1013904223u;
            bitmap.Pixels_ie24RGB(x, y) =
                MakeRGB(uint8_t(seed >> 24), uint8_t(seed >> 16), uint8_t(seed >> 8));
        }
}

// Rate 0.5 under a comma locale is still a ratio of 2 (not a rate of 0 or 5), and the file is
// the one the C locale gives.
TEST(J2kWrite, RateIgnoresACommaLocale) {
    TIEBitmap bitmap;
    FillNoise(bitmap, 96, 64);
    TSave plain;
    plain.params.J2kRate = 0.5;
    // The reference file is written under the C locale before anything is switched.
    const TBytes expected = plain.Write(bitmap, kJ2kFormatCodeStream);
    ASSERT_FALSE(plain.aborting) << plain.reason;

    // std::locale::global returns the locale it replaces, and that one is restored afterwards.
    const std::locale before =
        std::locale::global(std::locale(std::locale::classic(), new TCommaPoint));
    // The name is copied into a string, since a later setlocale call may overwrite the buffer that
    // the returned pointer refers to.
    const std::string cBefore = std::setlocale(LC_NUMERIC, nullptr);
    // The first installed comma locale wins; if none is installed the C numeric locale stays, and
    // the C++ facet still applies.
    for (const char* name : {"de_DE.UTF-8", "fr_FR.UTF-8", "de_DE", "ru_RU.UTF-8"})
        if (std::setlocale(LC_NUMERIC, name)) break;
    TSave save;
    save.params.J2kRate = 0.5;
    const TBytes file = save.Write(bitmap, kJ2kFormatCodeStream);
    TJ2kEncoding e;
    std::string why;
    const bool ok = J2kEncodingOf(save.params, e, why);
    // Both locales are restored before any ASSERT, so a failure cannot leave the comma locale for
    // later tests.
    std::setlocale(LC_NUMERIC, cBefore.c_str());
    std::locale::global(before);

    ASSERT_FALSE(save.aborting) << save.reason;
    ASSERT_TRUE(ok);
    EXPECT_DOUBLE_EQ(e.ratio, 2.0);
    EXPECT_FALSE(e.lossless);
    EXPECT_EQ(file, expected);
    // The raw size is 96 * 64 * 3 = 18,432 bytes, so ratio 2 allows at most 9,216 + 64 bytes, and
    // the floor is 6,144.
    const size_t raw = size_t(96) * 64 * 3;
    EXPECT_LE(file.size(), raw / 2 + 64);
    EXPECT_GE(file.size(), raw / 3);
}

// The progression order in the code stream's coding style marker.
TEST(J2kWrite, ProgressionReachesTheCodingStyle) {
    for (int progression : {0, 1}) {
        TIEBitmap bitmap;
        FillPattern(bitmap, 40, 30);
        TSave save;
        save.params.J2kProgression = progression;
        const TBytes file = save.Write(bitmap, kJ2kFormatCodeStream);
        ASSERT_FALSE(save.aborting) << save.reason;
        size_t cod = 0;
        // The first 0xFF 0x52 pair is taken as the coding style marker; the byte five places after
        // it is compared with the requested order.
        for (size_t i = 0; i + 1 < file.size(); ++i)
            if (file[i] == 0xFF && file[i + 1] == 0x52) {
                cod = i;
                break;
            }
        // The stream starts with a different marker, so cod staying at 0 means the marker was
        // never found.
        ASSERT_GT(cod, 0u);
        EXPECT_EQ(file[cod + 5], progression) << "0 LRCP, 1 RLCP";
    }
}

struct TLosslessCase {
    const char* name;
    int format;
    // With -1 the picture becomes 1-bit, and the writer is asked for colour space 1.
    int colorSpace; // -1: an ie1g bitmap
    int bits;
};

const TLosslessCase kLossless[] = {
    {"RgbJp2", kJ2kFormatJp2, 1, 8},         {"RgbCodeStream", kJ2kFormatCodeStream, 1, 8},
    {"YCbCrGivesRgb", kJ2kFormatJp2, 2, 8},  {"GrayJp2", kJ2kFormatJp2, 0, 8},
    {"Gray12", kJ2kFormatCodeStream, 0, 12}, {"Rgb16", kJ2kFormatJp2, 1, 16},
    {"Bilevel", kJ2kFormatJp2, -1, 8},
};

class J2kLossless : public ::testing::TestWithParam<TLosslessCase> {};

// opj_decompress, ImageMagick and our reader see the pixels we wrote.
TEST_P(J2kLossless, ToolsDecodeTheSamePixels) {
    if (!HaveOpjTools()) GTEST_SKIP() << "opj_decompress is not installed";
    const TLosslessCase& c = GetParam();
    TIEBitmap bitmap;
    FillPattern(bitmap, 61, 37, c.colorSpace == 0);
    // Reallocate turns the pattern into a 1-bit picture, where a pixel is set whenever (x * y + x)
    // % 3 == 0.
    if (c.colorSpace < 0) {
        bitmap.Reallocate(61, 37, ie1g);
        for (int y = 0; y < 37; ++y)
            for (int x = 0; x < 61; ++x) bitmap.SetPixel_ie1g(x, y, (x * y + x) % 3 == 0);
    }
    TSave save;
    // The bilevel case still requests RGB; the writer is expected to update the record to 1 bit
    // and colour space 0, as checked below.
    save.params.J2kColorSpace = c.colorSpace < 0 ? 1 : c.colorSpace;
    save.params.BitsPerSample = c.bits;
    const TBytes file = save.Write(bitmap, c.format);
    ASSERT_FALSE(save.aborting) << save.reason;
    if (c.colorSpace < 0) {
        EXPECT_EQ(save.params.BitsPerSample, 1);
        EXPECT_EQ(save.params.J2kColorSpace, 0);
    }
    TTempDir dir;
    const std::string path = dir.Path(c.format == kJ2kFormatJp2 ? "w.jp2" : "w.j2k");
    test::WriteFileBytes(path, file);
    const TSamples tool = OpjDecompress(dir, path);
    ASSERT_FALSE(tool.values.empty());
    // Gray and bilevel pictures both decode to one channel.
    EXPECT_EQ(tool.channels, c.colorSpace <= 0 ? 1 : 3);
    ExpectPixelsNear(bitmap, tool, 0);
    if (test::HaveConvert()) {
        // ImageMagick scales other precisions to 8 bits by rounding, not by their top bits.
        const TBytes tool = test::ToolPixels(path), ours = test::BitmapPixels(bitmap);
        ASSERT_EQ(tool.size(), ours.size()) << "ImageMagick";
        // 12-bit samples may differ by 1 from the top-bits value, while 8 and 16 bits must match
        // exactly.
        const int tolerance = c.bits == 8 || c.bits == 16 ? 0 : 1;
        for (size_t i = 0; i < ours.size(); ++i)
            ASSERT_LE(std::abs(tool[i] - ours[i]), tolerance) << "ImageMagick, sample " << i;
    }
    TLoad load;
    load.Read(file);
    ASSERT_FALSE(load.aborting) << load.reason;
    EXPECT_EQ(test::BitmapPixels(load.bitmap), test::BitmapPixels(bitmap));
    // A bilevel picture must load back as ie1g; every other case comes back as ie24RGB.
    EXPECT_EQ(load.bitmap.PixelFormat(), c.colorSpace < 0 ? ie1g : ie24RGB);
}

INSTANTIATE_TEST_SUITE_P(Writes, J2kLossless, ::testing::ValuesIn(kLossless),
                         [](const auto& info) { return std::string(info.param.name); });

// At the same ratio our lossy files are within 1 dB of opj_compress's.
TEST(J2kWrite, LossyMatchesOpjCompressAtTheSameRatio) {
    if (!HaveOpjTools()) GTEST_SKIP() << "opj_compress is not installed";
    TTempDir dir;
    TIEBitmap source;
    FillPattern(source, 128, 96);
    // Roughly 3 in 11 pixels get a second pattern, giving edges that the lossy ratio has to pay
    // for.
    for (int y = 0; y < 96; ++y) // texture, so that the ratio costs something
        for (int x = 0; x < 128; ++x)
            if ((x * 7 + y * 3) % 11 < 3) source.Pixels_ie24RGB(x, y) = MakeRGB(x * 2, 255 - y, 90);
    const std::string ppm = dir.Path("s.ppm");
    // The same pixels go to opj_compress as a hand-written P6, so both encoders start from
    // identical input.
    std::string pnm = "P6\n128 96\n255\n";
    for (int y = 0; y < 96; ++y)
        for (int x = 0; x < 128; ++x) {
            const TRGB p = source.GetPixelRGB(x, y);
            pnm += char(p.r), pnm += char(p.g), pnm += char(p.b);
        }
    test::WriteFileBytes(ppm, TBytes(pnm.begin(), pnm.end()));
    for (double ratio : {8.0, 20.0}) {
        ASSERT_TRUE(Shell("opj_compress -i " + ppm + " -o " + dir.Path("o.jp2") + " -I -r " +
                          std::to_string(int(ratio))));
        TLoad theirs;
        theirs.Read(test::ReadFileBytes(dir.Path("o.jp2")));
        ASSERT_FALSE(theirs.aborting) << theirs.reason;
        TSave save;
        // The record takes a rate, the inverse of opj_compress's ratio: ratio 8 becomes rate
        // 0.125.
        save.params.J2kRate = 1.0 / ratio;
        const TBytes ours = save.Write(source, kJ2kFormatJp2);
        ASSERT_FALSE(save.aborting) << save.reason;
        TLoad mine;
        mine.Read(ours);
        ASSERT_FALSE(mine.aborting) << mine.reason;
        EXPECT_GE(Psnr(source, mine.bitmap), Psnr(source, theirs.bitmap) - 1.0) << ratio;
        // The raw size is 128 * 96 * 3 = 36,864 bytes, so ratio 8 allows 4,608 + 64 bytes, and
        // ratio 20 allows 1,843 + 64.
        EXPECT_LE(ours.size(), size_t(128 * 96 * 3 / ratio) + 64);
    }
}

TEST(J2kWrite, TinyImagesUseFewerResolutions) {
    // Each side is paired with height side + 1, so 1x2 and 2x3 pictures must still round-trip
    // losslessly.
    for (int side : {1, 2, 3, 17}) {
        TIEBitmap bitmap;
        FillPattern(bitmap, side, side + 1);
        TSave save;
        const TBytes file = save.Write(bitmap, kJ2kFormatJp2);
        ASSERT_FALSE(save.aborting) << side << ": " << save.reason;
        TLoad load;
        load.Read(file);
        ASSERT_FALSE(load.aborting) << load.reason;
        EXPECT_EQ(test::BitmapPixels(load.bitmap), test::BitmapPixels(bitmap));
    }
}

TEST(J2kWrite, ImpossibleOptionsFailWithAReason) {
    TIEBitmap bitmap;
    FillPattern(bitmap, 8, 8);
    for (int variant = 0; variant < 2; ++variant) {
        TSave save;
        // Variant 0 asks for an unknown colour space and variant 1 for a rate of 0; both must
        // abort with a reason and produce no bytes.
        if (variant == 0)
            save.params.J2kColorSpace = 5;
        else
            save.params.J2kRate = 0;
        const TBytes file = save.Write(bitmap, kJ2kFormatJp2);
        EXPECT_TRUE(save.aborting);
        EXPECT_FALSE(save.reason.empty());
        EXPECT_TRUE(file.empty());
    }
}

} // namespace
} // namespace vardelo

namespace vardelo {
namespace {

// Every extension of the family through the load and save dispatch: what is saved under one
// name loads back the same, and opj_decompress agrees.
TEST(J2kDispatch, EveryExtensionSavesAndLoads) {
    test::TTempDir dir;
    TIEBitmap picture;
    j2ktest::FillPattern(picture, 45, 31);
    // A.JP2 checks that the extension is matched regardless of letter case.
    for (const char* name : {"a.jp2", "a.j2k", "a.jpc", "a.j2c", "A.JP2"}) {
        TIEBitmap bitmap;
        bitmap.CopyImageFrom(picture);
        // SaveFile and LoadFile choose the codec from the path's extension.
        TImageIO io(&bitmap);
        const std::string path = dir.Path(name);
        io.SaveFile(path);
        ASSERT_FALSE(io.Aborting()) << name << ": " << io.AbortReason();
        TIEBitmap loaded;
        TImageIO in(&loaded);
        in.LoadFile(path);
        ASSERT_FALSE(in.Aborting()) << name << ": " << in.AbortReason();
        EXPECT_EQ(test::BitmapPixels(loaded), test::BitmapPixels(picture)) << name;
        if (j2ktest::HaveOpjTools()) {
            // opj_decompress knows its formats by their extension.
            const std::string copy =
                dir.Path(std::string("copy") + (in.Params().FileType == iffJP2 ? ".jp2" : ".j2k"));
            test::WriteFileBytes(copy, test::ReadFileBytes(path));
            j2ktest::ExpectPixelsNear(picture, j2ktest::OpjDecompress(dir, copy), 0);
        }
    }
}

} // namespace
} // namespace vardelo
