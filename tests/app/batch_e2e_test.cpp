// Whole conversions through the image engine: the batch program against the window's run, one
// job against several, checked with ImageMagick. Every codec and every tool here is part of the
// build and of the test set-up, so a missing one fails the test rather than skipping it.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <vector>

#include "app/convert_run.h"
#include "app/engine_adapter.h"
#include "shell_test_util.h"

namespace vardelo {
namespace {

using test::Exists;
using test::ReadFile;
using test::TempDir;

using test::Capture;
using test::HaveTool;
using test::Quote;
using test::Shell;

// identify's stderr is discarded, so a missing or unreadable output gives "". That never equals an
// expected size such as "100x75".
std::string Size(const std::string& path) {
    return Capture("identify -format '%wx%h' " + Quote(path) + " 2>/dev/null");
}

// Every test gets a fresh scratch folder: sources go under dir/src and outputs under folders the
// test creates.
class Conversions : public ::testing::Test {
protected:
    void SetUp() override {
        // An ASSERT failing in SetUp stops the test before its body runs, so no test runs without
        // ImageMagick.
        ASSERT_TRUE(HaveTool("convert") && HaveTool("identify")) << "ImageMagick missing";
    }
    // A source made by ImageMagick.
    std::string Make(const std::string& name, const std::string& size) {
        // The name may contain folders, such as d0/p0.jpg, so the parent folders are created
        // first. ImageMagick picks the format from the extension.
        const std::string path = dir / ("src/" + name);
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        EXPECT_EQ(Shell("convert -size " + size + " gradient:red-blue -rotate 0 " + Quote(path)),
                  0);
        return path;
    }
    // Every run uses --quiet and takes stdin from /dev/null, so a question would meet end of input
    // at once. Stderr is kept in dir/err so failing checks can print it. The tests compare the
    // result against the program's exit statuses.
    int Batch(const std::string& args) {
        return Shell(Quote(VARDELO_BATCH_EXE) + " --quiet " + args + " </dev/null 2>" +
                     Quote(dir / "err"));
    }
    TempDir dir;
};

TEST_F(Conversions, DefaultSettingsGiveWidth1024AndAutomaticHeight) {
    // With no size options, each format goes from 200x150 to 1024x768: the width becomes 1024 and
    // the height keeps the proportion, 150 * 1024 / 200 = 768.
    for (const char* ext : {"jpg", "png", "bmp", "gif", "pcx", "tga", "ppm", "tif"}) {
        const std::string name = std::string("a.") + ext;
        const std::string src = Make(name, "200x150");
        std::filesystem::create_directories(dir / "out");
        EXPECT_EQ(Batch("-o " + Quote(dir / "out") + " " + Quote(src)), 0) << ReadFile(dir / "err");
        EXPECT_EQ(Size(dir / ("out/" + name)), "1024x768") << name;
    }
}

TEST_F(Conversions, SizesFollowTheWindowsRules) {
    const std::string ext = "jpg";
    const std::string src = Make("a." + ext, "200x150");
    struct Case {
        const char* args;
        const char* size;
    } cases[] = {
        {"-W auto -H auto", "200x150"}, {"-W 100 -H auto", "100x75"}, {"-W auto -H 30", "40x30"},
        {"-W 50 -H 50", "50x50"},       {"-W 0 -H auto", "200x150"},  {"-W 0 -H 0", "200x150"},
        {"-W 0 -H 30", "200x30"},       {"-W auto -H 0", "1x150"},
    };
    // The sizes follow from 200x150. With -W 100, auto gives 150 * 100 / 200 = 75. With -H 30,
    // auto gives 200 * 30 / 150 = 40. A 0 keeps that side as it is in the source, as in 200x30.
    for (const Case& c : cases) {
        // Emptying the folder each time matters: otherwise the existing a.jpg would be skipped and
        // the old size read back.
        std::filesystem::remove_all(dir / "out");
        std::filesystem::create_directories(dir / "out");
        EXPECT_EQ(Batch(std::string(c.args) + " -o " + Quote(dir / "out") + " " + Quote(src)), 0);
        EXPECT_EQ(Size(dir / ("out/a." + ext)), c.size) << c.args;
    }
}

TEST_F(Conversions, QualityReachesTheJpegWriter) {
    const std::string src = Make("a.jpg", "200x150");
    std::filesystem::create_directories(dir / "q");
    EXPECT_EQ(Batch("-q 35 -W auto -o " + Quote(dir / "q") + " " + Quote(src)), 0);
    // identify's %Q gives the JPEG quality it finds in the file, which must match the 35 passed
    // with -q.
    EXPECT_EQ(Capture("identify -format '%Q' " + Quote(dir / "q/a.jpg")), "35");
}

TEST_F(Conversions, ManyJobsAndTheWindowsRunWriteTheSameBytes) {
    const std::string ext = "jpg";
    // The six sources spread over folders d0 to d2 with only two file names, p0 and p1. That puts
    // three p0.jpg and three p1.jpg into one output folder, so renaming has to run twice for each
    // name. Widths 120 to 170 make every file different.
    TFileList files;
    for (int i = 0; i < 6; ++i)
        files.push_back(Make("d" + std::to_string(i % 3) + "/p" + std::to_string(i % 2) + "." + ext,
                             std::to_string(120 + i * 10) + "x90"));
    std::string list;
    for (const std::string& f : files) list += " " + Quote(f);
    std::map<std::string, std::string> outputs[3];
    const char* folders[] = {"j1", "j3", "window"};
    // The first run comes before the output folders exist, so a missing -o folder gives the usage
    // status 2.
    EXPECT_EQ(Batch("-j 1 -W 100 -q 60 --if-exists rename -o " + Quote(dir / "j1") + list), 2)
        << "the folder does not exist yet";
    for (const char* f : folders) std::filesystem::create_directories(dir / f);
    EXPECT_EQ(Batch("-j 1 -W 100 -q 60 --if-exists rename -o " + Quote(dir / "j1") + list), 0);
    EXPECT_EQ(Batch("-j 3 -W 100 -q 60 --if-exists rename -o " + Quote(dir / "j3") + list), 0);

    // The window's run with the same settings and "automatic name for all".
    struct View final : IRunView {
        void SetStatus(const std::string&) override {}
        void SetProgressMax(int) override {}
        void SetProgress(int) override {}
        void SelectItem(int) override {}
        void ProcessMessages() override {}
        TRunSettings CurrentSettings() override { return {100, -1, 60}; }
        void OpenFolder(const std::string&) override {}
    } view;
    test::ScriptedPrompts prompts;
    TOverwritePolicy policy;
    policy.SetOverwriteMode(ocAutoNameAll);
    auto engine = MakeImageEngine();
    TConvertRun run(*engine, policy, prompts, view, TRunTexts{});
    // The window's run must convert all six sources into its own folder.
    EXPECT_EQ(run.ConvertFiles(files, dir / "window").Converted, 6);

    // Each folder's outputs are read into a map from file name to bytes, so comparing two maps
    // checks the names and the contents together.
    for (int k = 0; k < 3; ++k)
        for (const auto& e : std::filesystem::directory_iterator(dir / folders[k]))
            outputs[k][e.path().filename().string()] = ReadFile(e.path().string());
    EXPECT_EQ(outputs[0].size(), 6u);
    // The third source named p0.jpg ends up with this name after two renames.
    EXPECT_TRUE(outputs[0].count("p0." + ext + "(1)." + ext + "(1)." + ext));
    // One job, three jobs and the window's run must produce the same names with the same bytes.
    EXPECT_EQ(outputs[1], outputs[0]);
    EXPECT_EQ(outputs[2], outputs[0]);
}

TEST_F(Conversions, FastDecodingKeepsTheOutputSize) {
    // The odd source size 1601x1203 does not divide evenly, so a faster decode at reduced scale
    // could round differently. The size of the --fast output must still match the normal one in
    // every case.
    const std::string src = Make("big.jpg", "1601x1203");
    for (const char* args : {"-W 400", "-W auto -H 300", "-W 640 -H 480"}) {
        std::filesystem::remove_all(dir / "slow");
        std::filesystem::remove_all(dir / "fast");
        std::filesystem::create_directories(dir / "slow");
        std::filesystem::create_directories(dir / "fast");
        EXPECT_EQ(Batch(std::string(args) + " -o " + Quote(dir / "slow") + " " + Quote(src)), 0);
        EXPECT_EQ(Batch(std::string(args) + " --fast -o " + Quote(dir / "fast") + " " + Quote(src)),
                  0);
        EXPECT_EQ(Size(dir / "fast/big.jpg"), Size(dir / "slow/big.jpg")) << args;
        EXPECT_NE(Size(dir / "fast/big.jpg"), "");
    }
}

// Without a filter a JPEG is decoded only where the output samples it; a box of that width
// asks for the same size through the full decode. Both must write the same bytes.
TEST_F(Conversions, SampledJpegDecodeWritesWhatTheFullDecodeWrites) {
    std::vector<std::string> sources;
    // Three chroma sampling layouts are made here, and three stored JPEGs are added below.
    for (const char* sampling : {"2x2", "1x1", "2x1"}) {
        const std::string path = dir / ("src/noise" + std::string(sampling) + ".jpg");
        std::filesystem::create_directories(dir / "src");
        ASSERT_EQ(Shell("convert -size 997x601 gradient:red-blue -attenuate 0.6 +noise Gaussian "
                        "-sampling-factor " +
                        std::string(sampling) + " " + Quote(path)),
                  0);
        sources.push_back(path);
    }
    for (const char* name :
         {"meta_exiftool.jpg", "ycck_imagemagick.jpg", "progressive_restart.jpg"})
        sources.push_back(std::string(VARDELO_SOURCE_DIR) + "/tests/data/jpeg/" + name);
    for (const std::string& src : sources) {
        // Widths 23 and 100 are both much smaller than 997, so the sampled decode is used. The
        // --fit box of the same width must ask for the same output size.
        for (const char* width : {"23", "100"}) {
            std::filesystem::remove_all(dir / "sampled");
            std::filesystem::remove_all(dir / "full");
            std::filesystem::create_directories(dir / "sampled");
            std::filesystem::create_directories(dir / "full");
            const std::string name = std::filesystem::path(src).filename().string();
            EXPECT_EQ(Batch("-W " + std::string(width) + " -o " + Quote(dir / "sampled") + " " +
                            Quote(src)),
                      0);
            EXPECT_EQ(Batch("--fit " + std::string(width) + "xauto -o " + Quote(dir / "full") +
                            " " + Quote(src)),
                      0);
            const std::string sampled = test::ReadFile(dir / ("sampled/" + name));
            EXPECT_FALSE(sampled.empty()) << name;
            // Comparing the bytes with == inside EXPECT_TRUE keeps a failure from printing both
            // whole files.
            EXPECT_TRUE(sampled == test::ReadFile(dir / ("full/" + name))) << name << " " << width;
        }
    }
}

TEST_F(Conversions, UnreadableSourceIsReportedAndNothingIsWritten) {
    const std::string ext = "jpg";
    const std::string good = Make("a." + ext, "64x48");
    test::WriteFile(dir / ("src/bad." + ext), "this is no image");
    std::filesystem::create_directories(dir / "out");
    const std::string bad = dir / ("src/bad." + ext);
    // The good file is still converted. The one failure gives status 1, and the bad source gets
    // neither an output file nor a missing error line.
    EXPECT_EQ(Batch("-o " + Quote(dir / "out") + " " + Quote(good) + " " + Quote(bad)), 1);
    EXPECT_TRUE(Exists(dir / ("out/a." + ext)));
    EXPECT_FALSE(Exists(dir / ("out/bad." + ext)));
    EXPECT_NE(ReadFile(dir / "err").find(bad + ": "), std::string::npos);
}

// A header's size is a promise: a 35-byte GIF claiming a 226-megapixel frame is refused at once
// instead of becoming a huge output.
TEST_F(Conversions, GifClaimingMorePixelsThanItsDataIsRefused) {
    const std::string gif = dir / "src/huge.gif";
    std::filesystem::create_directories(dir / "src");
    std::filesystem::create_directories(dir / "out");
    const unsigned char bytes[] = {'G',  'I',  'F',  '8',  '9', 'a', 3,   0,    2,    0, 0x80, 0,
                                   0,    0,    0,    0,    255, 255, 255, 0x2C, 0,    0, 0,    0,
                                   0x50, 0x43, 0x58, 0x33, 0,   2,   2,   0x44, 0x01, 0, 0x3B};
    test::WriteFile(gif, std::string(reinterpret_cast<const char*>(bytes), sizeof bytes));
    // The refusal is a per-file failure, so the status is 1 rather than 2, and no output file is
    // created.
    EXPECT_EQ(Batch("-o " + Quote(dir / "out") + " " + Quote(gif)), 1);
    EXPECT_FALSE(Exists(dir / "out/huge.gif"));
    EXPECT_NE(
        ReadFile(dir / "err")
            .find(gif + ": failed: GIF claims 17232x13144 pixels but holds 2 bytes of image data"),
        std::string::npos)
        << ReadFile(dir / "err");
}

// 64x48 is 3072 pixels. A limit of 3071 refuses the file and a limit of 3072 accepts it, so a
// source exactly at the limit passes.
TEST_F(Conversions, MaxPixelsRefusesLargerSourcesOnly) {
    const std::string png = Make("a.png", "64x48");
    std::filesystem::create_directories(dir / "small");
    std::filesystem::create_directories(dir / "large");
    EXPECT_EQ(Batch("-W 0 --max-pixels 3071 -o " + Quote(dir / "small") + " " + Quote(png)), 1);
    EXPECT_FALSE(Exists(dir / "small/a.png"));
    EXPECT_NE(ReadFile(dir / "err").find("64x48 pixels is above the limit of 3071 pixels"),
              std::string::npos)
        << ReadFile(dir / "err");
    EXPECT_EQ(Batch("-W 0 --max-pixels 3072 -o " + Quote(dir / "large") + " " + Quote(png)), 0);
    EXPECT_EQ(Size(dir / "large/a.png"), "64x48");
}

// An icon comes back with the sizes it had, whatever the target size; a cursor is read but
// has no writer, so it is skipped with nothing written.
TEST_F(Conversions, IconsKeepTheirSizesAndCursorsWriteNothing) {
    ASSERT_TRUE(HaveTool("icotool"));
    std::filesystem::create_directories(dir / "src");
    std::filesystem::create_directories(dir / "out");
    const std::string png = dir / "src/p.png", ico = dir / "src/a.ico", cur = dir / "src/c.cur";
    // The 48x48 PNG becomes a three-size icon. It is then shrunk to 32x32 and made into a cursor
    // with hotspot 3,4.
    ASSERT_EQ(Shell("convert -size 48x48 gradient:red-blue " + Quote(png) + " && convert " +
                    Quote(png) + " -define icon:auto-resize=48,32,16 " + Quote(ico) +
                    " && convert " + Quote(png) + " -resize 32x32 " + Quote(png) +
                    " && icotool -c --cursor -X 3 -Y 4 -o " + Quote(cur) + " " + Quote(png)),
              0);
    EXPECT_EQ(Batch("-o " + Quote(dir / "out") + " " + Quote(ico) + " " + Quote(cur)), 0)
        << ReadFile(dir / "err");
    // '%wx%h ' prints each image's size in turn, so the output icon must hold the same sizes in
    // the same order as the source.
    EXPECT_EQ(Capture("identify -format '%wx%h ' " + Quote(dir / "out/a.ico")),
              Capture("identify -format '%wx%h ' " + Quote(ico)));
    // The cursor is skipped without making the run fail, so the status stays 0.
    EXPECT_FALSE(Exists(dir / "out/c.cur"));
}

// A Photoshop file comes back resized as Photoshop with its transparency, resolution, IPTC and
// XMP, as ImageMagick and exiftool read them.
TEST_F(Conversions, PhotoshopKeepsAlphaResolutionAndMetadata) {
    ASSERT_TRUE(HaveTool("exiftool"));
    std::filesystem::create_directories(dir / "src");
    std::filesystem::create_directories(dir / "out");
    const std::string psd = dir / "src/a.psd";
    ASSERT_EQ(Shell("convert -size 64x48 gradient:red-blue -depth 8 -alpha set -channel A -fx "
                    "'i<32?1:0.25' +channel -density 150 -units PixelsPerInch " +
                    Quote(psd) +
                    " && exiftool -q -overwrite_original -IPTC:Caption-Abstract=hi "
                    "-XMP-dc:Title=T " +
                    Quote(psd)),
              0);
    EXPECT_EQ(Batch("-o " + Quote(dir / "out") + " -W 32 " + Quote(psd)), 0)
        << ReadFile(dir / "err");
    const std::string out = dir / "out/a.psd";
    // Frame [0] is the merged image: 64x48 at -W 32 gives 32x24.
    EXPECT_EQ(Size(out + "[0]"), "32x24");
    // The layer carries the transparency: opaque on the left, a quarter on the right.
    EXPECT_EQ(Capture("convert " + Quote(out + "[1]") +
                      " -format '%[fx:int(255*p{2,3}.a+0.5)] %[fx:int(255*p{28,3}.a+0.5)]' info:"),
              "255 64");
    // The alpha check above expects 64 because 0.25 * 255 + 0.5 = 64.25, and int() gives 64. -s3
    // prints only the values, one per line, in the order asked.
    EXPECT_EQ(Capture("exiftool -s3 -XResolution -Caption-Abstract -Title " + Quote(out)),
              "150\nhi\nT");
}

// CMYK and 16-bit Photoshop files convert too: the preview's bitmap cannot hold their pixels, so
// they arrive as 24-bit colour.
TEST_F(Conversions, PhotoshopCmykAndSixteenBitFilesConvert) {
    std::filesystem::create_directories(dir / "src");
    std::filesystem::create_directories(dir / "out");
    const std::string cmyk = dir / "src/cmyk.psd", deep = dir / "src/deep.psd";
    ASSERT_EQ(Shell("convert -size 16x8 gradient:red-blue -colorspace CMYK " + Quote(cmyk) +
                    " && convert -size 16x8 gradient:red-blue -depth 16 " + Quote(deep)),
              0);
    EXPECT_EQ(Batch("-o " + Quote(dir / "out") + " -W 8 " + Quote(cmyk) + " " + Quote(deep)), 0)
        << ReadFile(dir / "err");
    // Both 16x8 sources are written at -W 8, which gives 8x4. In the output, [0] is the merged
    // image of each.
    EXPECT_EQ(Size(dir / "out/cmyk.psd[0]"), "8x4");
    EXPECT_EQ(Size(dir / "out/deep.psd[0]"), "8x4");
}

} // namespace
} // namespace vardelo
