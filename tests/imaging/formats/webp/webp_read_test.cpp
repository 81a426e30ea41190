// Files made by libwebp's own tools (cwebp, webpmux, img2webp) read as dwebp decodes them:
// lossless exactly, lossy within 40 dB; animations composed as a viewer shows them; metadata
// chunks into the record; damaged files refused with a reason.
#include <gtest/gtest.h>

#include <string>

#include "imaging/core/library_settings.h"
#include "tests/imaging/formats/sample_images.h"
#include "tests/imaging/formats/webp/webp_test_util.h"

namespace vardelo {
namespace {

using namespace webptest;
using test::TTempDir;

// One cwebp run: the size of the FillPattern source, whether it carries alpha, the options passed
// to cwebp as they stand, and whether the reader must report the file as lossless. That flag also
// picks an exact comparison over a PSNR bound.
struct TToolCase {
    const char* name;
    int width, height;
    bool alpha; // the source has transparency
    const char* options;
    bool lossless;
};

// Each entry becomes one instance named by its `name`. The -near_lossless case is expected to read
// as lossless and to match dwebp exactly, and OnePixel checks the smallest possible image.
const TToolCase kToolCases[] = {
    {"Lossy", 67, 45, false, "-q 80", false},
    {"LossyWithAlpha", 67, 45, true, "-q 80", false},
    {"LossyAlphaQuantised", 40, 30, true, "-q 60 -alpha_q 50 -alpha_filter best", false},
    {"LossySharpYuvSegments", 67, 45, false, "-q 95 -m 6 -sharp_yuv -segments 4", false},
    {"Lossless", 67, 45, false, "-lossless", true},
    {"LosslessWithAlpha", 37, 23, true, "-lossless -exact", true},
    {"LosslessNearLossless", 37, 23, false, "-near_lossless 60", true},
    {"OnePixel", 1, 1, false, "-q 75", false},
};

class WebpToolFiles : public ::testing::TestWithParam<TToolCase> {};

// dwebp's decoding of the same file is the reference, so the reader is judged against libwebp's
// own decoder rather than against the source pattern.
TEST_P(WebpToolFiles, ReadAsDwebpDecodesThem) {
    if (!HaveWebpTools()) GTEST_SKIP() << "cwebp / dwebp are not installed";
    const TToolCase& c = GetParam();
    TTempDir dir;
    TIEBitmap source;
    FillPattern(source, c.width, c.height, c.alpha);
    WritePam(source, dir.Path("s.pam"));
    const std::string file = dir.Path("a.webp");
    // Shell returns false when the command fails, and ASSERT then ends the test before any
    // reading.
    ASSERT_TRUE(
        Shell("cwebp -quiet " + std::string(c.options) + " " + dir.Path("s.pam") + " -o " + file));
    // An empty result means dwebp produced nothing to compare against.
    const TRgba expected = Dwebp(dir, file);
    ASSERT_FALSE(expected.values.empty());

    const TBytes bytes = test::ReadFileBytes(file);
    TLoad load(bytes);
    ASSERT_FALSE(load.io.Aborting()) << load.io.AbortReason();
    EXPECT_EQ(load.Params().Width, c.width);
    EXPECT_EQ(load.Params().Height, c.height);
    EXPECT_EQ(load.Params().BitsPerSample, 8);
    // Four samples only when the source had transparency, so an opaque source must not gain an
    // alpha channel.
    EXPECT_EQ(load.Params().SamplesPerPixel, c.alpha ? 4 : 3);
    EXPECT_EQ(load.Params().WebpLossless, c.lossless);
    EXPECT_EQ(load.Params().ImageCount(), 1);
    EXPECT_EQ(load.bitmap.HasAlpha(), c.alpha);
    const TRgba got = RgbaOf(load.bitmap);
    // Lossless files must equal dwebp's output value for value. Lossy ones need only come within
    // 40 dB of it.
    if (c.lossless)
        EXPECT_EQ(got.values, expected.values);
    else
        EXPECT_GE(Psnr(got, expected), 40.0);

    // The header alone gives the same record and no pixels.
    TLoad header(bytes, 0, true);
    // The third argument asks for the header alone. The record must match the full load while the
    // bitmap stays empty.
    ASSERT_FALSE(header.io.Aborting()) << header.io.AbortReason();
    EXPECT_EQ(header.Params().Width, c.width);
    EXPECT_EQ(header.Params().Height, c.height);
    EXPECT_EQ(header.Params().SamplesPerPixel, c.alpha ? 4 : 3);
    EXPECT_EQ(header.Params().WebpLossless, c.lossless);
    EXPECT_TRUE(header.bitmap.IsEmpty());
}

// gtest builds each test name from the case's `name`, so names must stay unique and use only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cwebp, WebpToolFiles, ::testing::ValuesIn(kToolCases),
                         [](const auto& info) { return std::string(info.param.name); });

// cwebp carries a JPEG's EXIF, ICC profile and XMP over; webpmux sets another XMP packet.
TEST(WebpMetadata, ExifIccAndXmpChunksFillTheRecord) {
    // exiftool is needed to embed the ICC profile in the JPEG before cwebp sees it.
    if (!HaveWebpTools() || !test::HaveExiftool()) GTEST_SKIP() << "cwebp or exiftool missing";
    TTempDir dir;
    const std::string icc = test::SrgbIccFile();
    ASSERT_FALSE(icc.empty()) << "no sRGB profile to embed (colord-data)";
    const TBytes profile = test::ReadFileBytes(icc);
    const std::string jpg = dir.Path("a.jpg");
    // The fixture is copied first, because exiftool's -overwrite_original rewrites the file in
    // place.
    test::WriteFileBytes(
        jpg, test::ReadFileBytes(std::string(VARDELO_TEST_DATA) + "/jpeg/meta_exiftool.jpg"));
    // '-icc_profile<=file' stores the file's bytes as the JPEG's ICC profile.
    ASSERT_TRUE(Shell("exiftool -q -overwrite_original '-icc_profile<=" + icc + "' " + jpg));
    // With -metadata all, cwebp copies EXIF, ICC and XMP into chunks of the WebP.
    ASSERT_TRUE(Shell("cwebp -quiet -metadata all " + jpg + " -o " + dir.Path("a.webp")));

    TLoad load(test::ReadFileBytes(dir.Path("a.webp")));
    ASSERT_FALSE(load.io.Aborting()) << load.io.AbortReason();
    EXPECT_TRUE(load.Params().ExifPresent);
    EXPECT_EQ(load.Params().ExifMake, "VardeloCam");
    ASSERT_TRUE(load.Params().InputICC);
    // The embedded profile must come through byte for byte.
    EXPECT_EQ(load.Params().InputICC->Raw, profile);
    EXPECT_NE(load.Params().XmpPacket.find("Fixture title"), std::string::npos);

    // This packet replaces the XMP carried over from the JPEG, and it must read back exactly.
    const std::string xmp = "<x:xmpmeta xmlns:x='adobe:ns:meta/'>set by webpmux</x:xmpmeta>";
    test::WriteFileBytes(dir.Path("x.xmp"), TBytes(xmp.begin(), xmp.end()));
    ASSERT_TRUE(Shell("webpmux -set xmp " + dir.Path("x.xmp") + " " + dir.Path("a.webp") + " -o " +
                      dir.Path("b.webp")));
    // A header-only load still fills the metadata, and the EXIF chunk survives webpmux's change.
    TLoad header(test::ReadFileBytes(dir.Path("b.webp")), 0, true);
    ASSERT_FALSE(header.io.Aborting()) << header.io.AbortReason();
    EXPECT_EQ(header.Params().XmpPacket, xmp);
    EXPECT_EQ(header.Params().ExifMake, "VardeloCam");
}

// Two lossless frames: a full one, then a smaller one at an offset. Frame 0 is the first
// frame; frame 1 is the second drawn over it, as a viewer shows the animation.
TEST(WebpAnimation, FramesAreComposedOnTheCanvas) {
    if (!HaveWebpTools()) GTEST_SKIP() << "cwebp / webpmux are not installed";
    TTempDir dir;
    TIEBitmap first, second;
    FillPattern(first, 32, 24);
    FillPattern(second, 10, 8);
    second.AlphaBitmap()->FillAll(255); // an opaque frame: blending leaves it as it is
    WritePam(first, dir.Path("1.pam"));
    WritePam(second, dir.Path("2.pam"));
    ASSERT_TRUE(Shell("cwebp -quiet -lossless " + dir.Path("1.pam") + " -o " + dir.Path("1.webp")));
    ASSERT_TRUE(Shell("cwebp -quiet -lossless " + dir.Path("2.pam") + " -o " + dir.Path("2.webp")));
    const std::string anim = dir.Path("anim.webp");
    // The frame options give duration, x and y offset, and dispose method, while -b turns blending
    // off. The second frame therefore replaces the canvas pixels under it at (6,4). WebP stores
    // offsets halved, so both offsets are even.
    ASSERT_TRUE(Shell("webpmux -frame " + dir.Path("1.webp") + " +100+0+0+0-b -frame " +
                      dir.Path("2.webp") + " +100+6+4+0-b -loop 0 -o " + anim));
    const TBytes bytes = test::ReadFileBytes(anim);

    TLoad load(bytes);
    ASSERT_FALSE(load.io.Aborting()) << load.io.AbortReason();
    EXPECT_EQ(load.Params().ImageCount(), 2);
    EXPECT_TRUE(load.Params().WebpLossless);
    EXPECT_EQ(load.Params().Width, 32);
    // Frame 0 covers the whole 32x24 canvas, so it should equal dwebp's decoding of 1.webp alone.
    TRgba expected = Dwebp(dir, dir.Path("1.webp"));
    EXPECT_EQ(RgbaOf(load.bitmap).values, expected.values);

    // The second argument picks the frame to load.
    TLoad later(bytes, 1);
    ASSERT_FALSE(later.io.Aborting()) << later.io.AbortReason();
    const TRgba small = Dwebp(dir, dir.Path("2.webp"));
    // Pastes the small frame's RGBA into a copy of frame 0 at (6,4). Its pixel (0,0) lands at
    // index ((4*32)+6)*4 = 536.
    for (int y = 0; y < small.height; ++y)
        for (int x = 0; x < small.width; ++x)
            for (int k = 0; k < 4; ++k)
                expected.values[(size_t(y + 4) * 32 + size_t(x + 6)) * 4 + size_t(k)] =
                    small.values[(size_t(y) * size_t(small.width) + size_t(x)) * 4 + size_t(k)];
    EXPECT_EQ(RgbaOf(later.bitmap).values, expected.values);

    // Index 2 does not exist, and the reason must state how many frames there are.
    TLoad beyond(bytes, 2);
    EXPECT_TRUE(beyond.io.Aborting());
    EXPECT_NE(beyond.io.AbortReason().find("has 2 frames"), std::string::npos)
        << beyond.io.AbortReason();
}

// img2webp's lossy animation: the frame count, and the first frame close to its source.
TEST(WebpAnimation, Img2webpLossyAnimationGivesItsFirstFrame) {
    if (!HaveWebpTools()) GTEST_SKIP() << "img2webp is not installed";
    TTempDir dir;
    TIEBitmap a, b;
    FillPattern(a, 48, 32);
    FillPattern(b, 48, 32, true);
    WritePam(a, dir.Path("a.pam"));
    WritePam(b, dir.Path("b.pam"));
    const std::string anim = dir.Path("anim.webp");
    // Three frames (a, b, a). Only b has alpha.
    ASSERT_TRUE(Shell("img2webp -lossy -q 90 " + dir.Path("a.pam") + " " + dir.Path("b.pam") + " " +
                      dir.Path("a.pam") + " -o " + anim));
    TLoad load(test::ReadFileBytes(anim));
    ASSERT_FALSE(load.io.Aborting()) << load.io.AbortReason();
    // The repeated third frame still counts, giving three.
    EXPECT_EQ(load.Params().ImageCount(), 3);
    EXPECT_FALSE(load.Params().WebpLossless);
    // The bound is 30 dB against the source itself, not 40 dB against dwebp.
    EXPECT_GE(Psnr(RgbaOf(load.bitmap), RgbaOf(a)), 30.0);
}

// Damaged files fail with libwebp's status in words.
TEST(WebpDamage, DamagedFilesFailWithAReason) {
    if (!HaveWebpTools()) GTEST_SKIP() << "cwebp is not installed";
    TTempDir dir;
    TIEBitmap source;
    FillPattern(source, 64, 48);
    WritePam(source, dir.Path("s.pam"));
    ASSERT_TRUE(Shell("cwebp -quiet -q 80 " + dir.Path("s.pam") + " -o " + dir.Path("a.webp")));
    const TBytes good = test::ReadFileBytes(dir.Path("a.webp"));
    // The RIFF size of 4 covers only "WEBP", so no chunk follows.
    const TBytes riffOnly = {'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'E', 'B', 'P'};
    TBytes badChunk = good;
    // Byte 12 is the first byte of the first chunk's FourCC, right after the 12-byte RIFF header.
    badChunk[12] = 'X'; // the image chunk's name
    const struct {
        const char* name;
        TBytes bytes;
        const char* reason;
    } cases[] = {
        {"cut in half", TBytes(good.begin(), good.begin() + std::ptrdiff_t(good.size() / 2)),
         "the data ends too soon"},
        {"header only", riffOnly, "bad WebP header"},
        {"unknown image chunk", badChunk, "bad WebP header"},
        {"not RIFF", TBytes(20, 'x'), "not a WebP file"},
    };
    // Each case must abort, and its reason must contain the expected phrase.
    for (const auto& c : cases) {
        TLoad load(c.bytes);
        EXPECT_TRUE(load.io.Aborting()) << c.name;
        EXPECT_NE(load.io.AbortReason().find(c.reason), std::string::npos)
            << c.name << ": " << load.io.AbortReason();
    }
}

// The pixel limit is checked before anything is decoded.
TEST(WebpLimits, ImagesAboveThePixelLimitAreRefusedBeforeDecoding) {
    if (!HaveWebpTools()) GTEST_SKIP() << "cwebp is not installed";
    TTempDir dir;
    TIEBitmap source;
    FillPattern(source, 64, 48);
    WritePam(source, dir.Path("s.pam"));
    ASSERT_TRUE(Shell("cwebp -quiet -lossless " + dir.Path("s.pam") + " -o " + dir.Path("a.webp")));
    // The guard resets the global limit when the test leaves this scope, including when an
    // expectation fails, so later tests keep the default.
    struct TRestore {
        ~TRestore() { IESetMaxImagePixels(0); }
    } restore;
    // A 64x48 image has 3072 pixels, above this limit of 1000.
    IESetMaxImagePixels(1000);
    TLoad load(test::ReadFileBytes(dir.Path("a.webp")));
    EXPECT_TRUE(load.io.Aborting());
    EXPECT_NE(load.io.AbortReason().find("64x48"), std::string::npos) << load.io.AbortReason();
    // An empty bitmap shows that the refusal came before any pixels were decoded.
    EXPECT_TRUE(load.bitmap.IsEmpty());
}

} // namespace
} // namespace vardelo
