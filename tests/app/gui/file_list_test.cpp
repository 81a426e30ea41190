// The file list: what enters it (open dialog, drops, the command line, batch add), moves,
// removal, clearing.
#include <unistd.h>

#include <QDir>
#include <QDropEvent>
#include <QMenuBar>
#include <QMimeData>
#include <QTest>
#include <QUrl>

#include "app/gui/frm_batch_add.h"
#include "app/gui/frm_main_util.h"
#include "tests/app/gui/gui_test_util.h"

namespace vardelo::test {
namespace {

// The enter event is sent before the drop so the target can accept the drag as it would in a real
// drag. Both events use the same mime data and the target's centre. QMimeData on the stack
// outlives both calls, because sendEvent is synchronous.
void Drop(QWidget* target, const QList<QUrl>& urls) {
    QMimeData data;
    data.setUrls(urls);
    const QPoint at = target->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
}

class TFileListTest : public QObject {
    Q_OBJECT
private slots:
    // The rows show what is expected. The extension is matched without regard to case (a.PNG), and
    // .tif is accepted while .tiff is not. A bare .jp is accepted, a name with no extension is
    // not, and a dot in a folder name does not count as an extension.
    void ExtensionDecidesWhatIsListed_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("listed");
        QTest::newRow("a.PNG") << "/p/a.PNG" << true;
        QTest::newRow("b.jpeg") << "/p/b.jpeg" << true;
        QTest::newRow("c.tiff") << "/p/c.tiff" << false;
        QTest::newRow("d.tif") << "/p/d.tif" << true;
        QTest::newRow("e") << "/p/e" << false;
        QTest::newRow("fragment .jp") << "/p/f.jp" << true;
        QTest::newRow("dot in folder") << "/p.jpg/g" << false;
        QTest::newRow("text") << "/p/h.txt" << false;
    }
    void ExtensionDecidesWhatIsListed() {
        QFETCH(QString, path);
        QFETCH(bool, listed);
        TWindowFixture f;
        f.Form->AddFileToList(path);
        QCOMPARE(f.Form->Files(), listed ? QStringList{path} : QStringList{});
    }

    // Nothing checks for duplicates, so the same path added twice gives two rows.
    void SamePathTwiceGivesTwoItems() {
        TWindowFixture f;
        f.Form->AddFileToList("/p/a.jpg");
        f.Form->AddFileToList("/p/a.jpg");
        QCOMPARE(f.Form->Files(), (QStringList{"/p/a.jpg", "/p/a.jpg"}));
    }

    void OpenDialogAddsTheAcceptedSelectionInOrder() {
        TWindowFixture f;
        // notes.txt is left out by its extension. The empty entry ends the accepted selection, so
        // after.jpg after it is not added either. The order of the dialog is kept.
        f.Prompts.OpenAnswer = {"/p/b.jpg", "/p/notes.txt", "/p/a.png", "", "/p/after.jpg"};
        f.Form->ActionFileAdd->trigger();
        QCOMPARE(f.Form->Files(), (QStringList{"/p/b.jpg", "/p/a.png"}));
        QCOMPARE(f.Prompts.OpenTitle, QString("Open photo files"));
        // Each filter names its kind once, its patterns once, TIFF and Photoshop apart.
        QCOMPARE(f.Prompts.OpenFilters.size(), 11);
        QVERIFY(f.Prompts.OpenFilters[0].startsWith("Supported pictures (*.jpg *.gif *.bmp"));
        QCOMPARE(f.Prompts.OpenFilters[1],
                 QString("JPEG and JPEG 2000 files (*.jpg *.jpeg *.jp2 *.j2k *.jpc)"));
        QCOMPARE(f.Prompts.OpenFilters[3], QString("WebP files (*.webp)"));
        QCOMPARE(f.Prompts.OpenFilters[4],
                 QString("HEIC and AVIF files (*.heic *.heif *.hif *.avif)"));
        QCOMPARE(f.Prompts.OpenFilters[7], QString("TIFF files (*.tif)"));
        QCOMPARE(f.Prompts.OpenFilters[8], QString("Photoshop files (*.psd)"));
        QCOMPARE(f.Prompts.OpenFilters[10], QString("All files (*)"));
        for (const QString& filter : f.Prompts.OpenFilters) QCOMPARE(filter.count('('), 1);
    }

