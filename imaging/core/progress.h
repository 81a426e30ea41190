// The progress and abort protocol handed by reference to every reader and writer.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vardelo {

class TImageIO;

// (sender, percent)
using TIEProgressEvent = std::function<void(void* sender, int percent)>;

struct TProgressRecord {
    const TIEProgressEvent* OnProgressHandler = nullptr; // none: no progress is reported
    void* Sender = nullptr;
    int32_t RowsDone = 0;
    double PercentPerRow = 0;
    bool* Aborting = nullptr; // the owner's aborting flag; codecs set it on any error
    // The owner's reason beside the flag: a short sentence the user sees ("truncated TIFF strip
    // 3 of 12", a library's own message). The first reason given wins, since later failures are
    // usually consequences of the first.
    std::string* Reason = nullptr;
    // The owner's warnings: what a reader passed over or made up while still giving an image
    // (data ending early, a corrupt segment), each in the library's own words where it has
    // them. A run reports them beside the file, or fails the file when the user asks for that.
    std::vector<std::string>* Warnings = nullptr;

    bool Aborted() const { return Aborting && *Aborting; }
    void Abort() {
        if (Aborting) *Aborting = true;
    }
    void Abort(std::string_view why) {
        Abort();
        if (Reason && Reason->empty()) Reason->assign(why);
    }
    // Records a warning once: a damaged file can repeat the same complaint for every row, and a
    // handful of different ones says all the user needs.
    void Warn(std::string_view what) {
        if (!Warnings || what.empty() || Warnings->size() >= kMaxWarnings) return;
        for (const std::string& w : *Warnings)
            if (w == what) return;
        Warnings->emplace_back(what);
    }
    static constexpr size_t kMaxWarnings = 8;
    // Reports Trunc(RowsDone * PercentPerRow) when a handler is assigned.
    void Report() const {
        if (OnProgressHandler && *OnProgressHandler)
            (*OnProgressHandler)(Sender, int(RowsDone * PercentPerRow));
    }
    // One row done: count it and report.
    void Row() {
        ++RowsDone;
        Report();
    }
};

} // namespace vardelo
