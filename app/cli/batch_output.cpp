/*
 * Formats and writes a batch run's output, all under one mutex: JSON records and dry-run plans go
 * to stdout, per-file lines and the progress bar go to stderr. Each writer to stderr first erases
 * the bar's line, writes, then redraws the bar, so no message lands inside a half-drawn bar.
 * Record builds its whole line before it takes the lock, so the lock covers only the write and the
 * flush. Hold lets a question take the terminal: it clears the bar and returns the lock still
 * held, and the next DrawBar puts the bar back.
 */
#include "app/cli/batch_output.h"

#include "app/byte_sizes.h"

#include <charconv>

namespace vardelo {

std::string JsonString(const std::string& text) {
    std::string out = "\"";
    // The bytes are read as unsigned char so that UTF-8 bytes of 0x80 and above compare as large
    // values and are copied, not escaped.
    for (unsigned char c : text) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", c);
                out += buf;
            } else {
                out += char(c); // UTF-8 passes as it is
            }
        }
    }
    return out + "\"";
}

void TBatchOutput::Record(const TBatchRecord& r, bool dryRun) {
    // Without --json a record call writes nothing.
    if (!json_) return;
    std::string line = "{\"source\":" + JsonString(r.Source) +
                       ",\"target\":" + JsonString(r.Target) +
                       ",\"result\":" + JsonString(r.Result);
    // A dry-run record carries only whether the target exists; a real run adds sizes and timing
    // instead.
    if (dryRun) {
        line += std::string(",\"exists\":") + (r.Exists ? "true" : "false");
    } else {
        char numbers[160];
        std::snprintf(numbers, sizeof numbers,
                      ",\"source_width\":%d,\"source_height\":%d,\"width\":%d,\"height\":%d,",
                      r.SourceWidth, r.SourceHeight, r.Width, r.Height);
        // JSON wants a decimal point whatever the locale says; printf's %f follows the locale.
        char seconds[64];
        // With fixed format and precision 3, 1.23456 seconds gives "1.235". to_chars writes no
        // terminating NUL, so the text runs from the buffer to written.ptr.
        const auto written = std::to_chars(seconds, seconds + sizeof seconds, r.Seconds,
                                           std::chars_format::fixed, 3);
        line += numbers;
        line += "\"seconds\":" + std::string(seconds, written.ptr);
        // Byte counts appear only for files that produced output; kept_original is written only
        // when true, and quality only when it is not negative.
        if (r.Result == "converted" || r.Result == "warning") {
            line += ",\"source_bytes\":" + std::to_string(r.SourceBytes) +
                    ",\"bytes\":" + std::to_string(r.Bytes);
            if (r.KeptOriginal) line += ",\"kept_original\":true";
            if (r.Quality >= 0) line += ",\"quality\":" + std::to_string(r.Quality);
        }
    }
    if (!r.Reason.empty()) line += ",\"reason\":" + JsonString(r.Reason);
    if (!r.Warnings.empty()) {
        line += ",\"warnings\":[";
        for (size_t i = 0; i < r.Warnings.size(); ++i)
            line += (i ? "," : "") + JsonString(r.Warnings[i]);
        line += "]";
    }
    line += "}\n";
    // The lock is held for the write and the flush, so lines from several threads never
    // interleave.
    std::lock_guard lock(mutex_);
    std::fputs(line.c_str(), stdout);
    std::fflush(stdout);
}

void TBatchOutput::Plan(const std::string& source, const std::string& target, bool exists) {
    std::lock_guard lock(mutex_);
    // There is no json check here; the caller uses this only without --json.
    std::printf("%s -> %s%s\n", source.c_str(), target.c_str(), exists ? " (exists)" : "");
    std::fflush(stdout);
}

void TBatchOutput::SetTotal(int total) {
    std::lock_guard lock(mutex_);
    total_ = total;
    // done_ restarts at zero, so the bar starts empty for the new total.
    done_ = 0;
    DrawBar();
}

void TBatchOutput::FileDone() {
    std::lock_guard lock(mutex_);
    ++done_;
    DrawBar();
}

void TBatchOutput::Failure(const std::string& path, const std::string& reason) {
    Line(path, "failed: ", reason);
}

void TBatchOutput::Warned(const std::string& path, const std::string& warnings) {
    Line(path, "converted with warnings: ", warnings);
}

void TBatchOutput::Skipped(const std::string& path, const std::string& reason) {
    if (!quiet_) Line(path, "skipped: ", reason);
}

void TBatchOutput::Note(const std::string& path, const std::string& text) {
    if (!quiet_) Line(path, "", text);
}

// Shared by Failure, Warned, Skipped and Note; Note passes an empty kind, so its line is "<path>:
// <text>".
void TBatchOutput::Line(const std::string& path, const char* kind, const std::string& text) {
    std::lock_guard lock(mutex_);
    ClearBar();
    std::fprintf(stderr, "%s: %s%s\n", path.c_str(), kind, text.c_str());
    DrawBar();
}

void TBatchOutput::Summary(int converted, int skipped, int failed, int warned, int64_t sourceBytes,
                           int64_t outputBytes) {
    std::lock_guard lock(mutex_);
    ClearBar();
    // The bar is cleared in every case, but the counts are printed only when neither quiet nor
    // json is set.
    if (!quiet_ && !json_) {
        const std::string withWarnings =
            warned > 0 ? " (" + std::to_string(warned) + " with warnings)" : std::string();
        const std::string bytes =
            converted > 0 ? "; " + ByteSizeText(sourceBytes) + " to " + ByteSizeText(outputBytes)
                          : std::string();
        std::printf("%d converted%s, %d skipped, %d failed%s\n", converted, withWarnings.c_str(),
                    skipped, failed, bytes.c_str());
    }
    std::fflush(stdout);
}

std::unique_lock<std::mutex> TBatchOutput::Hold() {
    std::unique_lock lock(mutex_);
    ClearBar();
    // The lock goes back to the caller still held, so no other line or bar is drawn until the
    // caller drops it.
    return lock;
}

void TBatchOutput::ClearBar() {
    if (!bar_) return;
    // A carriage return and then the terminal's erase-to-end-of-line sequence leave the cursor at
    // the start of an empty line.
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
}

void TBatchOutput::DrawBar() {
    // Nothing is drawn when the bar is off or before a total is set, which also keeps total_ from
    // being a divisor of zero.
    if (!bar_ || total_ <= 0) return;
    constexpr int kWidth = 30;
    // Integer division rounds down: 7 of 20 gives 7*30/20 = 10 '#' and 20 '-', and the bar is full
    // only when done_ equals total_.
    const int filled = done_ * kWidth / total_;
    std::string bar(static_cast<size_t>(filled), '#');
    bar.append(static_cast<size_t>(kWidth - filled), '-');
    std::fprintf(stderr, "\r[%s] %d/%d", bar.c_str(), done_, total_);
    std::fflush(stderr);
}

} // namespace vardelo
