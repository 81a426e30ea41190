// The existing-file prompt and the directory chooser.
#include <QTest>
#include <QTimer>

#include "app/gui/frm_directory.h"
#include "app/gui/frm_overwrite.h"
#include "tests/app/gui/gui_test_util.h"

namespace vardelo::test {
namespace {

// Runs `act` on the prompt once it is up, then returns the prompt's answer.
int AskAndDo(TfrmOverWrite& prompt, const std::function<void()>& act) {
    // The zero-delay timer fires only once Ask is running and events are processed, so the lambda
    // acts on the prompt while it is up. QTRY_VERIFY waits until the prompt is visible before it
    // runs act.
    QTimer::singleShot(0, &prompt, [&] {
        QTRY_VERIFY(prompt.isVisible());
        act();
    });
    return prompt.Ask();
}

class TDialogsTest : public QObject {
    Q_OBJECT
private slots:
    // Each row pairs a button index with the state of the for-all box and the code Ask must
    // return. The indexes are 0 for ignore, 1 for overwrite and 2 for the automatic name. Ticking
    // the box turns code 0 into 2, 3 into 4 and 5 into 6.
    void ButtonsGiveTheirCodes_data() {
        QTest::addColumn<int>("button");
        QTest::addColumn<bool>("forAll");
        QTest::addColumn<int>("code");
        QTest::newRow("ignore") << 0 << false << 0;
        QTest::newRow("ignore all") << 0 << true << 2;
        QTest::newRow("overwrite") << 1 << false << 3;
        QTest::newRow("overwrite all") << 1 << true << 4;
        QTest::newRow("auto name") << 2 << false << 5;
        QTest::newRow("auto name all") << 2 << true << 6;
    }
    void ButtonsGiveTheirCodes() {
        QFETCH(int, button);
        QFETCH(bool, forAll);
        QFETCH(int, code);
        TfrmOverWrite prompt;
        prompt.checkBoxNotice->setChecked(forAll);
        // The order here must match the button column of the data rows: 0, 1 and 2.
        QPushButton* buttons[] = {prompt.buttonIgnore, prompt.buttonOverWrite,
                                  prompt.buttonAutoName};
        QCOMPARE(AskAndDo(prompt, [&] { buttons[button]->click(); }), code);
        // The answer is kept in OverwriteChoice as well as returned.
        QCOMPARE(prompt.OverwriteChoice, code);
        QVERIFY(!prompt.isVisible());
        QCOMPARE(prompt.checkBoxNotice->isChecked(), forAll); // kept for the next showing
    }

    void EnterChoosesTheAutomaticName() {
        TfrmOverWrite prompt;
        // Return is expected to give 5, the same code as clicking the automatic-name button with
        // the box cleared.
        QCOMPARE(AskAndDo(prompt, [&] { QTest::keyClick(&prompt, Qt::Key_Return); }), 5);
    }

    void ClosedWithoutAButtonSkipsAndOverwritesNothing() {
        TfrmOverWrite prompt;
        // Overwriting first sets OverwriteChoice to 3, so the check below can show that closing
        // the prompt and pressing Escape leave it unchanged while still returning 0.
        QCOMPARE(AskAndDo(prompt, [&] { prompt.buttonOverWrite->click(); }), 3);
        QCOMPARE(AskAndDo(prompt, [&] { prompt.close(); }), 0);
        QCOMPARE(AskAndDo(prompt, [&] { QTest::keyClick(&prompt, Qt::Key_Escape); }), 0);
        QCOMPARE(prompt.OverwriteChoice, 3); // only the buttons change it
    }

    void ChooserGivesTheSelectedFolder() {
        TempDir dir;
        std::filesystem::create_directories(dir / "out");
        TFrmDirectory chooser;
        chooser.ShellTreeView1->SelectFolder(QString::fromStdString(dir / "out"));
        // OK is clicked from the timer, once exec's loop is running; otherwise exec would block
        // the test.
        QTimer::singleShot(0, &chooser, [&] { chooser.ButtonOK->click(); });
        QCOMPARE(chooser.exec(), int(QDialog::Accepted));
        QCOMPARE(chooser.Directory, QString::fromStdString(dir / "out"));
        // Cancelling a second showing after an accepted one is expected to empty Directory again.
        QTimer::singleShot(0, &chooser, [&] { chooser.ButtonCancel->click(); });
        QCOMPARE(chooser.exec(), int(QDialog::Rejected));
        QCOMPARE(chooser.Directory, QString());
    }

    void ChooserWithNoFolderSelectedChangesNothing() {
        TFrmDirectory chooser;
        // With no folder selected, OK is expected to reject the dialog and leave Directory empty.
        chooser.ShellTreeView1->selectionModel()->clearSelection();
        QTimer::singleShot(0, &chooser, [&] { chooser.ButtonOK->click(); });
        QCOMPARE(chooser.exec(), int(QDialog::Rejected));
        QCOMPARE(chooser.Directory, QString());
    }

    void TreesListFoldersOnly() {
        TempDir dir;
        WriteFile(dir / "a.jpg", "x");
        std::filesystem::create_directories(dir / "sub");
        TFrmDirectory chooser;
        QFileSystemModel* model = chooser.ShellTreeView1->Model();
        const QModelIndex root = model->index(QString::fromStdString(dir.Path()));
        // The file-system model loads folders lazily. fetchMore starts the load, and QTRY_COMPARE
        // polls until the single row appears. a.jpg must not be counted, so only sub is listed.
        if (model->canFetchMore(root)) model->fetchMore(root);
        QTRY_COMPARE(model->rowCount(root), 1);
        QCOMPARE(model->fileName(model->index(0, 0, root)), QString("sub"));
    }
};

} // namespace

// This is the factory that gui_test_main's list of makers calls. The runner takes ownership of the
// new object.
QObject* MakeDialogsTest() {
    return new TDialogsTest;
}

} // namespace vardelo::test

#include "dialogs_test.moc"
