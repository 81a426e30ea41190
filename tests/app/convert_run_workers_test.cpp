// The window's run with several workers: the same files, report and questions as a run of one
// file at a time, everything the user sees in list order, and no image work on the window's
// thread.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "convert_run_fixture.h"

namespace vardelo {
namespace {

using test::Exists;
using test::FakeEngine;
using test::ReadFile;
using test::RunFixture;
using test::WriteFile;

// The engines the workers get: fakes that note the thread they load on and take as long as
// the test says, so later files finish before earlier ones.
struct WorkerEngines {
    std::mutex Mutex;
    std::set<std::thread::id> Threads;
    std::map<std::string, int> DelayMs; // by source path
    int Made = 0;

    class Engine final : public IImageEngine {
    public:
        explicit Engine(WorkerEngines& owner) : owner_(owner) {}
        TLoadResult Load(const std::string& path, const TLoadScale* scale) override {
            int delay = 0;
            {
                std::lock_guard lock(owner_.Mutex);
                owner_.Threads.insert(std::this_thread::get_id());
                if (auto it = owner_.DelayMs.find(path); it != owner_.DelayMs.end())
                    delay = it->second;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(delay));
            return fake_.Load(path, scale);
        }
        void SetJpegQuality(int quality) override { fake_.SetJpegQuality(quality); }
        void Resample(int width, int height, TFilterOrdinal filter) override {
            fake_.Resample(width, height, filter);
        }
        TSaveOutcome Save(const std::string& path) override { return fake_.Save(path); }
        void Clear() override { fake_.Clear(); }
        std::unique_ptr<TEngineImage> TakeImage() override { return fake_.TakeImage(); }

    private:
        WorkerEngines& owner_;
        FakeEngine fake_;
    };

    TImageEngineFactory Factory() {
        return [this]() -> std::unique_ptr<IImageEngine> {
            std::lock_guard lock(Mutex);
            ++Made;
            return std::make_unique<Engine>(*this);
        };
    }
};

// Every file of a folder with its content, to compare two runs' outputs.
std::map<std::string, std::string> Contents(const std::string& folder) {
    std::map<std::string, std::string> out;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        out[entry.path().filename().string()] = ReadFile(entry.path().string());
    return out;
}

// A list with a slow first file, a damaged one, one without writer, one of several pages, one
// read with a warning, one whose resample raises, and three whose targets exist (overwritten,
// skipped, renamed): once with one worker, once with three.
struct MixedRun {
    RunFixture f;
    WorkerEngines engines;
    TFileList files;
    TRunReport report;

