// Files made by libheif's heif-enc and libavif's avifenc read as the reference decoders show
// them: HEVC and AV1, 8 and 10 bits, 4:2:0 and 4:4:4, lossless, alpha, odd sizes; the file's
// rotation and mirror applied; ICC profiles, nclx colour as a profile, EXIF and XMP kept; the
// primary image first among several.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "imaging/core/stream.h"
#include "imaging/formats/heif/heif.h"
#include "tests/imaging/formats/heif/heif_test_util.h"

namespace vardelo {
namespace {

using namespace heiftest;
using test::TTempDir;

struct TToolCase {
    const char* name;
    const char* source; // "rgb" or "rgba"
    bool deep;          // a 16-bit source, coded at 10 bits
    const char* make;   // $S: the source PNG, $F: the file made
    const char* judge;  // the reference decoder
    double minPsnr;     // 99: the same pixels
};

// heif-convert decodes through libheif as we do, so its pixels are ours exactly; avifdec
// converts from YUV with libyuv, which rounds differently.
const TToolCase kToolCases[] = {
    {"HevcLossy", "rgb", false, "heif-enc -q 80 $S -o $F", "heif-convert", 99},
    {"HevcAlpha", "rgba", false, "heif-enc -q 80 $S -o $F", "heif-convert", 99},
    {"Hevc10Bit", "rgb", true, "heif-enc -b 10 -q 80 $S -o $F", "heif-convert", 45},
    {"Av1Lossy", "rgb", false, "heif-enc -A -q 80 $S -o $F", "avifdec", 40},
    {"Av1Lossless", "rgb", false, "avifenc -s 8 -l $S $F", "avifdec", 99},
    {"Av1TenBit444", "rgb", true, "avifenc -s 8 -d 10 -y 444 $S $F", "avifdec", 40},
    {"Av1Alpha", "rgba", false, "avifenc -s 8 -y 444 --min 0 --max 10 $S $F", "avifdec", 40},
};

std::string Fill(std::string command, const std::string& source, const std::string& file) {
    for (auto [key, value] : {std::pair{"$S", source}, std::pair{"$F", file}})
        command.replace(command.find(key), 2, "'" + value + "'");
    return command;
}

class HeifToolFiles : public ::testing::TestWithParam<TToolCase> {};

TEST_P(HeifToolFiles, ReadAsTheReferenceDecoderShowsThem) {
    if (!HaveHeifTools()) GTEST_SKIP() << "libheif's or libavif's tools are missing";
    const TToolCase& c = GetParam();
    TTempDir dir;
    const bool alpha = std::string(c.source) == "rgba";
    const std::string avif = std::string(c.judge) == "avifdec" ? ".avif" : ".heic";
    const std::string file = dir.Path("f" + avif);
    ASSERT_TRUE(test::Shell(Fill(c.make, SourcePng(dir, c.source, c.deep), file)));
    std::string size;
    const std::vector<uint8_t> expected = ToolDecode(dir, c.judge, file, alpha, &size);
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(size, "61x43");

    TLoad load;
    const TIEFileFormat format = avif == ".avif" ? iffAVIF : iffHEIF;
    ASSERT_TRUE(load.ReadFile(file, format)) << load.io.AbortReason();
    EXPECT_TRUE(load.io.Warnings().empty()) << load.io.Warnings().front();
    const TIOParamsVals& p = load.io.Params();
    EXPECT_EQ(p.Width, 61);
    EXPECT_EQ(p.Height, 43);
    EXPECT_EQ(p.BitsPerSample, c.deep ? 10 : 8);
    EXPECT_EQ(p.ImageCount(), 1);
    EXPECT_EQ(load.bitmap.HasAlpha(), alpha);
    const std::vector<uint8_t> ours = test::BitmapSamples(load.bitmap, alpha ? 4 : 3);
    if (c.minPsnr >= 99)
        EXPECT_EQ(ours, expected);
    else
        EXPECT_GE(test::Psnr(ours, expected), c.minPsnr);
    // Content detection names the same format.
    TMemoryStream stream(test::ReadFileBytes(file));
    EXPECT_EQ(HeifKindOf(stream), format == iffAVIF ? THeifKind::Avif : THeifKind::Heic);
}

INSTANTIATE_TEST_SUITE_P(Cases, HeifToolFiles, ::testing::ValuesIn(kToolCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A lossless file read exactly as its source: the reference decoders agree with the source, so
// this holds our pixels against the picture itself. The rotation, the mirror and the crop (the
// clean aperture, centred) are the file's; ImageMagick turns and cuts the source the same way,
// and a viewer shows that.
TEST(HeifRead, RotationAndMirrorAreApplied) {
    if (!HaveHeifTools()) GTEST_SKIP() << "libheif's or libavif's tools are missing";
    TTempDir dir;
    const std::string png = SourcePng(dir, "rgb");
    const struct {
        const char* options;
        const char* turn; // ImageMagick's arguments for the same turn
        const char* size;
    } cases[] = {
        {"--irot 1", "-rotate -90", "43x61"},
        {"--irot 2", "-rotate 180", "61x43"},
        {"--imir 0", "-flip", "61x43"},
        {"--irot 3 --imir 1", "-rotate 90 -flop", "43x61"},
        {"--clap 41,1,31,1,0,1,0,1", "-crop 41x31+10+6 +repage", "41x31"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options);
        const std::string file = dir.Path("t.avif");
        ASSERT_TRUE(test::Shell("avifenc -s 8 -l " + std::string(c.options) + " '" + png + "' '" +
                                file + "'"));
        ASSERT_TRUE(test::Convert("'" + png + "' " + c.turn + " '" + dir.Path("turned.png") + "'"));
        EXPECT_EQ(test::Identify("%wx%h", dir.Path("turned.png")), c.size);
        TLoad load;
        ASSERT_TRUE(load.ReadFile(file, iffAVIF)) << load.io.AbortReason();
        EXPECT_EQ(test::BitmapSamples(load.bitmap, 3), test::ToolPixels(dir.Path("turned.png")));
        EXPECT_EQ(load.io.Params().Orientation(), 1);
    }
}

// The ICC profile a file carries is kept byte for byte; an nclx description other than sRGB
// becomes a profile of its primaries and transfer; sRGB needs none.
TEST(HeifRead, ColourProfilesAndNclxDescriptions) {
    if (!HaveHeifTools()) GTEST_SKIP() << "libheif's or libavif's tools are missing";
    TTempDir dir;
    const std::string png = SourcePng(dir, "rgb");
    const std::string icc = test::IccFile();
    ASSERT_FALSE(icc.empty());
    ASSERT_TRUE(test::Shell("avifenc -s 8 --icc '" + icc + "' '" + png + "' '" +
                            dir.Path("icc.avif") + "'"));
    TLoad withIcc;
    ASSERT_TRUE(withIcc.ReadFile(dir.Path("icc.avif"), iffAVIF)) << withIcc.io.AbortReason();
    ASSERT_TRUE(withIcc.io.Params().InputICC);
    EXPECT_EQ(withIcc.io.Params().InputICC->Raw, test::ReadFileBytes(icc));

    ASSERT_TRUE(
        test::Shell("avifenc -s 8 --cicp 12/13/6 '" + png + "' '" + dir.Path("p3.avif") + "'"));
    TLoad p3;
    ASSERT_TRUE(p3.ReadFile(dir.Path("p3.avif"), iffAVIF)) << p3.io.AbortReason();
    ASSERT_TRUE(p3.io.Params().InputICC);
    const std::vector<uint8_t>& profile = p3.io.Params().InputICC->Raw;
    ASSERT_GT(profile.size(), 128u);
    EXPECT_EQ(std::string(profile.begin() + 12, profile.begin() + 20), "mntrRGB ");
    // The description, as ICC version 4 stores it: UTF-16, big-endian.
    std::string wide;
    for (char c : std::string("Display P3 primaries, sRGB transfer")) wide += {'\0', c};
    EXPECT_NE(std::string(profile.begin(), profile.end()).find(wide), std::string::npos);

    ASSERT_TRUE(
        test::Shell("avifenc -s 8 --cicp 1/13/6 '" + png + "' '" + dir.Path("srgb.avif") + "'"));
    TLoad srgb;
    ASSERT_TRUE(srgb.ReadFile(dir.Path("srgb.avif"), iffAVIF)) << srgb.io.AbortReason();
    EXPECT_TRUE(!srgb.io.Params().InputICC || !srgb.io.Params().InputICC->IsValid());
}

// EXIF and XMP that exiftool added are kept; the EXIF orientation of a HEIF file describes what
// its own properties do (or nothing a viewer honours), so the record says upright.
TEST(HeifRead, ExifAndXmpAreKept) {
    if (!HaveHeifTools()) GTEST_SKIP() << "libheif's or libavif's tools are missing";
    TTempDir dir;
    const std::string file = dir.Path("m.heic");
    ASSERT_TRUE(test::Shell("heif-enc -q 60 '" + SourcePng(dir, "rgb") + "' -o '" + file + "'"));
    ASSERT_TRUE(test::Shell("exiftool -q -overwrite_original -n -Orientation=6 -Artist=Vardelo "
                            "'-XMP-dc:Title=Harbour' '" +
                            file + "'"));
    TLoad load;
    ASSERT_TRUE(load.ReadFile(file, iffHEIF)) << load.io.AbortReason();
    const TIOParamsVals& p = load.io.Params();
    EXPECT_TRUE(p.ExifPresent);
    EXPECT_EQ(p.ExifArtist, "Vardelo");
    EXPECT_EQ(p.Orientation(), 1);
    EXPECT_EQ(p.Width, 61); // no irot in the file: not turned
    EXPECT_NE(p.XmpPacket.find("Harbour"), std::string::npos);
}

// Several top-level images: the primary (the first made) with the count; ImageIndex picks the
// others; one beyond fails with the count.
TEST(HeifRead, PrimaryImageFirstAmongSeveral) {
    if (!HaveHeifTools()) GTEST_SKIP() << "libheif's or libavif's tools are missing";
    TTempDir dir;
    const std::string big = SourcePng(dir, "rgb");
    ASSERT_TRUE(test::Convert("'" + big + "' -resize 20x14! '" + dir.Path("small.png") + "'"));
    const std::string file = dir.Path("two.heic");
    ASSERT_TRUE(test::Shell("heif-enc -q 60 '" + big + "' '" + dir.Path("small.png") + "' -o '" +
                            file + "'"));
    TLoad first;
    ASSERT_TRUE(first.ReadFile(file, iffHEIF)) << first.io.AbortReason();
    EXPECT_EQ(first.io.Params().ImageCount(), 2);
    EXPECT_EQ(first.bitmap.Width(), 61);
    TLoad second;
    ASSERT_TRUE(second.ReadFile(file, iffHEIF, 1)) << second.io.AbortReason();
    EXPECT_EQ(second.bitmap.Width(), 20);
    EXPECT_EQ(second.bitmap.Height(), 14);
    TLoad beyond;
    EXPECT_FALSE(beyond.ReadFile(file, iffHEIF, 2));
    EXPECT_EQ(beyond.io.AbortReason(), "HEIF file has 2 images, no image 3");
}

TEST(HeifRead, BrandsNameTheKind) {
    auto Ftyp = [](const char* major, std::vector<const char*> compatible, uint32_t size = 0) {
        std::vector<uint8_t> b{0, 0, 0, 0, 'f', 't', 'y', 'p'};
        b.insert(b.end(), major, major + 4);
        b.insert(b.end(), 4, 0);
        for (const char* c : compatible) b.insert(b.end(), c, c + 4);
        const uint32_t n = size ? size : uint32_t(b.size());
        b[3] = uint8_t(n);
        return b;
    };
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        THeifKind kind;
    } cases[] = {
        {"iPhone", Ftyp("heic", {"mif1", "miaf", "MiHB", "heic"}), THeifKind::Heic},
        {"burst", Ftyp("msf1", {"msf1", "hevc"}), THeifKind::Heic},
        {"generic only", Ftyp("mif1", {"mif1"}), THeifKind::Heic},
        {"AVIF", Ftyp("avif", {"mif1", "miaf"}), THeifKind::Avif},
        {"AVIF sequence", Ftyp("avis", {"avis", "msf1"}), THeifKind::Avif},
        {"AVIF by a compatible brand", Ftyp("mif1", {"mif1", "avif"}), THeifKind::Avif},
        {"MP4 video", Ftyp("isom", {"isom", "iso2", "mp41"}), THeifKind::None},
        {"JPEG 2000 family", Ftyp("jp2 ", {"jp2 "}), THeifKind::None},
        {"size not a multiple of 4", Ftyp("heic", {"mif1"}, 22), THeifKind::None},
        {"size below the box's header", Ftyp("heic", {}, 12), THeifKind::None},
    };
    for (const auto& c : cases) {
        TMemoryStream s(c.bytes);
        EXPECT_EQ(HeifKindOf(s), c.kind) << c.name;
        EXPECT_EQ(s.Position(), 0) << c.name;
    }
}

} // namespace
} // namespace vardelo