    void CancelledOpenDialogLeavesTheListAlone() {
        TWindowFixture f;
        f.Form->AddFileToList("/p/a.jpg");
        // An empty answer stands for a cancelled dialog.
        f.Prompts.OpenAnswer = {};
        f.Form->ActionFileAdd->trigger();
        QCOMPARE(f.Form->Files(), QStringList{"/p/a.jpg"});
    }

    void DroppedFilesAreListedInTheDropOrder() {
        TWindowFixture f;
        for (const char* name : {"1.jpg", "readme.txt", "2.gif", "3.bmp"})
            WriteFile(f.Dir / name, "");
        const auto url = [&](const char* name) { return QUrl::fromLocalFile(Q(f.Dir / name)); };
        // Only existing local files of an accepted type stay, in drop order. readme.txt is left
        // out by its extension, gone.jpg because it does not exist, and the https address because
        // it is not a local file.
        Drop(f.Form.get(), {url("1.jpg"), url("readme.txt"), url("2.gif"), url("gone.jpg"),
                            url("3.bmp"), QUrl("https://example.com/4.jpg")});
        QCOMPARE(f.Form->Files(),
                 (QStringList{Q(f.Dir / "1.jpg"), Q(f.Dir / "2.gif"), Q(f.Dir / "3.bmp")}));
    }

    void DropOnTheListReachesTheWindow() {
        TWindowFixture f;
        WriteFile(f.Dir / "1.png", "");
        // A drop on the list's viewport must reach the window's handler, just as a drop on the
        // window does.
        Drop(f.Form->listViewFiles->viewport(), {QUrl::fromLocalFile(Q(f.Dir / "1.png"))});
        QCOMPARE(f.Form->Files(), QStringList{Q(f.Dir / "1.png")});
    }

    // The command line's paths and drops: files in their order, folders scanned with their
    // subfolders for every accepted file, anything else left out.
    void AddPathsListsFilesAndScansFolders() {
        TWindowFixture f;
        for (const char* name : {"single.bmp", "readme.txt", "pics/a.jpg", "pics/notes.txt",
                                 "pics/sub/b.png", "pics/sub/deeper/c.GIF", "pics/.hidden/d.jpg"})
            WriteFile(f.Dir / name, "");
        // Five files are expected. single.bmp comes first, then the three files scanned from pics
        // in the folder's place, then the explicit b.png last, so b.png appears twice. The .txt
        // files, the hidden folder's d.jpg and gone.jpg are left out.
        f.Form->AddPaths({Q(f.Dir / "single.bmp"), Q(f.Dir / "pics"), Q(f.Dir / "gone.jpg"),
                          Q(f.Dir / "readme.txt"), Q(f.Dir / "pics/sub/b.png")});
        QVERIFY(WaitForScan(*f.Form));
        QStringList files = f.Form->Files();
        QCOMPARE(files.size(), 5);
        QCOMPARE(files.first(), Q(f.Dir / "single.bmp"));
        QCOMPARE(files.last(), Q(f.Dir / "pics/sub/b.png"));
        // Positions 1 to 3 hold the scan's results. Sorting them removes any dependence on the
        // order the scan finds them in.
        QStringList scanned = files.mid(1, 3);
        scanned.sort();
        QCOMPARE(scanned, (QStringList{Q(f.Dir / "pics/a.jpg"), Q(f.Dir / "pics/sub/b.png"),
                                       Q(f.Dir / "pics/sub/deeper/c.GIF")}));
    }

    void AddPathsMakesRelativePathsAbsolute() {
        TWindowFixture f;
        WriteFile(f.Dir / "pics/a.jpg", "");
        const QString before = QDir::currentPath();
        QDir::setCurrent(Q(f.Dir.Path()));
        f.Form->AddPaths({"pics/../pics/a.jpg", "pics"});
        // The current folder is restored before the scan is awaited. The relative paths must
        // therefore be resolved inside AddPaths itself; pics/../pics is expected to come out
        // normalised.
        QDir::setCurrent(before);
        QVERIFY(WaitForScan(*f.Form));
        QCOMPARE(f.Form->Files(), (QStringList{Q(f.Dir / "pics/a.jpg"), Q(f.Dir / "pics/a.jpg")}));
    }

