// The conversion run as the window drives it: targets, existing files, status line, progress,
// stop requests, failures, and the commands locked while it goes on.
#include <QTest>

#include "app/byte_sizes.h"
#include "app/gui/frm_batch_add.h"
#include "app/output_files.h"
#include "tests/app/gui/gui_test_util.h"

namespace vardelo::test {
namespace {

struct TRunFixture : TWindowFixture {
    // Out is where every run writes; the form is pointed at it once in the constructor.
    std::string Out;
    TRunFixture() {
        Out = Dir / "out";
        std::filesystem::create_directories(Out);
        Form->editOutputFolder->setText(QString::fromStdString(Out));
    }
    // Writes the source under src, adds it to the list and returns its path; the default content
    // is a 200 by 100 picture as the run's expected outputs show.
    std::string Source(const std::string& name, const std::string& content = "200 100") {
        const std::string path = Dir / ("src/" + name);
        WriteFile(path, content);
        Form->AddFileToList(QString::fromStdString(path));
        return path;
    }
    // Builds the expected running status by putting an index such as "1/3" in place of the
    // message's %s.
    QString RunText(const std::string& index) const {
        return QString(Form->msgStatusRun).replace("%s", QString::fromStdString(index));
    }
};

class TRunTest : public QObject {
    Q_OBJECT
private slots:
    void RunConvertsEveryFileAndResetsAfterwards() {
        TRunFixture f;
        f.Source("a.jpg", "200 100");
        f.Source("b.png", "100 100");
        QStringList statuses;
        std::vector<int> progress;
        // The hook runs as each file is loaded, so it captures the status and progress the window
        // shows at that moment.
        f.Engine->OnLoad = [&](const std::string&) {
            statuses << f.Form->labelCurrentInfo->text();
            progress.push_back(f.Form->progressBarCurrent->value());
        };
        f.Form->TrackBarJPEGQuality->setValue(55);
        f.Form->ActionConvertNow->trigger();
        // The index counts files finished before the one being loaded: 0/2 while loading the
        // first, 1/2 while loading the second.
        QCOMPARE(statuses, (QStringList{f.RunText("0/2"), f.RunText("1/2")}));
        QCOMPARE(progress, (std::vector<int>{0, 0}));
        QCOMPARE(f.Form->progressBarCurrent->maximum(), 2);
        // A 200 by 100 source at width 1024 keeps its proportions, so it becomes 1024x512; the
        // square one becomes 1024x1024, both at quality 55.
        QCOMPARE(ReadFile(f.Out + "/a.jpg"), std::string("200 100|1024x512|q55|f0"));
        QCOMPARE(ReadFile(f.Out + "/b.png"), std::string("100 100|1024x1024|q55|f0"));
        QCOMPARE(f.Form->labelCurrentInfo->text(), f.Form->msgStatusReady);
        QCOMPARE(f.Form->progressBarCurrent->value(), 0);
        QCOMPARE(f.Engine->Fake.Calls.back(), "save " + f.Out + "/b.png"); // the preview keeps it
        // The run ends with one yes/no question, titled with the application's name.
        QCOMPARE(f.Prompts.YesNoQuestions.size(), size_t(1));
        QCOMPARE(f.Prompts.YesNoQuestions[0].first, f.Form->AppTitle);
        // The closing question counts the files and their bytes, in and out.
        const QString bytes = QString::fromStdString(FormatStatus(
            f.Lang("frmMain", "msgFinishBytes").toStdString(),
            {"2", ByteSizeText(FileBytes(f.Dir / "src/a.jpg") + FileBytes(f.Dir / "src/b.png")),
             ByteSizeText(FileBytes(f.Out + "/a.jpg") + FileBytes(f.Out + "/b.png"))}));
        const QString counts =
            QString::fromStdString(FormatStatus(f.Lang("frmMain", "msgFinishCounts").toStdString(),
                                                std::vector<std::string>{"2", "0", "0", "0", "0"}));
        // Only the first two paragraphs of the question are compared: the folder line with counts
        // and bytes, then the closing information.
        QCOMPARE(f.Prompts.YesNoQuestions[0].second.section("\n\n", 0, 1),
                 f.Form->msgFolderView + "\n" + counts + "\n" + bytes + "\n\n" +
                     f.Form->msgFinishInfo);
        QVERIFY(f.Prompts.OpenedFolders.isEmpty());
        QVERIFY(f.Prompts.Errors.empty());
    }

