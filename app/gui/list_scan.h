// TListScan: the paths a drop, the command line or the batch add hand the file list, gone
// through in steps of the event loop, so the window stays live however many files a folder
// holds: each step hands over a batch of accepted paths at once, in scan order.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QStringList>
#include <QTimer>
#include <deque>
#include <functional>
#include <optional>

#include "app/folder_scan.h"

namespace vardelo {

// One thing to go through: a folder to scan, or a single file for the list's test.
struct TScanSource {
    QString Path;
    bool Folder = false;
    bool IncludeSubfolders = true; // folders only
    QString Extension = "*";       // folders only: as the batch add's field takes it
};

class TListScan : public QObject {
    Q_OBJECT
public:
    explicit TListScan(QObject* parent = nullptr);

    // The sources in their order; does nothing and returns false while a scan goes on.
    bool Start(std::deque<TScanSource> sources);
    // Ends the scan before its next step. Everything found so far has already been handed over.
    void Stop();
    bool Scanning() const { return scanning_; }

    // Paths the file list accepts (IsAcceptedFile), in scan order, a step's worth at a time.
    std::function<void(const QStringList& paths)> OnFound;
    // After each step once the scan has gone on for a second: the count found so far.
    std::function<void(int found)> OnProgress;
    // The scan is over: every source gone through, or stopped.
    std::function<void()> OnFinished;

private:
    void Step();
    // The next path from the sources; nothing when the entry read gave none.
    std::optional<std::string> NextEntry();
    void Finish();

    std::deque<TScanSource> sources_;
    std::optional<TFolderWalk> walk_;
    QTimer stepTimer_;
    QElapsedTimer clock_;
    bool scanning_ = false;
    int found_ = 0;
};

} // namespace vardelo
