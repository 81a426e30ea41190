// The pieces behind the output rules, without the engine: byte counts as users write them, the
// location taken out of XMP, the fill box's plan, the smooth filters' scaled decode, INI
// sections for presets, and texts with several placeholders.
#include <gtest/gtest.h>

#include "app/byte_sizes.h"
#include "app/convert_file.h"
#include "app/convert_run.h"
#include "app/engine_steps.h"
#include "app/ini_file.h"
#include "app/presets.h"
#include "shell_test_util.h"

namespace vardelo {
namespace {

using test::FakeEngine;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

TEST(ByteSizes, ParsedAsWrittenAndShownInUnits) {
    // The k and M suffixes are powers of 1024 and either case works. 300k is 300 × 1024 = 307200
    // bytes, and 2M is 2 × 1048576 = 2097152.
    const std::pair<const char*, int64_t> good[] = {
        {"1", 1}, {"300k", 307200}, {"300K", 307200}, {"2M", 2097152}, {"2m", 2097152}};
    for (const auto& [text, bytes] : good) {
        int64_t parsed = 0;
        EXPECT_TRUE(ParseByteSize(text, parsed)) << text;
        EXPECT_EQ(parsed, bytes) << text;
    }
    // The refused texts are empty text, zero, a bare suffix, a sign, a fraction, an unknown
    // suffix, G, and a count too large.
    for (const char* bad : {"", "0", "0k", "k", "-5", "1.5M", "12q", "2G", "99999999999999"}) {
        int64_t parsed = 0;
        EXPECT_FALSE(ParseByteSize(bad, parsed)) << bad;
    }
    // Sizes get one decimal in the largest fitting unit. 1536 bytes / 1024 is 1.5 KB. 1048575
    // bytes would be 1024.0 KB, so they show as 1.0 MB. 91435827 bytes / 1048576 is 87.2 MB.
    const std::pair<int64_t, const char*> shown[] = {
        {0, "0 bytes"},      {1, "1 byte"},       {1023, "1023 bytes"},
        {1024, "1.0 KB"},    {1536, "1.5 KB"},    {91435827, "87.2 MB"},
        {1048575, "1.0 MB"}, {6396314, "6.1 MB"}, {int64_t(3) << 40, "3.0 TB"}};
    for (const auto& [bytes, text] : shown) EXPECT_EQ(ByteSizeText(bytes), text) << bytes;
}

TEST(XmpLocation, GpsPropertiesGoAndTheRestStaysByteForByte) {
    // A GPS attribute goes together with its leading space. A GPS element goes with all of its
    // content, nested or not. Whitespace around a removed element stays.
    const std::pair<std::string, std::string> cases[] = {
        {R"(<rdf:Description exif:GPSLatitude="48,51.0N" exif:GPSLongitude='2,21.0E' dc:x="1"/>)",
         R"(<rdf:Description dc:x="1"/>)"},
        {"<a>\n <exif:GPSAltitude>35/1</exif:GPSAltitude>\n <dc:title>T</dc:title>\n</a>",
         "<a>\n \n <dc:title>T</dc:title>\n</a>"},
        {"<exif:GPSTimeStamp/><b/>", "<b/>"},
        {"<exif:GPSDestLatitude>\n<rdf:Seq><rdf:li>1</rdf:li></rdf:Seq>\n</exif:GPSDestLatitude>x",
         "x"},
        // Text that merely mentions the name is no property.
        {"<dc:description>see exif:GPSLatitude</dc:description>",
         "<dc:description>see exif:GPSLatitude</dc:description>"},
        // A damaged packet is cut no further than what can be recognised.
        {"<a exif:GPSLatitude=\"open", "<a exif:GPSLatitude=\"open"},
        {"", ""},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(RemoveXmpLocation(in), out) << in;
}

// The source text "400 200" or "200 400" gives the fake engine the picture's size. calls[1] is the
// resample and calls[2] the crop; -1 lets the engine derive that side.
TEST(ConvertFile, FillResamplesToCoverAndCutsTheCentre) {
    struct Case {
        const char* source;
        int width, height;
        bool shrink;
        const char* resample;
        const char* crop;
        const char* saved;
    } cases[] = {
        {"400 200", 100, 100, false, "resample -1 100", "crop 100 100", "100x100"},
        {"200 400", 100, 100, false, "resample 100 -1", "crop 100 100", "100x100"},
        {"400 200", 300, 50, false, "resample 300 -1", "crop 300 50", "300x50"},
        // Only smaller: the picture keeps its size and the cut stays inside it.
        {"400 200", 500, 100, true, "resample 400 200", "crop 500 100", "400x100"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        WriteFile(dir / "a.png", c.source);
        FakeEngine engine;
        TFileJob job;
        job.Source = dir / "a.png";
        job.Target = dir / "b.png";
        job.Width = c.width;
        job.Height = c.height;
        job.Fill = true;
        job.ShrinkOnly = c.shrink;
        ASSERT_EQ(ConvertOneFile(engine, job).Result, TFileResult::Converted);
        const std::vector<std::string>& calls = engine.Calls;
        EXPECT_EQ(calls.at(1), c.resample) << c.source << " " << c.width << "x" << c.height;
        EXPECT_EQ(calls.at(2), c.crop);
        EXPECT_NE(ReadFile(dir / "b.png").find(std::string("|") + c.saved + "|"), std::string::npos)
            << ReadFile(dir / "b.png");
    }
}

// Filters 5 and 11 decode at twice the target. For example, 640x480 asks for 1280x960, and fill at
// 200x100 asks for 400x200. Fast asks for the target itself.
TEST(ConvertFile, SmoothFiltersDecodeAtTwiceTheTargetAndFastAtTheTarget) {
    struct Case {
        int width, height, filter;
        bool fast, fill;
        TLoadScale scale;
    } cases[] = {
        {1024, -1, 5, false, false, {2048, 1}}, {640, 480, 11, false, false, {1280, 960}},
        {640, 480, 5, true, false, {640, 480}}, {200, 100, 5, false, true, {400, 200}},
        {0, 100, 5, false, false, {}}, // the source's own width: no reduced decode
    };
    for (const Case& c : cases) {
        TempDir dir;
        WriteFile(dir / "a.jpg", "4000 3000");
        FakeEngine engine;
        TFileJob job;
        job.Source = dir / "a.jpg";
        job.Target = dir / "b.jpg";
        job.Width = c.width;
        job.Height = c.height;
        job.Filter = c.filter;
        job.Fast = c.fast;
        job.Fill = c.fill;
        ConvertOneFile(engine, job);
        EXPECT_EQ(engine.LastScale.Width, c.scale.Width) << c.width << "x" << c.height;
        EXPECT_EQ(engine.LastScale.Height, c.scale.Height) << c.width << "x" << c.height;
    }
}

TEST(IniFile, SectionsAreListedAndErasedWhole) {
    TempDir dir;
    const std::string file = dir / "c.ini";
    // The preset section has a key, a comment line and then the next header, with no blank line
    // before [b].
    WriteFile(file, "[a]\nx=1\n\n[preset One]\nwidth=5\n; note\n[b]\ny=2\n");
    TIniFile ini(file);
    EXPECT_EQ(ini.Sections(), (std::vector<std::string>{"a", "preset One", "b"}));
    // The name matches whatever its case. The header and every line up to the next header, the
    // comment included, are removed. The blank line before the section stays with [a].
    ini.EraseSection("PRESET one");
    EXPECT_EQ(ReadFile(file), "[a]\nx=1\n\n[b]\ny=2\n");
    // Erasing a section that is not there leaves the file as it was.
    ini.EraseSection("missing");
    EXPECT_EQ(ini.Sections(), (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(TIniFile(dir / "none.ini").Sections().empty());
}

TEST(Presets, EverySettingComesBackAndBadNamesAreRefused) {
    TempDir dir;
    const std::string config = dir / "config.ini";
    TPresetSettings s;
    s.Width = 640;
    s.Height = -1;
    s.Quality = 55;
    s.To = "avif";
    s.OutputFolder = "/tmp/out put";
    s.Fit = true;
    s.ShrinkOnly = true;
    s.Filter = 5;
    s.AutoRotate = true;
    s.Strip = TStripLevel::Metadata;
    s.MaxBytes = 307200;
    s.KeepSmaller = true;
    s.KeepDates = true;
    s.Background = 0x102030;
    for (const char* text : {"HeifQuality=40", "HeifLossless=1", "TiffCompression=deflate"}) {
        TFormatSetting setting;
        ASSERT_EQ(ParseFormatSetting(text, setting), "");
        s.FormatSettings.push_back(setting);
    }
    SavePreset(config, "Phone", s);
    TPresetSettings back;
    EXPECT_EQ(LoadSettings(config, PresetSection("Phone"), back), "");
    EXPECT_EQ(back.Width, 640);
    EXPECT_EQ(back.Height, -1);
    EXPECT_EQ(back.Quality, 55);
    EXPECT_EQ(back.To, "avif");
    EXPECT_EQ(back.OutputFolder, "/tmp/out put");
    EXPECT_TRUE(back.Fit && !back.Fill && back.ShrinkOnly && back.AutoRotate);
    EXPECT_EQ(back.Filter, 5);
    EXPECT_EQ(back.Strip, TStripLevel::Metadata);
    EXPECT_EQ(back.MaxBytes, 307200);
    EXPECT_TRUE(back.KeepSmaller && back.KeepDates);
    EXPECT_EQ(back.Background, 0x102030u);
    ASSERT_EQ(back.FormatSettings.size(), 3u);
    // The deflate compression, given by name, comes back stored as its number, 10.
    EXPECT_EQ(FormatSettingText(back.FormatSettings[2]), "TiffCompression=10");

    // The window remembers its panel without the size, quality and folder.
    SaveSettings(config, "options", s, true);
    EXPECT_EQ(TIniFile(config).ReadString("options", "width", "none"), "none");
    EXPECT_EQ(TIniFile(config).ReadString("options", "to", "none"), "avif");

    WriteFile(config, "[preset x]\nquality=101\nfit=round\nstrip=gps\n");
    TPresetSettings partial;
    // Each bad value is named in file order and its setting keeps its default, so quality stays
    // 80. strip=gps is accepted and means the location level.
    EXPECT_EQ(LoadSettings(config, PresetSection("x"), partial), "quality=101, fit=round");
    EXPECT_EQ(partial.Quality, 80);
    EXPECT_EQ(partial.Strip, TStripLevel::Location);
    // A preset name is refused when empty, when it starts or ends with a blank, or when it holds a
    // bracket.
    for (const char* bad : {"", " lead", "trail ", "a[b", "c]"})
        EXPECT_NE(CheckPresetName(bad), "") << bad;
    EXPECT_EQ(CheckPresetName("Web 1600 (square)"), "");
}

TEST(RunTexts, EachPlaceholderTakesTheNextArgument) {
    EXPECT_EQ(FormatStatus("%s files, %s to %s", {"24", "87.2 MB", "6.1 MB"}),
              "24 files, 87.2 MB to 6.1 MB");
    // "%%" prints a single percent sign and takes no argument.
    EXPECT_EQ(FormatStatus("100%% of %s", std::vector<std::string>{"3"}), "100% of 3");
    // Too few arguments for the placeholders throws rather than printing a partial text.
    EXPECT_THROW(FormatStatus("%s and %s", std::vector<std::string>{"1"}), std::runtime_error);
    // A single string argument fills every placeholder.
    EXPECT_EQ(FormatStatus("%s-%s", "x"), "x-x");
}

} // namespace
} // namespace vardelo
