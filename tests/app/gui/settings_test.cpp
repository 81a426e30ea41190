// Start-up state, language files and the size settings of the main window.
#include <QTest>

#include "app/gui/frm_batch_add.h"
#include "app/gui/frm_directory.h"
#include "app/gui/frm_overwrite.h"
#include "tests/app/gui/gui_test_util.h"

namespace vardelo::test {
namespace {

class TSettingsTest : public QObject {
    Q_OBJECT
private slots:
    void FirstStart_EnglishDefaultsAndOutputFolderWrittenBack() {
        TWindowFixture f;
        TfrmMain& m = *f.Form;
        // 2 is the English setting a first start uses; the language test below shows that only 1
        // picks Chinese.
        QCOMPARE(m.Common().Language, 2);
        QVERIFY(m.Common().LanguageFile.ends_with("language/en.ini"));
        // f.Lang reads the key from the language file the window loaded, so these compare against
        // the file, not against fixed English words.
        QCOMPARE(m.ActionFileAdd->text(), f.Lang("frmMain", "ActionFileAdd"));
        // The add button reuses the action's text instead of having a key of its own.
        QCOMPARE(m.buttonAdd->text(), m.ActionFileAdd->text());
        QCOMPARE(m.AppTitle, f.Lang("App", "Title"));
        QCOMPARE(m.windowTitle(), f.Lang("frmMain", "caption"));
        QCOMPARE(m.labelCurrentInfo->text(), f.Lang("frmMain", "msgStatusReady"));
        // the default output folder is the home folder, stored at once
        const std::string home = DefaultOutputFolder();
        // The folder keeps a trailing slash. It is already in the config straight after start-up,
        // before any setting is changed.
        QVERIFY(home.ends_with("/"));
        QCOMPARE(m.editOutputFolder->text(), QString::fromStdString(home));
        QCOMPARE(f.Config("setting", "outputFolder"), home);
        // On a first start converting is allowed and the overwrite mode is 0. Storing the folder
        // raised no write error.
        QCOMPARE(m.RunAllowed(), true);
        QCOMPARE(m.OverwriteMode(), 0);
        QVERIFY(f.Prompts.Errors.empty());
    }

    void StartsOn1024AutomaticAndQuality80() {
        TWindowFixture f;
        TfrmMain& m = *f.Form;
        // Index 2 of the width list is 1024 and index 0 of the height list is the automatic item.
        // With 11 items, the custom entry is the last one, at 10.
        QCOMPARE(m.ComboBoxPhotoWidth->currentIndex(), 2);
        QCOMPARE(m.ComboBoxPhotoWidth->currentText(), QString("1024"));
        QCOMPARE(m.ComboBoxPhotoHeight->currentIndex(), 0);
        QCOMPARE(m.ComboBoxPhotoHeight->currentText(), f.Lang("frmMain", "StringItemAuto"));
        QCOMPARE(m.ComboBoxPhotoWidth->itemText(10), f.Lang("frmMain", "StringItemSpecial"));
        QCOMPARE(m.ComboBoxPhotoWidth->count(), 11);
        QCOMPARE(m.TrackBarJPEGQuality->value(), 80);
        QCOMPARE(m.TrackBarJPEGQuality->minimum(), 0);
        QCOMPARE(m.TrackBarJPEGQuality->maximum(), 100);
        // The custom edits stay hidden until the custom item is chosen.
        QVERIFY(!m.MaskEditWidth->isVisible());
        QVERIFY(!m.MaskEditHeight->isVisible());
        QCOMPARE(m.GetPhotoWidth(), 1024);
        // An automatic height reads as -1.
        QCOMPARE(m.GetPhotoHeight(), -1);
    }

    void StoredOutputFolderIsShownAndNotRewritten() {
        // A folder already in the config is shown as it is, with no trailing slash added, and the
        // stored value is left unchanged.
        TWindowFixture f("[setting]\noutputFolder=/srv/photos/out\n");
        QCOMPARE(f.Form->editOutputFolder->text(), QString("/srv/photos/out"));
        QCOMPARE(f.Config("setting", "outputFolder"), std::string("/srv/photos/out"));
    }

