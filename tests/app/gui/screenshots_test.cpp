// Every caption of every window fits its text in both languages. With VARDELO_SCREENSHOT_DIR
// set, the windows are also saved there as PNG pictures for a look by eye.
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include "app/gui/frm_batch_add.h"
#include "app/gui/frm_directory.h"
#include "app/gui/frm_overwrite.h"
#include "app/gui/options_panel.h"
#include "tests/app/gui/gui_test_util.h"

namespace vardelo::test {
namespace {

// Captions narrower than their text, or reaching out of their window.
QStringList CutTexts(QWidget* form) {
    QStringList cut;
    // Every descendant is checked, not only direct children. isVisibleTo(form) asks whether the
    // widget would show if the form did, so a dialog can be measured while shown, and widgets
    // hidden by their parent are skipped.
    for (QWidget* w : form->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(form)) continue;
        // Only labels, buttons of every kind (check boxes included) and combo boxes count as
        // captions; line edits, trees and group boxes are not measured.
        const bool caption = qobject_cast<QLabel*>(w) || qobject_cast<QAbstractButton*>(w) ||
                             qobject_cast<QComboBox*>(w);
        if (!caption) continue;
        // These two are left out by name, so their width is never compared with their text.
        if (w->objectName() == "labelCurrentInfo" || w->objectName() == "imageSplash") continue;
        // sizeHint is the width the widget asks for to show its whole text; a widget 80 pixels
        // wide with a hint of 96 is reported as its name followed by "80 < 96".
        if (w->width() < w->sizeHint().width())
            cut << QString("%1 %2 < %3")
                       .arg(w->objectName())
                       .arg(w->width())
                       .arg(w->sizeHint().width());
        // The widget's rectangle in the form's coordinates. A caption that fits its own text can
        // still stick out past the form's right or bottom edge, and that is reported as well.
        const QRect inForm(w->mapTo(form, QPoint(0, 0)), w->size());
        if (!form->rect().contains(inForm)) cut << w->objectName() + " outside the window";
    }
    return cut;
}

// Every text a window shows: captions, titles, items, headers, actions and menus.
QStringList ShownTexts(QWidget* form) {
    // The window title comes first. Empty texts are collected too, and they pass the Chinese check
    // because an empty string has no character to match.
    QStringList texts = {form->windowTitle()};
    for (QWidget* w : form->findChildren<QWidget*>()) {
        if (auto* label = qobject_cast<QLabel*>(w)) texts << label->text();
        if (auto* button = qobject_cast<QAbstractButton*>(w)) texts << button->text();
        if (auto* group = qobject_cast<QGroupBox*>(w)) texts << group->title();
        if (auto* menu = qobject_cast<QMenu*>(w)) texts << menu->title();
        // Only the first header column of a tree is read.
        if (auto* tree = qobject_cast<QTreeWidget*>(w)) texts << tree->headerItem()->text(0);
        if (auto* box = qobject_cast<QComboBox*>(w))
            for (int i = 0; i < box->count(); ++i) texts << box->itemText(i);
    }
    // Actions are not widgets, so they are gathered on their own; this reaches the menu and
    // toolbar actions the form owns.
    for (QAction* action : form->findChildren<QAction*>()) texts << action->text();
    return texts;
}

// Each UTF-16 unit is checked against two ranges, the CJK blocks from the radicals through the
// unified ideographs and the halfwidth and fullwidth forms, so fullwidth punctuation such as a
// Chinese comma counts too. Empty text returns false.
bool HasChinese(const QString& text) {
    for (QChar c : text)
        if ((c.unicode() >= 0x2e80 && c.unicode() <= 0x9fff) ||
            (c.unicode() >= 0xff00 && c.unicode() <= 0xffef))
            return true;
    return false;
}

class TScreenshotsTest : public QObject {
    Q_OBJECT
private slots:
    void EnglishWindowsShowNoChineseText() {
        TWindowFixture f;
        TfrmMain& m = *f.Form;
        QCOMPARE(m.GroupBoxPreview->title(), QString("Preview"));
        QStringList chinese;
        // The four pointers are cast to QWidget* because a braced list can only deduce one element
        // type.
        for (QWidget* form :
             {static_cast<QWidget*>(&m), static_cast<QWidget*>(m.frmOverWrite),
              static_cast<QWidget*>(m.FrmBatchAdd), static_cast<QWidget*>(m.FrmDirectory)})
            for (const QString& text : ShownTexts(form))
                if (HasChinese(text)) chinese << text;
        QVERIFY2(chinese.isEmpty(), qPrintable(chinese.join(" | ")));
    }

