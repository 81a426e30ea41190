// The writers: files that libheif's heif-convert, libavif's avifdec (another AV1 stack),
// ImageMagick and exiftool read back at their size, with our pixels (lossless exactly, lossy
// within 30 dB of the source), alpha, colour stated explicitly, the ICC profile, EXIF saying
// orientation 1 over upright pixels, XMP; odd sides read in full.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "imaging/formats/jpeg/jpeg.h"
#include "tests/imaging/formats/heif/heif_test_util.h"

namespace vardelo {
namespace {

using namespace heiftest;
using test::TTempDir;

struct TWriteCase {
    const char* name;
    const char* extension;
    const char* source; // "rgb" or "rgba"
    bool lossless;
};

const TWriteCase kWriteCases[] = {
    {"HeicLossy", "heic", "rgb", false},       {"HeicLossless", "heic", "rgb", true},
    {"HeicAlphaLossy", "heic", "rgba", false}, {"AvifLossy", "avif", "rgb", false},
    {"AvifLossless", "avif", "rgb", true},     {"AvifAlphaLossless", "avif", "rgba", true},
};

class HeifWriteFiles : public ::testing::TestWithParam<TWriteCase> {};

TEST_P(HeifWriteFiles, ReferenceDecodersReadOurFiles) {
    if (!HaveHeifTools()) GTEST_SKIP() << "libheif's or libavif's tools are missing";
    const TWriteCase& c = GetParam();
    TTempDir dir;
    const bool alpha = std::string(c.source) == "rgba";
    const std::string png = SourcePng(dir, c.source);
    const std::vector<uint8_t> source = test::ToolPixels(png, alpha);
    TIEBitmap bitmap;
    TImageIO io(&bitmap);
    ASSERT_TRUE(LoadPng(png, bitmap, io)) << io.AbortReason();
    io.Params().JpegQuality = 90;
    io.Params().HeifLossless = c.lossless;
    io.Params().AvifSpeed = 8;
    const std::string file = dir.Path(std::string("w.") + c.extension);
    io.SaveFile(file);
    ASSERT_FALSE(io.Aborting()) << io.AbortReason();
    EXPECT_EQ(test::Identify("%wx%h", file), "61x43");

    const bool avif = std::string(c.extension) == "avif";
    for (const char* judge : {"heif-convert", "avifdec"}) {
        if (!avif && std::string(judge) == "avifdec") continue;
        SCOPED_TRACE(judge);
        std::string size;
        const std::vector<uint8_t> decoded = ToolDecode(dir, judge, file, alpha, &size);
        EXPECT_EQ(size, "61x43");
        if (c.lossless)
            EXPECT_EQ(decoded, source);
        else
            EXPECT_GE(test::Psnr(decoded, source), 30.0);
    }
    // Our reader agrees with what it wrote.
    TLoad back;
    ASSERT_TRUE(back.ReadFile(file, avif ? iffAVIF : iffHEIF)) << back.io.AbortReason();
    EXPECT_EQ(back.bitmap.HasAlpha(), alpha);
    if (c.lossless) EXPECT_EQ(test::BitmapSamples(back.bitmap, alpha ? 4 : 3), source);
}

INSTANTIATE_TEST_SUITE_P(Cases, HeifWriteFiles, ::testing::ValuesIn(kWriteCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Colour is written explicitly (sRGB primaries and transfer, full range, the BT.601 matrix; no
// matrix for lossless), the chroma as set; the quality follows the JPEG quality unless the
// format's own is set.
TEST(HeifWrite, ColourChromaAndQualityAsTheRecordSays) {
    if (!HaveHeifTools()) GTEST_SKIP() << "libheif's or libavif's tools are missing";
    TTempDir dir;
    const std::string png = SourcePng(dir, "rgb");
    auto Write = [&](const std::string& name, auto set) {
        TIEBitmap bitmap;
        TImageIO io(&bitmap);
        EXPECT_TRUE(LoadPng(png, bitmap, io));
        io.Params().AvifSpeed = 8;
        set(io.Params());
        io.SaveFile(dir.Path(name));
        EXPECT_FALSE(io.Aborting()) << io.AbortReason();
        return test::RunCapture("avifdec --info '" + dir.Path(name) + "' 2>&1");
    };
    const std::string lossy = Write("lossy.avif", [](TIOParamsVals& p) { p.JpegQuality = 90; });
    EXPECT_NE(lossy.find("Format         : YUV420"), std::string::npos) << lossy;
    EXPECT_NE(lossy.find("Range          : Full"), std::string::npos);
    EXPECT_NE(lossy.find("Color Primaries: 1\n"), std::string::npos);
    EXPECT_NE(lossy.find("Transfer Char. : 13\n"), std::string::npos);
    EXPECT_NE(lossy.find("Matrix Coeffs. : 6\n"), std::string::npos);
    const std::string full = Write("444.avif", [](TIOParamsVals& p) { p.HeifChroma = 2; });
    EXPECT_NE(full.find("Format         : YUV444"), std::string::npos) << full;
    const std::string lossless =
        Write("lossless.avif", [](TIOParamsVals& p) { p.HeifLossless = true; });
    EXPECT_NE(lossless.find("Matrix Coeffs. : 0\n"), std::string::npos) << lossless;

    Write("q20.avif", [](TIOParamsVals& p) { p.JpegQuality = 20; });
    Write("own20.avif", [](TIOParamsVals& p) {
        p.JpegQuality = 95;
        p.HeifQuality = 20;
    });
    const size_t q90 = test::ReadFileBytes(dir.Path("lossy.avif")).size();
    const size_t q20 = test::ReadFileBytes(dir.Path("q20.avif")).size();
    EXPECT_LT(q20, q90);
    EXPECT_EQ(test::ReadFileBytes(dir.Path("own20.avif")),
              test::ReadFileBytes(dir.Path("q20.avif")));
}

// The ICC profile, EXIF and XMP reach the file as exiftool reads them; a picture that EXIF says
// is turned is written upright and its EXIF then says 1, since HEIF readers honour only the
// file's own transformation properties (and avifdec not even those).
TEST(HeifWrite, MetadataAndUprightPixels) {
    if (!HaveHeifTools()) GTEST_SKIP() << "libheif's or libavif's tools are missing";
    TTempDir dir;
    const std::string png = SourcePng(dir, "rgb");
    const std::string icc = test::IccFile();
    ASSERT_FALSE(icc.empty());
    for (const char* extension : {"heic", "avif"}) {
        SCOPED_TRACE(extension);
        TIEBitmap bitmap;
        TImageIO io(&bitmap);
        ASSERT_TRUE(LoadPng(png, bitmap, io));
        TIOParamsVals& p = io.Params();
        p.ExifPresent = true;
        p.ExifArtist = "Vardelo";
        p.SetOrientation(6);
        p.XmpPacket = "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF "
                      "xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'><rdf:Description "
                      "xmlns:dc='http://purl.org/dc/elements/1.1/'><dc:title>Harbour</dc:title>"
                      "</rdf:Description></rdf:RDF></x:xmpmeta>";
        const std::vector<uint8_t> profile = test::ReadFileBytes(icc);
        p.GetInputICC().LoadFromBuffer(profile.data(), profile.size());
        p.AvifSpeed = 8;
        const std::string file = dir.Path(std::string("m.") + extension);
        io.SaveFile(file);
        ASSERT_FALSE(io.Aborting()) << io.AbortReason();
        EXPECT_EQ(p.Orientation(), 6) << "the caller's record is left as it was";

        const std::string tags = test::RunCapture("exiftool -s -s -s -n -Artist -Orientation "
                                                  "-XMP-dc:Title -ICC_Profile:ColorSpaceData '" +
                                                  file + "'");
        EXPECT_EQ(tags, "Vardelo\n1\nHarbour\nRGB\n");
        EXPECT_EQ(test::Identify("%wx%h", file), "43x61");
        // The pixels turned a quarter clockwise, as a viewer showed the source.
        ASSERT_TRUE(test::Convert("'" + png + "' -rotate 90 '" + dir.Path("turned.png") + "'"));
        std::string size;
        const std::vector<uint8_t> decoded = ToolDecode(dir, "heif-convert", file, false, &size);
        EXPECT_EQ(size, "43x61");
        EXPECT_GE(test::Psnr(decoded, test::ToolPixels(dir.Path("turned.png"))), 30.0);
        TLoad back;
        ASSERT_TRUE(back.ReadFile(file, std::string(extension) == "avif" ? iffAVIF : iffHEIF));
        ASSERT_TRUE(back.io.Params().InputICC);
        EXPECT_EQ(back.io.Params().InputICC->Raw, profile);
        EXPECT_EQ(back.io.Params().ExifArtist, "Vardelo");
        EXPECT_EQ(back.io.Params().Orientation(), 1);
    }
}

} // namespace
} // namespace vardelo
