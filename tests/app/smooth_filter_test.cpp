// The smooth filters of the batch program judged by independent resizers: photo-like pictures
// and a sharp drawing shrunk with Lanczos 3, bicubic and bilinear come out as ImageMagick and
// libvips make them, also where a large JPEG is decoded at a reduced DCT scale first; and a
// zone plate shrunk eight times loses its rings above the target's Nyquist frequency instead
// of folding them back as moiré, which is what nearest neighbour does. Every source is made
// by the test; outputs are PNG, so no JPEG loss enters the comparison.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "shell_test_util.h"
#include "tests/psnr.h"

namespace vardelo {
namespace {

using test::HaveTool;
using test::Quote;
using test::ReadFile;
using test::Shell;
using test::TempDir;

class SmoothFilters : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(HaveTool("convert")) << "ImageMagick missing";
        ASSERT_TRUE(HaveTool("vipsthumbnail")) << "libvips-tools missing";
    }
    // Runs a shell command in the test's folder, failing the test when it fails.
    void Run(const std::string& command) {
        ASSERT_EQ(Shell("cd " + Quote(dir.Path()) + " && " + command + " 2>" + Quote(dir / "err")),
                  0)
            << command << "\n"
            << ReadFile(dir / "err");
    }
    // The batch program's PNG of `source` (a name in the test's folder) with `args`.
    std::string Ours(const std::string& source, const std::string& args) {
        std::filesystem::remove_all(dir / "out");
        std::filesystem::create_directories(dir / "out");
        Run(Quote(VARDELO_BATCH_EXE) + " --quiet --to png -o out " + args + " " + source +
            " </dev/null");
        return "out/" + source.substr(0, source.rfind('.')) + ".png";
    }
    // 8-bit samples of a file (a name in the test's folder) as ImageMagick reads it; `map` is
    // "rgb" or "gray".
    std::vector<uint8_t> Samples(const std::string& file, const std::string& map = "rgb") {
        Run("convert " + file + " -depth 8 " + map + ":samples.raw");
        const std::string bytes = ReadFile(dir / "samples.raw");
        return {bytes.begin(), bytes.end()};
    }
    TempDir dir;
};