    void EmptyListSaysThereIsNothingToConvert() {
        TRunFixture f;
        // Even with yes ready as the answer, an empty list must give only the nothing-to-convert
        // message and no closing question.
        f.Prompts.YesNoAnswer = true;
        f.Form->buttonConvert->click();
        QVERIFY(f.Prompts.YesNoQuestions.empty());
        QCOMPARE(f.Prompts.Messages.size(), size_t(1));
        QCOMPARE(f.Prompts.Messages[0].second, f.Lang("frmMain", "msgNothingToConvert"));
        QVERIFY(f.Prompts.OpenedFolders.isEmpty());
        QVERIFY(f.Engine->Fake.Calls.empty());
    }

    void ExistingTargetsSkippedRenamedAndOverwritten() {
        TRunFixture f;
        f.Source("a.jpg");
        f.Source("b.jpg");
        f.Source("c.jpg");
        for (const char* name : {"a.jpg", "b.jpg", "c.jpg"}) WriteFile(f.Out + "/" + name, "old");
        // Answers go to a, b and c in turn: skip, pick a new name, overwrite.
        f.Prompts.OverwriteAnswers = {ocIgnore, ocAutoName, ocOverwrite};
        QStringList statuses;
        std::vector<int> progress;
        f.Engine->OnLoad = [&](const std::string&) {
            statuses << f.Form->labelCurrentInfo->text();
            progress.push_back(f.Form->progressBarCurrent->value());
        };
        f.Form->ActionConvertNow->trigger();
        QCOMPARE(f.Prompts.Asked,
                 (std::vector<std::string>{f.Out + "/a.jpg", f.Out + "/b.jpg", f.Out + "/c.jpg"}));
        QCOMPARE(ReadFile(f.Out + "/a.jpg"), std::string("old"));
        QCOMPARE(ReadFile(f.Out + "/b.jpg"), std::string("old"));
        // The renamed target is the old name with (1) and the extension added.
        QVERIFY(ReadFile(f.Out + "/b.jpg(1).jpg").starts_with("200 100|"));
        QVERIFY(ReadFile(f.Out + "/c.jpg").starts_with("200 100|"));
        // the skipped first file is never loaded and moves no progress
        QCOMPARE(statuses, (QStringList{f.RunText("1/3"), f.RunText("2/3")}));
        QCOMPARE(progress, (std::vector<int>{0, 1}));
        // One-off answers are not kept, so the mode is back to 0 after the run.
        QCOMPARE(f.Form->OverwriteMode(), 0);
    }

    void AnswerForAllIsRememberedAcrossRuns() {
        TRunFixture f;
        f.Source("a.jpg");
        WriteFile(f.Out + "/a.jpg", "old");
        f.Prompts.OverwriteAnswers = {ocOverwriteAll};
        f.Form->ActionConvertNow->trigger();
        QCOMPARE(f.Form->OverwriteMode(), int(ocOverwriteAll));
        WriteFile(f.Out + "/a.jpg", "old again");
        f.Form->ActionConvertNow->trigger(); // no answer left: a question would be an error
        QCOMPARE(f.Prompts.Asked.size(), size_t(1));
        QVERIFY(ReadFile(f.Out + "/a.jpg").starts_with("200 100|"));
        QVERIFY(f.Prompts.Errors.empty());
    }

    void SkipForAllIsRememberedAcrossRuns() {
        TRunFixture f;
        f.Source("a.jpg");
        WriteFile(f.Out + "/a.jpg", "old");
        f.Prompts.OverwriteAnswers = {ocIgnoreAll};
        f.Form->ActionConvertNow->trigger();
        f.Form->ActionConvertNow->trigger();
        // The second run asks nothing because skip-for-all is kept.
        QCOMPARE(f.Prompts.Asked.size(), size_t(1));
        QCOMPARE(ReadFile(f.Out + "/a.jpg"), std::string("old"));
        QCOMPARE(f.Form->OverwriteMode(), int(ocIgnoreAll));
    }