    // Only the number 1 picks the Chinese files. 0, 2, 3 and text that is not a number all fall
    // back to English, for the language file and the splash picture alike.
    void LanguageKeySelectsTheFileSet_data() {
        QTest::addColumn<QString>("config");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("splash");
        QTest::newRow("1 Chinese") << "[common]\nlanguage=1\n"
                                   << "language/gb.ini"
                                   << "splash-gb.bmp";
        QTest::newRow("2 English") << "[common]\nlanguage=2\n"
                                   << "language/en.ini"
                                   << "splash-en.bmp";
        QTest::newRow("3 English") << "[common]\nlanguage=3\n"
                                   << "language/en.ini"
                                   << "splash-en.bmp";
        QTest::newRow("0 English") << "[common]\nlanguage=0\n"
                                   << "language/en.ini"
                                   << "splash-en.bmp";
        QTest::newRow("text English") << "[common]\nlanguage=zh\n"
                                      << "language/en.ini"
                                      << "splash-en.bmp";
    }
    void LanguageKeySelectsTheFileSet() {
        QFETCH(QString, config);
        QFETCH(QString, file);
        QFETCH(QString, splash);
        TWindowFixture f(config.toStdString());
        TfrmMain& m = *f.Form;
        QVERIFY(m.Common().LanguageFile.ends_with(file.toStdString()));
        QVERIFY(m.Common().SplashFile.ends_with(splash.toStdString()));
        // Guards against a key missing from both files, where comparing two empty texts would
        // pass.
        const QString add = f.Lang("frmMain", "ActionFileAdd");
        QVERIFY(!add.isEmpty());
        QCOMPARE(m.ActionFileAdd->text(), add);
        QCOMPARE(m.N_1->title(), f.Lang("frmMain", "N_1"));
        // The directory label reads the key spelled labelDiretroy, as the file set holds it.
        QCOMPARE(m.FrmDirectory->LabelDirectory->text(), f.Lang("frmDirectory", "labelDiretroy"));
        QCOMPARE(m.FrmBatchAdd->windowTitle(), f.Lang("frmBatchAdd", "caption"));
        QCOMPARE(m.frmOverWrite->buttonAutoName->text(), f.Lang("frmOverWrite", "buttonAutoName"));
        QCOMPARE(m.ComboBoxPhotoHeight->itemText(0), f.Lang("frmMain", "StringItemAuto"));
    }

    // Keys absent from the language file leave their texts empty rather than showing the key name;
    // only the application title is set.
    void LanguageFileWithOnlyTitle_LeavesEveryOtherTextEmpty() {
        TempDir lang;
        WriteFile(lang / "only-title.ini", "[App]\nTitle=Only the title\n");
        TWindowFixture f("", true,
                         [&](TfrmCommon& c) { c.LanguageFile = lang / "only-title.ini"; });
        TfrmMain& m = *f.Form;
        QCOMPARE(m.AppTitle, QString("Only the title"));
        QCOMPARE(m.windowTitle(), QString());
        for (QAction* action : m.ActionList) QCOMPARE(action->text(), QString());
        QCOMPARE(m.buttonConvert->text(), QString());
        QCOMPARE(m.labelCurrentInfo->text(), QString());
        QCOMPARE(m.groupBoxSettings->title(), QString());
        QCOMPARE(m.ComboBoxPhotoWidth->itemText(0), QString());
        QCOMPARE(m.ComboBoxPhotoWidth->itemText(10), QString());
        QCOMPARE(m.ComboBoxPhotoHeight->itemText(0), QString());
        // The numeric sizes are not translated, so item 2 keeps 1024 even when every translated
        // item is empty.
        QCOMPARE(m.ComboBoxPhotoWidth->itemText(2), QString("1024"));
        QCOMPARE(m.listViewFiles->headerItem()->text(0), QString());
        QCOMPARE(m.frmOverWrite->labelDes->text(), QString());
        QCOMPARE(m.FrmDirectory->ButtonOK->text(), QString());
        // The stored running message is empty as well.
        QVERIFY(m.msgStatusRun.isEmpty());
    }

    void MissingLanguageFile_EveryTextEmptyAndTheWindowWorks() {
        // A language file that cannot be read gives empty texts but no error prompt, and the
        // window still accepts files.
        TWindowFixture f("", true, [](TfrmCommon& c) { c.LanguageFile = "/nonexistent/en.ini"; });
        QCOMPARE(f.Form->AppTitle, QString());
        QCOMPARE(f.Form->ActionFileAdd->text(), QString());
        f.Form->AddFileToList("/pics/a.jpg");
        QCOMPARE(f.Form->Files().size(), 1);
    }