    explicit MixedRun(int workers) {
        files = {f.Src("slow.jpg", "300 100"),
                 f.Src("bad.jpg", "BAD damaged"),
                 f.Src("a.jpg"),
                 f.Src("v.avi"),
                 f.Src("p.tif", "200 100 5"),
                 f.Src("b.jpg"),
                 f.Src("c.jpg"),
                 f.Src("d.png", "50 100"),
                 f.Src("w.jpg", "WARN Premature end of JPEG file"),
                 f.Src("huge.jpg", "THROW the image is too large"),
                 f.Src("e.jpg")};
        WriteFile(f.Out("a.jpg"), "old a");
        WriteFile(f.Out("b.jpg"), "old b");
        WriteFile(f.Out("c.jpg"), "old c");
        f.prompts.Answers = {ocOverwrite, ocIgnore, ocAutoName};
        engines.DelayMs[files[0]] = 150;
        f.run.SetWorkers(workers, engines.Factory());
        report = f.run.ConvertFiles(files, f.dir / "out");
    }
};

// The run's report, questions and answers as text, with the run's temporary folder left out.
std::string Story(const MixedRun& run) {
    std::string text;
    auto entries = [&](const char* heading, const std::vector<TRunEntry>& list) {
        text += heading;
        for (const TRunEntry& e : list) text += " " + e.Source + ": " + e.Reason + ";";
    };
    text += "converted " + std::to_string(run.report.Converted) +
            (run.report.Completed ? " completed" : " stopped");
    entries("\nfailed", run.report.Failed);
    entries("\nskipped", run.report.Skipped);
    entries("\nnotes", run.report.Notes);
    entries("\nwarned", run.report.Warned);
    text += "\nasked";
    for (const std::string& path : run.f.prompts.Asked) text += " " + path;
    for (const std::string& question : run.f.prompts.Questions) text += "\n" + question;
    for (size_t at; (at = text.find(run.f.dir.Path())) != std::string::npos;)
        text.replace(at, run.f.dir.Path().size(), "<dir>");
    return text;
}

TEST(ConvertRunWorkers, SameOutputsReportAndQuestionsAsOneFileAtATime) {
    MixedRun one(1), three(3);
    EXPECT_EQ(one.engines.Made, 0); // one worker: the window's own engine, as always
    EXPECT_EQ(three.engines.Made, 3);
    EXPECT_EQ(Contents(three.f.dir / "out"), Contents(one.f.dir / "out"));
    // 7 converted (one with a warning) + the two kept old ones; the file whose resample raised
    // failed with the reason it raised, and the run went on to the last file.
    EXPECT_EQ(Contents(three.f.dir / "out").size(), 9u);
    EXPECT_EQ(Story(three), Story(one));
    EXPECT_EQ(three.report.Failed.size(), 2u);
    EXPECT_EQ(three.report.Failed[1], (TRunEntry{three.files[9], "the image is too large"}));
    EXPECT_EQ(three.report.Warned,
              (std::vector<TRunEntry>{{three.files[8], "Premature end of JPEG file"}}));
    EXPECT_TRUE(one.report.Completed);
    EXPECT_TRUE(one.f.prompts.Errors.empty());
    EXPECT_TRUE(Exists(one.f.Out("e.jpg")));
    EXPECT_EQ(three.f.prompts.Asked.size(), 3u);
}

TEST(ConvertRunWorkers, TheWindowSeesFinishedFilesInListOrderAndDecodesNothing) {
    MixedRun run(3);
    const int n = int(run.files.size());
    const std::string of = "/" + std::to_string(n);
    std::vector<std::string> status{"status Converting 0" + of}, progress, select;
    for (int i = 1; i <= n; ++i) {
        status.push_back("status Converting " + std::to_string(i) + of);
        progress.push_back("progress " + std::to_string(i));
        select.push_back("select " + std::to_string(i - 1));
    }
    status.push_back("status Ready");
    progress.push_back("progress 0");
    EXPECT_EQ(run.f.view.Only("status"), status);
    EXPECT_EQ(run.f.view.Only("progress"), progress);
    EXPECT_EQ(run.f.view.Only("select"), select);
    // The window's engine only shows what the workers made, in list order, and keeps the last.
    std::vector<std::string> shown;
    for (int i : {0, 2, 4, 6, 7, 8, 10}) shown.push_back("show " + run.files[size_t(i)]);
    EXPECT_EQ(run.f.engine.Calls, shown);
    EXPECT_EQ(run.engines.Threads.count(std::this_thread::get_id()), 0u);
    EXPECT_GT(run.f.view.Messages, 0); // the window stayed live while it waited
}

// Two sources of one name: the second's question waits for the first file, so it is asked
// only when the first one was written, as in a run of one file at a time.
TEST(ConvertRunWorkers, ATargetInFlightCountsAsExistingOnceItsFileIsDone) {
    struct Case {
        const char* first;
        std::vector<std::string> asked;
        const char* output;
    };
    for (const Case& c : {Case{"300 100", {"x.jpg"}, "200 100|1024x512|q80|f0"},
                          Case{"BAD damaged", {}, "200 100|1024x512|q80|f0"}}) {
        RunFixture f;
        WorkerEngines engines;
        const std::string first = f.Src("one/x.jpg", c.first);
        engines.DelayMs[first] = 150;
        f.prompts.Answers = {ocOverwrite};
        f.run.SetWorkers(2, engines.Factory());
        const TRunReport r = f.run.ConvertFiles({first, f.Src("two/x.jpg")}, f.dir / "out");
        std::vector<std::string> asked;
        for (const std::string& path : f.prompts.Asked)
            asked.push_back(std::filesystem::path(path).filename().string());
        EXPECT_EQ(asked, c.asked) << c.first;
        EXPECT_EQ(ReadFile(f.Out("x.jpg")), c.output) << c.first;
        EXPECT_TRUE(r.Completed);
    }
}

TEST(ConvertRunWorkers, StopFinishesTheRunningFilesAndStartsNoNewOne) {
    RunFixture f;
    WorkerEngines engines;
    TFileList files;
    for (int i = 0; i < 16; ++i) {
        files.push_back(f.Src("f" + std::to_string(i) + ".jpg"));
        engines.DelayMs[files.back()] = 20;
    }
    f.view.OnMessages = [&] {
        if (!f.view.Only("progress 1").empty() && f.run.RunAllowed()) f.run.StopConverting();
    };
    f.run.SetWorkers(2, engines.Factory());
    const TRunReport r = f.run.ConvertFiles(files, f.dir / "out");
    EXPECT_FALSE(r.Completed);
    EXPECT_LT(r.Converted, 16);
    // Every file handed to a worker was finished and written whole; no other one was.
    const auto outputs = Contents(f.dir / "out");
    EXPECT_EQ(int(outputs.size()), r.Converted);
    for (const auto& [name, content] : outputs) EXPECT_EQ(content, "200 100|1024x512|q80|f0");
    EXPECT_EQ(f.view.Only("status").back(), "status Ready");
    EXPECT_TRUE(f.prompts.Questions.empty());
    EXPECT_FALSE(f.run.Running());
}

} // namespace
} // namespace vardelo
