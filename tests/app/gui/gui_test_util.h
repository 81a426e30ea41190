// Helpers of the window's tests: a window over a temporary config folder, scripted answers to
// every question, and an engine that records what the run asked of it.
#pragma once

#include <QApplication>
#include <QDeadlineTimer>
#include <QTest>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

#include "app/common.h"
#include "app/gui/frm_main.h"
#include "app/gui/image_view.h"
#include "app/gui/prompts.h"
#include "app/ini_file.h"
#include "tests/app/shell_test_util.h"

namespace vardelo::test {

// Answers in order; records every question.
class TScriptedGuiPrompts final : public TGuiPrompts {
public:
    TOverwriteCode AskOverwrite(const std::string& path) override {
        Asked.push_back(path);
        SourcesAsked.push_back(SourceInQuestion);
        if (OverwriteAnswers.empty()) {
            Errors.push_back("unexpected existing-file question about " + path);
            return ocIgnore;
        }
        const TOverwriteCode answer = OverwriteAnswers.front();
        OverwriteAnswers.pop_front();
        return answer;
    }
    void ShowError(const std::string& message) override { Errors.push_back(message); }
    bool AskYesNo(const std::string& caption, const std::string& text) override {
        YesNoQuestions.push_back({QString::fromStdString(caption), QString::fromStdString(text)});
        return YesNoAnswer;
    }
    bool AskOkCancel(const QString& caption, const QString& text) override {
        OkCancelQuestions.push_back({caption, text});
        return OkCancelAnswer;
    }
    QStringList AskOpenFiles(const QString& title, const QStringList& filters,
                             const QString& folder) override {
        OpenTitle = title;
        OpenFilters = filters;
        OpenStartFolder = folder;
        return OpenAnswer;
    }
    std::optional<QString> AskText(const QString& caption, const QString& label) override {
        TextQuestions.push_back({caption, label});
        if (TextAnswers.empty()) return std::nullopt;
        const QString answer = TextAnswers.front();
        TextAnswers.pop_front();
        return answer;
    }
    void SetSourceInQuestion(const std::string& source) override { SourceInQuestion = source; }
    std::optional<QString> AskDirectory() override { return DirectoryAnswer; }
    bool OpenFolder(const QString& path) override {
        OpenedFolders << path;
        return OpensSucceed;
    }
    bool OpenUrl(const QString& url) override {
        OpenedUrls << url;
        return OpensSucceed;
    }
    void ShowMessage(const std::string& caption, const std::string& text) override {
        Messages.push_back({QString::fromStdString(caption), QString::fromStdString(text)});
    }
    bool StartProgram(const QString& program) override {
        StartedPrograms << program;
        return StartAnswer;
    }

    std::deque<TOverwriteCode> OverwriteAnswers;
    std::vector<std::string> Asked;
    std::vector<std::string> Errors;
    std::vector<std::pair<QString, QString>> YesNoQuestions, OkCancelQuestions;
    bool YesNoAnswer = false;
    bool OkCancelAnswer = false;
    QStringList OpenAnswer;
    QString OpenTitle;
    QStringList OpenFilters;
    QString OpenStartFolder;
    std::deque<QString> TextAnswers;
    std::vector<std::pair<QString, QString>> TextQuestions;
    std::string SourceInQuestion;
    bool OpensSucceed = true; // whether a program could be started for folders and addresses
    std::vector<std::pair<QString, QString>> Messages; // ShowMessage's caption and text
    std::vector<std::string> SourcesAsked; // SourceInQuestion at each existing-file question
    std::optional<QString> DirectoryAnswer;
    QStringList OpenedFolders;
    QStringList OpenedUrls;
    QStringList StartedPrograms;
    bool StartAnswer = true;
};

// FakeEngine (see shell_test_util.h) with a hook that runs inside every load, where a test
// looks at the window in the middle of a run or presses its buttons.
class THookedEngine final : public IImageEngine {
public:
    TLoadResult Load(const std::string& path, const TLoadScale* scale) override {
        if (OnLoad) OnLoad(path);
        return Fake.Load(path, scale);
    }
    void SetJpegQuality(int quality) override { Fake.SetJpegQuality(quality); }
    void Resample(int width, int height, TFilterOrdinal filter) override {
        Fake.Resample(width, height, filter);
    }
    TSaveOutcome Save(const std::string& path) override { return Fake.Save(path); }
    void Clear() override { Fake.Clear(); }

    FakeEngine Fake;
    std::function<void(const std::string&)> OnLoad;
};

// The settings of a start with VARDELO_HOME at `home`: data files from the build tree.
inline TfrmCommon CommonFor(const std::string& home) {
    TSettingsEnvironment env;
    env.ExeFile = std::string(VARDELO_BIN_DIR) + "/vardelo";
    env.VardeloHome = home;
    env.Home = home;
    return InitSettings(env);
}

// A main window over a fresh config folder, with scripted prompts and the hooked engine,
// shown (so the language file is loaded) unless told otherwise.
struct TWindowFixture {
    TempDir Dir;
    TScriptedGuiPrompts Prompts;
    THookedEngine* Engine = nullptr;
    std::unique_ptr<TfrmMain> Form;

    explicit TWindowFixture(const std::string& configText = "", bool show = true,
                            const std::function<void(TfrmCommon&)>& adjust = {}) {
        if (!configText.empty()) WriteFile(Dir / "config.ini", configText);
        TfrmCommon common = CommonFor(Dir.Path());
        if (adjust) adjust(common);
        auto engine = std::make_unique<THookedEngine>();
        Engine = engine.get();
        Form = std::make_unique<TfrmMain>(common, &Prompts, std::move(engine));
        if (show) {
            Form->show();
            QCoreApplication::processEvents();
        }
    }
    std::string Config(const std::string& section, const std::string& key) const {
        return TIniFile(Dir / "config.ini").ReadString(section, key, "<missing>");
    }
    // The text of a key of the language file the window loaded.
    QString Lang(const std::string& section, const std::string& key) const {
        return QString::fromStdString(
            TIniFile(Form->Common().LanguageFile).ReadString(section, key, ""));
    }
};

// Lets the event loop run until the window's folder scan is over; false when it still runs after
// `seconds` (a bound far above any scan of the tests, for the slowest sanitizer build).
inline bool WaitForScan(const TfrmMain& form, int seconds = 120) {
    QDeadlineTimer deadline(seconds * 1000);
    while (form.Scanning() && !deadline.hasExpired()) QTest::qWait(5);
    return !form.Scanning();
}

// Test classes, one per file; the test program runs them all.
QObject* MakeSettingsTest();
QObject* MakeFileListTest();
QObject* MakeRunTest();
QObject* MakeDialogsTest();
QObject* MakePlatformImageTest();
QObject* MakeSplashTest();
QObject* MakeScreenshotsTest();
QObject* MakeJpegEndToEndTest();
QObject* MakeSkinsTest();
QObject* MakeHelpTest();
QObject* MakeInstallTest();
QObject* MakeOptionsTest();
QObject* MakeFeedbackTest();
QObject* MakeListScanTest();

} // namespace vardelo::test