    void ChineseWindowCaptionsThePreview() {
        TWindowFixture f("[common]\nlanguage=1\n");
        QCOMPARE(f.Form->GroupBoxPreview->title(), QString::fromUtf8("预览"));
    }

    void EveryTextFits_data() {
        QTest::addColumn<QString>("config");
        QTest::addColumn<QString>("tag");
        // The empty config leaves the language at its English default. The tag starts each
        // picture's file name.
        QTest::newRow("English") << ""
                                 << "en";
        QTest::newRow("Chinese") << "[common]\nlanguage=1\n"
                                 << "gb";
    }
    void EveryTextFits() {
        QFETCH(QString, config);
        QFETCH(QString, tag);
        TWindowFixture f(config.toStdString());
        TfrmMain& m = *f.Form;
        // Two files fill the list. Item 10, the custom size entry, shows the width edit, so the
        // row is measured with the edit in place.
        for (const char* p : {"/home/user/Pictures/holiday/IMG_0001.jpg",
                              "/home/user/Pictures/holiday/IMG_0002.png"})
            m.AddFileToList(p);
        m.ComboBoxPhotoWidth->setCurrentIndex(10);
        // Lets pending layout and show events run before any size is read.
        QCoreApplication::processEvents();
        const std::vector<QWidget*> forms = {&m, m.frmOverWrite, m.FrmBatchAdd, m.FrmDirectory};
        const char* names[] = {"main", "overwrite", "batchadd", "directory"};
        const QString dir = qEnvironmentVariable("VARDELO_SCREENSHOT_DIR");
        for (size_t i = 0; i < forms.size(); ++i) {
            QWidget* form = forms[i];
            // The fixture already shows the main window. The three dialogs are shown only while
            // they are measured and grabbed, then hidden again.
            if (form != &m) form->show();
            QCoreApplication::processEvents();
            const QStringList cut = CutTexts(form);
            QVERIFY2(cut.isEmpty(), qPrintable(tag + " " + names[i] + ": " + cut.join(", ")));
            if (!dir.isEmpty()) {
                // mkpath creates the folder and any parents, and succeeds if the folder already
                // exists.
                QDir().mkpath(dir);
                form->grab().save(dir + "/" + tag + "-" + names[i] + ".png");
            }
            if (form != &m) form->hide();
        }
        // The further settings with each format's own options showing.
        TOptionsPanel& panel = *m.groupBoxMore;
        for (const char* format : {"webp", "tif"}) {
            // findData looks the format up by item data, not by the shown text, so it works in
            // both languages.
            panel.ComboBoxFormat->setCurrentIndex(panel.ComboBoxFormat->findData(format));
            // The maximum size box is ticked each round, so the panel is measured in that state.
            panel.CheckBoxMaxSize->setChecked(true);
            QCoreApplication::processEvents();
            const QStringList cut = CutTexts(&m);
            QVERIFY2(cut.isEmpty(),
                     qPrintable(tag + " main with " + format + ": " + cut.join(", ")));
            if (!dir.isEmpty()) m.grab().save(dir + "/" + tag + "-main-" + format + ".png");
        }
        // Enlarged, in the default skin and a dark one: every caption still fits.
        m.resize(m.width() + 300, m.height() + 200);
        // Each skin change restyles the window, so the captions are measured again after the
        // events have run. Skin 11 is left in place when the test ends.
        for (int skin : {kDefaultSkin, 11}) {
            m.N_SkinClick(skin);
            QCoreApplication::processEvents();
            const QStringList cut = CutTexts(&m);
            QVERIFY2(cut.isEmpty(), qPrintable(tag + " enlarged: " + cut.join(", ")));
            if (!dir.isEmpty())
                m.grab().save(dir + "/" + tag + "-main-enlarged-skin" + QString::number(skin) +
                              ".png");
        }
    }
};

} // namespace

// Allocated with no parent QObject, so nothing here deletes it.
QObject* MakeScreenshotsTest() {
    return new TScreenshotsTest;
}

} // namespace vardelo::test

#include "screenshots_test.moc"
