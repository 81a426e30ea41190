/*
 * Checks the batch runner against a fake engine. The same sources give the same output folder and
 * the same counts whether one worker or several convert them. Overwrite questions are asked in
 * list order, and an answer for all stops later questions. A stop flag set before the run converts
 * nothing. A FakeEngine output holds the source text, then the size, quality and filter it was
 * saved with, so a file's bytes show which source it came from.
 */
#include "app/cli/batch_runner.h"

#include <gtest/gtest.h>

#include <map>

#include "shell_test_util.h"

namespace vardelo {
namespace {

using test::Exists;
using test::FakeEngine;
using test::ReadFile;
using test::ScriptedPrompts;
using test::TempDir;
using test::WriteFile;

// Maps each file name directly in the folder to its contents, without entering subfolders. Two
// runs compare equal only if they wrote the same names with the same bytes.
std::map<std::string, std::string> FolderContents(const std::string& folder) {
    std::map<std::string, std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        out[e.path().filename().string()] = ReadFile(e.path().string());
    return out;
}

// Sources named alike in several folders, some unreadable, converted with each policy.
struct BatchCase {
    TempDir dir;
    TFileList files;
    // Builds twelve sources in folders src0 to src11. Every third one (i = 0, 3, 6, 9) is named
    // same.jpg, so the four clash in one output folder. i = 6 holds BAD, so its load fails, and a
    // clip.avi is added last for which nothing is written.
    BatchCase() {
        for (int i = 0; i < 12; ++i) {
            const std::string name = i % 3 == 0 ? "same.jpg" : "f" + std::to_string(i) + ".jpg";
            const std::string path = dir / ("src" + std::to_string(i) + "/" + name);
            WriteFile(path, i == 6 ? "BAD" : std::to_string(100 + i) + " 50");
            files.push_back(path);
        }
        WriteFile(dir / "src0/clip.avi", "10 10");
        files.push_back(dir / "src0/clip.avi");
    }
    // Each jobs and mode pair gets its own output folder, seeded with an f1.jpg that clashes with
    // the source at i = 1. Calling again with the same pair reuses that folder and whatever it
    // already holds.
    std::map<std::string, std::string> Run(int jobs, int mode, TBatchSummary& summary) {
        const std::string out = dir / ("out" + std::to_string(jobs) + "-" + std::to_string(mode));
        std::filesystem::create_directories(out);
        WriteFile(out + "/f1.jpg", "existing");
        TBatchSettings s;
        s.OutputFolder = out;
        s.Jobs = jobs;
        s.OverwriteMode = mode;
        ScriptedPrompts prompts;
        TBatchOutput output(true, false);
        TBatchRunner runner(s, prompts, output, [] { return std::make_unique<FakeEngine>(); });
        summary = runner.Run(files);
        return FolderContents(out);
    }
};

TEST(BatchRunner, ManyJobsWriteWhatOneJobWrites) {
    BatchCase c;
    for (int mode : {ocIgnoreAll, ocOverwriteAll, ocAutoNameAll}) {
        TBatchSummary one, many;
        const auto expected = c.Run(1, mode, one);
        const auto got = c.Run(4, mode, many);
        EXPECT_EQ(got, expected) << mode;
        EXPECT_EQ(many.Converted, one.Converted);
        EXPECT_EQ(many.Skipped, one.Skipped);
        EXPECT_EQ(many.Failed, one.Failed);
        EXPECT_EQ(expected.count("clip.avi"), 0u); // its empty placeholder is gone too
    }
    TBatchSummary s;
    const auto renamed = c.Run(3, ocAutoNameAll, s);
    // The height is the source's aspect at width 1024, truncated: 50 × 1024 / 103 = 497.08 gives
    // 497, and 50 × 1024 / 109 = 469.7 gives 469. A later clash appends (1).jpg to the name
    // already auto-named, and the failed i = 6 leaves no file.
    EXPECT_EQ(renamed.at("same.jpg"), "100 50|1024x512|q80|f0");
    EXPECT_EQ(renamed.at("same.jpg(1).jpg"), "103 50|1024x497|q80|f0");
    EXPECT_EQ(renamed.at("same.jpg(1).jpg(1).jpg"), "109 50|1024x469|q80|f0");
    EXPECT_EQ(renamed.at("f1.jpg(1).jpg"), "101 50|1024x506|q80|f0");
    EXPECT_EQ(s.Converted, 11);
    EXPECT_EQ(s.Skipped, 1); // the .avi
    EXPECT_EQ(s.Failed, 1);
    const auto skipped = c.Run(2, ocIgnoreAll, s);
    EXPECT_EQ(skipped.at("f1.jpg"), "existing");
    EXPECT_EQ(skipped.at("same.jpg"), "100 50|1024x512|q80|f0");
    EXPECT_EQ(s.Skipped, 5); // the .avi, f1 and the three later same.jpg
    EXPECT_EQ(s.Failed, 0);  // the unreadable one was skipped before its load
    // This pair already ran in the loop above, so the folder holds those outputs; overwriting
    // again gives the same files.
    const auto overwritten = c.Run(4, ocOverwriteAll, s);
    EXPECT_EQ(overwritten.at("same.jpg"), "109 50|1024x469|q80|f0"); // the last one listed
}

TEST(BatchRunner, QuestionsComeInListOrderAndAnswersForAllHold) {
    TempDir dir;
    std::filesystem::create_directories(dir / "out");
    TFileList files;
    for (int i = 0; i < 4; ++i) {
        WriteFile(dir / ("out/a" + std::to_string(i) + ".jpg"), "old");
        WriteFile(dir / ("src/a" + std::to_string(i) + ".jpg"), "10 10");
        files.push_back(dir / ("src/a" + std::to_string(i) + ".jpg"));
    }
    TBatchSettings s;
    s.OutputFolder = dir / "out";
    s.Jobs = 3;
    ScriptedPrompts prompts;
    // The answers are used in turn: a0 is kept, a1 is overwritten and a2 is auto-named. Auto-name
    // for all then covers a3 without a fourth question, even with three jobs running.
    prompts.Answers = {ocIgnore, ocOverwrite, ocAutoNameAll};
    TBatchOutput output(true, false);
    TBatchRunner runner(s, prompts, output, [] { return std::make_unique<FakeEngine>(); });
    const TBatchSummary r = runner.Run(files);
    EXPECT_EQ(prompts.Asked, (std::vector<std::string>{dir / "out/a0.jpg", dir / "out/a1.jpg",
                                                       dir / "out/a2.jpg"}));
    EXPECT_EQ(ReadFile(dir / "out/a0.jpg"), "old");
    EXPECT_EQ(ReadFile(dir / "out/a1.jpg"), "10 10|1024x1024|q80|f0");
    EXPECT_TRUE(Exists(dir / "out/a2.jpg(1).jpg"));
    EXPECT_TRUE(Exists(dir / "out/a3.jpg(1).jpg"));
    EXPECT_EQ(r.Converted, 3);
    EXPECT_EQ(r.Skipped, 1);
}

TEST(BatchRunner, StopRequestTakesNoMoreFiles) {
    TempDir dir;
    std::filesystem::create_directories(dir / "out");
    WriteFile(dir / "src/a.jpg", "10 10");
    TBatchSettings s;
    s.OutputFolder = dir / "out";
    ScriptedPrompts prompts;
    TBatchOutput output(true, false);
    TBatchRunner runner(s, prompts, output, [] { return std::make_unique<FakeEngine>(); });
    // The flag is set before Run is called, so the runner stops before its first file.
    std::atomic<bool> stop{true};
    EXPECT_EQ(runner.Run({dir / "src/a.jpg"}, &stop).Converted, 0);
    EXPECT_FALSE(Exists(dir / "out/a.jpg"));
}

} // namespace
} // namespace vardelo
