/*
 * Runs every listed file through conversion for the window. ConvertFiles refuses to start a second
 * run, removes stale temporaries, then picks ConvertInSequence or ConvertOnWorkers. Both read the
 * settings anew for each file, ask the existing-file policy through Decide, build the job with
 * JobFor and add each outcome to report_ through Tally. runAllowed_ is the shared stop flag:
 * StopConverting clears it and the Idle guard sets it again. running_ keeps runs from overlapping.
 * FormatStatus fills the language file's placeholders for the status line and for the closing
 * question that FinishMessage builds.
 */
#include "app/convert_run.h"

#include <chrono>
#include <exception>
#include <optional>
#include <stdexcept>

#include "app/byte_sizes.h"
#include "app/convert_workers.h"
#include "app/engine_adapter.h"

namespace vardelo {

namespace {

// `every` set: each "%s" takes it; else each takes the next of `arguments`.
std::string FormatWith(const std::string& format, const std::vector<std::string>& arguments,
                       const std::string* every) {
    std::string out;
    // `next` counts the arguments already used, so "%s of %s" with {"3", "10"} gives "3 of 10",
    // while with `every` set to "7" it gives "7 of 7".
    size_t next = 0;
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%') {
            out += format[i];
            continue;
        }
        // "%%" emits one '%' and skips the second character, so "100%%" gives "100%".
        if (i + 1 < format.size() && format[i + 1] == '%') {
            out += '%';
            ++i;
        } else if (i + 1 < format.size() && (format[i + 1] == 's' || format[i + 1] == 'S') &&
                   (every || next < arguments.size())) {
            out += every ? *every : arguments[next++];
            ++i;
        } else {
            // Reached by a '%' that ends the string, by any letter other than s or S after it, or
            // by a "%s" once the arguments run out: a format with three "%s" and two arguments
            // throws at the third.
            throw std::runtime_error("Format '" + format +
                                     "' invalid or incompatible with argument");
        }
    }
    return out;
}

} // namespace

std::string FormatStatus(const std::string& format, const std::string& argument) {
    // The list is empty because, with `every` given, FormatWith never reads it.
    return FormatWith(format, std::vector<std::string>{}, &argument);
}

std::string FormatStatus(const std::string& format, const std::vector<std::string>& arguments) {
    return FormatWith(format, arguments, nullptr);
}

// Each field is looked up by its key in the language file's main section, except the title, which
// has its own accessor.
TRunTexts RunTextsOf(const TLanguageTexts& texts) {
    TRunTexts t;
    t.Title = texts.Title();
    t.StatusReady = texts.Main("msgStatusReady");
    t.StatusRun = texts.Main("msgStatusRun");
    t.FolderView = texts.Main("msgFolderView");
    t.FinishInfo = texts.Main("msgFinishInfo");
    t.LoadFailed = texts.Main("StringLoadFailed");
    t.Skipped = texts.Main("StringSkipped");
    t.NoWriter = texts.Main("StringNoWriter");
    t.Exists = texts.Main("StringExistsSkipped");
    t.OnePageKept = texts.Main("StringOnePageKept");
    t.PagesLeftOut = texts.Main("StringPagesLeftOut");
    t.Warnings = texts.Main("StringWarnings");
    t.KeptOriginal = texts.Main("StringKeptOriginal");
    t.FinishBytes = texts.Main("msgFinishBytes");
    t.FinishCounts = texts.Main("msgFinishCounts");
    t.Renamed = texts.Main("StringRenamed");
    t.StatusStopped = texts.Main("msgStatusStopped");
    t.NothingToConvert = texts.Main("msgNothingToConvert");
    return t;
}

TConvertRun::TConvertRun(IImageEngine& engine, TOverwritePolicy& policy, IShellPrompts& prompts,
                         IRunView& view, TRunTexts texts)
    : engine_(engine), policy_(policy), prompts_(prompts), view_(view), texts_(std::move(texts)) {}

void TConvertRun::ActionConvertNowExecute(const TFileList& files, const std::string& outputFolder) {
    // One command toggles: pressed during a run it only clears runAllowed_, and the running loop
    // notices that before its next file.
    if (running_)
        StopConverting();
    else
        ConvertFiles(files, outputFolder);
}