    void AddPathsLeavesOutUnreadableFiles() {
        TWindowFixture f;
        // A link whose file is gone cannot be read by anyone, root included.
        std::filesystem::create_symlink(f.Dir / "gone.jpg", f.Dir / "dangling.jpg");
        f.Form->AddPaths({Q(f.Dir / "dangling.jpg")});
        QCOMPARE(f.Form->Files(), QStringList{});
        // A file without read permission, where the permission counts (root reads every file).
        WriteFile(f.Dir / "locked.jpg", "");
        std::filesystem::permissions(f.Dir / "locked.jpg", std::filesystem::perms::none);
        f.Form->AddPaths({Q(f.Dir / "locked.jpg")});
        // The file is expected to be listed only when the test runs as root (euid 0).
        QCOMPARE(f.Form->Files().size(), ::geteuid() == 0 ? 1 : 0);
    }

    void DroppedFolderIsScannedWithItsSubfolders() {
        TWindowFixture f;
        WriteFile(f.Dir / "pics/sub/a.jpg", "");
        WriteFile(f.Dir / "pics/sub/b.txt", "");
        // A dropped folder is scanned like one from the command line: subfolders are included and
        // the .txt file is left out.
        Drop(f.Form.get(), {QUrl::fromLocalFile(Q(f.Dir / "pics"))});
        QVERIFY(WaitForScan(*f.Form));
        QCOMPARE(f.Form->Files(), QStringList{Q(f.Dir / "pics/sub/a.jpg")});
    }

    void MoveUpAndDownCarryTheSelection() {
        TWindowFixture f;
        for (const char* p : {"/a.jpg", "/b.jpg", "/c.jpg"}) f.Form->AddFileToList(p);
        // Item 1 is b.jpg. Moving it up puts it first, and the selection follows it.
        f.Form->listViewFiles->setCurrentItem(f.Form->listViewFiles->topLevelItem(1));
        f.Form->ActionFileMoveUp->trigger();
        QCOMPARE(f.Form->Files(), (QStringList{"/b.jpg", "/a.jpg", "/c.jpg"}));
        QCOMPARE(f.Form->SelectedIndex(), 0);
        f.Form->ActionFileMoveUp->trigger(); // first item: nothing
        QCOMPARE(f.Form->Files(), (QStringList{"/b.jpg", "/a.jpg", "/c.jpg"}));
        QCOMPARE(f.Form->SelectedIndex(), 0);
        // From b, a, c with b selected, the first move down gives a, b, c and the second gives a,
        // c, b, with the selection now at 2.
        f.Form->ActionFileMoveDown->trigger();
        f.Form->ActionFileMoveDown->trigger();
        QCOMPARE(f.Form->Files(), (QStringList{"/a.jpg", "/c.jpg", "/b.jpg"}));
        QCOMPARE(f.Form->SelectedIndex(), 2);
        f.Form->ActionFileMoveDown->trigger(); // last item: nothing
        QCOMPARE(f.Form->Files(), (QStringList{"/a.jpg", "/c.jpg", "/b.jpg"}));
    }

    void RemoveTakesTheSelectedItemOnly() {
        TWindowFixture f;
        for (const char* p : {"/a.jpg", "/b.jpg"}) f.Form->AddFileToList(p);
        // With no current item, Delete changes nothing. The button below is expected to act like
        // the action.
        f.Form->ActionFileDelete->trigger(); // nothing selected
        QCOMPARE(f.Form->Files().size(), 2);
        f.Form->listViewFiles->setCurrentItem(f.Form->listViewFiles->topLevelItem(0));
        f.Form->buttonDelete->click();
        QCOMPARE(f.Form->Files(), QStringList{"/b.jpg"});
    }

