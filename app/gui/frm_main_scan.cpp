// TfrmMain: folders scanned into the file list while the window stays live: drops, the command
// line and the batch add. A scan locks the list as a run does and Convert stops it.
#include <QDir>
#include <QFileInfo>

#include "app/gui/frm_main.h"
#include "app/gui/frm_main_util.h"

namespace vardelo {

void TfrmMain::CreateScan() {
    scan_ = std::make_unique<TListScan>();
    scan_->OnFound = [this](const QStringList& paths) { AppendToList(paths); };
    scan_->OnProgress = [this](int found) {
        try {
            ShowScanProgress(found);
        } catch (const std::exception& error) {
            // A text the language file got wrong: once is enough to say so.
            StopScan();
            HandleException(error);
        }
    };
    scan_->OnFinished = [this] { ScanFinished(); };
}

bool TfrmMain::Scanning() const {
    return scan_ && scan_->Scanning();
}

void TfrmMain::AddFilesInFolder(const QString& folder, bool includeSubfolders,
                                const QString& extension) {
    if (Running() || Scanning()) return;
    std::deque<TScanSource> sources;
    sources.push_back({folder, true, includeSubfolders, extension});
    StartScan(std::move(sources));
}

void TfrmMain::AddPaths(const QStringList& paths) {
    // A second drop or command line waits for nobody: the first scan's order is kept whole.
    if (Running() || Scanning()) return;
    std::deque<TScanSource> sources;
    for (const QString& path : paths) {
        // Relative names from a command line keep naming the same file whatever folder the
        // program works in later.
        const QFileInfo info(path);
        const QString absolute = QDir::cleanPath(info.absoluteFilePath());
        if (info.isDir())
            sources.push_back({absolute, true});
        else if (!info.isFile() || !info.isReadable())
            continue;
        else if (sources.empty())
            AddFileToList(absolute);
        else
            sources.push_back({absolute, false});
    }
    StartScan(std::move(sources));
}

void TfrmMain::StartScan(std::deque<TScanSource> sources) {
    if (sources.empty() || Running() || !scan_->Start(std::move(sources))) return;
    SetRunning(true);
}

void TfrmMain::StopScan() {
    scan_->Stop();
}

void TfrmMain::ShowScanProgress(int found) {
    labelCurrentInfo->setText(Q(FormatStatus(S(msgStatusScan), std::to_string(found))));
    // How many files are still to come is not known: the bar says only that work goes on.
    if (progressBarCurrent->maximum() != 0) {
        barMaximumBeforeScan_ = progressBarCurrent->maximum();
        progressBarCurrent->setRange(0, 0);
    }
}

void TfrmMain::ScanFinished() {
    if (progressBarCurrent->maximum() == 0) {
        progressBarCurrent->setRange(0, barMaximumBeforeScan_);
        progressBarCurrent->setValue(0);
    }
    labelCurrentInfo->setText(msgStatusReady);
    SetRunning(false);
}

} // namespace vardelo