void TConvertRun::StopConverting() {
    // Cleared here and set back to true by ConvertFiles' Idle guard when the run ends, however it
    // ends.
    runAllowed_ = false;
    ResetStatus();
}

void TConvertRun::ResetStatus() {
    view_.SetStatus(texts_.StatusReady);
    view_.SetProgress(0);
}

std::string TConvertRun::FinishMessage(const TRunTexts& texts, const TRunReport& report) {
    // The counts follow msgFinishCounts' order: converted, with warnings, skipped, failed,
    // renamed. A language file that leaves that string empty drops the line.
    std::string text = texts.FolderView;
    if (!texts.FinishCounts.empty())
        text += "\n" + FormatStatus(texts.FinishCounts, {std::to_string(report.Converted),
                                                         std::to_string(report.Warned.size()),
                                                         std::to_string(report.Skipped.size()),
                                                         std::to_string(report.Failed.size()),
                                                         std::to_string(report.Renamed.size())});
    // Sizes appear only when something was converted, since otherwise both sums are zero.
    if (report.Converted > 0 && !texts.FinishBytes.empty())
        text += "\n" + FormatStatus(texts.FinishBytes, {std::to_string(report.Converted),
                                                        ByteSizeText(report.SourceBytes),
                                                        ByteSizeText(report.OutputBytes)});
    text += "\n\n" + texts.FinishInfo;
    // Appends a heading and one "source: reason" line per entry, and nothing at all for an empty
    // list.
    auto list = [&text](const std::string& heading, const std::vector<TRunEntry>& entries) {
        if (entries.empty()) return;
        text += "\n\n" + heading;
        for (const TRunEntry& e : entries) text += "\n" + e.Source + ": " + e.Reason;
    };
    list(texts.Renamed, report.Renamed);
    list(texts.LoadFailed, report.Failed);
    list(texts.Warnings, report.Warned);
    list(texts.Skipped, report.Skipped);
    list(texts.OnePageKept, report.Notes);
    return text;
}

void TConvertRun::SetWorkers(int count, TImageEngineFactory makeEngine) {
    workers_ = count;
    makeEngine_ = std::move(makeEngine);
}

namespace {

// The name a file got when the existing-file policy chose one for it, else empty.
std::string AutomaticName(const TRunSettings& settings, const std::string& folder,
                          const std::string& source, const std::string& target) {
    // When the policy keeps the plain target, the two paths are equal, so any difference means it
    // picked a new name; only the file name part is reported.
    return target == TargetPath(folder, source, settings.To) ? std::string()
                                                             : ExtractFileName(target);
}

} // namespace

TFileJob TConvertRun::JobFor(const TRunSettings& settings, const std::string& source,
                             const std::string& target) {
    TFileJob job;
    // Copies only the TConvertOptions part of the settings; To is carried as ChangeFormat instead.
    static_cast<TConvertOptions&>(job) = settings;
    job.Source = source;
    job.Target = target;
    job.ChangeFormat = !settings.To.empty();
    // The run's strict flag replaces whatever the settings carried.
    job.Strict = strict_;
    return job;
}

std::string TConvertRun::Decide(const TRunSettings& settings, const std::string& folder,
                                const std::string& source) {
    // The prompts are told which source the policy may ask about; the Done guard clears that again
    // even when CheckOutputFile throws.
    prompts_.SetSourceInQuestion(source);
    struct Done {
        IShellPrompts& prompts;
        ~Done() { prompts.SetSourceInQuestion({}); }
    } done{prompts_};
    // An empty result means the policy chose to skip the file.
    return policy_.CheckOutputFile(TargetPath(folder, source, settings.To), prompts_);
}

