#include "app/gui/list_scan.h"

#include <algorithm>

#include "app/file_names.h"

namespace vardelo {

namespace {

// A step ends after this many accepted paths (or a quarter of those found so far, when more) or
// this long, whichever comes first: the list takes its items in batches, and input and painting
// get their turn many times a second even on a slow disk. The view lays out all its rows after
// each batch, so batches grow with the scan: the layouts together stay in proportion to the
// files found rather than to their square.
constexpr int kPathsPerStep = 256;
constexpr qint64 kStepMilliseconds = 25;
// Short scans finish without the status line flickering; longer ones show their count.
constexpr qint64 kProgressAfterMilliseconds = 1000;

} // namespace

TListScan::TListScan(QObject* parent) : QObject(parent) {
    stepTimer_.setSingleShot(true);
    stepTimer_.setInterval(0);
    connect(&stepTimer_, &QTimer::timeout, this, &TListScan::Step);
}

bool TListScan::Start(std::deque<TScanSource> sources) {
    if (scanning_) return false;
    sources_ = std::move(sources);
    walk_.reset();
    found_ = 0;
    scanning_ = true;
    clock_.start();
    stepTimer_.start();
    return true;
}

void TListScan::Stop() {
    if (!scanning_) return;
    Finish();
}

std::optional<std::string> TListScan::NextEntry() {
    if (walk_) {
        std::optional<std::string> path = walk_->Step();
        if (walk_->Done()) walk_.reset();
        return path;
    }
    TScanSource source = std::move(sources_.front());
    sources_.pop_front();
    if (!source.Folder) return source.Path.toStdString();
    walk_.emplace(source.Path.toStdString(), source.IncludeSubfolders,
                  source.Extension.toStdString());
    if (walk_->Done()) walk_.reset(); // a folder that cannot be read
    return std::nullopt;
}

void TListScan::Step() {
    if (!scanning_) return;
    QStringList batch;
    const int most = std::max(kPathsPerStep, found_ / 4);
    QElapsedTimer step;
    step.start();
    while ((walk_ || !sources_.empty()) && batch.size() < most &&
           !step.hasExpired(kStepMilliseconds)) {
        if (std::optional<std::string> path = NextEntry(); path && IsAcceptedFile(*path))
            batch << QString::fromStdString(*path);
    }
    found_ += int(batch.size());
    const bool done = !walk_ && sources_.empty();
    // The handlers may stop the scan; a stopped scan has already said it finished.
    if (!batch.isEmpty() && OnFound) OnFound(batch);
    if (!scanning_) return;
    if (clock_.hasExpired(kProgressAfterMilliseconds) && OnProgress) OnProgress(found_);
    if (!scanning_) return;
    if (done)
        Finish();
    else
        stepTimer_.start();
}

void TListScan::Finish() {
    stepTimer_.stop();
    walk_.reset();
    sources_.clear();
    scanning_ = false;
    if (OnFinished) OnFinished();
}

} // namespace vardelo
