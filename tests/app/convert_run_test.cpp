/*
 * Tests the window's conversion run over a fake engine. It covers per-file settings, the status
 * and progress the view is told, overwrite answers and the remembered answer for all, stop
 * requests and refused nested runs. It also checks the end question listing failed, skipped,
 * damaged and one-page files. Further tests cover FormatStatus, and how ConvertOneFile asks the
 * engine for a scaled or sampled decode and sizes its target. Source texts give width, height and
 * an optional page count, or BAD or WARN followed by the reason the load reports.
 */
#include "app/convert_run.h"

#include <gtest/gtest.h>

#include <functional>

#include "convert_run_fixture.h"

namespace vardelo {
namespace {

using test::Exists;
using test::FakeEngine;
using test::ReadFile;
using test::RecordingView;
using test::RunFixture;
using test::ScriptedPrompts;
using test::TempDir;
using test::Texts;
using test::WriteFile;

TEST(ConvertRun, WritesEveryFileAtTheSettingsAndEndsWithTheQuestion) {
    RunFixture f;
    // Width 100 with height -1 keeps the aspect: 200 x 100 becomes 100 x 50 and 50 x 100 becomes
    // 100 x 200; quality 55 is written as q55.
    f.view.Settings = {100, -1, 55};
    f.prompts.YesNoAnswer = true;
    const TRunReport r =
        f.run.ConvertFiles({f.Src("a.jpg"), f.Src("b.png", "50 100")}, f.dir / "out");
    EXPECT_EQ(ReadFile(f.Out("a.jpg")), "200 100|100x50|q55|f0");
    EXPECT_EQ(ReadFile(f.Out("b.png")), "50 100|100x200|q55|f0");
    EXPECT_EQ(r.Converted, 2);
    EXPECT_TRUE(r.Completed);
    // The status counts the files done before each file, and the ready text comes back at the end.
    // Progress is set to the file's index, then reset to 0.
    EXPECT_EQ(f.view.Only("status"),
              (std::vector<std::string>{"status Converting 0/2", "status Converting 1/2",
                                        "status Ready"}));
    EXPECT_EQ(f.view.Only("progress"),
              (std::vector<std::string>{"progress 0", "progress 1", "progress 0"}));
    EXPECT_EQ(f.view.Messages, 6); // after the load, the resample and the save
    // The preview keeps the last picture the run made.
    EXPECT_EQ(f.engine.Calls.back(), "save " + f.Out("b.png"));
    // The question joins the title, the done text and the finish text. The yes answer opens the
    // output folder, passed with its trailing slash.
    EXPECT_EQ(f.prompts.Questions,
              (std::vector<std::string>{"Vardelo: Done.\n\nOpen the folder?"}));
    EXPECT_EQ(f.view.Opened, (std::vector<std::string>{f.dir / "out/"}));
    EXPECT_TRUE(f.run.RunAllowed());
    EXPECT_FALSE(f.run.Running());
}

TEST(ConvertRun, EmptyListSaysThereIsNothingToConvertAndAsksNothing) {
    RunFixture f;
    f.prompts.YesNoAnswer = true;
    // Nothing reaches the engine or the view's status, and the run is not reported as completed.
    const TRunReport r = f.run.ConvertFiles({}, f.dir / "out");
    EXPECT_FALSE(r.Completed);
    EXPECT_TRUE(f.view.Only("status").empty());
    EXPECT_TRUE(f.engine.Calls.empty());
    EXPECT_TRUE(f.prompts.Questions.empty());
    EXPECT_TRUE(f.view.Opened.empty());
    EXPECT_EQ(f.prompts.Errors.size(), 1u); // ScriptedPrompts shows messages as errors
    EXPECT_FALSE(f.run.Running());
}

TEST(ConvertRun, SkippedRenamedAndOverwrittenTargets) {
    RunFixture f;
    WriteFile(f.Out("a.jpg"), "old a");
    WriteFile(f.Out("b.jpg"), "old b");
    WriteFile(f.Out("c.jpg"), "old c");
    // Answers are taken in list order: a is overwritten, b is kept, and c is auto-named beside its
    // old file.
    f.prompts.Answers = {ocOverwrite, ocIgnore, ocAutoName};
    const TRunReport r =
        f.run.ConvertFiles({f.Src("a.jpg"), f.Src("b.jpg"), f.Src("c.jpg")}, f.dir / "out");
    EXPECT_EQ(ReadFile(f.Out("a.jpg")), "200 100|1024x512|q80|f0");
    EXPECT_EQ(ReadFile(f.Out("b.jpg")), "old b");
    EXPECT_EQ(ReadFile(f.Out("c.jpg")), "old c");
    EXPECT_EQ(ReadFile(f.Out("c.jpg(1).jpg")), "200 100|1024x512|q80|f0");
    EXPECT_EQ(r.Converted, 2);
    EXPECT_EQ(r.Skipped, (std::vector<TRunEntry>{{f.Src("b.jpg"), "exists"}}));
    // The skipped file does not move the bar.
    EXPECT_EQ(f.view.Only("progress"),
              (std::vector<std::string>{"progress 0", "progress 2", "progress 0"}));
    // Every file is selected, the skipped one included. Its index is missing from progress, so c
    // is logged there as 2.
    EXPECT_EQ(f.view.Only("select").size(), 3u);
}

TEST(ConvertRun, RememberedAnswerCarriesIntoTheNextRun) {
    RunFixture f;
    WriteFile(f.Out("a.jpg"), "old");
    f.prompts.Answers = {ocAutoNameAll};
    // The answer for all outlives the first run, so the second run asks nothing and auto-names
    // again. That appends a second (1).jpg to the already auto-named file.
    f.run.ConvertFiles({f.Src("a.jpg")}, f.dir / "out");
    f.run.ConvertFiles({f.Src("a.jpg")}, f.dir / "out");
    EXPECT_EQ(f.prompts.Asked.size(), 1u);
    EXPECT_TRUE(Exists(f.Out("a.jpg(1).jpg(1).jpg")));
}

TEST(ConvertRun, StopRequestEndsTheRunBeforeTheNextFile) {
    RunFixture f;
    f.view.OnMessages = [&] {
        // The second message comes during a.jpg. An empty call to ActionConvertNowExecute while
        // running acts as a stop request.
        if (f.view.Messages == 2) f.run.ActionConvertNowExecute({}, ""); // during file 1
    };
    const TRunReport r = f.run.ConvertFiles({f.Src("a.jpg"), f.Src("b.jpg")}, f.dir / "out");
    EXPECT_EQ(r.Converted, 1); // the file in hand is finished
    EXPECT_FALSE(r.Completed);
    EXPECT_FALSE(Exists(f.Out("b.jpg")));
    EXPECT_TRUE(f.prompts.Questions.empty());
    EXPECT_EQ(f.view.Only("status").back(), "status Ready"); // reset at the request
    EXPECT_TRUE(f.run.RunAllowed());                         // idle again
    EXPECT_FALSE(f.run.Running());
    // Once idle again, the same action with a list starts a run.
    f.run.ActionConvertNowExecute({f.Src("b.jpg")}, f.dir / "out"); // starts a new run
    EXPECT_TRUE(Exists(f.Out("b.jpg")));
}

TEST(ConvertRun, NoSecondRunStartsInsideTheFirst) {
    RunFixture f;
    f.view.OnMessages = [&] {
        // Each of a.jpg's messages tries a nested run, and each one is refused without writing
        // anything.
        EXPECT_EQ(f.run.ConvertFiles({f.Src("x.jpg")}, f.dir / "out").Converted, 0);
    };
    f.run.ConvertFiles({f.Src("a.jpg")}, f.dir / "out");
    EXPECT_FALSE(Exists(f.Out("x.jpg")));
}

TEST(ConvertRun, FailedLoadSkipsResampleAndSaveAndIsListedWithItsReason) {
    RunFixture f;
    // BAD makes the load fail, with the rest of the text as its reason. The failed file gets no
    // progress entry, so the log jumps from 0 to 2.
    const TRunReport r = f.run.ConvertFiles(
        {f.Src("a.jpg"), f.Src("bad.jpg", "BAD unsupported TIFF compression 34712"),
         f.Src("c.gif")},
        f.dir / "out");
    EXPECT_FALSE(Exists(f.Out("bad.jpg"))); // the previous image is not written under its name
    EXPECT_EQ(r.Converted, 2);
    EXPECT_EQ(r.Failed, (std::vector<TRunEntry>{
                            {f.dir / "src/bad.jpg", "unsupported TIFF compression 34712"}}));
    EXPECT_EQ(f.view.Only("progress"),
              (std::vector<std::string>{"progress 0", "progress 2", "progress 0"}));
    ASSERT_EQ(f.prompts.Questions.size(), 1u);
    // Failed files follow the question after a blank line, under the LoadFailed text, as path:
    // reason.
    EXPECT_EQ(f.prompts.Questions[0], "Vardelo: Done.\n\nOpen the folder?\n\nNot converted:\n" +
                                          (f.dir / "src/bad.jpg") +
                                          ": unsupported TIFF compression 34712");
}

TEST(ConvertRun, SkippedAndOnePageFilesAreListedWithTheirReasons) {
    RunFixture f;
    WriteFile(f.Out("b.jpg"), "old");
    f.prompts.Answers = {ocIgnore};
    // v.avi has no writer and is skipped without using an answer, while b.jpg is skipped by the
    // ignore answer. The third number, 5, makes p.tif a five-page source: one page is written and
    // 4 are reported left out.
    const TRunReport r = f.run.ConvertFiles(
        {f.Src("v.avi"), f.Src("b.jpg"), f.Src("p.tif", "200 100 5"), f.Src("a.jpg")},
        f.dir / "out");
    EXPECT_FALSE(Exists(f.Out("v.avi")));
    EXPECT_EQ(r.Converted, 2);
    EXPECT_TRUE(r.Failed.empty());
    EXPECT_EQ(r.Skipped,
              (std::vector<TRunEntry>{{f.Src("v.avi"), "no writer"}, {f.Src("b.jpg"), "exists"}}));
    // Src is given the same text again so the file keeps its five pages.
    EXPECT_EQ(r.Notes, (std::vector<TRunEntry>{{f.Src("p.tif", "200 100 5"), "4 left out"}}));
    EXPECT_TRUE(Exists(f.Out("p.tif"))); // a note, not a failure
    ASSERT_EQ(f.prompts.Questions.size(), 1u);
    // Skipped entries come before the one-page notes, each section after a blank line.
    EXPECT_EQ(f.prompts.Questions[0], "Vardelo: Done.\n\nOpen the folder?\n\nSkipped:\n" +
                                          f.Src("v.avi") + ": no writer\n" + f.Src("b.jpg") +
                                          ": exists\n\nOne page kept:\n" +
                                          f.Src("p.tif", "200 100 5") + ": 4 left out");
}

TEST(ConvertRun, FilesReadWithWarningsAreWrittenAndListedOrFailUnderStrict) {
    // One file after the other on the window's engine, and on workers: the same report.
    for (const int workers : {1, 2})
        for (const bool strict : {false, true}) {
            SCOPED_TRACE(std::to_string(workers) + (strict ? " strict" : ""));
            RunFixture f;
            // Workers get their own engines from the factory, and their report must match the
            // single-engine run.
            f.run.SetWorkers(workers, [] { return std::make_unique<test::FakeEngine>(); });
            f.run.SetStrict(strict);
            // WARN loads with a warning whose reason is the rest of the text. Strict turns it into
            // a failure, and then nothing is written.
            const std::string cut = f.Src("cut.jpg", "WARN Premature end of JPEG file");
            const TRunReport r = f.run.ConvertFiles({cut, f.Src("a.jpg")}, f.dir / "out");
            const std::vector<TRunEntry> entry{{cut, "Premature end of JPEG file"}};
            ASSERT_EQ(f.prompts.Questions.size(), 1u);
            if (strict) {
                EXPECT_EQ(r.Converted, 1);
                EXPECT_EQ(r.Failed, entry);
                EXPECT_TRUE(r.Warned.empty());
                EXPECT_FALSE(Exists(f.Out("cut.jpg")));
            } else {
                EXPECT_EQ(r.Converted, 2);
                EXPECT_TRUE(r.Failed.empty());
                EXPECT_EQ(r.Warned, entry);
                EXPECT_TRUE(Exists(f.Out("cut.jpg")));
                EXPECT_EQ(f.prompts.Questions[0],
                          "Vardelo: Done.\n\nOpen the folder?\n\nDamaged:\n" + cut +
                              ": Premature end of JPEG file");
            }
        }
}

TEST(ConvertRun, SourceThatCannotBeOpenedIsListedAndTheRunGoesOn) {
    RunFixture f;
    const TRunReport r =
        f.run.ConvertFiles({f.Src("a.jpg"), f.dir / "src/gone.jpg", f.Src("c.jpg")}, f.dir / "out");
    EXPECT_TRUE(f.prompts.Errors.empty());
    EXPECT_EQ(r.Failed,
              (std::vector<TRunEntry>{{f.dir / "src/gone.jpg",
                                       "Cannot open file '" + (f.dir / "src/gone.jpg") + "'"}}));
    EXPECT_EQ(r.Converted, 2);
    EXPECT_TRUE(r.Completed);
    EXPECT_TRUE(Exists(f.Out("c.jpg")));
    EXPECT_EQ(f.view.Only("status").back(), "status Ready");
    EXPECT_EQ(f.prompts.Questions.size(), 1u);
    EXPECT_TRUE(f.run.RunAllowed());
}

TEST(ConvertRun, TargetThatCannotBeCreatedIsListedAndTheRunGoesOn) {
    RunFixture f;
    const TRunReport r =
        f.run.ConvertFiles({f.Src("a.jpg"), f.Src("b.jpg")}, f.dir / "no-such-folder");
    EXPECT_TRUE(f.prompts.Errors.empty());
    ASSERT_EQ(r.Failed.size(), 2u);
    EXPECT_NE(r.Failed[0].Reason.find("no-such-folder/a.jpg"), std::string::npos);
    EXPECT_TRUE(r.Completed);
    EXPECT_FALSE(f.run.Running());
}

TEST(ConvertRun, SettingsAreReadForEveryFile) {
    RunFixture f;
    // The hook fires after a.jpg's load, but a.jpg keeps the settings read at its start. b.jpg
    // picks up width -1, height 50 and quality 10, so 200 x 100 becomes 100 x 50.
    f.view.OnMessages = [&] { f.view.Settings = {-1, 50, 10}; };
    f.run.ConvertFiles({f.Src("a.jpg"), f.Src("b.jpg")}, f.dir / "out");
    EXPECT_EQ(ReadFile(f.Out("a.jpg")), "200 100|1024x512|q80|f0");
    EXPECT_EQ(ReadFile(f.Out("b.jpg")), "200 100|100x50|q10|f0");
}

TEST(FormatStatus, OnlyStringPlaceholdersAreAccepted) {
    // Only %s and %% are accepted: %d or a lone % at the end throws runtime_error, and an empty
    // format stays empty.
    EXPECT_EQ(FormatStatus("File %s", "0/5"), "File 0/5");
    EXPECT_EQ(FormatStatus("100%% %s", "1/2"), "100% 1/2");
    EXPECT_EQ(FormatStatus("", "1/2"), "");
    EXPECT_THROW(FormatStatus("File %d", "0/5"), std::runtime_error);
    EXPECT_THROW(FormatStatus("File %", "0/5"), std::runtime_error);
}

TEST(ConvertFile, FastDecodingCoversTheTargetAndKeepsTheOutputSize) {
    struct Case {
        int width, height;
        bool scaled;
        TLoadScale scale;
    } cases[] = {
        {1024, -1, true, {1024, 1}}, {-1, 300, true, {1, 300}}, {640, 480, true, {640, 480}},
        {-1, -1, false, {}},         {0, -1, false, {}},        {800, 0, false, {}},
    };
    // With Fast, a side not given is asked as 1, so the decode only has to cover the given side:
    // 1024 x -1 asks for 1024 x 1. Both sides -1, or a 0 on either side, asks for no scaled
    // decode.
    for (const Case& c : cases) {
        TempDir dir;
        WriteFile(dir / "a.jpg", "2000 1000");
        FakeEngine engine;
        TFileJob job;
        job.Source = dir / "a.jpg";
        job.Target = dir / "b.jpg";
        job.Width = c.width;
        job.Height = c.height;
        job.Fast = true;
        ConvertOneFile(engine, job);
        EXPECT_EQ(engine.LastScale.Width, c.scaled ? c.scale.Width : 0)
            << c.width << "x" << c.height;
        EXPECT_EQ(engine.LastScale.Height, c.scaled ? c.scale.Height : 0);
    }
    int w = 0, h = 0;
    // For 4000 x 3000 at width 1024, the height is 1024 × 3000 / 4000 = 768.
    ResolveTargetSize(4000, 3000, 1024, -1, w, h);
    EXPECT_EQ(w, 1024);
    EXPECT_EQ(h, 768);
    ResolveTargetSize(4000, 3000, -1, -1, w, h);
    EXPECT_EQ(w, 4000);
    EXPECT_EQ(h, 3000);
    // 4000 x 3 at width 10 gives a height of 0.0075, which is raised to 1.
    ResolveTargetSize(4000, 3, 10, -1, w, h);
    EXPECT_EQ(h, 1);
}

TEST(ConvertFile, NearestNeighbourJobsAskForASampledDecode) {
    struct Case {
        int width, height, filter;
        bool fit, shrink, rotate, fast, sample;
    } cases[] = {
        {1024, -1, kFilterNone, false, false, false, false, true},
        {-1, 300, kFilterNone, false, false, false, false, true},
        {0, 50, kFilterNone, false, false, false, false, true},
        {-1, -1, kFilterNone, false, false, false, false, false},   // no resample
        {1024, -1, 1, false, false, false, false, false},           // a filter sees every pixel
        {1024, 768, kFilterNone, true, false, false, false, false}, // sized after the load
        {1024, -1, kFilterNone, false, true, false, false, false},
        {1024, -1, kFilterNone, false, false, true, false, false},
        {1024, -1, kFilterNone, false, false, false, true, false}, // the scaled decode instead
    };
    // A sampled decode is asked only for nearest-neighbour jobs that resample without fit,
    // shrink-only, auto-rotate or fast. It carries the job's width and height unchanged, -1 and 0
    // included.
    for (const Case& c : cases) {
        TempDir dir;
        WriteFile(dir / "a.jpg", "2000 1000");
        FakeEngine engine;
        TFileJob job;
        job.Source = dir / "a.jpg";
        job.Target = dir / "b.jpg";
        job.Width = c.width;
        job.Height = c.height;
        job.Filter = c.filter;
        job.Fit = c.fit;
        job.ShrinkOnly = c.shrink;
        job.AutoRotate = c.rotate;
        job.Fast = c.fast;
        ConvertOneFile(engine, job);
        const std::string what = std::to_string(c.width) + "x" + std::to_string(c.height);
        EXPECT_EQ(engine.LastScale.SampleWidth, c.sample ? c.width : 0) << what;
        EXPECT_EQ(engine.LastScale.SampleHeight, c.sample ? c.height : 0) << what;
    }
}

} // namespace
} // namespace vardelo
