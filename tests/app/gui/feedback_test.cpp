// What the window tells a new user: the end dialog's counts and automatic names, links that no
// program opens, the quality slider's value, Qt's own texts in Chinese, the preview's
// transparency and its life with the list.
#include <QApplication>
#include <QTest>
#include <QToolTip>
#include <filesystem>

#include "app/gui/image_view.h"
#include "app/gui/options_panel.h"
#include "app/gui/qt_translations.h"
#include "app/output_files.h"
#include "imaging/core/bitmap.h"
#include "imaging/core/view.h"
#include "tests/app/gui/gui_test_util.h"

namespace vardelo::test {
namespace {

namespace fs = std::filesystem;

class TFeedbackTest : public QObject {
    Q_OBJECT
private slots:
    void EndDialogCountsAndNamesAutomaticNames() {
        TWindowFixture f;
        const std::string out = f.Dir / "out";
        fs::create_directories(out);
        fs::create_directories(f.Dir / "src");
        f.Form->editOutputFolder->setText(QString::fromStdString(out));
        for (const char* name : {"a.jpg", "b.jpg", "c.jpg", "d.jpg"}) {
            // c.jpg and d.jpg get contents that the counts below treat differently from the plain
            // size line written to a.jpg and b.jpg.
            WriteFile(f.Dir / (std::string("src/") + name), name[0] == 'c'   ? "BAD damaged"
                                                            : name[0] == 'd' ? "WARN cut"
                                                                             : "200 100");
            f.Form->AddFileToList(QString::fromStdString(f.Dir / (std::string("src/") + name)));
        }
        // Only b.jpg also exists in the output folder, so only b.jpg meets the overwrite prompt.
        // The one scripted answer gives it an automatic name.
        WriteFile(out + "/b.jpg", "old");
        f.Prompts.OverwriteAnswers = {ocAutoName};
        f.Form->ActionConvertNow->trigger();
        QCOMPARE(f.Prompts.YesNoQuestions.size(), size_t(1));
        const QString text = f.Prompts.YesNoQuestions[0].second;
        // The expected text is built from the same format string and FormatStatus, so the check
        // holds whatever the language file says. Only the five numbers are fixed by this run.
        const QString counts =
            QString::fromStdString(FormatStatus(f.Lang("frmMain", "msgFinishCounts").toStdString(),
                                                std::vector<std::string>{"3", "1", "0", "1", "1"}));
        QVERIFY2(text.contains(counts), qPrintable(text));
        // The renamed files are expected under their heading, one per line, as the source path, a
        // colon and the new name b.jpg(1).jpg.
        QVERIFY2(text.contains(f.Lang("frmMain", "StringRenamed") + "\n" +
                               QString::fromStdString(f.Dir / "src/b.jpg") + ": b.jpg(1).jpg"),
                 qPrintable(text));
    }

    void LinksNoProgramOpensAreNamedInAMessage() {
        TWindowFixture f;
        // When opens fail, each link action is expected to add one message naming its target:
        // first the home page address, then the help file.
        f.Prompts.OpensSucceed = false;
        f.Form->N_HomePage->trigger();
        f.Form->N_LocalHelp->trigger();
        QCOMPARE(f.Prompts.Messages.size(), size_t(2));
        QVERIFY(f.Prompts.Messages[0].second.contains(
            QString::fromStdString(f.Form->Common().HomePageAddress)));
        QVERIFY(f.Prompts.Messages[1].second.contains(
            QString::fromStdString(f.Form->Common().HelpFile)));
        // The output folder after a run, too.
        fs::create_directories(f.Dir / "src");
        WriteFile(f.Dir / "src/a.jpg", "20 10");
        // The output folder is the source folder, so a.jpg meets itself and the scripted overwrite
        // answer lets the run go on. Answering yes to the end question leads to an attempt to open
        // the folder, and that failure is expected to be the third message.
        f.Form->editOutputFolder->setText(QString::fromStdString(f.Dir / "src"));
        f.Form->AddFileToList(QString::fromStdString(f.Dir / "src/a.jpg"));
        f.Prompts.YesNoAnswer = true;
        f.Prompts.OverwriteAnswers = {ocOverwrite};
        f.Form->ActionConvertNow->trigger();
        QCOMPARE(f.Prompts.Messages.size(), size_t(3));
        QVERIFY(f.Prompts.Messages[2].second.contains(QString::fromStdString(f.Dir / "src")));
        // Where a program opens it, nothing is said.
        f.Prompts.OpensSucceed = true;
        f.Form->N_Support->trigger();
        // The count stays at three because the successful open adds no message.
        QCOMPARE(f.Prompts.Messages.size(), size_t(3));
    }

    void QualitySliderShowsItsValue() {
        TWindowFixture f;
        QSlider& slider = *f.Form->TrackBarJPEGQuality;
        // The tooltip starts at the initial quality of 80. While the slider is held down, setting
        // 63 is expected to update the tooltip at once.
        QCOMPARE(slider.toolTip(), QString("80"));
        slider.setSliderDown(true);
        slider.setValue(63);
        QCOMPARE(slider.toolTip(), QString("63"));
        slider.setSliderDown(false);
    }

    void ChineseBringsQtsOwnTexts() {
        // No translator is expected for the language the variable calls english. Chinese must load
        // one, and if it does not, the failure message names the missing package.
        const std::unique_ptr<QTranslator> english = InstallQtTranslations(*qApp, 2);
        QVERIFY(!english);
        const std::unique_ptr<QTranslator> chinese = InstallQtTranslations(*qApp, 1);
        QVERIFY2(chinese, "qt6-translations-l10n is not installed");
        // The standard buttons' texts come from Qt's own catalogue.
        const QString cancel = QCoreApplication::translate("QPlatformTheme", "Cancel");
        QVERIFY2(cancel != "Cancel", qPrintable(cancel));
        // Removing the translator while the unique_ptr still owns it brings translate back to the
        // untranslated source text.
        QCoreApplication::removeTranslator(chinese.get());
        QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QString("Cancel"));
    }