// The filter our bicubic and bilinear are when shrinking: each target pixel is the mean of the
// source area it covers, which is ImageMagick's -scale. Lanczos 3 is the same windowed sinc
// in both programs and in libvips, which also reads a large JPEG at a reduced scale first.
TEST_F(SmoothFilters, ShrinkLikeImageMagickAndLibvips) {
    // A plasma fractal has a photo's broad shapes and fine texture; the drawing has the hard
    // edges where ringing and misplaced pixels would show. The large JPEG is read at a quarter
    // of its size (still twice the target) before the filter runs.
    Run("convert -seed 7 -size 2000x1500 plasma:fractal -depth 8 plasma.png");
    Run("convert plasma.png -quality 95 plasma.jpg");
    Run("convert -size 2000x1500 xc:'#305080' -fill '#f0d090' -draw 'circle 700,700 700,250' "
        "-fill '#101010' -draw 'rectangle 1200,200 1800,900' "
        "-fill white -draw 'polygon 1000,1400 1900,1000 1900,1450' "
        "-stroke '#c02020' -strokewidth 9 -draw 'line 100,100 1900,1300' drawing.png");
    Run("convert drawing.png -quality 95 drawing.jpg");
    Run("convert -seed 7 -size 4000x3000 plasma:fractal -quality 95 large.jpg");

    struct Case {
        const char* source;
        const char* filter;
        int width;
        const char* magick; // ImageMagick's resize with the same filter
    };
    const Case cases[] = {
        {"plasma.png", "lanczos3", 640, "-filter Lanczos -resize 640x"},
        {"plasma.jpg", "lanczos3", 640, "-filter Lanczos -resize 640x"},
        {"drawing.png", "lanczos3", 640, "-filter Lanczos -resize 640x"},
        {"drawing.jpg", "lanczos3", 640, "-filter Lanczos -resize 640x"},
        {"large.jpg", "lanczos3", 500, "-filter Lanczos -resize 500x"},
        {"plasma.png", "bicubic", 640, "-scale 640x"},
        {"drawing.jpg", "bicubic", 640, "-scale 640x"},
        {"large.jpg", "bicubic", 500, "-scale 500x"},
        {"plasma.jpg", "bilinear", 640, "-scale 640x"},
        {"drawing.png", "bilinear", 640, "-scale 640x"},
        {"large.jpg", "bilinear", 500, "-scale 500x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.source) + " " + c.filter);
        const std::string width = std::to_string(c.width);
        const std::vector<uint8_t> ours =
            Samples(Ours(c.source, "--filter " + std::string(c.filter) + " -W " + width));
        const std::vector<uint8_t> magick = Samples(std::string(c.source) + " " + c.magick);
        EXPECT_GE(test::Psnr(ours, magick), 35.0);
        if (std::string(c.filter) == "lanczos3") {
            Run("vipsthumbnail " + std::string(c.source) + " -s " + width + "x -o " +
                Quote(dir / "vips.png"));
            EXPECT_GE(test::Psnr(ours, Samples("vips.png")), 35.0);
        }
    }
}

// Rings of 127.5 + 127 cos(pi r^2 / 2048) around the centre of a 2048 x 2048 gray picture: the
// local frequency is r / 2048 cycles per pixel, half a cycle (the source's own Nyquist) at the
// edges' midpoints.
void WriteZonePlate(const std::string& file) {
    constexpr int kSide = 2048;
    std::string pgm = "P5\n" + std::to_string(kSide) + " " + std::to_string(kSide) + "\n255\n";
    pgm.reserve(pgm.size() + size_t(kSide) * kSide);
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
            const double dx = x + 0.5 - kSide / 2, dy = y + 0.5 - kSide / 2;
            const double phase = std::numbers::pi * (dx * dx + dy * dy) / kSide;
            pgm += char(std::lround(127.5 + 127 * std::cos(phase)));
        }
    test::WriteFile(file, pgm);
}

// Mean absolute deviation from mid-gray of the pixels of a 256 x 256 gray picture whose
// distance from the centre lies in [inner, outer).
double RingDeviation(const std::vector<uint8_t>& gray, double inner, double outer) {
    constexpr int kSide = 256;
    double sum = 0;
    int count = 0;
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
            const double r = std::hypot(x + 0.5 - kSide / 2, y + 0.5 - kSide / 2);
            if (r < inner || r >= outer) continue;
            sum += std::fabs(gray[size_t(y) * kSide + size_t(x)] - 127.5);
            ++count;
        }
    return sum / count;
}

TEST_F(SmoothFilters, ZonePlateShrunkByEightKeepsNothingAboveNyquist) {
    WriteZonePlate(dir / "zone.pgm");
    // The target's Nyquist frequency, 1/16 cycle per source pixel, lies at 16 target pixels
    // from the centre: inside 6 the rings must keep their contrast, from 32 (twice Nyquist) to
    // 120 they must average to flat gray.
    const std::vector<uint8_t> lanczos =
        Samples(Ours("zone.pgm", "--filter lanczos3 -W 256 -H 256"), "gray");
    ASSERT_EQ(lanczos.size(), 256u * 256u);
    EXPECT_GT(RingDeviation(lanczos, 0, 6), 60);
    EXPECT_LT(RingDeviation(lanczos, 32, 120), 2);
    EXPECT_GE(test::Psnr(lanczos, Samples("zone.pgm -filter Lanczos -resize 256x256", "gray")),
              35.0);

    // Nearest neighbour keeps one pixel in 64: the fine rings come back as full-contrast moiré.
    const std::vector<uint8_t> nearest =
        Samples(Ours("zone.pgm", "--filter none -W 256 -H 256"), "gray");
    ASSERT_EQ(nearest.size(), 256u * 256u);
    EXPECT_GT(RingDeviation(nearest, 32, 120), 40);
}

} // namespace
} // namespace vardelo