    void SeveralSelectedFilesAreRemovedAndMovedTogether() {
        TWindowFixture f;
        for (const char* p : {"/a.jpg", "/b.jpg", "/c.jpg", "/d.jpg", "/e.jpg"})
            f.Form->AddFileToList(p);
        QTreeWidget& list = *f.Form->listViewFiles;
        QCOMPARE(list.selectionMode(), QAbstractItemView::ExtendedSelection);
        // Each item's tooltip holds its full path.
        QCOMPARE(list.topLevelItem(2)->toolTip(0), QString("/c.jpg"));
        // b and d are selected. The first move up gives b, a, d, c, e; in the second, b is already
        // at the top and stays there. Both items keep their selection, and Delete removes them
        // together.
        for (int i : {1, 3}) list.topLevelItem(i)->setSelected(true);
        f.Form->ActionFileMoveUp->trigger();
        QCOMPARE(f.Form->Files(), (QStringList{"/b.jpg", "/a.jpg", "/d.jpg", "/c.jpg", "/e.jpg"}));
        f.Form->ActionFileMoveUp->trigger(); // b stays at the top, d moves on
        QCOMPARE(f.Form->Files(), (QStringList{"/b.jpg", "/d.jpg", "/a.jpg", "/c.jpg", "/e.jpg"}));
        QVERIFY(list.topLevelItem(0)->isSelected() && list.topLevelItem(1)->isSelected());
        QCOMPARE(list.topLevelItem(1)->toolTip(0), QString("/d.jpg"));
        f.Form->ActionFileDelete->trigger();
        QCOMPARE(f.Form->Files(), (QStringList{"/a.jpg", "/c.jpg", "/e.jpg"}));
    }

    void CommandsHaveTheirKeys() {
        TWindowFixture f;
        TfrmMain& m = *f.Form;
        QCOMPARE(m.ActionFileAdd->shortcut(), QKeySequence("Ctrl+O"));
        QCOMPARE(m.ActionFileBatchAdd->shortcut(), QKeySequence("Ctrl+Shift+O"));
        QCOMPARE(m.ActionFileDelete->shortcut(), QKeySequence(QKeySequence::Delete));
        QVERIFY(m.ActionConvertNow->shortcuts().contains(QKeySequence("Ctrl+Return")));
        QCOMPARE(m.ActionStop->shortcut(), QKeySequence("Esc"));
        // Delete on the list removes the selected file.
        m.AddFileToList("/a.jpg");
        m.AddFileToList("/b.jpg");
        // The window is activated and the list focused so that the Delete key press reaches the
        // list and its shortcut.
        m.activateWindow();
        m.listViewFiles->setFocus();
        m.listViewFiles->setCurrentItem(m.listViewFiles->topLevelItem(0));
        QTest::keyClick(m.listViewFiles, Qt::Key_Delete);
        QCOMPARE(m.Files(), QStringList{"/b.jpg"});
        // Escape stops a run.
        TempDir out;
        m.editOutputFolder->setText(QString::fromStdString(out.Path()));
        WriteFile(out / "x.jpg", "20 10");
        WriteFile(out / "y.jpg", "20 10");
        // Clear All is enabled and confirmed so that the two items added above are gone before the
        // run's own files are listed.
        m.ActionFileClearAll->setEnabled(true);
        f.Prompts.OkCancelAnswer = true;
        m.ActionFileClearAll->trigger();
        m.AddFileToList(QString::fromStdString(out / "x.jpg"));
        m.AddFileToList(QString::fromStdString(out / "y.jpg"));
        f.Prompts.OverwriteAnswers = {ocOverwrite};
        // The hook stops the run during the first load. x.jpg is loaded once, y.jpg never, and no
        // end question follows.
        f.Engine->OnLoad = [&](const std::string&) { m.ActionStop->trigger(); };
        m.ActionConvertNow->trigger();
        const std::vector<std::string>& calls = f.Engine->Fake.Calls;
        QVERIFY(std::count(calls.begin(), calls.end(), "load " + out / "x.jpg") == 1);
        QVERIFY(std::count(calls.begin(), calls.end(), "load " + out / "y.jpg") == 0);
        QVERIFY(f.Prompts.YesNoQuestions.empty()); // stopped: no closing question
    }

