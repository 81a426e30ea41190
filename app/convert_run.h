// The window's conversion run: every listed file, in list order, through the existing-file
// policy and ConvertOneFile into the output folder, with the status line, the progress bar and
// the closing question driven through IRunView. With several workers the files are converted
// on other threads, and everything the user sees still comes in list order.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "app/convert_file.h"
#include "app/file_names.h"
#include "app/image_engine.h"
#include "app/language.h"
#include "app/overwrite_policy.h"
#include "app/shell_prompts.h"

namespace vardelo {

// The run-time strings the run shows (from the language file).
struct TRunTexts {
    std::string Title;        // App/Title: caption of the closing question
    std::string StatusReady;  // msgStatusReady
    std::string StatusRun;    // msgStatusRun, one "%s" for "i/n"
    std::string FolderView;   // msgFolderView
    std::string FinishInfo;   // msgFinishInfo
    std::string LoadFailed;   // StringLoadFailed: heads the list of files not converted
    std::string Skipped;      // StringSkipped: heads the list of files skipped
    std::string NoWriter;     // StringNoWriter: why a file of a type without writer is skipped
    std::string Exists;       // StringExistsSkipped: why a file the policy skipped is skipped
    std::string OnePageKept;  // StringOnePageKept: heads the files whose output keeps one page
    std::string PagesLeftOut; // StringPagesLeftOut: one "%s" for the number left out
    std::string Warnings;     // StringWarnings: heads the files converted with warnings
    std::string KeptOriginal; // StringKeptOriginal: why a file is its source's copy
    std::string FinishBytes;  // msgFinishBytes: "%s files, %s to %s"
    std::string FinishCounts; // msgFinishCounts: converted, with warnings, skipped, failed, renamed
    std::string Renamed;      // StringRenamed: heads the files written under automatic names
    std::string StatusStopped;    // msgStatusStopped: "%s of %s" files handled before a stop
    std::string NothingToConvert; // msgNothingToConvert: a run on an empty list
};

// The run's strings as the language file gives them.
TRunTexts RunTextsOf(const TLanguageTexts& texts);

// Settings read anew for every file, so a change during a run applies from the next file on.
struct TRunSettings : TConvertOptions {
    std::string To; // the outputs' extension (no dot); empty: each source's own
};

// What the window shows of a run.
class IRunView {
public:
    virtual ~IRunView() = default;
    virtual void SetStatus(const std::string& text) = 0;
    virtual void SetProgressMax(int max) = 0;
    virtual void SetProgress(int position) = 0;
    virtual void SelectItem(int index) = 0;
    // Lets the window repaint and handle commands between the steps of a file.
    virtual void ProcessMessages() = 0;
    // GetPhotoHeight, GetPhotoWidth and the quality as the controls stand now.
    virtual TRunSettings CurrentSettings() = 0;
    // Opens a folder in the desktop's file browser.
    virtual void OpenFolder(const std::string& folder) = 0;
};

// "%s" takes `argument`, "%%" gives "%". Any other placeholder is an error of the language
// file: std::runtime_error naming the format.
std::string FormatStatus(const std::string& format, const std::string& argument);
// The same with each "%s" taking the next of `arguments`; more "%s" than arguments is an error.
std::string FormatStatus(const std::string& format, const std::vector<std::string>& arguments);

// A file of the run's report and what befell it, in the user's language where the shell
// speaks and in the engine's words where the engine does.
struct TRunEntry {
    std::string Source;
    std::string Reason;
    bool operator==(const TRunEntry&) const = default;
};

struct TRunReport {
    int Converted = 0;
    std::vector<TRunEntry> Skipped; // the policy said skip, or no writer exists for the extension
    std::vector<TRunEntry> Failed;  // sources that could not be read or written
    std::vector<TRunEntry> Notes;   // converted, but only one of several pages or frames kept
    std::vector<TRunEntry> Warned;  // converted from a damaged source, with its reader's warnings
    std::vector<TRunEntry> Renamed; // converted under an automatic name: the name as Reason
    int64_t SourceBytes = 0, OutputBytes = 0; // of the converted files
    bool Completed = false;                   // false: stopped, or ended by an error
};

class TConvertRun {
public:
    TConvertRun(IImageEngine& engine, TOverwritePolicy& policy, IShellPrompts& prompts,
                IRunView& view, TRunTexts texts);

    // The convert command: starts a run when none is going on, otherwise asks it to stop.
    void ActionConvertNowExecute(const TFileList& files, const std::string& outputFolder);

    // From the next run on, up to `count` files are converted at once, each worker on an engine
    // from `makeEngine`, while the caller's thread asks the questions and shows the files as
    // they finish, in list order. 1 (or no factory) converts one file after the other on the
    // caller's thread and engine.
    void SetWorkers(int count, TImageEngineFactory makeEngine);
    // From the next run on, a file read with warnings fails with nothing written.
    void SetStrict(bool strict) { strict_ = strict; }

    // Runs over `files`; returns when the run is over. Does nothing while a run goes on.
    TRunReport ConvertFiles(const TFileList& files, const std::string& outputFolder);
    // The run ends before its next file; the status line is reset at once.
    void StopConverting();
    void ResetStatus();

    bool Running() const { return running_; }
    bool RunAllowed() const { return runAllowed_; }
    const TRunReport& LastReport() const { return report_; }

    // The closing question's text: msgFolderView, msgFinishCounts, msgFinishBytes with the
    // converted files' count and sizes when there are any, a blank line, msgFinishInfo, the files
    // written under automatic names under StringRenamed, then the files
    // not converted under StringLoadFailed, the files converted with warnings under
    // StringWarnings, the files skipped under StringSkipped and the files that kept one page or
    // frame under StringOnePageKept, each with its reason.
    static std::string FinishMessage(const TRunTexts& texts, const TRunReport& report);

private:
    // Each returns true when every file was handed on (the run was not stopped).
    bool ConvertInSequence(const TFileList& files, std::string& folder);
    bool ConvertOnWorkers(const TFileList& files, std::string& folder);
    // The job for one file at `settings` (as they stood when its target was decided).
    TFileJob JobFor(const TRunSettings& settings, const std::string& source,
                    const std::string& target);
    // The target of `source` before the existing-file policy, at `settings`.
    std::string Decide(const TRunSettings& settings, const std::string& folder,
                       const std::string& source);
    // Adds a finished file to the report; true when it counts as done for the progress bar.
    // `renamed`: the automatic name it was given, empty for its own.
    bool Tally(const std::string& source, const TFileOutcome& outcome,
               const std::string& renamed = {});

    IImageEngine& engine_;
    TOverwritePolicy& policy_;
    IShellPrompts& prompts_;
    IRunView& view_;
    TRunTexts texts_;
    std::atomic<bool> runAllowed_{true};
    std::atomic<bool> running_{false};
    TRunReport report_;
    int workers_ = 1;
    bool strict_ = false;
    TImageEngineFactory makeEngine_;
};

} // namespace vardelo