    void EnlargedWindowGivesTheRoomToTheListAndThePreview() {
        TWindowFixture f;
        TfrmMain& m = *f.Form;
        QWidget& client = *m.centralWidget();
        // The client size and the child geometries are captured at the designed size, so the
        // growth can be compared exactly, pixel for pixel.
        const QSize designed = client.size();
        const QRect list = m.listViewFiles->geometry(), preview = m.ImageView->geometry(),
                    output = m.groupBoxOutput->geometry(), more = m.groupBoxMore->geometry();
        m.resize(m.width() + 200, m.height() + 120);
        QCoreApplication::processEvents();
        // ew and eh are the growth of the central widget, which must be at least the 200 by 120
        // added to the window.
        const int ew = client.width() - designed.width(), eh = client.height() - designed.height();
        QVERIFY(ew >= 200 && eh >= 120);
        // The list takes all the extra height. The list and preview share all the extra width, and
        // the preview gets more than 50 px of it. The output group moves down by eh, and the More
        // group moves right by ew.
        QCOMPARE(m.listViewFiles->height(), list.height() + eh);
        QCOMPARE(m.listViewFiles->width() + m.ImageView->width(),
                 list.width() + preview.width() + ew);
        QVERIFY(m.ImageView->width() > preview.width() + 50);
        QCOMPARE(m.groupBoxOutput->geometry(), output.translated(0, eh));
        QCOMPARE(m.groupBoxMore->x(), more.x() + ew);
        // The bar between them hands the list more of the room.
        QWidget* bar = client.findChild<QWidget*>("SplitBar");
        QVERIFY(bar && bar->isVisible());
        const int before = m.listViewFiles->width();
        // Dragging the bar 40 px to the right, from x 1 to x 41, should widen the list.
        QTest::mousePress(bar, Qt::LeftButton, {}, QPoint(1, 10));
        QTest::mouseMove(bar, QPoint(41, 10));
        QTest::mouseRelease(bar, Qt::LeftButton, {}, QPoint(41, 10));
        QVERIFY(m.listViewFiles->width() > before);
        // Shrinking by exactly ew and eh brings the client back to its designed size. The bar's
        // split may still differ, so only the list and preview's summed width is compared.
        m.resize(m.width() - ew, m.height() - eh);
        QCoreApplication::processEvents();
        // Back at the first size, the first layout (the bar's share aside).
        QCOMPARE(m.listViewFiles->height(), list.height());
        QCOMPARE(m.ImageView->height(), preview.height());
        QCOMPARE(m.listViewFiles->width() + m.ImageView->width(), list.width() + preview.width());
        QCOMPARE(m.groupBoxOutput->geometry(), output);
        // The size is remembered for the next start.
        m.resize(m.width() + 80, m.height() + 60);
        QCoreApplication::processEvents();
        const QSize enlarged = m.size();
        m.close();
        // A second window on the same settings folder must open at the size that closing the first
        // one stored.
        TfrmMain again(CommonFor(f.Dir.Path()), &f.Prompts, std::make_unique<THookedEngine>());
        again.show();
        QCoreApplication::processEvents();
        QCOMPARE(again.size(), enlarged);
    }

    void PreviewDrawsTransparencyOverACheckerboardAndGoesWithTheList() {
        TempDir dir;
        TScriptedGuiPrompts prompts;
        TfrmMain form(CommonFor(dir.Path()), &prompts); // the preview's own engine
        form.show();
        QCoreApplication::processEvents();
        TImageView& view = *form.ImageView;
        // A red picture, 40 % opaque.
        TIEBitmap& bitmap = view.View().IEBitmap();
        bitmap.Reallocate(8, 8, ie24RGB);
        bitmap.FillAll(double(TRGB2TColor(MakeRGB(255, 0, 0))));
        // 102 of 255 is 40 % opacity.
        bitmap.AlphaBitmap()->FillAll(102);
        view.Redraw();
        QVERIFY(view.CurrentImage().hasAlphaChannel());
        QCOMPARE(qAlpha(view.CurrentImage().pixel(3, 3)), 102);
        const QImage shown = view.grab().toImage();
        const QRect area = view.contentsRect();
        // Over white, red at 102/255 blends to about 255, 153, 153. The bounds accept that and a
        // light grey square, but reject solid red, whose green is 0.
        const QColor middle = shown.pixelColor(area.center());
        // Red over white or grey squares: never the solid red of an opaque picture.
        QVERIFY2(middle.red() > 200 && middle.green() > 80 && middle.green() < 200,
                 qPrintable(middle.name()));

        form.AddFileToList("/p/a.jpg");
        prompts.OkCancelAnswer = true;
        // After Clear All is confirmed, the preview is expected to drop the picture and show an
        // opaque fill in the Background colour.
        form.ActionFileClearAll->trigger();
        QCOMPARE(form.Files().size(), 0);
        QVERIFY(!view.CurrentImage().hasAlphaChannel());
        QCOMPARE(QColor(view.CurrentImage().pixel(3, 3)), view.Background());
    }
};

} // namespace

QObject* MakeFeedbackTest() {
    return new TFeedbackTest;
}

} // namespace vardelo::test

#include "feedback_test.moc"