bool TConvertRun::Tally(const std::string& source, const TFileOutcome& outcome,
                        const std::string& renamed) {
    // Only Converted and NoWriter return true, so in a sequential run a failed file leaves the
    // progress bar where it was.
    switch (outcome.Result) {
    case TFileResult::Converted:
        ++report_.Converted;
        if (!renamed.empty()) report_.Renamed.push_back({source, renamed});
        report_.SourceBytes += outcome.SourceBytes;
        report_.OutputBytes += outcome.OutputBytes;
        // A copied original still counts as converted, with a note saying why the output equals
        // its source.
        if (outcome.KeptOriginal) report_.Notes.push_back({source, texts_.KeptOriginal});
        if (!outcome.Warnings.empty())
            report_.Warned.push_back({source, WarningsText(outcome.Warnings)});
        if (outcome.FramesLeftOut > 0)
            report_.Notes.push_back(
                {source, FormatStatus(texts_.PagesLeftOut, std::to_string(outcome.FramesLeftOut))});
        return true;
    case TFileResult::NoWriter:
        report_.Skipped.push_back({source, texts_.NoWriter});
        return true;
    case TFileResult::LoadFailed:
    case TFileResult::SaveFailed:
    case TFileResult::ProcessFailed:
        report_.Failed.push_back({source, outcome.Reason});
        break;
    }
    return false;
}

bool TConvertRun::ConvertInSequence(const TFileList& files, std::string& folder) {
    const int n = static_cast<int>(files.size());
    for (int i = 0; i < n; ++i) {
        // Checked before each file, so a stop lets the current file finish and ends the run before
        // the next one.
        if (!runAllowed_) return false;
        // The index is zero-based, so the first file shows "0/n".
        view_.SetStatus(
            FormatStatus(texts_.StatusRun, std::to_string(i) + "/" + std::to_string(n)));
        view_.SelectItem(i);
        const std::string& source = files[i];
        folder = IncludeTrailingSeparator(folder);
        // Read per file, so a control changed during the run applies from this file on.
        const TRunSettings settings = view_.CurrentSettings();
        const std::string target = Decide(settings, folder, source);
        if (target.empty()) {
            report_.Skipped.push_back({source, texts_.Exists});
            continue;
        }
        // The step lets the window handle events after the load, the resample and the save of this
        // file.
        const TFileOutcome outcome = ConvertOneFile(engine_, JobFor(settings, source, target),
                                                    [this] { view_.ProcessMessages(); });
        if (Tally(source, outcome, AutomaticName(settings, folder, source, target)))
            view_.SetProgress(i);
    }
    return true;
}

bool TConvertRun::ConvertOnWorkers(const TFileList& files, std::string& folder) {
    const int n = static_cast<int>(files.size());
    // Its destructor, at the end of this function, drops jobs not yet started and joins the
    // threads.
    TConvertWorkers workers(workers_, makeEngine_, n);
    std::vector<bool> skipped(size_t(n), false);
    std::vector<std::string> renamed(static_cast<size_t>(n)); // automatic names given, by file
    int next = 0;                                             // the next file to decide
    // Invariant: shown <= next <= n, and the files in [shown, next) are decided but not yet
    // reported.
    int shown = 0; // files shown as finished, in list order

    auto ShowFinished = [&] {
        // Reports strictly in list order, so a later file that finished first waits until every
        // earlier one has been taken.
        while (shown < next) {
            std::unique_ptr<TEngineImage> image;
            if (skipped[size_t(shown)]) {
                report_.Skipped.push_back({files[size_t(shown)], texts_.Exists});
            } else {
                std::optional<TFinishedFile> finished = workers.Take(shown);
                // The next file in order is still converting, and later finished files stay in the
                // workers until it is done.
                if (!finished) return;
                Tally(files[size_t(shown)], finished->Outcome, renamed[size_t(shown)]);
                image = std::move(finished->Image);
            }
            ++shown;
            // After a stop, outcomes still go into the report, but the status line, selection and
            // progress stay reset.
            if (!runAllowed_) continue; // stopped: the status line stays reset
            view_.SelectItem(shown - 1);
            // The worker's preview image, when there is one, is handed to the caller's engine for
            // display.
            if (image) engine_.ShowImage(std::move(image));
            view_.SetStatus(
                FormatStatus(texts_.StatusRun, std::to_string(shown) + "/" + std::to_string(n)));
            view_.SetProgress(shown);
        }
    };
    // The window stays live while the workers convert.
    auto Wait = [&] {
        ShowFinished();
        view_.ProcessMessages();
        // Sleeps at most 20 ms and wakes early when any worker finishes, so the window keeps
        // handling events.
        workers.WaitForAny(std::chrono::milliseconds(20));
        ShowFinished();
    };
    // A name an earlier file of this run is still writing counts as existing, and its question
    // waits until that file is done: if it fails, the name is free, as in a run of one file at
    // a time.
    struct RestoreClaim {
        TOverwritePolicy& policy;
        TOverwritePolicy::TClaimFunc previous;
        // On leaving, the policy gets back the claim function it had before this run.
        ~RestoreClaim() { policy.SetClaim(std::move(previous)); }
    } restore{policy_, policy_.SetClaim([&](const std::string& path) {
                  while (workers.Reserved(path)) Wait();
                  return !FileExists(path);
              })};

    // Decisions run a little ahead of the conversions, so no worker waits for the next file,
    // but not so far that many finished images wait for an earlier file to be shown.
    const int ahead = 2 * workers_;
    // Shown up front, since the loop's first status update comes only once a file finishes.
    if (n > 0) view_.SetStatus(FormatStatus(texts_.StatusRun, "0/" + std::to_string(n)));
    for (;;) {
        ShowFinished();
        // Decides another file only while the run is allowed, files remain, and fewer than `ahead`
        // are outstanding: with 4 workers, up to 8 files may be decided but not yet shown.
        if (runAllowed_ && next < n && next - shown < ahead) {
            const std::string& source = files[size_t(next)];
            folder = IncludeTrailingSeparator(folder);
            const TRunSettings settings = view_.CurrentSettings();
            const std::string target = Decide(settings, folder, source);
            if (target.empty()) {
                // A skipped file is never submitted; ShowFinished reports it in its place in the
                // order.
                skipped[size_t(next)] = true;
            } else {
                renamed[size_t(next)] = AutomaticName(settings, folder, source, target);
                workers.Submit(next, JobFor(settings, source, target));
            }
            ++next;
            continue;
        }
        // Ends once everything decided has been shown and either all files were decided or a stop
        // came, so a stopped run still waits for the files already submitted.
        if (shown == next && (next == n || !runAllowed_)) break;
        Wait();
    }
    // True only when every file was decided.
    return next == n;
}

