// The threads of the window's run that convert several files at once. The window's thread
// decides each file's target and hands the job over; a worker converts it on its own engine and
// leaves the outcome, with a copy of the image for the preview, until the window's thread takes
// it in list order. A target stays reserved from the hand-over until its file is done.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/convert_file.h"
#include "app/image_engine.h"

namespace vardelo {

struct TFinishedFile {
    TFileOutcome Outcome;
    std::unique_ptr<TEngineImage> Image; // converted files only
};

class TConvertWorkers {
public:
    // `count` threads for a run of `items` files, each making its engine with `makeEngine`.
    TConvertWorkers(int count, const TImageEngineFactory& makeEngine, int items);
    // Files not yet started are dropped; running ones finish first.
    ~TConvertWorkers();
    TConvertWorkers(const TConvertWorkers&) = delete;
    TConvertWorkers& operator=(const TConvertWorkers&) = delete;

    // Queues file `index`; its target is reserved until the file is done.
    void Submit(int index, TFileJob job);
    // An earlier file of the run is still writing this target.
    bool Reserved(const std::string& target) const;
    // File `index`'s result once it is done (taken once), nothing before.
    std::optional<TFinishedFile> Take(int index);
    // Returns when a file finishes, or after `limit` at the latest.
    void WaitForAny(std::chrono::milliseconds limit);

private:
    struct TTask {
        int Index = 0;
        TFileJob Job;
    };
    void Work(const TImageEngineFactory& makeEngine);

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<TTask> queue_;
    bool closed_ = false;
    long finished_ = 0, seen_ = 0;
    std::vector<std::optional<TFinishedFile>> done_;
    std::map<std::string, int> reserved_;
    std::vector<std::jthread> threads_; // last: joined before the state above goes
};

} // namespace vardelo
