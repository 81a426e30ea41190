/*
 * Runs a batch. Run decides each file's target on the calling thread in list order, then converts
 * the file there (with one job) or passes it through a small bounded queue to worker threads, each
 * with its own engine. A decided target is counted in inFlight_ under mutex_ until Convert calls
 * Release. Claim, which the overwrite policy uses to test a name, waits on released_ while a name
 * is reserved, so two files never write one target at once. Counts are summed into summary_ under
 * the same mutex, and in a real run each file the loop reaches gets one record and one FileDone.
 */
#include "app/cli/batch_runner.h"

#include <chrono>
#include <deque>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "app/engine_adapter.h"

namespace vardelo {
namespace {

std::string Canonical(const std::string& path) {
    std::error_code error;
    // weakly_canonical also resolves paths that do not exist yet, so a planned target compares
    // with the sources; "./a.png" and "a.png" give one key. On error the path is kept as given.
    const std::filesystem::path p = std::filesystem::weakly_canonical(path, error);
    return error ? path : p.string();
}

const char* ResultName(const TFileOutcome& outcome) {
    switch (outcome.Result) {
    case TFileResult::Converted:
        // A conversion that produced warnings is reported as "warning"; the three failure results,
        // and any value no case names, give "failed".
        return outcome.Warnings.empty() ? "converted" : "warning";
    case TFileResult::NoWriter:
        return "skipped";
    case TFileResult::LoadFailed:
    case TFileResult::SaveFailed:
    case TFileResult::ProcessFailed:
        break;
    }
    return "failed";
}

} // namespace

TBatchRunner::TBatchRunner(TBatchSettings settings, IShellPrompts& prompts, TBatchOutput& output,
                           TEngineFactory makeEngine)
    : settings_(std::move(settings)), prompts_(prompts), output_(output),
      makeEngine_(std::move(makeEngine)),
      policy_([this](const std::string& path) { return Claim(path); }) {
    policy_.SetOverwriteMode(settings_.OverwriteMode);
}

bool TBatchRunner::Claim(const std::string& path) {
    // The name stays reserved (in flight) from the decision until its file is done; the save
    // itself refuses to replace a file another program puts there meanwhile.
    std::unique_lock lock(mutex_);
    // Waits until no file of this run is writing `path`, then calls the name free only if nothing
    // is on disk. Claim does not reserve the name; Run does that after the decision, and only the
    // deciding thread makes decisions.
    released_.wait(lock, [&] { return inFlight_.count(path) == 0; });
    return !FileExists(path);
}

void TBatchRunner::Release(const std::string& target) {
    std::lock_guard lock(mutex_);
    // The entry is removed only when its count reaches zero; notify_all wakes a decision waiting
    // in Claim even when the name was not reserved.
    if (auto it = inFlight_.find(target); it != inFlight_.end() && --it->second == 0)
        inFlight_.erase(it);
    released_.notify_all();
}

void TBatchRunner::Count(int TBatchSummary::*field) {
    std::lock_guard lock(mutex_);
    // The member pointer picks the counter, for example &TBatchSummary::Failed; the lock is needed
    // because workers count at the same time.
    ++(summary_.*field);
}

void TBatchRunner::CountBytes(const TFileOutcome& outcome) {
    std::lock_guard lock(mutex_);
    summary_.SourceBytes += outcome.SourceBytes;
    summary_.OutputBytes += outcome.OutputBytes;
}

bool TBatchRunner::IsSource(const std::string& path) const {
    return sources_.count(Canonical(path)) > 0;
}

void TBatchRunner::Convert(IImageEngine& engine, const TJob& job) {
    const auto start = std::chrono::steady_clock::now();
    const TFileOutcome outcome = ConvertOneFile(engine, job.File);
    // The time covers ConvertOneFile only, not the printing and counting that follow.
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    switch (outcome.Result) {
    case TFileResult::Converted:
        Count(&TBatchSummary::Converted);
        CountBytes(outcome);
        if (!outcome.Warnings.empty()) Count(&TBatchSummary::Warned);
        break;
    case TFileResult::NoWriter:
        Count(&TBatchSummary::Skipped);
        break;
    case TFileResult::LoadFailed:
    case TFileResult::SaveFailed:
    case TFileResult::ProcessFailed:
        Count(&TBatchSummary::Failed);
        break;
    }
    std::string reason = outcome.Reason;
    switch (outcome.Result) {
    case TFileResult::Converted:
        if (!outcome.Warnings.empty())
            output_.Warned(job.File.Source, WarningsText(outcome.Warnings));
        if (outcome.FramesLeftOut > 0)
            output_.Note(job.File.Source, "only one page or frame kept; " +
                                              std::to_string(outcome.FramesLeftOut) +
                                              " more left out");
        if (outcome.KeptOriginal)
            output_.Note(job.File.Source, "the original is smaller: its bytes were copied");
        break;
    case TFileResult::NoWriter:
        // The reader's reason is replaced by fixed text, which is used for both the line and the
        // record.
        reason = "no writer for this file type; nothing written";
        output_.Skipped(job.File.Source, reason);
        break;
    case TFileResult::LoadFailed:
    case TFileResult::SaveFailed:
    case TFileResult::ProcessFailed:
        output_.Failure(job.File.Source, outcome.Reason);
        break;
    }
    TBatchRecord record;
    record.Source = job.File.Source;
    record.Target = job.File.Target;
    record.Result = ResultName(outcome);
    record.Reason = reason;
    record.Warnings = outcome.Warnings;
    record.SourceWidth = outcome.SourceWidth;
    record.SourceHeight = outcome.SourceHeight;
    record.Width = outcome.OutputWidth;
    record.Height = outcome.OutputHeight;
    record.Seconds = took.count();
    record.SourceBytes = outcome.SourceBytes;
    record.Bytes = outcome.OutputBytes;
    record.KeptOriginal = outcome.KeptOriginal;
    record.Quality = outcome.QualityUsed;
    // Release comes last, after the record and FileDone, so a decision waiting on this name goes
    // on only once this file is fully done and reported.
    output_.Record(record);
    output_.FileDone();
    Release(job.File.Target);
}

std::string TBatchRunner::PlanTarget(const TBatchItem& item, int n, std::string& why) {
    const TBatchNaming naming{settings_.OutputFolder, settings_.To, settings_.NamePattern,
                              settings_.KeepTree};
    int width = 0, height = 0;
    // The file's header is read only when the pattern uses the output size; otherwise width and
    // height stay 0.
    if (PatternNeedsSize(settings_.NamePattern)) {
        // The output's size, as the conversion will plan it, from the file's header.
        if (!prober_) prober_ = makeEngine_();
        int w = 0, h = 0;
        bool swap = false;
        // When the header cannot be read, the result is empty and `why` holds the probe's reason,
        // so the item is left out as failed.
        if (!prober_->Probe(item.Source, w, h, swap, why)) return {};
        // When the header says the image is turned and auto-rotate is on, the size is swapped to
        // what the output will have.
        if (swap && settings_.AutoRotate) std::swap(w, h);
        TFileJob plan;
        plan.Width = settings_.Width;
        plan.Height = settings_.Height;
        plan.Fit = settings_.Fit;
        plan.ShrinkOnly = settings_.ShrinkOnly;
        int rw = 0, rh = 0;
        PlanResample(plan, w, h, rw, rh);
        ResolveTargetSize(w, h, rw, rh, width, height);
    }
    return BatchTargetFolder(naming, item) + BatchTargetName(naming, item, n, width, height);
}

TBatchSummary TBatchRunner::Run(const TFileList& files, const std::atomic<bool>* stop) {
    std::vector<TBatchItem> items;
    items.reserve(files.size());
    // These items have no sub-folder and no by-content extension, so for them only --to changes
    // the format.
    for (const std::string& file : files) items.push_back({file, {}, {}});
    return Run(items, stop);
}

TBatchSummary TBatchRunner::Run(const std::vector<TBatchItem>& items,
                                const std::atomic<bool>* stop) {
    summary_ = {};
    sources_.clear();
    // The sources are stored canonically, so IsSource recognises a target that names a source file
    // by another spelling.
    for (const TBatchItem& item : items) sources_.insert(Canonical(item.Source));

    if (settings_.DryRun) {
        // Targets already planned in this dry run count as existing: two different a.jpg files
        // both heading to out/a.png report the second as "exists". Nothing is counted and FileDone
        // is never called.
        std::set<std::string> planned;
        for (size_t i = 0; i < items.size(); ++i) {
            std::string why;
            const std::string target = PlanTarget(items[i], int(i) + 1, why);
            TBatchRecord record{items[i].Source, target, "planned", why};
            if (target.empty()) {
                record.Result = "failed";
                if (!output_.Json()) output_.Failure(items[i].Source, why);
            } else {
                record.Exists = FileExists(target) || planned.count(target) > 0;
                planned.insert(target);
                if (!output_.Json()) output_.Plan(items[i].Source, target, record.Exists);
            }
            output_.Record(record, true);
        }
        return summary_;
    }

    // What an earlier run, killed while writing, left in the folder.
    if (!items.empty()) RemoveStaleTemporaryFiles(settings_.OutputFolder);
    output_.SetTotal(static_cast<int>(items.size()));
    // A Jobs value below 1 is treated as 1.
    const int workers = settings_.Jobs < 1 ? 1 : settings_.Jobs;

    // The queue between the deciding thread (this one) and the workers; bounded so decisions
    // run only a little ahead of the conversions.
    std::mutex queueMutex;
    std::condition_variable queueChanged;
    std::deque<TJob> queue;
    bool closed = false;

    std::unique_ptr<IImageEngine> ownEngine;
    std::vector<std::jthread> pool;
    // With one job, no threads start; each file is converted on this thread right after its
    // decision.
    if (workers == 1) {
        ownEngine = makeEngine_();
    } else {
        for (int w = 0; w < workers; ++w)
            pool.emplace_back([&, this] {
                std::unique_ptr<IImageEngine> engine = makeEngine_();
                for (;;) {
                    std::unique_lock lock(queueMutex);
                    queueChanged.wait(lock, [&] { return closed || !queue.empty(); });
                    // The queue is empty only after close, so each worker returns only once every
                    // queued job has been taken.
                    if (queue.empty()) return;
                    TJob job = std::move(queue.front());
                    queue.pop_front();
                    // This wakes the deciding thread if it is waiting for room in the queue.
                    queueChanged.notify_all();
                    // The lock is dropped before converting, so other workers can take jobs
                    // meanwhile.
                    lock.unlock();
                    Convert(*engine, job);
                }
            });
    }

    // A file that gets no output: its line, its count, its record.
    auto LeaveOut = [&](const TBatchItem& item, const std::string& target, bool failed,
                        const std::string& why) {
        // A left-out file reserved no name, so there is no Release here, unlike Convert.
        if (failed)
            output_.Failure(item.Source, why);
        else
            output_.Skipped(item.Source, why);
        Count(failed ? &TBatchSummary::Failed : &TBatchSummary::Skipped);
        output_.Record({item.Source, target, failed ? "failed" : "skipped", why});
        output_.FileDone();
    };

    for (size_t i = 0; i < items.size(); ++i) {
        // A stop ends only the deciding; jobs already queued or converting still finish.
        if (stop && *stop) break;
        const TBatchItem& item = items[i];
        std::string target, why;
        try {
            const std::string planned = PlanTarget(item, int(i) + 1, why);
            if (planned.empty()) {
                LeaveOut(item, {}, true, why);
                continue;
            }
            const bool replacesSource = IsSource(planned);
            if (replacesSource && !settings_.InPlace) {
                LeaveOut(item, planned, false,
                         "the target is one of this run's source files; --in-place replaces it");
                continue;
            }
            if (settings_.KeepTree)
                std::filesystem::create_directories(std::filesystem::path(planned).parent_path());
            if (replacesSource) {
                // Replacing a source with --in-place bypasses the existing-file policy. Claim's
                // result is ignored, since the file is there by design; the call only waits for an
                // earlier file of the run writing the same path.
                Claim(planned); // waits for an earlier file of the run writing it
                target = planned;
            } else {
                target = policy_.CheckOutputFile(planned, prompts_);
            }
        } catch (const std::exception& e) {
            LeaveOut(item, {}, true, e.what());
            continue;
        }
        // An empty name from the policy means the existing file is kept, so the item is skipped.
        if (target.empty()) {
            LeaveOut(item, {}, false, "a file of this name is already in the output folder");
            continue;
        }
        TJob job;
        job.File.Source = item.Source;
        job.File.Target = target;
        static_cast<TConvertOptions&>(job.File) = settings_;
        // The format changes with --to, or when the source was recognised by content and carries
        // an extension for that.
        job.File.ChangeFormat = !settings_.To.empty() || !item.Extension.empty();
        {
            std::lock_guard lock(mutex_);
            // The name is reserved before the job is handed off; Convert's Release undoes it.
            ++inFlight_[target];
        }
        if (ownEngine) {
            Convert(*ownEngine, job);
            continue;
        }
        std::unique_lock lock(queueMutex);
        // At most `workers` jobs wait in the queue, so decisions, and their questions, run only a
        // little ahead of the conversions.
        queueChanged.wait(lock, [&] { return queue.size() < static_cast<size_t>(workers); });
        queue.push_back(std::move(job));
        queueChanged.notify_all();
    }
    {
        std::lock_guard lock(queueMutex);
        // Closing under the lock and then notifying lets every worker drain the queue and return.
        // The join in pool.clear() must happen before summary_ is returned.
        closed = true;
    }
    queueChanged.notify_all();
    pool.clear(); // joins
    return summary_;
}

} // namespace vardelo
