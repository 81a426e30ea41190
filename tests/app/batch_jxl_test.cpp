// vardelo-batch and JPEG XL: a JPEG converted at its own size is stored without loss and comes
// back byte for byte, through djxl and through a second run; a resized one is encoded anew.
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

class BatchJxl : public ::testing::Test {
protected:
    void SetUp() override {
        if (!HaveTool("cjpeg") || !HaveTool("djxl") || !HaveTool("convert"))
            GTEST_SKIP() << "cjpeg, djxl or ImageMagick missing";
        ASSERT_EQ(Shell("convert -seed 9 -size 96x64 plasma:fractal -depth 8 " +
                        Quote(dir / "s.ppm") + " && cjpeg -quality 83 -progressive " +
                        Quote(dir / "s.ppm") + " > " + Quote(dir / "photo.jpg")),
                  0);
        std::filesystem::create_directories(dir / "jxl");
        std::filesystem::create_directories(dir / "jpg");
    }
    int Batch(const std::string& args) {
        return Shell(Quote(VARDELO_BATCH_EXE) + " --quiet --if-exists overwrite " + args +
                     " </dev/null 2>" + Quote(dir / "err"));
    }
    bool HasBox(const std::string& file, const char* type) {
        return ReadFile(file).find(type) != std::string::npos;
    }
    TempDir dir;
};

TEST_F(BatchJxl, JpegAtItsOwnSizeTravelsWithoutLoss) {
    const std::string original = ReadFile(dir / "photo.jpg");
    ASSERT_EQ(Batch("-W 0 -H 0 --to jxl -o " + Quote(dir / "jxl") + " " + Quote(dir / "photo.jpg")),
              0)
        << ReadFile(dir / "err");
    ASSERT_TRUE(HasBox(dir / "jxl/photo.jxl", "jbrd"));
    ASSERT_EQ(Shell("djxl " + Quote(dir / "jxl/photo.jxl") + " " + Quote(dir / "back.jpg") +
                    " >/dev/null 2>&1"),
              0);
    EXPECT_EQ(ReadFile(dir / "back.jpg"), original);
    // And back through the program.
    ASSERT_EQ(
        Batch("-W 0 -H 0 --to jpg -o " + Quote(dir / "jpg") + " " + Quote(dir / "jxl/photo.jxl")),
        0)
        << ReadFile(dir / "err");
    EXPECT_EQ(ReadFile(dir / "jpg/photo.jpg"), original);
}

TEST_F(BatchJxl, ChangedPicturesAreEncodedAnew) {
    const std::string original = ReadFile(dir / "photo.jpg");
    for (const char* change : {"-W 48", "-W 0 -H 0 --strip", "-W 0 -H 0 --filter linear"}) {
        ASSERT_EQ(Batch(std::string(change) + " --to jxl -o " + Quote(dir / "jxl") + " " +
                        Quote(dir / "photo.jpg")),
                  0)
            << change << ": " << ReadFile(dir / "err");
        EXPECT_FALSE(HasBox(dir / "jxl/photo.jxl", "jbrd")) << change;
    }
    // A JPEG XL made from the JPEG, resized on the way back: pixels, not the old JPEG.
    ASSERT_EQ(Batch("-W 0 -H 0 --to jxl -o " + Quote(dir / "jxl") + " " + Quote(dir / "photo.jpg")),
              0);
    ASSERT_EQ(Batch("-W 48 --to jpg -o " + Quote(dir / "jpg") + " " + Quote(dir / "jxl/photo.jxl")),
              0);
    EXPECT_NE(ReadFile(dir / "jpg/photo.jpg"), original);
    EXPECT_EQ(Capture("identify -format '%w' " + Quote(dir / "jpg/photo.jpg")), "48");
}

} // namespace
} // namespace vardelo
