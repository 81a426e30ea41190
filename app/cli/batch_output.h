// What vardelo-batch writes to the terminal: a progress bar on stderr when it is a terminal,
// one line per failed file, notes, and the closing count. Safe to call from several threads.
#pragma once

#include <cstdio>
#include <mutex>
#include <string>

namespace vardelo {

class TBatchOutput {
public:
    TBatchOutput(bool quiet, bool progressBar) : quiet_(quiet), bar_(progressBar && !quiet) {}

    void SetTotal(int total);
    void FileDone(); // one more file handled, whatever its result
    // "<path>: failed: <reason>"
    void Failure(const std::string& path, const std::string& reason);
    // "<path>: skipped: <reason>"; not shown with --quiet
    void Skipped(const std::string& path, const std::string& reason);
    // "<path>: <text>"; not shown with --quiet
    void Note(const std::string& path, const std::string& text);
    void Summary(int converted, int skipped, int failed);

    // Holds the terminal for a question: the bar is cleared and no other line is written
    // until the returned lock goes.
    std::unique_lock<std::mutex> Hold();

private:
    void Line(const std::string& path, const char* kind, const std::string& text);
    void ClearBar();
    void DrawBar();

    std::mutex mutex_;
    bool quiet_;
    bool bar_;
    int total_ = 0;
    int done_ = 0;
};

} // namespace vardelo
