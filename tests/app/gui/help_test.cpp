// The help and tools menus: each item hands the right file, address or program to the desktop
// for the start-up language, and Update ends the program only when the updater started.
#include <QFile>
#include <QFileInfo>
#include <QMenuBar>
#include <QTest>
#include <QUrl>

#include "app/links.h"
#include "tests/app/gui/gui_test_util.h"

namespace vardelo::test {
namespace {

// Each slot builds its own window fixture. The desktop is never reached: the scripted prompts
// record every address, program and error the menus hand over.
class THelpTest : public QObject {
    Q_OBJECT
private slots:
    // Each row gives a config text, an action's object name and the expected target. An empty
    // config keeps the default language, and language=1 expects the _gb help page and the other
    // language's addresses. A target beginning with '/' is the tail of a local help file's path;
    // any other target must match the whole address.
    void HelpItemsOpenTheTargetsOfTheLanguage_data() {
        QTest::addColumn<QString>("config");
        QTest::addColumn<QString>("item");
        QTest::addColumn<QString>("target");
        const QString zh = "[common]\nlanguage=1\n";
        QTest::newRow("en help") << ""
                                 << "N_LocalHelp"
                                 << "/Vardelo.html";
        QTest::newRow("gb help") << zh << "N_LocalHelp"
                                 << "/Vardelo_gb.html";
        QTest::newRow("en home") << ""
                                 << "N_HomePage"
                                 << "https://vardelo.example.com/";
        QTest::newRow("gb home") << zh << "N_HomePage"
                                 << "https://vardelo.example.cn/";
        QTest::newRow("en support") << ""
                                    << "N_Support"
                                    << "mailto:support@vardelo.example.com";
        QTest::newRow("gb support") << zh << "N_Support"
                                    << "mailto:support@vardelo.example.cn";
        QTest::newRow("en feedback") << ""
                                     << "N_FeedBack"
                                     << "https://vardelo.example.com/feedback";
        QTest::newRow("gb contact") << zh << "N_FeedBack"
                                    << "https://vardelo.example.cn/contact";
        QTest::newRow("en product 1") << ""
                                      << "N_Product1"
                                      << "https://vardelo.example.com/products/photo-viewer";
        QTest::newRow("gb product 11") << zh << "N_Product11"
                                       << "https://vardelo.example.cn/products/duplicate-finder";
    }
    // The item's caption must come from the loaded language file. Triggering it must pass exactly
    // one address to OpenUrl, start no program and leave the window open.
    void HelpItemsOpenTheTargetsOfTheLanguage() {
        QFETCH(QString, config);
        QFETCH(QString, item);
        QFETCH(QString, target);
        TWindowFixture f(config.toStdString());
        QAction* action = f.Form->findChild<QAction*>(item);
        QVERIFY(action);
        QCOMPARE(action->text(), f.Lang("frmMain", item.toStdString()));
        action->trigger();
        QCOMPARE(f.Prompts.OpenedUrls.size(), 1);
        const QString opened = f.Prompts.OpenedUrls[0];
        // The local help page must reach OpenUrl as a file: address. Its path must end with the
        // row's file name, equal the settings' HelpFile and exist on disk, so a page missing from
        // the data folder fails here.
        if (target.startsWith('/')) {
            // the page itself, from the data folder, as a file: address
            const QUrl url(opened);
            QVERIFY(url.isLocalFile());
            QVERIFY(url.toLocalFile().endsWith(target));
            QCOMPARE(url.toLocalFile().toStdString(), f.Form->Common().HelpFile);
            QVERIFY2(QFileInfo::exists(url.toLocalFile()), qPrintable(url.toLocalFile()));
        } else {
            // Web and mail targets must match character for character.
            QCOMPARE(opened, target);
        }
        QVERIFY(f.Prompts.StartedPrograms.isEmpty());
        QVERIFY(f.Form->isVisible());
    }