    void WhileRunningTheCommandStopsAndTheListIsLocked() {
        TRunFixture f;
        f.Source("a.jpg");
        f.Source("b.jpg");
        f.Source("c.jpg");
        bool checked = false;
        f.Engine->OnLoad = [&](const std::string&) {
            // Only the first load checks the lock and presses stop; later loads would see a window
            // already stopping.
            if (checked) return;
            checked = true;
            TfrmMain& m = *f.Form;
            QVERIFY(m.Running());
            QCOMPARE(m.buttonConvert->text(), m.StringStopCaption);
            for (QAction* a : {m.ActionFileAdd, m.ActionFileBatchAdd, m.ActionFileDelete,
                               m.ActionFileClearAll, m.ActionFileMoveUp, m.ActionFileMoveDown})
                QVERIFY(!a->isEnabled());
            QVERIFY(!m.buttonAdd->isEnabled());
            QVERIFY(!m.FrmBatchAdd->buttonOK->isEnabled());
            m.AddFileToList("/dropped/late.jpg"); // a drop or scan result is not taken
            m.AddFilesInFolder(QString::fromStdString(f.Dir / "src"), false, "*");
            QCOMPARE(m.Files().size(), 3);
            // While running, the convert button stops the run instead of starting another.
            m.buttonConvert->click(); // a stop request, not a second run
            QCOMPARE(m.labelCurrentInfo->text(), m.msgStatusReady);
        };
        f.Form->ActionConvertNow->trigger();
        // the file in hand is finished, the rest is not touched, no closing question
        QVERIFY(Exists(f.Out + "/a.jpg"));
        QVERIFY(!Exists(f.Out + "/b.jpg"));
        QVERIFY(f.Prompts.YesNoQuestions.empty());
        TfrmMain& m = *f.Form;
        // The status line says how far the run got.
        QCOMPARE(
            m.labelCurrentInfo->text(),
            QString::fromStdString(FormatStatus(f.Lang("frmMain", "msgStatusStopped").toStdString(),
                                                std::vector<std::string>{"1", "3"})));
        QVERIFY(!m.Running());
        QVERIFY(m.RunAllowed());
        QCOMPARE(m.buttonConvert->text(), m.StringStartCaption);
        QVERIFY(m.ActionFileAdd->isEnabled() && m.ActionFileMoveDown->isEnabled());
        QVERIFY(m.FrmBatchAdd->buttonOK->isEnabled());
        // the next command starts a new run
        f.Engine->OnLoad = nullptr;
        m.ActionConvertNow->trigger();
        QVERIFY(Exists(f.Out + "/c.jpg"));
        QCOMPARE(f.Prompts.YesNoQuestions.size(), size_t(1));
    }

    void FailedLoadWritesNothingAndIsNamedAtTheEndWithItsReason() {
        TRunFixture f;
        f.Source("a.jpg", "300 300");
        // A source whose text starts with BAD fails to load, and the rest of its text is given as
        // the reason.
        const std::string bad = f.Source("b.jpg", "BAD GIF holds no image");
        f.Form->ActionConvertNow->trigger();
        QVERIFY(Exists(f.Out + "/a.jpg"));
        QVERIFY(!Exists(f.Out + "/b.jpg")); // not the previous image under the new name
        QCOMPARE(f.Prompts.YesNoQuestions.size(), size_t(1));
        const QString text = f.Prompts.YesNoQuestions[0].second;
        QVERIFY(text.contains(f.Form->StringLoadFailed + "\n" + QString::fromStdString(bad) +
                              ": GIF holds no image"));
    }

    void TargetsThatCannotBeCreatedAreListedAndTheRunEnds() {
        TRunFixture f;
        f.Source("a.jpg");
        f.Source("b.jpg");
        // The parent folder does not exist, so no target can be created; the run ends without an
        // error box and lists the targets in the closing question.
        f.Form->editOutputFolder->setText(QString::fromStdString(f.Dir / "missing/out"));
        f.Form->ActionConvertNow->trigger();
        QVERIFY(f.Prompts.Errors.empty());
        QCOMPARE(f.Form->labelCurrentInfo->text(), f.Form->msgStatusReady);
        QCOMPARE(f.Prompts.YesNoQuestions.size(), size_t(1));
        const QString text = f.Prompts.YesNoQuestions[0].second;
        QVERIFY(text.contains("missing/out/a.jpg"));
        QVERIFY(text.contains("missing/out/b.jpg"));
        QVERIFY(f.Form->RunAllowed());
        QVERIFY(!f.Form->Running());
        QVERIFY(f.Form->ActionFileAdd->isEnabled());
        QCOMPARE(f.Form->buttonConvert->text(), f.Form->StringStartCaption);
    }

    void RunGoesOnPastADeletedSource() {
        TRunFixture f;
        const std::string a = f.Source("a.jpg");
        f.Source("b.jpg");
        // The source is removed after it was listed, so the run meets it only when loading.
        std::filesystem::remove(a);
        f.Form->ActionConvertNow->trigger();
        QVERIFY(f.Prompts.Errors.empty());
        QVERIFY(Exists(f.Out + "/b.jpg"));
        QCOMPARE(f.Prompts.YesNoQuestions.size(), size_t(1));
        const QString text = f.Prompts.YesNoQuestions[0].second;
        QVERIFY(text.contains(f.Form->StringLoadFailed + "\n" + QString::fromStdString(a) +
                              ": Cannot open file"));
    }

