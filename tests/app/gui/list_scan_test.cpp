// Folders of thousands of files: the list fills in batches while the window goes on handling
// events, the status line counts the files once the scan takes a while, and Stop ends it.
#include <QAbstractItemModel>
#include <QThread>
#include <QTimer>

#include "app/folder_scan.h"
#include "app/gui/frm_batch_add.h"
#include "app/gui/frm_main_util.h"
#include "tests/app/gui/gui_test_util.h"

namespace vardelo::test {
namespace {

// `count` empty files, every tenth one of a type the list does not take; the list tests names
// only, so empty files do.
QString MakeFolder(const TempDir& dir, const std::string& name, int count) {
    for (int i = 0; i < count; ++i)
        WriteFile(dir / (name + "/" + std::to_string(i) + (i % 10 == 9 ? ".txt" : ".jpg")), "");
    return Q(dir / name);
}

// What the list should hold after the folder's scan: its accepted files in the order the file
// system gives them.
QStringList ScanOrder(const QString& folder) {
    QStringList files;
    AddFilesInFolder(S(folder), true, "*", [&](const std::string& path) {
        if (IsAcceptedFile(path)) files << Q(path);
    });
    return files;
}

bool ListLocked(const TfrmMain& m) {
    return m.buttonConvert->text() == m.StringStopCaption && !m.ActionFileAdd->isEnabled() &&
           !m.ActionFileClearAll->isEnabled() && !m.ActionFileMoveUp->isEnabled() &&
           !m.FrmBatchAdd->buttonOK->isEnabled();
}

bool Idle(const TfrmMain& m) {
    return !m.Scanning() && m.buttonConvert->text() == m.StringStartCaption &&
           m.ActionFileAdd->isEnabled() && m.FrmBatchAdd->buttonOK->isEnabled() &&
           m.labelCurrentInfo->text() == m.msgStatusReady && m.progressBarCurrent->maximum() > 0;
}

class TListScanTest : public QObject {
    Q_OBJECT
private slots:
    void LargeFolderIsListedWholeInScanOrderInBatches() {
        TWindowFixture f;
        TfrmMain& m = *f.Form;
        const QString folder = MakeFolder(f.Dir, "many", 3000);
        const QStringList expected = ScanOrder(folder);
        QCOMPARE(expected.size(), 2700);
        int insertions = 0, ticksWhileScanning = 0;
        connect(m.listViewFiles->model(), &QAbstractItemModel::rowsInserted, this,
                [&] { ++insertions; });
        QTimer ticks;
        connect(&ticks, &QTimer::timeout, this, [&] { ticksWhileScanning += m.Scanning(); });
        ticks.start(0);
        m.AddPaths({folder});
        QVERIFY(m.Scanning());
        QVERIFY(ListLocked(m));
        QVERIFY(WaitForScan(m));
        QCOMPARE(m.Files(), expected);
        QVERIFY(ticksWhileScanning > 0); // the event loop ran between the batches
        // several batches, never one insertion a file
        QVERIFY2(insertions > 1 && insertions <= expected.size() / 10,
                 qPrintable(QString::number(insertions)));
        QVERIFY(Idle(m));
    }

    void StopEndsTheScanAndKeepsWhatItFound() {
        TWindowFixture f;
        TfrmMain& m = *f.Form;
        const QString folder = MakeFolder(f.Dir, "many", 3000);
        const QStringList expected = ScanOrder(folder);
        // Stop pressed as soon as the first batch is shown, from the event loop as a user would.
        bool pressed = false;
        connect(m.listViewFiles->model(), &QAbstractItemModel::rowsInserted, this, [&] {
            if (pressed) return;
            pressed = true;
            QTimer::singleShot(0, m.buttonConvert, &QPushButton::click);
        });
        m.AddPaths({folder});
        QVERIFY(WaitForScan(m, 60));
        const QStringList listed = m.Files();
        QVERIFY(!listed.isEmpty());
        QVERIFY2(listed.size() < expected.size(), qPrintable(QString::number(listed.size())));
        QCOMPARE(listed, expected.mid(0, listed.size()));
        QVERIFY(Idle(m));
        QVERIFY(m.LastReport() == nullptr || m.LastReport()->Converted == 0);
        QVERIFY(f.Prompts.YesNoQuestions.empty()); // the click stopped; no run started

        // The next drop scans anew and adds after what is there.
        m.listViewFiles->model()->disconnect(this);
        m.AddPaths({folder});
        QVERIFY(WaitForScan(m));
        QCOMPARE(m.Files(), listed + expected);
    }

    void ProgressShowsOnceTheScanTakesASecond() {
        TWindowFixture f;
        TfrmMain& m = *f.Form;
        const QString folder = MakeFolder(f.Dir, "many", 1000);
        QString status;
        int listedThen = -1, barMaximumThen = -1;
        bool slowed = false;
        connect(m.listViewFiles->model(), &QAbstractItemModel::rowsInserted, this, [&] {
            if (slowed) return;
            slowed = true;
            // The window is held up past the second, as a slow disk would; the next turn of the
            // event loop sees the count on the status line and a busy bar.
            QThread::msleep(1100);
            QTimer::singleShot(0, this, [&] {
                status = m.labelCurrentInfo->text();
                listedThen = int(m.Files().size());
                barMaximumThen = m.progressBarCurrent->maximum();
            });
        });
        m.AddPaths({folder});
        QVERIFY(WaitForScan(m));
        QCOMPARE(m.Files().size(), 900);
        QVERIFY(listedThen > 0);
        QCOMPARE(status, QString(m.msgStatusScan).replace("%s", QString::number(listedThen)));
        QCOMPARE(barMaximumThen, 0);
        QVERIFY(Idle(m));
    }

    void NothingJoinsTheListWhileAScanRuns() {
        TWindowFixture f;
        TfrmMain& m = *f.Form;
        const QString folder = MakeFolder(f.Dir, "many", 3000);
        WriteFile(f.Dir / "other/a.jpg", "");
        m.AddPaths({folder});
        QVERIFY(m.Scanning());
        m.AddPaths({Q(f.Dir / "other")});
        m.AddPaths({Q(f.Dir / "other/a.jpg")});
        m.AddFilesInFolder(Q(f.Dir / "other"), true, "*");
        m.AddFileToList(Q(f.Dir / "other/a.jpg"));
        m.FrmBatchAdd->ShellTreeView->SelectFolder(Q(f.Dir / "other"));
        m.FrmBatchAdd->buttonOK->click(); // disabled: nothing
        QVERIFY(WaitForScan(m));
        QCOMPARE(m.Files(), ScanOrder(folder));
    }

    void ClosingTheWindowEndsTheScan() {
        TWindowFixture f;
        TfrmMain& m = *f.Form;
        m.AddPaths({MakeFolder(f.Dir, "many", 3000)});
        QVERIFY(m.Scanning());
        QVERIFY(m.close());
        QVERIFY(!m.Scanning());
        QVERIFY(!m.isVisible());
    }
};

} // namespace

QObject* MakeListScanTest() {
    return new TListScanTest;
}

} // namespace vardelo::test

#include "list_scan_test.moc"
