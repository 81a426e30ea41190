// vardelo-batch's run: the window's per-file steps over a list of files, several at once.
// Targets are decided one file at a time in list order (so questions come in that order), and
// each chosen name is reserved inside the process until its file is done, so no two files ever
// get one target. A decision about a name another file of this run is still writing waits for
// that file, so the outputs are those of a run with one file at a time. Nothing is created
// under a target's name before its output is complete (the save puts it in place at once), so
// a run killed at any moment leaves no empty or partial file there.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "app/cli/batch_names.h"
#include "app/cli/batch_output.h"
#include "app/convert_file.h"
#include "app/file_names.h"
#include "app/image_engine.h"
#include "app/overwrite_policy.h"
#include "app/shell_prompts.h"

namespace vardelo {

struct TBatchSettings : TConvertOptions {
    std::string OutputFolder;
    int Jobs = 1;
    int OverwriteMode = ocIgnore; // a remembered answer to start with (--if-exists)

    // Names and folders (--to, --name, --keep-tree); OutputFolder above is the naming's.
    std::string To, NamePattern;
    bool KeepTree = false;
    bool InPlace = false; // a target that is one of the sources may replace it
    bool DryRun = false;  // decide and print the targets, touch nothing
};

struct TBatchSummary {
    int Converted = 0, Skipped = 0, Failed = 0;
    int Warned = 0; // of the converted files, those whose reader gave warnings
    int64_t SourceBytes = 0, OutputBytes = 0; // of the converted files
};

class TBatchRunner {
public:
    using TEngineFactory = TImageEngineFactory;

    TBatchRunner(TBatchSettings settings, IShellPrompts& prompts, TBatchOutput& output,
                 TEngineFactory makeEngine);

    // Converts every file; stops taking new files once `stop` is set.
    TBatchSummary Run(const std::vector<TBatchItem>& items,
                      const std::atomic<bool>* stop = nullptr);
    TBatchSummary Run(const TFileList& files, const std::atomic<bool>* stop = nullptr);

private:
    struct TJob {
        TFileJob File;
    };
    bool Claim(const std::string& path);
    void Convert(IImageEngine& engine, const TJob& job);
    void Release(const std::string& target);
    void Count(int TBatchSummary::*field);
    void CountBytes(const TFileOutcome& outcome);
    // The target of item `n` (from 1) before the existing-file policy; empty with `why` set
    // when the item cannot get one.
    std::string PlanTarget(const TBatchItem& item, int n, std::string& why);
    bool IsSource(const std::string& path) const;

    TBatchSettings settings_;
    IShellPrompts& prompts_;
    TBatchOutput& output_;
    TEngineFactory makeEngine_;
    TOverwritePolicy policy_;

    std::mutex mutex_;
    std::condition_variable released_;
    std::map<std::string, int> inFlight_; // targets reserved by files being converted
    TBatchSummary summary_;
    std::set<std::string> sources_;        // the run's sources, as canonical paths
    std::unique_ptr<IImageEngine> prober_; // reads headers for names with {w} or {h}
};

} // namespace vardelo