    // The menu bar's menus and the Help items are compared by object name in their visible order,
    // so a reordering or an extra item fails.
    void MenusStandInTheirOrder() {
        TWindowFixture f;
        QStringList titles;
        for (QAction* a : f.Form->menuBar()->actions()) titles << a->menu()->objectName();
        QCOMPARE(titles, QStringList({"N_1", "N_Skin", "N_Presets", "N_Tools", "N_Help"}));
        QStringList help;
        for (QAction* a : f.Form->N_Help->actions()) help << a->objectName();
        QCOMPARE(help,
                 QStringList({"N_LocalHelp", "N_HomePage", "N_Support", "N_FeedBack", "N_Update"}));
        // The other-products submenu holds kProductCount items. Its title comes from the language
        // file, and it is the first entry of the Tools menu.
        QCOMPARE(f.Form->N_OtherProducts->actions().size(), kProductCount);
        QCOMPARE(f.Form->N_OtherProducts->title(), f.Lang("frmMain", "N_OtherProducts"));
        QCOMPARE(f.Form->N_Tools->actions().first()->menu(), f.Form->N_OtherProducts);
    }

    // ExePath points into an empty temporary folder, so no updater exists there. The run must
    // produce one error, which is msgNoUpdater with its %s replaced by the updater's expected
    // path, and no program start. The window stays visible.
    void UpdateWithoutAnUpdaterSaysSoAndTheProgramStaysOpen() {
        TempDir exe;
        TWindowFixture f("", true, [&](TfrmCommon& c) { c.ExePath = exe / ""; });
        f.Form->N_Update->trigger();
        // Lets any work the trigger queued run before the results are checked.
        QCoreApplication::processEvents();
        QVERIFY(f.Prompts.StartedPrograms.isEmpty());
        QCOMPARE(f.Prompts.Errors.size(), size_t(1));
        const QString text = QString::fromStdString(f.Prompts.Errors[0]);
        QCOMPARE(text, f.Lang("frmMain", "msgNoUpdater")
                           .replace("%s", QString::fromStdString(exe / "update")));
        QVERIFY(f.Form->isVisible());
    }

    // The updater exists and is executable, but StartAnswer=false makes StartProgram report
    // failure. The window must still try exactly that path, show one error and stay open.
    void UpdateThatDoesNotStartSaysSoAndTheProgramStaysOpen() {
        TempDir exe;
        // A minimal script with owner read, write and execute bits, so the window takes it for a
        // runnable updater.
        WriteFile(exe / "update", "#!/bin/sh\n");
        QFile::setPermissions(QString::fromStdString(exe / "update"),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        TWindowFixture f("", true, [&](TfrmCommon& c) { c.ExePath = exe / ""; });
        f.Prompts.StartAnswer = false;
        f.Form->N_Update->trigger();
        QCoreApplication::processEvents();
        QCOMPARE(f.Prompts.StartedPrograms, QStringList({QString::fromStdString(exe / "update")}));
        QCOMPARE(f.Prompts.Errors.size(), size_t(1));
        QVERIFY(f.Form->isVisible());
    }

    // With the default StartAnswer of true, the start succeeds. No error is shown, and the window
    // is no longer visible because the program ends.
    void UpdateStartsTheUpdaterAndEndsTheProgram() {
        TempDir exe;
        WriteFile(exe / "update", "#!/bin/sh\n");
        QFile::setPermissions(QString::fromStdString(exe / "update"),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        TWindowFixture f("", true, [&](TfrmCommon& c) { c.ExePath = exe / ""; });
        f.Form->N_Update->trigger();
        QCoreApplication::processEvents();
        QCOMPARE(f.Prompts.StartedPrograms, QStringList({QString::fromStdString(exe / "update")}));
        QVERIFY(f.Prompts.Errors.empty());
        QVERIFY(!f.Form->isVisible());
    }
};

} // namespace

QObject* MakeHelpTest() {
    return new THelpTest;
}

} // namespace vardelo::test

#include "help_test.moc"