    void ClearAllAsksAndCancelKeepsTheList() {
        TWindowFixture f;
        for (const char* p : {"/a.jpg", "/b.jpg"}) f.Form->AddFileToList(p);
        f.Prompts.OkCancelAnswer = false;
        // Cancel keeps both items. The question's title and text must come from the language file.
        f.Form->buttonClearAll->click();
        QCOMPARE(f.Form->Files().size(), 2);
        QCOMPARE(f.Prompts.OkCancelQuestions.size(), size_t(1));
        QCOMPARE(f.Prompts.OkCancelQuestions[0].first, f.Lang("App", "Title"));
        QCOMPARE(f.Prompts.OkCancelQuestions[0].second, f.Lang("frmMain", "msgClearAll"));
        f.Prompts.OkCancelAnswer = true;
        f.Form->ActionFileClearAll->trigger();
        QCOMPARE(f.Form->Files().size(), 0);
    }

    void MenusAndButtonsShareTheActions() {
        TWindowFixture f;
        const QList<QAction*> file = f.Form->N_1->actions();
        // The File menu has eleven entries, separators included. Only some positions are pinned
        // here.
        QCOMPARE(file.size(), 11);
        QCOMPARE(file[0], f.Form->ActionFileAdd);
        QCOMPARE(file[1], f.Form->ActionFileBatchAdd);
        QVERIFY(file[4]->isSeparator());
        QCOMPARE(file[8], f.Form->ActionConvertNow);
        QCOMPARE(file[10], f.Form->ActionExit);
        const QList<QAction*> popup = f.Form->PopupMenu->actions();
        QCOMPARE(popup.size(), 7);
        QCOMPARE(popup[2], f.Form->ActionFileDelete);
        QCOMPARE(popup[6], f.Form->ActionFileMoveDown);
        // the file menu first; the skin, tools and help menus follow it
        QCOMPARE(f.Form->menuBar()->actions().first()->menu(), f.Form->N_1);
    }

    void BatchAddScansTheSelectedFolder() {
        TWindowFixture f;
        WriteFile(f.Dir / "pics/a.jpg", "1 1");
        WriteFile(f.Dir / "pics/b.txt", "");
        WriteFile(f.Dir / "pics/sub/c.png", "1 1");
        // The batch window is expected to stay non-modal. That lets the test drive it while the
        // main window stays usable.
        f.Form->ActionFileBatchAdd->trigger();
        TFrmBatchAdd& b = *f.Form->FrmBatchAdd;
        QVERIFY(b.isVisible());
        QVERIFY(!b.isModal());
        b.ShellTreeView->SelectFolder(QString::fromStdString(f.Dir / "pics"));
        b.checkBoxIsSubDirectorie->setChecked(true);
        // A pattern of " * " with spaces around it is expected to mean every accepted type. b.txt
        // is still left out, and c.png comes in because subfolders are ticked.
        b.editExt->setText(" * ");
        b.buttonOK->click();
        QVERIFY(!b.isVisible());
        QVERIFY(WaitForScan(*f.Form));
        QStringList files = f.Form->Files();
        files.sort();
        QCOMPARE(files, (QStringList{QString::fromStdString(f.Dir / "pics/a.jpg"),
                                     QString::fromStdString(f.Dir / "pics/sub/c.png")}));

        // The list is emptied directly. Then buttonOKClick is called on the now-hidden window,
        // with subfolders off and an empty extension field, which is expected to add only the
        // top-level a.jpg.
        f.Form->listViewFiles->clear();
        b.checkBoxIsSubDirectorie->setChecked(false);
        b.editExt->setText("");
        b.buttonOKClick();
        QVERIFY(WaitForScan(*f.Form));
        QCOMPARE(f.Form->Files(), QStringList{QString::fromStdString(f.Dir / "pics/a.jpg")});
    }

    void BatchAddWithNoFolderSelectedAddsNothing() {
        TWindowFixture f;
        WriteFile(f.Dir / "a.jpg", "1 1");
        TFrmBatchAdd& b = *f.Form->FrmBatchAdd;
        // With nothing selected, OK adds nothing. Cancel on a shown window is expected to hide it.
        b.ShellTreeView->selectionModel()->clearSelection();
        b.buttonOKClick();
        QCOMPARE(f.Form->Files().size(), 0);
        b.show();
        b.buttonCancel->click();
        QVERIFY(!b.isVisible());
    }
};

} // namespace

// This is the factory for the runner's list of makers. The caller takes ownership of the new
// object.
QObject* MakeFileListTest() {
    return new TFileListTest;
}

} // namespace vardelo::test

#include "file_list_test.moc"
