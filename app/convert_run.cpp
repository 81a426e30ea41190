#include "app/convert_run.h"

#include <exception>
#include <stdexcept>

#include "app/engine_adapter.h"

namespace vardelo {

std::string FormatStatus(const std::string& format, const std::string& argument) {
    std::string out;
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%') {
            out += format[i];
            continue;
        }
        if (i + 1 < format.size() && format[i + 1] == '%') {
            out += '%';
            ++i;
        } else if (i + 1 < format.size() && (format[i + 1] == 's' || format[i + 1] == 'S')) {
            out += argument;
            ++i;
        } else {
            throw std::runtime_error("Format '" + format +
                                     "' invalid or incompatible with argument");
        }
    }
    return out;
}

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
    return t;
}

TConvertRun::TConvertRun(IImageEngine& engine, TOverwritePolicy& policy, IShellPrompts& prompts,
                         IRunView& view, TRunTexts texts)
    : engine_(engine), policy_(policy), prompts_(prompts), view_(view), texts_(std::move(texts)) {}

void TConvertRun::ActionConvertNowExecute(const TFileList& files, const std::string& outputFolder) {
    if (running_)
        StopConverting();
    else
        ConvertFiles(files, outputFolder);
}

void TConvertRun::StopConverting() {
    runAllowed_ = false;
    ResetStatus();
}

void TConvertRun::ResetStatus() {
    view_.SetStatus(texts_.StatusReady);
    view_.SetProgress(0);
}

std::string TConvertRun::FinishMessage(const TRunTexts& texts, const TRunReport& report) {
    std::string text = texts.FolderView + "\n\n" + texts.FinishInfo;
    auto list = [&text](const std::string& heading, const std::vector<TRunEntry>& entries) {
        if (entries.empty()) return;
        text += "\n\n" + heading;
        for (const TRunEntry& e : entries) text += "\n" + e.Source + ": " + e.Reason;
    };
    list(texts.LoadFailed, report.Failed);
    list(texts.Skipped, report.Skipped);
    list(texts.OnePageKept, report.Notes);
    return text;
}

TRunReport TConvertRun::ConvertFiles(const TFileList& files, const std::string& outputFolder) {
    if (running_.exchange(true)) return {};
    struct Idle { // however the run ends, it ends idle and ready for the next one
        TConvertRun& run;
        ~Idle() {
            run.runAllowed_ = true;
            run.running_ = false;
        }
    } idle{*this};

    report_ = {};
    std::string folder = outputFolder;
    const int n = static_cast<int>(files.size());
    try {
        // What an earlier run, killed while writing, left in the folder.
        if (n > 0) RemoveStaleTemporaryFiles(outputFolder);
        view_.SetProgressMax(n);
        for (int i = 0; i < n; ++i) {
            if (!runAllowed_) return report_;
            view_.SetStatus(
                FormatStatus(texts_.StatusRun, std::to_string(i) + "/" + std::to_string(n)));
            view_.SelectItem(i);
            const std::string& source = files[i];
            folder = IncludeTrailingSeparator(folder);
            const std::string target =
                policy_.CheckOutputFile(TargetPath(folder, source), prompts_);
            if (target.empty()) {
                report_.Skipped.push_back({source, texts_.Exists});
                continue;
            }
            const TRunSettings settings = view_.CurrentSettings();
            TFileJob job;
            job.Source = source;
            job.Target = target;
            job.Width = settings.Width;
            job.Height = settings.Height;
            job.Quality = settings.Quality;
            const TFileOutcome outcome =
                ConvertOneFile(engine_, job, [this] { view_.ProcessMessages(); });
            switch (outcome.Result) {
            case TFileResult::Converted:
                ++report_.Converted;
                if (outcome.FramesLeftOut > 0)
                    report_.Notes.push_back(
                        {source,
                         FormatStatus(texts_.PagesLeftOut, std::to_string(outcome.FramesLeftOut))});
                view_.SetProgress(i);
                break;
            case TFileResult::NoWriter:
                report_.Skipped.push_back({source, texts_.NoWriter});
                view_.SetProgress(i);
                break;
            case TFileResult::LoadFailed:
            case TFileResult::SaveFailed:
                report_.Failed.push_back({source, outcome.Reason});
                break;
            }
        }
    } catch (const std::exception& e) {
        // An error ends the run where it stands: status and progress keep their last state.
        prompts_.ShowError(e.what());
        return report_;
    }

    report_.Completed = true;
    ResetStatus();
    engine_.Clear();
    runAllowed_ = true;
    if (prompts_.AskYesNo(texts_.Title, FinishMessage(texts_, report_))) view_.OpenFolder(folder);
    return report_;
}

} // namespace vardelo
