#include "app/cli/batch_runner.h"

#include <deque>
#include <string>
#include <thread>
#include <vector>

#include "app/engine_adapter.h"

namespace vardelo {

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
    released_.wait(lock, [&] { return inFlight_.count(path) == 0; });
    return !FileExists(path);
}

void TBatchRunner::Release(const std::string& target) {
    std::lock_guard lock(mutex_);
    if (auto it = inFlight_.find(target); it != inFlight_.end() && --it->second == 0)
        inFlight_.erase(it);
    released_.notify_all();
}

void TBatchRunner::Convert(IImageEngine& engine, const TJob& job) {
    const TFileOutcome outcome = ConvertOneFile(engine, job.File);
    {
        std::lock_guard lock(mutex_);
        switch (outcome.Result) {
        case TFileResult::Converted:
            ++summary_.Converted;
            break;
        case TFileResult::NoWriter:
            ++summary_.Skipped;
            break;
        case TFileResult::LoadFailed:
        case TFileResult::SaveFailed:
            ++summary_.Failed;
            break;
        }
    }
    switch (outcome.Result) {
    case TFileResult::Converted:
        if (outcome.FramesLeftOut > 0)
            output_.Note(job.File.Source, "only one page or frame kept; " +
                                              std::to_string(outcome.FramesLeftOut) +
                                              " more left out");
        break;
    case TFileResult::NoWriter:
        output_.Skipped(job.File.Source, "no writer for this file type; nothing written");
        break;
    case TFileResult::LoadFailed:
    case TFileResult::SaveFailed:
        output_.Failure(job.File.Source, outcome.Reason);
        break;
    }
    output_.FileDone();
    Release(job.File.Target);
}

TBatchSummary TBatchRunner::Run(const TFileList& files, const std::atomic<bool>* stop) {
    summary_ = {};
    // What an earlier run, killed while writing, left in the folder.
    if (!files.empty()) RemoveStaleTemporaryFiles(settings_.OutputFolder);
    output_.SetTotal(static_cast<int>(files.size()));
    const int workers = settings_.Jobs < 1 ? 1 : settings_.Jobs;

    // The queue between the deciding thread (this one) and the workers; bounded so decisions
    // run only a little ahead of the conversions.
    std::mutex queueMutex;
    std::condition_variable queueChanged;
    std::deque<TJob> queue;
    bool closed = false;

    std::unique_ptr<IImageEngine> ownEngine;
    std::vector<std::jthread> pool;
    if (workers == 1) {
        ownEngine = makeEngine_();
    } else {
        for (int w = 0; w < workers; ++w)
            pool.emplace_back([&, this] {
                std::unique_ptr<IImageEngine> engine = makeEngine_();
                for (;;) {
                    std::unique_lock lock(queueMutex);
                    queueChanged.wait(lock, [&] { return closed || !queue.empty(); });
                    if (queue.empty()) return;
                    TJob job = std::move(queue.front());
                    queue.pop_front();
                    queueChanged.notify_all();
                    lock.unlock();
                    Convert(*engine, job);
                }
            });
    }

    for (const std::string& source : files) {
        if (stop && *stop) break;
        std::string target;
        try {
            target = policy_.CheckOutputFile(TargetPath(settings_.OutputFolder, source), prompts_);
        } catch (const std::exception& e) {
            output_.Failure(source, e.what());
            {
                std::lock_guard lock(mutex_);
                ++summary_.Failed;
            }
            output_.FileDone();
            continue;
        }
        if (target.empty()) {
            {
                std::lock_guard lock(mutex_);
                ++summary_.Skipped;
            }
            output_.Skipped(source, "a file of this name is already in the output folder");
            output_.FileDone();
            continue;
        }
        TJob job;
        job.File.Source = source;
        job.File.Target = target;
        job.File.Width = settings_.Width;
        job.File.Height = settings_.Height;
        job.File.Quality = settings_.Quality;
        job.File.Filter = settings_.Filter;
        job.File.Fast = settings_.Fast;
        {
            std::lock_guard lock(mutex_);
            ++inFlight_[target];
        }
        if (ownEngine) {
            Convert(*ownEngine, job);
            continue;
        }
        std::unique_lock lock(queueMutex);
        queueChanged.wait(lock, [&] { return queue.size() < static_cast<size_t>(workers); });
        queue.push_back(std::move(job));
        queueChanged.notify_all();
    }
    {
        std::lock_guard lock(queueMutex);
        closed = true;
    }
    queueChanged.notify_all();
    pool.clear(); // joins
    return summary_;
}

} // namespace vardelo
