// The window's run under test: a view that records what it is told, the run's texts, and a
// run over a fake engine with source and output folders in a temporary folder.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "app/convert_run.h"
#include "shell_test_util.h"

namespace vardelo::test {

// Stands in for the window. Each call appends a line starting with its kind (status, max,
// progress, select) to Log, so a test can check one kind in order with Only.
class RecordingView final : public IRunView {
public:
    void SetStatus(const std::string& text) override { Log.push_back("status " + text); }
    void SetProgressMax(int max) override { Log.push_back("max " + std::to_string(max)); }
    void SetProgress(int position) override {
        Log.push_back("progress " + std::to_string(position));
    }
    void SelectItem(int index) override { Log.push_back("select " + std::to_string(index)); }
    // Counts every message pump and runs OnMessages there. This lets a test change settings, or
    // start and stop runs, in the middle of a file.
    void ProcessMessages() override {
        ++Messages;
        if (OnMessages) OnMessages();
    }
    TRunSettings CurrentSettings() override { return Settings; }
    void OpenFolder(const std::string& folder) override { Opened.push_back(folder); }

    // Keeps the log lines that start with prefix, in the order they were logged.
    std::vector<std::string> Only(const std::string& prefix) const {
        std::vector<std::string> out;
        for (const std::string& s : Log)
            if (s.rfind(prefix, 0) == 0) out.push_back(s);
        return out;
    }

    std::vector<std::string> Log;
    std::vector<std::string> Opened;
    TRunSettings Settings;
    int Messages = 0;
    std::function<void()> OnMessages;
};

inline TRunTexts Texts() {
    TRunTexts t;
    t.Title = "Vardelo";
    t.StatusReady = "Ready";
    t.StatusRun = "Converting %s";
    t.FolderView = "Done.";
    t.FinishInfo = "Open the folder?";
    t.LoadFailed = "Not converted:";
    t.Skipped = "Skipped:";
    t.NoWriter = "no writer";
    t.Exists = "exists";
    t.OnePageKept = "One page kept:";
    t.PagesLeftOut = "%s left out";
    t.Warnings = "Damaged:";
    return t;
}

struct RunFixture {
    TempDir dir;
    FakeEngine engine;
    TOverwritePolicy policy;
    ScriptedPrompts prompts;
    RecordingView view;
    // Declared after the engine, policy, prompts and view it is given, because members are built
    // in declaration order.
    TConvertRun run{engine, policy, prompts, view, Texts()};

    // Rewrites the source on every call. A test that names a source again in its expectations
    // therefore passes the same text to leave the file unchanged.
    std::string Src(const std::string& name, const std::string& text = "200 100") {
        WriteFile(dir / ("src/" + name), text);
        return dir / ("src/" + name);
    }
    std::string Out(const std::string& name) { return dir / ("out/" + name); }
    RunFixture() { std::filesystem::create_directories(dir / "out"); }
};

} // namespace vardelo::test
