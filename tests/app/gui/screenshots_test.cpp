// Every caption of every window fits its text in both languages. With VARDELO_SCREENSHOT_DIR
// set, the windows are also saved there as PNG pictures for a look by eye.
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "app/gui/frm_batch_add.h"
#include "app/gui/frm_directory.h"
#include "app/gui/frm_overwrite.h"
#include "tests/app/gui/gui_test_util.h"

namespace vardelo::test {
namespace {

// Captions narrower than their text, or reaching out of their window.
QStringList CutTexts(QWidget* form) {
    QStringList cut;
    for (QWidget* w : form->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(form)) continue;
        const bool caption = qobject_cast<QLabel*>(w) || qobject_cast<QAbstractButton*>(w) ||
                             qobject_cast<QComboBox*>(w);
        if (!caption) continue;
        if (w->objectName() == "labelCurrentInfo" || w->objectName() == "imageSplash") continue;
        if (w->width() < w->sizeHint().width())
            cut << QString("%1 %2 < %3")
                       .arg(w->objectName())
                       .arg(w->width())
                       .arg(w->sizeHint().width());
        const QRect inForm(w->mapTo(form, QPoint(0, 0)), w->size());
        if (!form->rect().contains(inForm)) cut << w->objectName() + " outside the window";
    }
    return cut;
}

class TScreenshotsTest : public QObject {
    Q_OBJECT
private slots:
    void EveryTextFits_data() {
        QTest::addColumn<QString>("config");
        QTest::addColumn<QString>("tag");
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
        for (const char* p : {"/home/user/Pictures/holiday/IMG_0001.jpg",
                              "/home/user/Pictures/holiday/IMG_0002.png"})
            m.AddFileToList(p);
        m.ComboBoxPhotoWidth->setCurrentIndex(10);
        QCoreApplication::processEvents();
        const std::vector<QWidget*> forms = {&m, m.frmOverWrite, m.FrmBatchAdd, m.FrmDirectory};
        const char* names[] = {"main", "overwrite", "batchadd", "directory"};
        const QString dir = qEnvironmentVariable("VARDELO_SCREENSHOT_DIR");
        for (size_t i = 0; i < forms.size(); ++i) {
            QWidget* form = forms[i];
            if (form != &m) form->show();
            QCoreApplication::processEvents();
            const QStringList cut = CutTexts(form);
            QVERIFY2(cut.isEmpty(), qPrintable(tag + " " + names[i] + ": " + cut.join(", ")));
            if (!dir.isEmpty()) {
                QDir().mkpath(dir);
                form->grab().save(dir + "/" + tag + "-" + names[i] + ".png");
            }
            if (form != &m) form->hide();
        }
    }
};

} // namespace

QObject* MakeScreenshotsTest() {
    return new TScreenshotsTest;
}

} // namespace vardelo::test

#include "screenshots_test.moc"
