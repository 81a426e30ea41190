#include "app/cli/batch_output.h"

namespace vardelo {

void TBatchOutput::SetTotal(int total) {
    std::lock_guard lock(mutex_);
    total_ = total;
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

void TBatchOutput::Skipped(const std::string& path, const std::string& reason) {
    if (!quiet_) Line(path, "skipped: ", reason);
}

void TBatchOutput::Note(const std::string& path, const std::string& text) {
    if (!quiet_) Line(path, "", text);
}

void TBatchOutput::Line(const std::string& path, const char* kind, const std::string& text) {
    std::lock_guard lock(mutex_);
    ClearBar();
    std::fprintf(stderr, "%s: %s%s\n", path.c_str(), kind, text.c_str());
    DrawBar();
}

void TBatchOutput::Summary(int converted, int skipped, int failed) {
    std::lock_guard lock(mutex_);
    ClearBar();
    if (!quiet_) std::printf("%d converted, %d skipped, %d failed\n", converted, skipped, failed);
    std::fflush(stdout);
}

std::unique_lock<std::mutex> TBatchOutput::Hold() {
    std::unique_lock lock(mutex_);
    ClearBar();
    return lock;
}

void TBatchOutput::ClearBar() {
    if (!bar_) return;
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
}

void TBatchOutput::DrawBar() {
    if (!bar_ || total_ <= 0) return;
    constexpr int kWidth = 30;
    const int filled = done_ * kWidth / total_;
    std::string bar(static_cast<size_t>(filled), '#');
    bar.append(static_cast<size_t>(kWidth - filled), '-');
    std::fprintf(stderr, "\r[%s] %d/%d", bar.c_str(), done_, total_);
    std::fflush(stderr);
}

} // namespace vardelo