    void FileWithoutWriterIsListedAsSkipped() {
        TRunFixture f;
        // An .avi file has no writer, so it is listed as skipped with that reason rather than as
        // failed.
        const std::string clip = f.Source("clip.avi");
        f.Form->ActionConvertNow->trigger();
        QCOMPARE(f.Prompts.YesNoQuestions.size(), size_t(1));
        QVERIFY(f.Prompts.YesNoQuestions[0].second.contains(f.Form->StringSkipped + "\n" +
                                                            QString::fromStdString(clip) + ": " +
                                                            f.Form->StringNoWriter));
    }

    void SizeChangedDuringTheRunAppliesFromTheNextFile() {
        TRunFixture f;
        f.Source("a.jpg", "200 100");
        f.Source("b.jpg", "200 100");
        f.Engine->OnLoad = [&](const std::string& path) {
            // The width is changed while a.jpg is loading; a.jpg keeps the size read when it
            // started and only b.jpg gets the new one.
            if (path.ends_with("a.jpg")) f.Form->ComboBoxPhotoWidth->setCurrentIndex(9);
        };
        f.Form->ActionConvertNow->trigger();
        QCOMPARE(ReadFile(f.Out + "/a.jpg"), std::string("200 100|1024x512|q80|f0"));
        QCOMPARE(ReadFile(f.Out + "/b.jpg"), std::string("200 100|50x25|q80|f0"));
    }

    void ClickingAnItemLoadsItIntoThePreview() {
        TRunFixture f;
        const std::string a = f.Source("a.jpg");
        QTreeWidget* list = f.Form->listViewFiles;
        QTreeWidgetItem* item = list->topLevelItem(0);
        list->setCurrentItem(item);
        // Emitting the signal directly stands for a mouse click on the item.
        emit list->itemClicked(item, 0);
        QCOMPARE(f.Engine->Fake.Calls, std::vector<std::string>{"load " + a});
        QVERIFY(f.Form->ImageView->Message().isEmpty());
        std::filesystem::remove(a);
        emit list->itemClicked(item, 0); // cannot be opened: the preview says why
        QVERIFY(f.Prompts.Errors.empty());
        QVERIFY(f.Form->ImageView->Message().startsWith(f.Form->msgPreviewFailed + "\n"));
        QVERIFY(f.Form->ImageView->Message().contains("Cannot open file"));
        // A preview failure does not take the item out of the list.
        QCOMPARE(f.Form->Files().size(), 1);
        WriteFile(a, "BAD truncated TIFF strip 3 of 12");
        emit list->itemClicked(item, 0);
        // The reason from a BAD source is shown at the end of the preview message.
        QVERIFY(f.Form->ImageView->Message().endsWith("truncated TIFF strip 3 of 12"));
    }

    void ClickingAnItemDuringARunLoadsNothing() {
        TRunFixture f;
        f.Source("a.jpg");
        f.Source("b.jpg");
        int clicks = 0;
        f.Engine->OnLoad = [&](const std::string&) {
            // clicks++ yields 0 only on the first load, so the click is sent once, from inside the
            // run.
            if (clicks++) return;
            QTreeWidget* list = f.Form->listViewFiles;
            emit list->itemClicked(list->topLevelItem(1), 0);
        };
        f.Form->ActionConvertNow->trigger();
        QCOMPARE(clicks, 2); // the run's two loads, none for the click
    }

    void ClosingDuringARunStopsItFirst() {
        TRunFixture f;
        f.Source("a.jpg");
        f.Source("b.jpg");
        // Closing from inside the first load must stop the run before the window goes.
        f.Engine->OnLoad = [&](const std::string&) { f.Form->close(); };
        f.Form->ActionConvertNow->trigger();
        QVERIFY(!Exists(f.Out + "/b.jpg"));
        QVERIFY(f.Prompts.YesNoQuestions.empty());
        // QTRY_VERIFY polls while the event loop runs, so a hide that happens after the run
        // unwinds still passes.
        QTRY_VERIFY(!f.Form->isVisible());
    }
};

} // namespace

QObject* MakeRunTest() {
    return new TRunTest;
}

} // namespace vardelo::test

#include "run_test.moc"
