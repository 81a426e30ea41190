#include "app/cli/batch_runner.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <deque>
#include <exception>
#include <thread>
#include <vector>

namespace vardelo {

TBatchRunner::TBatchRunner(TBatchSettings settings, IShellPrompts& prompts, TBatchOutput& output,
                           TEngineFactory makeEngine)
    : settings_(std::move(settings)), prompts_(prompts), output_(output),
      makeEngine_(std::move(makeEngine)),
      policy_([this](const std::string& path) { return Claim(path); }) {
    policy_.SetOverwriteMode(settings_.OverwriteMode);
}

bool TBatchRunner::Claim(const std::string& path) {
    std::unique_lock lock(mutex_);
    released_.wait(lock, [&] { return inFlight_.count(path) == 0; });
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
        ::close(fd);
        lastReserved_ = path;
        return true;
    }
    // A name that cannot be tested counts as free; its save then reports why.
    return errno != EEXIST;
}

void TBatchRunner::Release(const std::string& target) {
    std::lock_guard lock(mutex_);
    if (auto it = inFlight_.find(target); it != inFlight_.end() && --it->second == 0)
        inFlight_.erase(it);
    released_.notify_all();
}

void TBatchRunner::Convert(IImageEngine& engine, const TJob& job) {
    TFileOutcome outcome;
    try {
        outcome = ConvertOneFile(engine, job.File);
    } catch (const std::exception& e) {
        outcome = {TFileResult::SaveFailed, e.what()};
    }
    if (outcome.Result != TFileResult::Converted && job.Reserved) {
        // Nothing was written: drop the empty file that held the name.
        struct stat st {};
        if (::stat(job.File.Target.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0)
            ::unlink(job.File.Target.c_str());
    }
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
    if (outcome.Result == TFileResult::NoWriter)
        output_.Note(job.File.Source, outcome.Reason);
    else if (outcome.Result != TFileResult::Converted)
        output_.Failure(job.File.Source, outcome.Reason);
    output_.FileDone();
    Release(job.File.Target);
}

TBatchSummary TBatchRunner::Run(const TFileList& files, const std::atomic<bool>* stop) {
    summary_ = {};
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
        lastReserved_.clear();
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
            job.Reserved = lastReserved_ == target;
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
