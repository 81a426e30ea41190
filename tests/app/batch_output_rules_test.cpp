// vardelo-batch's rules for what an output may be: a filled box, the location taken out, a file
// size limit, the source kept when it is smaller, its date, and presets saved by the window.
// ImageMagick and exiftool judge the outputs.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "app/byte_sizes.h"
#include "app/filter_names.h"
#include "app/presets.h"
#include "batch_options_fixture.h"

namespace vardelo {
namespace {

// The root-mean-square difference of two pictures in ImageMagick's normalised units (0 same).
double Rmse(const std::string& a, const std::string& b) {
    const std::string out = Capture("compare -metric RMSE " + Quote(a) + " " + Quote(b) +
                                    " null: 2>&1 | sed 's/.*(\\(.*\\))/\\1/'");
    return out.empty() ? 1.0 : std::stod(out);
}

TEST_F(BatchOptions, FillCoversTheBoxAndCutsItsCentre) {
    // A photo-like picture, so a shifted cut would show.
    const std::string photo = dir / "photo.png";
    ASSERT_EQ(Shell("convert -seed 7 -size 400x200 plasma:fractal " + Quote(photo)), 0);
    const std::string tall = Make("tall.png", "60x300");
    struct Case {
        const char* box;
        const char* photoSize;
        const char* tallSize;
    } cases[] = {
        {"100x100", "100x100", "100x100"},
        {"300x50", "300x50", "300x50"},
        {"50x150", "50x150", "50x150"},
    };
    for (const Case& c : cases) {
        fs::remove_all(dir / "out");
        fs::create_directories(dir / "out");
        ASSERT_EQ(Batch({"--fill", c.box, "--filter", "lanczos3", photo, tall}).status, 0)
            << ReadFile(dir / "stderr");
        EXPECT_EQ(Size(dir / "out/photo.png"), c.photoSize) << c.box;
        EXPECT_EQ(Size(dir / "out/tall.png"), c.tallSize) << c.box;
        // ImageMagick's cover-and-cut gives the same picture, within the filters' differences.
        const std::string expected = dir / "expected.png";
        ASSERT_EQ(Shell("convert " + Quote(photo) + " -filter Lanczos -resize " + c.box +
                        "^ -gravity center -extent " + c.box + " " + Quote(expected)),
                  0);
        EXPECT_LT(Rmse(dir / "out/photo.png", expected), 0.02) << c.box;
    }
    // Only smaller: a box larger than the picture cuts to the box without enlarging.
    fs::remove_all(dir / "out");
    fs::create_directories(dir / "out");
    ASSERT_EQ(Batch({"--fill", "500x100", "--shrink-only", photo}).status, 0);
    EXPECT_EQ(Size(dir / "out/photo.png"), "400x100");
    // The box needs both sides, and takes the place of -W, -H and --fit.
    EXPECT_EQ(Batch({"--fill", "autox100", photo}).status, 2);
    EXPECT_EQ(Batch({"--fill", "100x100", "-W", "50", photo}).status, 2);
    EXPECT_EQ(Batch({"--fill", "100x100", "--fit", "50x50", photo}).status, 2);
}

TEST_F(BatchOptions, StripGpsTakesTheLocationAndNothingElse) {
    if (!HaveTool("exiftool")) GTEST_SKIP() << "exiftool missing";
    const std::string jpg = Make("geo.jpg", "64x48");
    ASSERT_EQ(Shell("exiftool -q -overwrite_original -Make=Cam -Artist=Ann -GPSLatitude=48.85 "
                    "-GPSLatitudeRef=N -GPSLongitude=2.35 -GPSLongitudeRef=E "
                    "-XMP-exif:GPSLatitude=48.85N -XMP-dc:Title=Walk " +
                    Quote(jpg)),
              0);
    ASSERT_EQ(Batch({"-W", "32", "--strip", "gps", jpg}).status, 0) << ReadFile(dir / "stderr");
    const std::string out = dir / "out/geo.jpg";
    EXPECT_EQ(Capture("exiftool -s3 -gps:all -xmp-exif:all " + Quote(out)), "");
    EXPECT_EQ(Capture("exiftool -s3 -Make -Artist -XMP-dc:Title " + Quote(out)), "Cam\nAnn\nWalk");
    EXPECT_EQ(Batch({"--strip=bogus", jpg}).status, 2);
}

TEST_F(BatchOptions, MaxBytesFindsTheLargestQualityThatFitsOrWarns) {
    const std::string photo = dir / "photo.jpg";
    ASSERT_EQ(Shell("convert -seed 3 -size 800x600 plasma:fractal -quality 95 " + Quote(photo)), 0);
    struct Case {
        const char* limit;
        const char* to; // empty: the source's JPEG
        bool fits;
    } cases[] = {
        {"60k", "", true},  {"25k", "", true},     {"12k", "webp", true},
        {"400", "", false}, {"30k", "avif", true},
    };
    for (const Case& c : cases) {
        fs::remove_all(dir / "out");
        fs::create_directories(dir / "out");
        std::vector<std::string> args = {"-W", "0",      "-H",          "0",    "-q",
                                         "95", "--json", "--max-bytes", c.limit};
        if (*c.to) args.insert(args.end(), {"--to", c.to});
        args.push_back(photo);
        const TRun r = Batch(args);
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string out = dir / (std::string("out/photo.") + (*c.to ? c.to : "jpg"));
        int64_t limit = 0;
        ASSERT_TRUE(ParseByteSize(c.limit, limit));
        const auto size = int64_t(fs::file_size(out));
        if (c.fits) {
            EXPECT_LE(size, limit) << c.limit << " " << c.to;
            // Largest that fits: well within the limit's reach, not a needlessly low quality.
            EXPECT_GT(size, limit * 6 / 10) << c.limit << " " << c.to;
            EXPECT_NE(r.out.find("\"result\":\"converted\""), std::string::npos) << r.out;
        } else {
            EXPECT_GT(size, limit);
            EXPECT_NE(r.out.find("even at quality 1"), std::string::npos) << r.out;
            EXPECT_NE(r.out.find("\"quality\":1"), std::string::npos) << r.out;
        }
        EXPECT_EQ(Size(out), "800x600");
    }
    // A lossless format has no quality to lower: written whole, and said.
    const std::string png = Make("flat.png", "300x300", "-seed 1 +noise Random");
    const TRun r = Batch({"-W", "0", "-H", "0", "--max-bytes", "1k", png});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.err.find("no quality to lower"), std::string::npos) << r.err;
    EXPECT_EQ(Batch({"--max-bytes", "0", png}).status, 2);
    EXPECT_EQ(Batch({"--max-bytes", "12q", png}).status, 2);
}

TEST_F(BatchOptions, KeepSmallerCopiesTheSourceOnlyWhenItIsTheSamePicture) {
    // A JPEG at quality 50 re-encoded at 100 grows: the source's bytes are kept.
    const std::string photo = dir / "small.jpg";
    ASSERT_EQ(Shell("convert -seed 5 -size 300x200 plasma:fractal -quality 50 " + Quote(photo)), 0);
    TRun r = Batch({"-W", "0", "-H", "0", "-q", "100", "--keep-smaller", photo});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFile(dir / "out/small.jpg"), ReadFile(photo));
    EXPECT_NE(r.err.find("the original is smaller"), std::string::npos) << r.err;
    // Resized, stripped or at a smaller size: the new file is written.
    const std::vector<std::vector<std::string>> others = {
        {"-W", "150", "-q", "100"},
        {"-W", "0", "-H", "0", "-q", "100", "--strip"},
        {"-W", "0", "-H", "0", "-q", "20"}};
    for (const std::vector<std::string>& args : others) {
        fs::remove_all(dir / "out");
        fs::create_directories(dir / "out");
        std::vector<std::string> all = args;
        all.insert(all.end(), {"--keep-smaller", photo});
        ASSERT_EQ(Batch(all).status, 0);
        EXPECT_NE(ReadFile(dir / "out/small.jpg"), ReadFile(photo)) << args[1];
    }
    // In place: the source is the target, and its own bytes come back.
    const std::string before = ReadFile(photo);
    r = Batch({"-o", dir.Path(), "--in-place", "--if-exists", "overwrite", "-W", "0", "-H", "0",
               "-q", "100", "--keep-smaller", photo});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFile(photo), before);
}