    void DirectoryLabelKeyIsSpelledLabelDiretroy() {
        TempDir lang;
        // This file spells the key the usual way, so the label stays empty, while buttonOK in the
        // same section still loads.
        WriteFile(lang / "l.ini", "[frmDirectory]\nlabelDirectory=wrong\nbuttonOK=Fine\n");
        TWindowFixture f("", true, [&](TfrmCommon& c) { c.LanguageFile = lang / "l.ini"; });
        QCOMPARE(f.Form->FrmDirectory->LabelDirectory->text(), QString());
        QCOMPARE(f.Form->FrmDirectory->ButtonOK->text(), QString("Fine"));

        WriteFile(lang / "r.ini", "[frmDirectory]\nlabelDiretroy=Folder here\n");
        // A second window, on a file that uses labelDiretroy, does show the text.
        TWindowFixture g("", true, [&](TfrmCommon& c) { c.LanguageFile = lang / "r.ini"; });
        QCOMPARE(g.Form->FrmDirectory->LabelDirectory->text(), QString("Folder here"));
    }

    void MainCaptionAndApplicationTitleAreSeparate() {
        TempDir lang;
        // Title and caption hold different text, so a mix-up between them shows.
        WriteFile(lang / "l.ini",
                  "[App]\nTitle=The title\n[frmMain]\ncaption=The caption\nmsgClearAll=Sure?\n");
        TWindowFixture f("", true, [&](TfrmCommon& c) { c.LanguageFile = lang / "l.ini"; });
        QCOMPARE(f.Form->windowTitle(), QString("The caption"));
        f.Form->AddFileToList("/a.jpg");
        // With one file in the list, Clear All asks once for OK or Cancel. The question is titled
        // with the application title, not the window caption.
        f.Form->ActionFileClearAll->trigger();
        QCOMPARE(f.Prompts.OkCancelQuestions.size(), size_t(1));
        QCOMPARE(f.Prompts.OkCancelQuestions[0].first, QString("The title"));
        QCOMPARE(f.Prompts.OkCancelQuestions[0].second, QString("Sure?"));
    }

    void CustomItemShowsTheEditAndMovesThePixelsLabel() {
        TWindowFixture f;
        TfrmMain& m = *f.Form;
        // With the edit hidden, the pixels label sits to the right of the combo box.
        const int hiddenX = m.LabelPx1->x();
        QVERIFY(hiddenX >= m.ComboBoxPhotoWidth->x() + m.ComboBoxPhotoWidth->width());
        m.ComboBoxPhotoWidth->setCurrentIndex(10);
        QVERIFY(m.MaskEditWidth->isVisible());
        QVERIFY(!m.MaskEditHeight->isVisible());
        // Showing the edit pushes LabelPx1 past it, while LabelPx2 on the height row stays where
        // it was.
        QVERIFY(m.LabelPx1->x() >= m.MaskEditWidth->x() + m.MaskEditWidth->width());
        QCOMPARE(m.LabelPx2->x(), hiddenX);
        // Any other item hides the edit again, and the label goes back to its old place.
        m.ComboBoxPhotoWidth->setCurrentIndex(4);
        QVERIFY(!m.MaskEditWidth->isVisible());
        QCOMPARE(m.LabelPx1->x(), hiddenX);
        m.ComboBoxPhotoHeight->setCurrentIndex(10);
        QVERIFY(m.MaskEditHeight->isVisible());
        QVERIFY(m.LabelPx2->x() >= m.MaskEditHeight->x() + m.MaskEditHeight->width());
    }

