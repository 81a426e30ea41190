// What vardelo-batch writes to the terminal: a progress bar on stderr when it is a terminal,
// one line per failed file, notes, and the closing count. Safe to call from several threads.
#pragma once

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

namespace vardelo {

// One file's line of --json.
struct TBatchRecord {
    std::string Source, Target;
    std::string Result; // converted, warning, skipped, failed; planned with --dry-run
    std::string Reason;
    std::vector<std::string> Warnings{}; // the reader's, in its words
    int SourceWidth = 0, SourceHeight = 0, Width = 0, Height = 0;
    double Seconds = 0;
    bool Exists = false;                // --dry-run: the target is there already
    int64_t SourceBytes = 0, Bytes = 0; // converted files: the source's and the output's sizes
    bool KeptOriginal = false;          // --keep-smaller copied the source
    int Quality = -1;                   // --max-bytes: the quality the file was written at
};

// `text` as a JSON string, quotes included.
std::string JsonString(const std::string& text);

class TBatchOutput {
public:
    // `json`: records on stdout in place of the progress bar and the summary.
    TBatchOutput(bool quiet, bool progressBar, bool json = false)
        : quiet_(quiet), bar_(progressBar && !quiet && !json), json_(json) {}

    bool Json() const { return json_; }
    // A --json line (only with json).
    void Record(const TBatchRecord& record, bool dryRun = false);
    // "<source> -> <target>[ (exists)]" on stdout, for --dry-run without --json.
    void Plan(const std::string& source, const std::string& target, bool exists);

    void SetTotal(int total);
    void FileDone(); // one more file handled, whatever its result
    // "<path>: failed: <reason>"
    void Failure(const std::string& path, const std::string& reason);
    // "<path>: converted with warnings: <warnings>", shown with --quiet too: a damaged source
    // must not pass unnoticed
    void Warned(const std::string& path, const std::string& warnings);
    // "<path>: skipped: <reason>"; not shown with --quiet
    void Skipped(const std::string& path, const std::string& reason);
    // "<path>: <text>"; not shown with --quiet
    void Note(const std::string& path, const std::string& text);
    // "<converted> converted[ (<warned> with warnings)], <skipped> skipped, <failed> failed",
    // and with converted files "; <source bytes> to <output bytes>"
    void Summary(int converted, int skipped, int failed, int warned = 0, int64_t sourceBytes = 0,
                 int64_t outputBytes = 0);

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
    bool json_;
    int total_ = 0;
    int done_ = 0;
};

} // namespace vardelo