TEST_F(BatchOptions, KeepDatesGivesOutputsTheirSourcesTime) {
    const std::string a = Make("a.png", "40x30"), b = Make("b.jpg", "40x30");
    ASSERT_EQ(Shell("touch -d '2019-05-04 03:02:01.123456789' " + Quote(a) + " " + Quote(b)), 0);
    ASSERT_EQ(Batch({"-W", "20", "--keep-dates", "--to", "webp", a, b}).status, 0);
    auto Mtime = [](const std::string& path) {
        struct stat st {};
        EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
        return std::pair{st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
    };
    EXPECT_EQ(Mtime(dir / "out/a.webp"), Mtime(a));
    EXPECT_EQ(Mtime(dir / "out/b.webp"), Mtime(b));
    fs::remove_all(dir / "out");
    fs::create_directories(dir / "out");
    ASSERT_EQ(Batch({"-W", "20", a}).status, 0);
    EXPECT_NE(Mtime(dir / "out/a.png"), Mtime(a));
}

TEST_F(BatchOptions, PresetsGiveTheSameFilesAsTheirOptions) {
    const std::string photo = dir / "p.jpg";
    ASSERT_EQ(Shell("convert -seed 9 -size 320x240 plasma:fractal " + Quote(photo)), 0);
    const std::string config = dir / "config.ini";
    TPresetSettings web;
    web.Width = 200;
    web.Height = 200;
    web.Fill = true;
    web.Quality = 70;
    web.Filter = FilterByName("bicubic");
    web.Strip = TStripLevel::Location;
    web.To = "webp";
    web.KeepDates = true;
    TFormatSetting quality;
    ASSERT_EQ(ParseFormatSetting("WebpQuality=60", quality), "");
    web.FormatSettings = {quality};
    SavePreset(config, "Web square", web);
    SavePreset(config, "other", TPresetSettings{});
    ASSERT_EQ(PresetNames(config), (std::vector<std::string>{"Web square", "other"}));

    ASSERT_EQ(Batch({"--config", config, "--preset", "Web square", photo}).status, 0)
        << ReadFile(dir / "stderr");
    const std::string byPreset = ReadFile(dir / "out/p.webp");
    fs::remove_all(dir / "out");
    fs::create_directories(dir / "out");
    ASSERT_EQ(Batch({"--fill", "200x200", "-q", "70", "--filter", "bicubic", "--strip", "gps",
                     "--to", "webp", "--keep-dates", "--set", "WebpQuality=60", photo})
                  .status,
              0);
    EXPECT_EQ(byPreset, ReadFile(dir / "out/p.webp"));
    EXPECT_EQ(Size(dir / "out/p.webp"), "200x200");

    // Options given with the preset win: a size replaces the preset's fill box as a whole.
    fs::remove_all(dir / "out");
    fs::create_directories(dir / "out");
    ASSERT_EQ(Batch({"--config", config, "--preset", "Web square", "-W", "100", photo}).status, 0);
    EXPECT_EQ(Size(dir / "out/p.webp"), "100x75");

    // A missing preset names the ones there are; a damaged value is named.
    TRun r = Batch({"--config", config, "--preset", "web", photo});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("presets: Web square, other"), std::string::npos) << r.err;
    WriteFile(config, "[preset bad]\nwidth=huge\n");
    r = Batch({"--config", config, "--preset", "bad", photo});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("width=huge"), std::string::npos) << r.err;
    // Deleting takes the whole section away.
    SavePreset(config, "gone", web);
    DeletePreset(config, "gone");
    EXPECT_EQ(PresetNames(config), (std::vector<std::string>{"bad"}));
}

} // namespace
} // namespace vardelo
