// The shell under a decimal-comma locale, which the window adopts from the user (Qt sets the
// C library's locale from the environment): metafiles convert to the same pixels, and numbers
// the batch program prints as text keep their decimal point.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "app/cli/batch_output.h"
#include "app/convert_file.h"
#include "app/engine_adapter.h"
#include "shell_test_util.h"
#include "tests/imaging/formats/meta/metafile_builder.h"
#include "tests/process_settings.h"

namespace vardelo {
namespace {

std::string Text(const std::vector<uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// A binary PPM (P6, maxval 255) as written by the engine: width, height and RGB pixels.
struct TPpm {
    int width = 0, height = 0;
    std::string pixels;
    bool Read(const std::string& file) {
        std::istringstream in(file);
        std::string magic;
        int maxval = 0;
        in >> magic;
        for (int* v : {&width, &height, &maxval}) {
            in >> std::ws;
            while (in.peek() == '#') in.ignore(1 << 20, '\n'), in >> std::ws;
            in >> *v;
        }
        in.get();
        pixels.assign(std::istreambuf_iterator<char>(in), {});
        return magic == "P6" && maxval == 255 && width > 0 &&
               pixels.size() == size_t(width) * height * 3;
    }
    std::vector<int> At(int x, int y) const {
        const size_t at = (size_t(y) * width + x) * 3;
        return {uint8_t(pixels[at]), uint8_t(pixels[at + 1]), uint8_t(pixels[at + 2])};
    }
};

TEST(CommaLocale, MetafilesConvertToTheirPixels) {
    test::TempDir dir;
    // A red rectangle at 10..90 x 10..60 and a blue ellipse in 100..190 x 10..60 on 200 x 100.
    test::TWmfBuilder wmf;
    wmf.WindowOrg(0, 0).WindowExt(200, 100).Pen(0, 0, 0, 0, 5).Select(0);
    wmf.Brush(255, 0, 0).Select(1).Rectangle(10, 10, 90, 60);
    wmf.Brush(0, 0, 255).Select(2).Ellipse(100, 10, 190, 60);
    test::TEmfBuilder emf;
    emf.NullPen().Brush(1, 255, 0, 0).Select(1).Rectangle(10, 10, 90, 60);
    emf.Brush(2, 0, 0, 255).Select(2).Ellipse(100, 10, 190, 60);
    const struct {
        const char* name;
        std::string bytes;
    } sources[] = {{"a.wmf", Text(wmf.File())},
                   {"b.emf", Text(emf.File({0, 0, 199, 99}, {0, 0, 5292, 2646}))}};

    const test::TCommaLocale comma;
    ASSERT_TRUE(test::TCommaLocale::Active()) << "de_DE.UTF-8 is not available";
    auto engine = MakeImageEngine();
    for (const auto& s : sources) {
        SCOPED_TRACE(s.name);
        test::WriteFile(dir / s.name, s.bytes);
        TFileJob job;
        job.Source = dir / s.name;
        job.Target = dir / (std::string(s.name) + ".ppm");
        job.Width = 0, job.Height = 0;
        job.ChangeFormat = true;
        const TFileOutcome outcome = ConvertOneFile(*engine, job);
        ASSERT_EQ(outcome.Result, TFileResult::Converted) << outcome.Reason;
        TPpm ppm;
        ASSERT_TRUE(ppm.Read(test::ReadFile(job.Target)));
        EXPECT_EQ(ppm.width, 200);
        EXPECT_EQ(ppm.height, 100);
        EXPECT_EQ(ppm.At(50, 35), (std::vector<int>{255, 0, 0}));
        EXPECT_EQ(ppm.At(145, 35), (std::vector<int>{0, 0, 255}));
        EXPECT_EQ(ppm.At(95, 35), (std::vector<int>{255, 255, 255}));
        EXPECT_EQ(ppm.At(50, 80), (std::vector<int>{255, 255, 255}));
    }
}

TEST(CommaLocale, JsonSecondsKeepTheirDecimalPoint) {
    const test::TCommaLocale comma;
    ASSERT_TRUE(test::TCommaLocale::Active()) << "de_DE.UTF-8 is not available";
    TBatchOutput output(false, false, true);
    TBatchRecord record;
    record.Source = "a.jpg", record.Target = "b.jpg", record.Result = "converted";
    record.Seconds = 1.25;
    testing::internal::CaptureStdout();
    output.Record(record);
    const std::string line = testing::internal::GetCapturedStdout();
    EXPECT_NE(line.find("\"seconds\":1.250,"), std::string::npos) << line;
}

} // namespace
} // namespace vardelo