TRunReport TConvertRun::ConvertFiles(const TFileList& files, const std::string& outputFolder) {
    // exchange sets the flag and returns its previous value, so a call during a run returns an
    // empty report and changes nothing.
    if (running_.exchange(true)) return {};
    struct Idle { // however the run ends, it ends idle and ready for the next one
        TConvertRun& run;
        // Runs on every return and on an exception, so the next run always starts allowed and not
        // running.
        ~Idle() {
            run.runAllowed_ = true;
            run.running_ = false;
        }
    } idle{*this};

    // The previous run's report is discarded; from here on LastReport shows this run.
    report_ = {};
    std::string folder = outputFolder;
    const int n = static_cast<int>(files.size());
    if (n == 0) {
        // Nothing was processed: the closing question would say otherwise.
        prompts_.ShowMessage(texts_.Title, texts_.NothingToConvert);
        return report_;
    }
    try {
        // What an earlier run, killed while writing, left in the folder.
        if (n > 0) RemoveStaleTemporaryFiles(outputFolder);
        view_.SetProgressMax(n);
        // More than one worker also needs a factory; otherwise every file is converted on this
        // thread's engine.
        const bool handedOn = workers_ > 1 && makeEngine_ ? ConvertOnWorkers(files, folder)
                                                          : ConvertInSequence(files, folder);
        if (!handedOn) {
            // The status line says how far the run got before the stop.
            const size_t handled =
                size_t(report_.Converted) + report_.Skipped.size() + report_.Failed.size();
            if (!texts_.StatusStopped.empty())
                view_.SetStatus(FormatStatus(texts_.StatusStopped,
                                             {std::to_string(handled), std::to_string(n)}));
            return report_;
        }
    } catch (const std::exception& e) {
        // An error ends the run where it stands: status and progress keep their last state.
        prompts_.ShowError(e.what());
        return report_;
    }

    // Set only here, so a stopped or failed run reports false.
    report_.Completed = true;
    ResetStatus();
    // The preview keeps the last converted picture: the run's result, not an empty box.
    runAllowed_ = true;
    // Answering yes opens the output folder, with any trailing separator the run added.
    if (prompts_.AskYesNo(texts_.Title, FinishMessage(texts_, report_))) view_.OpenFolder(folder);
    return report_;
}

} // namespace vardelo