    // The edits hold four digits: typing 12345 keeps 1234 because the fifth key finds no place. An
    // empty edit reads 1024 for width and -1 for height, while 0 is taken as 0.
    void CustomEditsFollowTheCustomRule_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::newRow("empty") << "" << 1024 << -1;
        QTest::newRow("300") << "300" << 300 << 300;
        QTest::newRow("9999") << "9999" << 9999 << 9999;
        QTest::newRow("0") << "0" << 0 << 0;
        QTest::newRow("five digits cut to four") << "12345" << 1234 << 1234;
    }
    void CustomEditsFollowTheCustomRule() {
        QFETCH(QString, typed);
        QFETCH(int, width);
        QFETCH(int, height);
        TWindowFixture f;
        TfrmMain& m = *f.Form;
        m.ComboBoxPhotoWidth->setCurrentIndex(10);
        m.ComboBoxPhotoHeight->setCurrentIndex(10);
        // keyClicks types key by key, so the input mask applies just as it does for a user.
        QTest::keyClicks(m.MaskEditWidth, typed);
        QTest::keyClicks(m.MaskEditHeight, typed);
        // displayText is always four characters long, because unfilled places show as blanks.
        QCOMPARE(m.MaskEditWidth->displayText().size(), 4);
        QCOMPARE(m.GetPhotoWidth(), width);
        QCOMPARE(m.GetPhotoHeight(), height);
    }

    void CustomEditWithAGapReadsAutomatic() {
        TWindowFixture f;
        TfrmMain& m = *f.Form;
        m.ComboBoxPhotoWidth->setCurrentIndex(10);
        QTest::keyClicks(m.MaskEditWidth, "1");
        // Moving the cursor past the second place leaves a gap. "1 2 " is neither 12 nor empty,
        // and it reads as -1, automatic, not as the 1024 an empty edit gives.
        m.MaskEditWidth->setCursorPosition(2);
        QTest::keyClicks(m.MaskEditWidth, "2");
        QCOMPARE(m.MaskEditWidth->displayText(), QString("1 2 "));
        QCOMPARE(m.GetPhotoWidth(), -1);
    }

    void CustomWidthIsReadFromTheWidthEditOnly() {
        TWindowFixture f;
        TfrmMain& m = *f.Form;
        m.ComboBoxPhotoWidth->setCurrentIndex(10);
        QTest::keyClicks(m.MaskEditWidth, "300");
        // The height combo is still automatic, so the 77 typed into its hidden edit is ignored.
        QTest::keyClicks(m.MaskEditHeight, "77");
        QCOMPARE(m.GetPhotoWidth(), 300);
        QCOMPARE(m.GetPhotoHeight(), -1);
        // Item 3 of the height list is 600.
        m.ComboBoxPhotoHeight->setCurrentIndex(3);
        QCOMPARE(m.GetPhotoHeight(), 600);
    }

    void ChosenOutputFolderIsStoredAtOnce() {
        TWindowFixture f;
        // The prompt answer is what the folder chooser returns. Triggering the action writes it to
        // the edit and to the config at once.
        f.Prompts.DirectoryAnswer = QString::fromStdString(f.Dir / "out");
        f.Form->ActionSetDirectory->trigger();
        QCOMPARE(f.Form->editOutputFolder->text(), QString::fromStdString(f.Dir / "out"));
        QCOMPARE(f.Config("setting", "outputFolder"), f.Dir / "out");
    }

    void CancelledChooserChangesNothing() {
        TWindowFixture f;
        const QString before = f.Form->editOutputFolder->text();
        // An empty answer stands for a cancelled chooser.
        f.Prompts.DirectoryAnswer.reset();
        f.Form->ActionSetDirectory->trigger();
        QCOMPARE(f.Form->editOutputFolder->text(), before);
    }

    void UnwritableConfigShowsTheWriterErrorAndGoesOn() {
        // The config path lies in a folder that does not exist, so the start-up write of the
        // output folder fails.
        TWindowFixture f("", true,
                         [](TfrmCommon& c) { c.ConfigFile = "/nonexistent/dir/config.ini"; });
        // There is exactly one error at start-up, carrying the writer's message. The folder text
        // is still filled in and the window stays visible.
        QCOMPARE(f.Prompts.Errors.size(), size_t(1));
        QCOMPARE(QString::fromStdString(f.Prompts.Errors[0]),
                 QString("Unable to write to /nonexistent/dir/config.ini"));
        QVERIFY(!f.Form->editOutputFolder->text().isEmpty());
        QVERIFY(f.Form->isVisible());
    }
};

} // namespace

// Allocated with no parent QObject, so nothing here deletes it.
QObject* MakeSettingsTest() {
    return new TSettingsTest;
}

} // namespace vardelo::test

#include "settings_test.moc"
