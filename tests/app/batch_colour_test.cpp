// Colours kept as they were seen: vardelo-batch --srgb and the profile applied before a format
// change or --strip all drops it, judged against ImageMagick's own Little CMS conversion with the
// same intent (perceptual, black point compensation), profiles from Debian's colord-data.
#include <gtest/gtest.h>

#include "batch_options_fixture.h"

namespace vardelo {
namespace {

constexpr const char* kProfiles = "/usr/share/color/icc/colord/";

// The largest difference of any channel at any pixel, in 8-bit levels.
int MaxLevels(const std::string& a, const std::string& b) {
    const std::string out = Capture("compare -metric PAE " + Quote(a) + " " + Quote(b) +
                                    " null: 2>&1 | sed 's/.*(\\(.*\\))/\\1/'");
    return out.empty() ? 999 : int(std::stod(out) * 255 + 0.5);
}

class BatchColour : public BatchOptions {
protected:
    void SetUp() override {
        BatchOptions::SetUp();
        if (!fs::exists(std::string(kProfiles) + "AdobeRGB1998.icc"))
            FAIL() << "colord-data's profiles are missing (tools/deps.sh installs them)";
        if (!HaveTool("exiftool")) FAIL() << "exiftool is missing";
    }
    // A picture of saturated colours with `profile` embedded, as `name`.
    std::string Tagged(const std::string& name, const std::string& profile) {
        const std::string path = dir / name;
        EXPECT_EQ(Shell("convert -size 48x32 gradient:'rgb(250,20,30)'-'rgb(20,200,240)' "
                        "-depth 8 -quality 100 -profile " +
                        Quote(std::string(kProfiles) + profile) + " " + Quote(path)),
                  0);
        return path;
    }
    // ImageMagick's sRGB version of `source`, as a PNG.
    std::string Reference(const std::string& source) {
        const std::string out = source + ".srgb.png";
        EXPECT_EQ(Shell("convert " + Quote(source) +
                        " -intent Perceptual -black-point-compensation "
                        "-profile " +
                        Quote(std::string(kProfiles) + "sRGB.icc") + " " + Quote(out)),
                  0);
        return out;
    }
    std::string ProfileName(const std::string& path) {
        return Capture("exiftool -s3 -ProfileDescription " + Quote(path));
    }
};

TEST_F(BatchColour, SrgbConvertsThroughTheProfile) {
    struct Case {
        const char* name;
        const char* profile;
    } cases[] = {
        {"adobe.tif", "AdobeRGB1998.icc"},
        {"prophoto.tif", "ProPhotoRGB.icc"},
        {"wide.jpg", "WideGamutRGB.icc"},
        {"adobe.png", "AdobeRGB1998.icc"},
    };
    for (const Case& c : cases) {
        const std::string source = Tagged(c.name, c.profile);
        fs::remove_all(dir / "out");
        fs::create_directories(dir / "out");
        ASSERT_EQ(Batch({"-W", "0", "-H", "0", "-q", "100", "--srgb", source}).status, 0)
            << ReadFile(dir / "stderr");
        EXPECT_EQ(ProfileName(dir / (std::string("out/") + c.name)), "sRGB built-in") << c.name;
        // The pixels, without a lossy encoder between: within 2 levels of ImageMagick's
        // conversion, and far from the unconverted ones.
        ASSERT_EQ(Batch({"-W", "0", "-H", "0", "--srgb", "--to", "png", "--if-exists", "overwrite",
                         source})
                      .status,
                  0);
        const std::string png = dir / ("out/" + fs::path(c.name).stem().string() + ".png");
        EXPECT_LE(MaxLevels(png, Reference(source)), 2) << c.name;
        EXPECT_GT(MaxLevels(png, source), 10) << c.name;
    }
}

TEST_F(BatchColour, ADroppedProfileIsAppliedFirstAndAKeptOneLeftAlone) {
    const std::string source = Tagged("adobe.tif", "AdobeRGB1998.icc");
    const std::string reference = Reference(source);
    // To GIF (no profile) and with --strip all: converted, no profile left.
    ASSERT_EQ(Batch({"-W", "0", "-H", "0", "--to", "gif", source}).status, 0);
    EXPECT_LE(MaxLevels(dir / "out/adobe.gif", reference), 2);
    EXPECT_EQ(ProfileName(dir / "out/adobe.gif"), "");
    ASSERT_EQ(Batch({"-W", "0", "-H", "0", "--strip", "all", source}).status, 0);
    EXPECT_LE(MaxLevels(dir / "out/adobe.tif", reference), 2);
    EXPECT_EQ(ProfileName(dir / "out/adobe.tif"), "");
    // Its own format keeps the profile and the pixels as they were.
    fs::remove_all(dir / "out");
    fs::create_directories(dir / "out");
    ASSERT_EQ(Batch({"-W", "0", "-H", "0", source}).status, 0);
    EXPECT_NE(ProfileName(dir / "out/adobe.tif").find("Adobe RGB (1998)"), std::string::npos);
    EXPECT_EQ(MaxLevels(dir / "out/adobe.tif", source), 0);
    // A PNG keeps its iCCP profile too, read and written back.
    const std::string png = Tagged("adobe.png", "AdobeRGB1998.icc");
    ASSERT_EQ(Batch({"-W", "0", "-H", "0", png}).status, 0);
    EXPECT_NE(ProfileName(dir / "out/adobe.png").find("Adobe RGB (1998)"), std::string::npos);
    EXPECT_EQ(MaxLevels(dir / "out/adobe.png", png), 0);
    EXPECT_EQ(Capture("pngcheck -q " + Quote(dir / "out/adobe.png") + " && echo ok"), "ok");
}

TEST_F(BatchColour, AProfileThatDoesNotFitLeavesThePixelsAndSaysWhy) {
    const std::string source = dir / "grey-profile.tif";
    ASSERT_EQ(Shell("convert -size 16x16 gradient:red-blue " + Quote(source)), 0);
    ASSERT_EQ(
        Shell("exiftool -q -overwrite_original '-ICC_Profile<=/usr/share/color/icc/Gray.icc' " +
              Quote(source)),
        0);
    const TRun r = Batch({"-W", "0", "-H", "0", "--srgb", "--json", source});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("describes grey colours"), std::string::npos) << r.out;
    EXPECT_EQ(MaxLevels(dir / "out/grey-profile.tif", source), 0);
}

} // namespace
} // namespace vardelo
