// vardelo-batch's options on real files, judged by ImageMagick and exiftool: sizes in a box,
// never enlarging, upright turns, other formats, stripped metadata, folder trees, names, the
// sources kept safe, dry runs, JSON, and files taken by any extension or by content.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "batch_options_fixture.h"

namespace vardelo {
namespace {

// Fit sizes traced from the 400x200 and 50x40 sources: 100x100 scales by min(100/400, 100/200) =
// 0.25 to 100x50, and by min(2, 2.5) = 2 to 100x80, growing the small one; 300x30 scales the small
// one by 0.75 to 37.5, cut to 37; with both -W 100 and -H 300 under --shrink-only the 200 height
// would grow to 300, so it stays 200.
TEST_F(BatchOptions, FitAndShrinkOnlySizes) {
    const std::string wide = Make("wide.png", "400x200"), small = Make("small.png", "50x40");
    struct Case {
        std::vector<std::string> args;
        const char* wideSize;
        const char* smallSize;
    } cases[] = {
        {{"--fit", "100x100"}, "100x50", "100x80"},
        // The derived side is cut to whole pixels, as the window's automatic side is.
        {{"--fit", "300x30"}, "60x30", "37x30"},
        {{"--fit", "autox20"}, "40x20", "25x20"},
        {{"--fit", "100x100", "--shrink-only"}, "100x50", "50x40"},
        {{"-W", "100", "--shrink-only"}, "100x50", "50x40"},
        // One side shrinks, the other would grow: that one stays.
        {{"-W", "100", "-H", "300", "--shrink-only"}, "100x200", "50x40"},
        {{"--fit", "1000x1000", "--shrink-only", "--fast", "-j", "2"}, "400x200", "50x40"},
    };
    // Each case starts from an empty out/, so a size read below can only come from this case's
    // run.
    for (const Case& c : cases) {
        fs::remove_all(dir / "out");
        fs::create_directories(dir / "out");
        std::vector<std::string> args = c.args;
        // Both sources follow the options, so each case's options apply to both files in one run.
        args.insert(args.end(), {wide, small});
        ASSERT_EQ(Batch(args).status, 0) << ReadFile(dir / "stderr");
        EXPECT_EQ(Size(dir / "out/wide.png"), c.wideSize) << c.args[0] << " " << c.args[1];
        EXPECT_EQ(Size(dir / "out/small.png"), c.smallSize) << c.args[0] << " " << c.args[1];
    }
}

TEST_F(BatchOptions, AutoRotateTurnsUprightAndStoresOrientationOne) {
    // 40 x 20 stored, orientation 6: seen as 20 x 40.
    if (!HaveTool("exiftool")) GTEST_SKIP() << "exiftool missing";
    // The JPEG carries orientation 6 as an EXIF tag written by exiftool; -Orientation#= sets the
    // numeric value rather than its printed name.
    const std::string jpg = Make("turned.jpg", "40x20");
    ASSERT_EQ(Shell("exiftool -q -overwrite_original -Orientation#=6 " + Quote(jpg)), 0);
    // The TIFF gets the same turn through its own orientation tag, so both containers' tags are
    // exercised.
    const std::string tif = Make("turned.tif", "40x20", "-orient RightTop");
    // Both sources are checked before the run, so a failure below points at the program and not at
    // the setup.
    ASSERT_EQ(Identify("%[orientation]", jpg), "RightTop");
    ASSERT_EQ(Identify("%[orientation]", tif), "RightTop");
    // -W 10 applies to the upright 20x40 picture, giving 10x20.
    ASSERT_EQ(Batch({"-W", "10", "--auto-rotate", jpg, tif}).status, 0) << ReadFile(dir / "stderr");
    for (const char* name : {"out/turned.jpg", "out/turned.tif"}) {
        EXPECT_EQ(Size(dir / name), "10x20") << name;
        // TopLeft is orientation 1: the pixels are already turned and no viewer may turn them
        // again.
        EXPECT_EQ(Identify("%[orientation]", dir / name), "TopLeft") << name;
    }
    // The stored picture runs from red at the top to blue at the bottom; turned a quarter
    // clockwise, red is on the right.
    EXPECT_EQ(Capture("convert " + Quote(dir / "out/turned.tif") +
                      " -format '%[fx:p{9,10}.r>0.7&&p{0,10}.b>0.7]' info:"),
              "1");
    // Without the option the pixels and the tag stay as stored.
    fs::remove_all(dir / "out");
    fs::create_directories(dir / "out");
    // Without --auto-rotate, -W 10 applies to the stored 40x20, giving 10x5, and the RightTop tag
    // survives.
    ASSERT_EQ(Batch({"-W", "10", jpg}).status, 0);
    EXPECT_EQ(Size(dir / "out/turned.jpg"), "10x5");
    EXPECT_EQ(Identify("%[orientation]", dir / "out/turned.jpg"), "RightTop");
}

TEST_F(BatchOptions, ToWritesAnotherFormatWithItsOwnDefaults) {
    const std::string jpg = Make("photo.jpg", "64x48");
    const std::string tif = Make("scan.tif", "64x48", "-compress lzw");
    // Columns 0 to 31 are fully transparent and the rest opaque; after halving, column 2 lies in
    // the transparent part.
    const std::string png = Make("alpha.png", "64x48", "-alpha set -channel A -fx 'i<32?0:1'");
    ASSERT_EQ(Batch({"-W", "32", "--to", "png", jpg}).status, 0) << ReadFile(dir / "stderr");
    EXPECT_EQ(Identify("%m %wx%h", dir / "out/photo.png"), "PNG 32x24");
    // Upper-case JPG is accepted, and the target still ends in .jpg; -q 55 must show up as
    // ImageMagick's quality estimate.
    ASSERT_EQ(
        Batch({"-W", "32", "-q", "55", "--to", "JPG", dir / "out/photo.png", tif, png}).status, 0)
        << ReadFile(dir / "stderr");
    EXPECT_EQ(Identify("%m %wx%h %Q", dir / "out/photo.jpg"), "JPEG 32x24 55");
    // The LZW-compressed TIFF is also re-encoded as JPEG at 32x24.
    EXPECT_EQ(Identify("%m %wx%h", dir / "out/scan.jpg"), "JPEG 32x24");
    // Transparency is flattened on white, or on the colour asked for.
    const std::string left = " -format '%[fx:int(255*p{2,12}.r)],%[fx:int(255*p{2,12}.g)]' info:";
    // JPEG has no alpha, so the transparent pixel at column 2 becomes white without --background.
    EXPECT_EQ(Capture("convert " + Quote(dir / "out/alpha.jpg") + left), "255,255");
    // With --background #000000 the same pixel becomes black in a BMP.
    ASSERT_EQ(Batch({"-W", "32", "--to", "bmp", "--background", "#000000", png}).status, 0);
    EXPECT_EQ(Capture("convert " + Quote(dir / "out/alpha.bmp") + left), "0,0");
    // A format that keeps transparency keeps it.
    ASSERT_EQ(Batch({"-W", "32", "--to", "tga", png}).status, 0);
    // TGA keeps alpha, so the pixel at column 2 stays fully transparent.
    EXPECT_EQ(
        Capture("convert " + Quote(dir / "out/alpha.tga") + " -format '%[fx:p{2,12}.a]' info:"),
        "0");
}

// --to webp writes WebP, keeping transparency; a WebP source stays WebP.
TEST_F(BatchOptions, WebpIsWrittenAndReadBack) {
    const std::string png = Make("alpha.png", "64x48", "-alpha set -channel A -fx 'i<32?0:1'");
    ASSERT_EQ(Batch({"-W", "32", "--to", "webp", png}).status, 0) << ReadFile(dir / "stderr");
    EXPECT_EQ(Identify("%m %wx%h", dir / "out/alpha.webp"), "WEBP 32x24");
    EXPECT_EQ(
        Capture("convert " + Quote(dir / "out/alpha.webp") + " -format '%[fx:p{2,12}.a]' info:"),
        "0");
    fs::create_directories(dir / "in");
    // The WebP is moved out of out/, since a target that is one of the run's sources is skipped.
    fs::rename(dir / "out/alpha.webp", dir / "in/alpha.webp");
    // No --to: a WebP source is written as WebP, 32x24 halved to 16x12.
    ASSERT_EQ(Batch({"-W", "16", dir / "in/alpha.webp"}).status, 0) << ReadFile(dir / "stderr");
    EXPECT_EQ(Identify("%m %wx%h", dir / "out/alpha.webp"), "WEBP 16x12");
}

TEST_F(BatchOptions, StripDropsMetadataAndKeepsTheProfileUnlessAll) {
    if (!HaveTool("exiftool")) GTEST_SKIP() << "exiftool missing";
    const std::string src = dir / "meta.jpg";
    // A copy is used so the exiftool edit below leaves the shared test data unchanged.
    fs::copy_file(std::string(VARDELO_TEST_DATA) + "/jpeg/meta_exiftool.jpg", src);
    ASSERT_EQ(
        Shell("exiftool -q -overwrite_original -GPSLatitude=48.1 -GPSLatitudeRef=N " + Quote(src)),
        0);
    // -s -s -s prints bare values, one per line, only for tags present, so an empty result means
    // none of them remain.
    auto Tags = [&](const std::string& path) {
        return Capture("exiftool -s -s -s -Make -GPSLatitude -Keywords -Title -Comment "
                       "-ProfileClass " +
                       Quote(path));
    };
    // Confirms the GPS tag was written before judging what the program keeps.
    ASSERT_NE(Tags(src).find("48"), std::string::npos);
    // Without --strip the camera make and title pass through.
    ASSERT_EQ(Batch({"-W", "16", src}).status, 0);
    const std::string kept = Tags(dir / "out/meta.jpg");
    EXPECT_NE(kept.find("VardeloCam"), std::string::npos) << kept;
    EXPECT_NE(kept.find("Fixture title"), std::string::npos) << kept;

    fs::remove(dir / "out/meta.jpg");
    ASSERT_EQ(Batch({"-W", "16", "--strip", src}).status, 0);
    // Plain --strip leaves only the colour profile, whose class is the one remaining value.
    EXPECT_EQ(Tags(dir / "out/meta.jpg"), "Display Device Profile");

    fs::remove(dir / "out/meta.jpg");
    // --strip all drops the profile as well, yet the picture is still written at the asked width.
    ASSERT_EQ(Batch({"-W", "16", "--strip", "all", src}).status, 0);
    EXPECT_EQ(Tags(dir / "out/meta.jpg"), "");
    EXPECT_EQ(Size(dir / "out/meta.jpg"), "16x12");
}

TEST_F(BatchOptions, KeepTreeMirrorsFoldersAndNamesFollowTheList) {
    for (const char* name : {"in/a.png", "in/sub/b.png", "in/sub/deeper/c.png", "in/sub/d.png"})
        Make(name, "40x20");
    std::set<std::string> first;
    // The same run with one and with four jobs must give identical names, so the numbering cannot
    // depend on which job finishes first.
    for (const char* jobs : {"1", "4"}) {
        fs::remove_all(dir / "out");
        fs::create_directories(dir / "out");
        ASSERT_EQ(Batch({"-r", "--keep-tree", "-j", jobs, "-W", "20", "--name",
                         "{n}-{name}-{w}x{h}", dir / "in"})
                      .status,
                  0)
            << ReadFile(dir / "stderr");
        const std::set<std::string> files = Files(dir / "out");
        // {n} follows the expanded list, whatever the number of jobs.
        if (first.empty()) first = files;
        EXPECT_EQ(files, first) << jobs;
    }
    std::set<std::string> folders, numbers;
    for (const std::string& f : first) {
        const fs::path p(f);
        // substr(2) drops the one-digit number and dash; a file at the root has an empty parent,
        // hence the leading slash.
        folders.insert(p.parent_path().string() + "/" + p.filename().string().substr(2));
        numbers.insert(p.filename().string().substr(0, 1));
        // -W 20 halves each 40x20 source to 20x10.
        EXPECT_EQ(Size(dir / "out/" + f), "20x10") << f;
    }
    EXPECT_EQ(folders, (std::set<std::string>{"/a-20x10.png", "sub/b-20x10.png", "sub/d-20x10.png",
                                              "sub/deeper/c-20x10.png"}));
    // The four files take each number 1 to 4 once.
    EXPECT_EQ(numbers, (std::set<std::string>{"1", "2", "3", "4"}));
}

TEST_F(BatchOptions, SourcesAreNeverOverwrittenWithoutInPlace) {
    // The source lies in out/, so with no --to its target is the source itself.
    const std::string src = Make("out/self.png", "40x20");
    const std::string before = ReadFile(src);
    // Neither overwrite nor rename may touch the source: the file is skipped and the run still
    // exits 0.
    for (const char* mode : {"overwrite", "rename"}) {
        const TRun r = Batch({"-W", "10", "--if-exists", mode, src});
        EXPECT_EQ(r.status, 0) << mode;
        EXPECT_NE(r.err.find("skipped: the target is one of this run's source files"),
                  std::string::npos)
            << r.err;
        EXPECT_EQ(ReadFile(src), before);
        // One file means rename mode made no renamed copy either.
        EXPECT_EQ(Files(dir / "out").size(), 1u) << mode;
    }
    // --in-place is the one way to replace a source: 40x20 becomes 10x5.
    ASSERT_EQ(Batch({"-W", "10", "--in-place", src}).status, 0);
    EXPECT_EQ(Size(src), "10x5");
    EXPECT_EQ(Files(dir / "out").size(), 1u); // replaced, no temporary left
}

TEST_F(BatchOptions, DryRunPrintsTargetsAndTouchesNothing) {
    const std::string a = Make("a.png", "40x20"), b = Make("b.jpg", "40x20");
    // A foreign file already at b's target, to be reported as existing and left as it is.
    WriteFile(dir / "out/b.png", "already here");
    const TRun r = Batch({"--dry-run", "--to", "png", "--fit", "10x10", a, b});
    EXPECT_EQ(r.status, 0);
    // One line per source, "source -> target", with " (exists)" when the target is already there;
    // a.png keeps its name under --to png.
    EXPECT_EQ(r.out, a + " -> " + dir / "out/a.png\n" + b + " -> " + dir / "out/b.png (exists)\n");
    EXPECT_EQ(Files(dir / "out"), std::set<std::string>{"b.png"});
    EXPECT_EQ(ReadFile(dir / "out/b.png"), "already here");
}

TEST_F(BatchOptions, JsonGivesOneObjectPerFile) {
    const std::string a = Make("a.png", "40x20");
    WriteFile(dir / "bad.png", "not a png");
    WriteFile(dir / "notes.txt", "text");
    const TRun r = Batch({"--json", "-W", "10", "-j", "2", a, dir / "bad.png", dir / "notes.txt"});
    // One file fails to decode, so the exit status is 1; the skipped text file alone would not
    // change it (see the last test).
    EXPECT_EQ(r.status, 1);
    // Three lines, one object per input file.
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 3) << r.out;
    EXPECT_EQ(r.out.find("converted,"), std::string::npos); // no summary
    // Fields come in a fixed order; the match stops before the timing, whose value varies.
    EXPECT_NE(r.out.find("{\"source\":\"" + a + "\",\"target\":\"" + dir / "out/a.png" +
                         "\",\"result\":\"converted\",\"source_width\":40,\"source_height\":20,"
                         "\"width\":10,\"height\":5,\"seconds\":"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("\"result\":\"failed\""), std::string::npos);
    EXPECT_NE(r.out.find("\"result\":\"skipped\""), std::string::npos);
    // The text file is skipped with this reason.
    EXPECT_NE(r.out.find("\"reason\":\"not an image file"), std::string::npos);
}

TEST_F(BatchOptions, EveryReadableFileIsTakenByAnyExtensionOrByContent) {
    // The JPEG is renamed to .jif and the PNG loses its extension, so both must be recognised by
    // their content.
    const std::string tiff = Make("x.tiff", "40x20"), jif = dir / "y.jif";
    fs::rename(Make("y.jpg", "40x20"), jif);
    fs::rename(Make("z.png", "40x20"), dir / "noext");
    // Only a PDF header, so reading it fails.
    WriteFile(dir / "doc.pdf", "%PDF-1.4\n");
    WriteFile(dir / "notes.txt", "text");
    const TRun r =
        Batch({"-W", "10", tiff, jif, dir / "noext", dir / "doc.pdf", dir / "notes.txt"});
    EXPECT_EQ(r.status, 0) << r.err;
    // The extensionless PNG gets .png; the two skipped files leave nothing in out/.
    EXPECT_EQ(Files(dir / "out"), (std::set<std::string>{"noext.png", "x.tiff", "y.jif"}));
    EXPECT_EQ(Identify("%m %wx%h", dir / "out/x.tiff"), "TIFF 10x5");
    EXPECT_EQ(Identify("%m %wx%h", dir / "out/noext.png"), "PNG 10x5");
    // The PDF is recognised as a format but fails on reading, so it is skipped rather than failed.
    EXPECT_NE(r.err.find("doc.pdf: skipped: reading"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("notes.txt: skipped: not an image file"), std::string::npos) << r.err;
    // The summary counts every outcome and gives sizes before and after; skips alone leave the
    // exit status at 0.
    EXPECT_THAT(r.out, testing::MatchesRegex("3 converted, 2 skipped, 0 failed; [0-9.]+ "
                                             "([KMG]B|bytes?) to [0-9.]+ ([KMG]B|bytes?)\n"));
}

} // namespace
} // namespace vardelo
