/*
 * A fixed pool of threads converts queued jobs, each thread on its own engine from the factory.
 * Results land in a slot per file index, which the caller's thread takes in its own order. One
 * mutex guards all state: reserved_ counts jobs per target from Submit until the result is stored,
 * finished_ counts stored results, and changed_ wakes both idle workers and WaitForAny.
 */
#include "app/convert_workers.h"

namespace vardelo {

TConvertWorkers::TConvertWorkers(int count, const TImageEngineFactory& makeEngine, int items)
    : done_(size_t(items)) {
    for (int i = 0; i < count; ++i) threads_.emplace_back([this, makeEngine] { Work(makeEngine); });
}

TConvertWorkers::~TConvertWorkers() {
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
        // Jobs not yet started are dropped; a worker in the middle of a file finishes it first.
        queue_.clear();
    }
    changed_.notify_all();
    threads_.clear(); // joins
}

void TConvertWorkers::Submit(int index, TFileJob job) {
    {
        std::lock_guard lock(mutex_);
        // A count rather than a flag, so two jobs for one target keep it reserved until both
        // finish.
        ++reserved_[job.Target];
        queue_.push_back({index, std::move(job)});
    }
    changed_.notify_all();
}

bool TConvertWorkers::Reserved(const std::string& target) const {
    std::lock_guard lock(mutex_);
    return reserved_.contains(target);
}

std::optional<TFinishedFile> TConvertWorkers::Take(int index) {
    std::lock_guard lock(mutex_);
    // at() throws for an index past the item count; an unfinished slot yields an empty optional.
    std::optional<TFinishedFile> result = std::move(done_.at(size_t(index)));
    done_[size_t(index)].reset();
    return result;
}

void TConvertWorkers::WaitForAny(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, limit, [this] { return finished_ != seen_; });
    seen_ = finished_;
}

void TConvertWorkers::Work(const TImageEngineFactory& makeEngine) {
    const std::unique_ptr<IImageEngine> engine = makeEngine();
    for (;;) {
        TTask task;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [this] { return closed_ || !queue_.empty(); });
            // The queue is empty here only once the pool is closed, which ends this worker.
            if (queue_.empty()) return;
            task = std::move(queue_.front());
            queue_.pop_front();
        }
        TFinishedFile finished;
        finished.Outcome = ConvertOneFile(*engine, task.Job);
        if (finished.Outcome.Result == TFileResult::Converted) {
            try {
                finished.Image = engine->TakeImage();
            } catch (...) { // no memory for the preview's copy: the file is written all the same
            }
        }
        {
            std::lock_guard lock(mutex_);
            done_[size_t(task.Index)] = std::move(finished);
            // Released under the same lock that stores the result, so a waiter that sees the
            // target free finds its outcome in done_.
            if (auto it = reserved_.find(task.Job.Target);
                it != reserved_.end() && --it->second == 0)
                reserved_.erase(it);
            ++finished_;
        }
        changed_.notify_all();
    }
}

} // namespace vardelo
