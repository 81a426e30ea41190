// Files the WebP writer makes, judged by libwebp's dwebp, ImageMagick and exiftool: sizes and
// pixels (lossless exactly, lossy within 30 dB of the source), transparency, the run's quality,
// metadata chunks, and the side WebP cannot hold.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "imaging/core/stream.h"
#include "tests/imaging/formats/sample_images.h"
#include "tests/imaging/formats/webp/webp_test_util.h"

namespace vardelo {
namespace {

using namespace webptest;
using test::TTempDir;

// The colours a viewer shows: those under fully transparent pixels count as black, since a
// lossy encoder is free to change them.
TRgba Visible(TRgba px) {
    for (size_t i = 0; i + 3 < px.values.size(); i += 4)
        if (px.values[i + 3] == 0) px.values[i] = px.values[i + 1] = px.values[i + 2] = 0;
    return px;
}

struct TWriteCase {
    const char* name;
    int width, height;
    bool alpha;
    bool lossless;
};

const TWriteCase kWriteCases[] = {
    {"Lossy", 67, 45, false, false},
    {"LossyWithAlpha", 67, 45, true, false},
    {"Lossless", 37, 23, false, true},
    {"LosslessWithAlpha", 37, 23, true, true},
};

class WebpWrite : public ::testing::TestWithParam<TWriteCase> {};

TEST_P(WebpWrite, DwebpAndImageMagickReadWhatIsWritten) {
    if (!HaveWebpTools()) GTEST_SKIP() << "dwebp is not installed";
    const TWriteCase& c = GetParam();
    TTempDir dir;
    TIEBitmap bitmap;
    FillPattern(bitmap, c.width, c.height, c.alpha);
    const TRgba source = RgbaOf(bitmap);
    TImageIO io(&bitmap);
    io.Params().WebpLossless = c.lossless;
    io.Params().JpegQuality = 90;
    const std::string file = dir.Path("a.webp");
    io.SaveFile(file);
    ASSERT_FALSE(io.Aborting()) << io.AbortReason();

    const TRgba decoded = Dwebp(dir, file);
    ASSERT_EQ(decoded.width, c.width);
    ASSERT_EQ(decoded.height, c.height);
    if (c.lossless) {
        EXPECT_EQ(decoded.values, source.values);
    } else {
        EXPECT_GE(Psnr(Visible(decoded), Visible(source)), 30.0);
        // Transparency is kept whole: alpha is coded at quality 100.
        for (size_t i = 3; i < source.values.size(); i += 4)
            ASSERT_EQ(decoded.values[i], source.values[i]) << "alpha of pixel " << i / 4;
    }
    if (test::HaveConvert()) {
        EXPECT_EQ(test::Identify("%m %wx%h", file),
                  "WEBP " + std::to_string(c.width) + "x" + std::to_string(c.height));
    }
    // Read back: the kind of bitstream is what was asked for.
    TLoad back(test::ReadFileBytes(file));
    ASSERT_FALSE(back.io.Aborting()) << back.io.AbortReason();
    EXPECT_EQ(back.Params().WebpLossless, c.lossless);
    EXPECT_EQ(back.bitmap.HasAlpha(), c.alpha);
}

INSTANTIATE_TEST_SUITE_P(Kinds, WebpWrite, ::testing::ValuesIn(kWriteCases),
                         [](const auto& info) { return std::string(info.param.name); });

// WebpQuality when set, else the run's JPEG quality.
TEST(WebpWriteQuality, WebpQualityWinsOverTheJpegQuality) {
    TIEBitmap bitmap;
    FillPattern(bitmap, 96, 64);
    auto Write = [&](int webpQuality, int jpegQuality) -> TBytes {
        TImageIO io(&bitmap);
        io.Params().WebpQuality = webpQuality;
        io.Params().JpegQuality = jpegQuality;
        TMemoryStream out;
        io.SaveStreamAs(out, iffWEBP);
        EXPECT_FALSE(io.Aborting()) << io.AbortReason();
        return out.Data();
    };
    const TBytes low = Write(-1, 10), high = Write(-1, 95);
    EXPECT_LT(low.size(), high.size());
    EXPECT_EQ(Write(95, 10), high);
    EXPECT_EQ(Write(10, 95), low);
}

// A JPEG's EXIF and XMP, and an ICC profile, go out as chunks other tools find.
TEST(WebpWriteMetadata, ExiftoolFindsExifXmpAndTheProfile) {
    if (!test::HaveExiftool()) GTEST_SKIP() << "exiftool is not installed";
    const std::string icc = test::SrgbIccFile();
    ASSERT_FALSE(icc.empty()) << "no sRGB profile to embed (colord-data)";
    const TBytes profile = test::ReadFileBytes(icc);
    TTempDir dir;
    TIEBitmap bitmap;
    TImageIO io(&bitmap);
    io.LoadFile(std::string(VARDELO_TEST_DATA) + "/jpeg/meta_exiftool.jpg");
    ASSERT_FALSE(io.Aborting()) << io.AbortReason();
    io.Params().GetInputICC().LoadFromBuffer(profile.data(), profile.size());
    const std::string file = dir.Path("m.webp");
    io.SaveFile(file);
    ASSERT_FALSE(io.Aborting()) << io.AbortReason();
    const std::string tags =
        test::RunCapture("exiftool -s -s -s -Make -Title -ProfileDescription '" + file + "'");
    EXPECT_NE(tags.find("VardeloCam"), std::string::npos) << tags;
    EXPECT_NE(tags.find("Fixture title"), std::string::npos) << tags;
    EXPECT_NE(tags.find("sRGB"), std::string::npos) << tags;
    if (HaveWebpTools()) EXPECT_EQ(Dwebp(dir, file).width, 32);

    // And from WebP to WebP, through the record.
    TIEBitmap again;
    TImageIO second(&again);
    second.LoadFile(file);
    ASSERT_FALSE(second.Aborting()) << second.AbortReason();
    EXPECT_EQ(second.Params().InputICC->Raw, profile);
    second.SaveFile(dir.Path("n.webp"));
    ASSERT_FALSE(second.Aborting()) << second.AbortReason();
    EXPECT_EQ(test::RunCapture("exiftool -s -s -s -Make -Title -ProfileDescription '" +
                               dir.Path("n.webp") + "'"),
              tags);
}

// Palette and black-and-white bitmaps are written as their colours.
TEST(WebpWrite, OtherPixelFormatsAreWrittenAsTheirColours) {
    if (!HaveWebpTools()) GTEST_SKIP() << "dwebp is not installed";
    TTempDir dir;
    TIEBitmap bitmap;
    bitmap.Reallocate(19, 7, ie1g);
    for (int y = 0; y < 7; ++y) {
        uint8_t* row = bitmap.RowPointer(y);
        std::fill(row, row + 3, uint8_t(0));
        for (int x = 0; x < 19; ++x)
            if ((x + y) % 3) row[x >> 3] |= uint8_t(0x80 >> (x & 7));
    }
    const TRgba source = RgbaOf(bitmap);
    TImageIO io(&bitmap);
    io.Params().WebpLossless = true;
    io.SaveFile(dir.Path("bw.webp"));
    ASSERT_FALSE(io.Aborting()) << io.AbortReason();
    EXPECT_EQ(Dwebp(dir, dir.Path("bw.webp")).values, source.values);
}

// Sides above 16383 pixels: the reason, and no file.
TEST(WebpWriteLimits, SidesAbove16383FailAndWriteNothing) {
    TTempDir dir;
    for (const auto& [w, h] : {std::pair{16384, 2}, std::pair{3, 20000}}) {
        TIEBitmap bitmap(w, h, ie24RGB);
        TImageIO io(&bitmap);
        const std::string file = dir.Path("big.webp");
        io.SaveFile(file);
        EXPECT_TRUE(io.Aborting());
        EXPECT_EQ(io.AbortReason(), "WebP holds at most 16383 pixels a side; this image is " +
                                        std::to_string(w) + " x " + std::to_string(h));
        EXPECT_FALSE(std::filesystem::exists(file));
    }
    TIEBitmap edge(16383, 1, ie24RGB);
    TImageIO io(&edge);
    TMemoryStream out;
    io.SaveStreamAs(out, iffWEBP);
    EXPECT_FALSE(io.Aborting()) << io.AbortReason();
    TLoad back(out.Data());
    ASSERT_FALSE(back.io.Aborting()) << back.io.AbortReason();
    EXPECT_EQ(back.Params().Width, 16383);
}

} // namespace
} // namespace vardelo
