// vardelo-batch and HEIF: a phone-style JPEG turned by its EXIF orientation shows the same way
// up at every step, to HEIC and AVIF and back to JPEG; HEIC and AVIF sources are found by their
// extensions and keep their format.
#include <gtest/gtest.h>

#include <filesystem>

#include "shell_test_util.h"

namespace vardelo {
namespace {

using test::Capture;
using test::HaveTool;
using test::Quote;
using test::ReadFile;
using test::Shell;
using test::TempDir;

class BatchHeif : public ::testing::Test {
protected:
    void SetUp() override {
        if (!HaveTool("cjpeg") || !HaveTool("heif-convert") || !HaveTool("exiftool") ||
            !HaveTool("convert"))
            GTEST_SKIP() << "cjpeg, heif-convert, exiftool or ImageMagick missing";
        // Upright the picture is 40 wide and 60 high, red at its top; stored turned a quarter
        // to the left, as a phone held upright stores it, with EXIF orientation 6.
        ASSERT_EQ(Shell("convert -size 40x60 xc:white -fill red -draw 'rectangle 0,0 39,14' "
                        "-rotate -90 " +
                        Quote(dir / "s.ppm") + " && cjpeg -quality 92 " + Quote(dir / "s.ppm") +
                        " > " + Quote(dir / "photo.jpg") +
                        " && exiftool -q -overwrite_original -n -Orientation=6 " +
                        Quote(dir / "photo.jpg")),
                  0);
        for (const char* d : {"heic", "avif", "jpg"}) std::filesystem::create_directories(dir / d);
    }
    int Batch(const std::string& args) {
        return Shell(Quote(VARDELO_BATCH_EXE) + " --quiet --if-exists overwrite " + args +
                     " </dev/null 2>" + Quote(dir / "err"));
    }
    // The top rows' colour and the size of `file` as a viewer shows it (ImageMagick's
    // -auto-orient after a decode through heif-convert for HEIF files).
    std::string Shown(const std::string& file) {
        std::string png = file;
        if (file.ends_with(".heic") || file.ends_with(".avif")) {
            png = dir / "shown.png";
            if (Shell("heif-convert " + Quote(file) + " " + Quote(png) + " >/dev/null 2>&1") != 0)
                return "undecodable";
        }
        return Capture("convert " + Quote(png) +
                       " -auto-orient -format '%wx%h %[fx:p{20,3}.r>0.8&&p{20,3}.g<0.3]' info:");
    }
    TempDir dir;
};

TEST_F(BatchHeif, UprightAtEveryStep) {
    ASSERT_EQ(Shown(dir / "photo.jpg"), "40x60 1");
    for (const char* format : {"heic", "avif"}) {
        SCOPED_TRACE(format);
        const std::string out = dir / format;
        ASSERT_EQ(Batch("-W 0 -H 0 --to " + std::string(format) + " --set AvifSpeed=9 -o " +
                        Quote(out) + " " + Quote(dir / "photo.jpg")),
                  0)
            << ReadFile(dir / "err");
        const std::string made = out + "/photo." + format;
        EXPECT_EQ(Shown(made), "40x60 1");
        EXPECT_EQ(Capture("exiftool -s -s -s -n -Orientation " + Quote(made)), "1");
        // And back to JPEG through the program: still upright, saying so.
        ASSERT_EQ(Batch("-W 0 -H 0 --to jpg -o " + Quote(dir / "jpg") + " " + Quote(made)), 0)
            << ReadFile(dir / "err");
        EXPECT_EQ(Shown(dir / "jpg/photo.jpg"), "40x60 1");
        const std::string orientation =
            Capture("exiftool -s -s -s -n -Orientation " + Quote(dir / "jpg/photo.jpg"));
        EXPECT_TRUE(orientation == "1" || orientation.empty()) << orientation;
    }
    // A HEIC source resized keeps its format.
    ASSERT_EQ(Batch("-W 20 -o " + Quote(dir / "jpg") + " " + Quote(dir / "heic/photo.heic")), 0)
        << ReadFile(dir / "err");
    EXPECT_EQ(Shown(dir / "jpg/photo.heic"), "20x30 1");
}

} // namespace
} // namespace vardelo
