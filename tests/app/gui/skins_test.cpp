// The 18 skins: each loads, reads well and looks like itself; the skin menu, the stored number
// and the engine's handling of bad files and of controls it must leave alone.
#include <QApplication>
#include <QFileInfo>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QTest>

#include "app/gui/frm_batch_add.h"
#include "app/gui/skin_engine.h"
#include "app/gui/skin_file.h"
#include "app/gui/skin_style.h"
#include "app/skins.h"
#include "tests/app/gui/gui_test_util.h"

namespace vardelo::test {
namespace {

constexpr double kTextContrast = 4.5;     // WCAG AA for normal text
constexpr double kDisabledContrast = 3.0; // disabled controls: still legible, visibly dimmer

// Loads a skin through the same file name rule the window uses. Only DataPath goes into the skin
// path, so a home folder that does not exist does no harm. A load failure ends the whole run
// through qFatal.
TSkin LoadSkin(int number) {
    const TfrmCommon common = CommonFor("/nonexistent-home");
    const TSkinResult loaded = LoadSkinFile(QString::fromStdString(SkinFileName(common, number)));
    if (!loaded.Skin) qFatal("%s", qPrintable(loaded.Error));
    return *loaded.Skin;
}

// Empty when no skin is in use.
QString SkinNameOf(const TfrmMain& m) {
    return m.SkinEngine->Current() ? m.SkinEngine->Current()->Name : QString();
}

// Warnings the engine logs while `body` runs.
QStringList WarningsDuring(const std::function<void()>& body) {
    // QtMessageHandler is a plain function pointer, so the handler must be a lambda with no
    // captures. This static pointer is its only route to the local list.
    static QStringList* sink = nullptr;
    QStringList warnings;
    sink = &warnings;
    const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
            // Only warnings are kept. Other message types are dropped, not passed on to the
            // previous handler.
            if (type == QtWarningMsg && sink) *sink << text;
        });
    body();
    // The old handler is restored and the sink cleared before returning, so no later warning
    // reaches the list once it is gone.
    qInstallMessageHandler(previous);
    sink = nullptr;
    return warnings;
}

class TSkinsTest : public QObject {
    Q_OBJECT
private slots:
    void EverySkinLoadsAndEveryTextReachesItsContrast() {
        QStringList faults;
        // Faults are gathered across all skins, so one run lists every failing pair instead of
        // stopping at the first.
        for (int number = 1; number <= kSkinCount; ++number) {
            const TSkin s = LoadSkin(number);
            // The name inside the file plus .ssk must equal that file's entry in kSkinFiles, which
            // also checks the list order against the skin numbering.
            QCOMPARE(s.Name + ".ssk", QString::fromLatin1(kSkinFiles[number - 1].data(),
                                                          kSkinFiles[number - 1].size()));
            // What the style draws: palette pairs, and the colours it takes from the skin itself.
            const QPalette p = SkinPalette(s);
            // The menu bar has a palette of its own, so its pair is read from there.
            const QPalette bar = SkinMenuBarPalette(s);
            using R = QPalette::ColorRole;
            // Each pair names the spot, its text and background colours, and the least ratio it
            // needs. The button text is checked against both its bottom and top colours.
            struct Pair {
                const char* what;
                QColor text, back;
                double least;
            } pairs[] = {
                {"label on window", p.color(R::WindowText), p.color(R::Window), kTextContrast},
                {"list and edit text", p.color(R::Text), p.color(R::Base), kTextContrast},
                {"alternate list row", p.color(R::Text), p.color(R::AlternateBase), kTextContrast},
                {"button text, bottom", p.color(R::ButtonText), s.Button, kTextContrast},
                {"button text, top", p.color(R::ButtonText), s.ButtonTop, kTextContrast},
                {"selected text", p.color(R::HighlightedText), p.color(R::Highlight),
                 kTextContrast},
                {"group box caption", s.Title, p.color(R::Window), kTextContrast},
                {"menu bar", bar.color(R::ButtonText), bar.color(R::Window), kTextContrast},
                {"tool tip", p.color(R::ToolTipText), p.color(R::ToolTipBase), kTextContrast},
                {"disabled label", p.color(QPalette::Disabled, R::WindowText), p.color(R::Window),
                 kDisabledContrast},
                {"disabled button", p.color(QPalette::Disabled, R::ButtonText), s.Button,
                 kDisabledContrast},
                {"disabled edit", p.color(QPalette::Disabled, R::Text),
                 p.color(QPalette::Disabled, R::Base), kDisabledContrast},
            };
            for (const Pair& pair : pairs) {
                // A pair that needs 4.5 and reaches only 4.3 is reported with the skin name, the
                // spot, both colours and "4.30:1".
                const double ratio = ContrastRatio(pair.text, pair.back);
                if (ratio < pair.least)
                    faults << QString("%1 %2: %3 on %4 is %5:1")
                                  .arg(s.Name, pair.what, pair.text.name(), pair.back.name())
                                  .arg(ratio, 0, 'f', 2);
            }
        }
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join("\n")));
    }

    void EverySkinLooksUnlikeEveryOther() {
        // Sum of the distances of the colours that fill most of the window.
        auto distance = [](const TSkin& a, const TSkin& b) {
            int sum = 0;
            for (QColor TSkin::*role : {&TSkin::Window, &TSkin::Button, &TSkin::Highlight,
                                        &TSkin::MenuBar, &TSkin::Title})
                sum += std::abs((a.*role).red() - (b.*role).red()) +
                       std::abs((a.*role).green() - (b.*role).green()) +
                       std::abs((a.*role).blue() - (b.*role).blue());
            return sum;
        };
        // Each unordered pair is checked once, since j starts past i; with 18 skins that is 153
        // pairs.
        for (int i = 1; i <= kSkinCount; ++i)
            for (int j = i + 1; j <= kSkinCount; ++j) {
                const TSkin a = LoadSkin(i), b = LoadSkin(j);
                QVERIFY2(distance(a, b) >= 100, qPrintable(a.Name + " looks like " + b.Name));
            }
    }

    void BadSkinTextsGiveTheirReason_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("reason");
        // good holds the eight roles a skin needs. A role left out is reported by its lower-case
        // name, as the "missing role" row shows.
        const QByteArray good = "[colors]\nwindow=#ffffff\nwindowText=#000000\nbase=#ffffff\n"
                                "text=#000000\nbutton=#dddddd\nbuttonText=#000000\n"
                                "highlight=#003366\nhighlightedText=#ffffff\n";
        QTest::newRow("missing role")
            << QByteArray("[colors]\nwindow=#ffffff\n") << "missing colour roles: windowtext";
        QTest::newRow("not a colour") << good + "frame=blue\n"
                                      << "line 10: \"blue\"";
        // The three-digit form is refused, not expanded.
        QTest::newRow("short colour") << good + "frame=#fff\n"
                                      << "is not a colour";
        QTest::newRow("radius") << good + "[style]\nradius=40\n"
                                << "radius \"40\"";
        // A line with no equals sign is refused, with its line number.
        QTest::newRow("no pair") << QByteArray("[colors]\nwindow\n") << "line 2: expected";
        QTest::newRow("open header") << QByteArray("[colors\n") << "unclosed section";
    }
    void BadSkinTextsGiveTheirReason() {
        QFETCH(QByteArray, text);
        QFETCH(QString, reason);
        // ParseSkin works on text in memory, with no file involved.
        const TSkinResult r = ParseSkin(text);
        QVERIFY(!r.Skin);
        QVERIFY2(r.Error.contains(reason), qPrintable(r.Error));
    }

    void OptionalRolesFollowTheRequiredOnes() {
        // The comment line and the unknown future key are skipped. Section and key names match in
        // any case, and spaces around the equals sign are trimmed.
        const TSkinResult r =
            ParseSkin("; comment\n[skin]\nName = Plain\n[Colors]\nWINDOW=#ffffff\n"
                      "windowText=#000000\nbase=#fefefe\ntext=#101010\n"
                      "button=#dddddd\nbuttonText=#000000\nhighlight=#003366\n"
                      "highlightedText=#ffffff\nfuture=#123456\n");
        QVERIFY2(r.Skin, qPrintable(r.Error));
        QCOMPARE(r.Skin->Name, QString("Plain"));
        // Each optional role that is left out copies a required one: ButtonTop from button,
        // AlternateBase from base, Title from windowText, MenuBar from window and ToolTipText from
        // text. The radius defaults to 3.
        QCOMPARE(r.Skin->ButtonTop, QColor("#dddddd"));
        QCOMPARE(r.Skin->AlternateBase, QColor("#fefefe"));
        QCOMPARE(r.Skin->Title, QColor("#000000"));
        QCOMPARE(r.Skin->MenuBar, QColor("#ffffff"));
        QCOMPARE(r.Skin->ToolTipText, QColor("#101010"));
        QCOMPARE(r.Skin->Radius, 3);
    }

    // Numbers 1 to 18 pick their own file. 0, 19 and negative numbers fall back to Silver.ssk, the
    // same file that 10 picks.
    void NumberPicksTheSkinFile_data() {
        QTest::addColumn<int>("number");
        QTest::addColumn<QString>("file");
        QTest::newRow("1") << 1 << "Calmness.ssk";
        QTest::newRow("3") << 3 << "DiamondGreen.ssk";
        QTest::newRow("10") << 10 << "Silver.ssk";
        QTest::newRow("13") << 13 << "Midsummer.ssk";
        QTest::newRow("18") << 18 << "XPSilver.ssk";
        QTest::newRow("0") << 0 << "Silver.ssk";
        QTest::newRow("19") << 19 << "Silver.ssk";
        QTest::newRow("-5") << -5 << "Silver.ssk";
    }
    void NumberPicksTheSkinFile() {
        QFETCH(int, number);
        QFETCH(QString, file);
        const TfrmCommon common = CommonFor("/nonexistent-home");
        // The path is DataPath, followed by skins/ and the file name.
        QCOMPARE(QString::fromStdString(SkinFileName(common, number)),
                 QString::fromStdString(common.DataPath) + "skins/" + file);
    }

    // A missing or out-of-range value shows Silver, yet the stored text is left as it was;
    // "<missing>" is the value expected for an absent key.
    void StoredSkinIsAppliedWhenTheWindowIsShown_data() {
        QTest::addColumn<QString>("config");
        QTest::addColumn<QString>("skin");
        QTest::addColumn<QString>("stored");
        QTest::newRow("none") << ""
                              << "Silver"
                              << "<missing>";
        QTest::newRow("3") << "[skin]\nskin=3\n"
                           << "DiamondGreen"
                           << "3";
        QTest::newRow("0") << "[skin]\nskin=0\n"
                           << "Silver"
                           << "0";
        QTest::newRow("19") << "[skin]\nskin=19\n"
                            << "Silver"
                            << "19";
        QTest::newRow("text") << "[skin]\nskin=blue\n"
                              << "Silver"
                              << "blue";
    }
    void StoredSkinIsAppliedWhenTheWindowIsShown() {
        QFETCH(QString, config);
        QFETCH(QString, skin);
        QFETCH(QString, stored);
        // false keeps the fixture from showing the window, so the state before the first show can
        // be checked.
        TWindowFixture f(config.toStdString(), false);
        QVERIFY(f.Form->SkinEngine->SkinFile().isEmpty()); // nothing before the first show
        f.Form->show();
        QCoreApplication::processEvents();
        // The skin loads at the first show, not at construction.
        QVERIFY(f.Form->SkinEngine->SkinFile().endsWith("skins/" + skin + ".ssk"));
        QCOMPARE(SkinNameOf(*f.Form), skin);
        QCOMPARE(QString::fromStdString(f.Config("skin", "skin")), stored);
        // the language file came first: its texts are on screen with the skin
        QCOMPARE(f.Form->N_Skin->title(), f.Lang("frmMain", "N_Skin"));
        // A bad stored value raises no error prompt.
        QVERIFY(f.Prompts.Errors.empty());
    }

    void SkinMenuHoldsTheEighteenSkinsInOrder() {
        TWindowFixture f;
        // The menu's actions come in order. The one at index i is named N_Skin followed by i + 1,
        // and its text comes from the language file.
        const QList<QAction*> items = f.Form->N_Skin->actions();
        QCOMPARE(items.size(), kSkinCount);
        for (int i = 0; i < kSkinCount; ++i) {
            const std::string key = "N_Skin" + std::to_string(i + 1);
            QCOMPARE(items[i]->objectName(), QString::fromStdString(key));
            QCOMPARE(items[i]->text(), f.Lang("frmMain", key));
            QVERIFY(items[i]->isCheckable());
            // The skin in use is the one checked: Silver at the first start.
            QCOMPARE(items[i]->isChecked(), i + 1 == kDefaultSkin);
        }
        // Clicking another skin moves the check mark: item 3 becomes checked and the default item
        // unchecked.
        f.Form->N_SkinClick(3);
        QVERIFY(items[2]->isChecked() && !items[kDefaultSkin - 1]->isChecked());
    }

    void PickingASkinRestylesEveryOpenWindowAndSurvivesARestart() {
        TWindowFixture f;
        TfrmMain& m = *f.Form;
        // The batch add window is shown first, so the change must also reach windows that are
        // already open.
        m.FrmBatchAdd->show();
        QCoreApplication::processEvents();
        // Triggering the action follows the same path a menu click does.
        m.findChild<QAction*>("N_Skin3")->trigger();
        QCoreApplication::processEvents(); // the palette change reaches the widgets as events
        const TSkin green = LoadSkin(3);
        // The skin number is stored at once.
        QCOMPARE(f.Config("skin", "skin"), std::string("3"));
        QVERIFY(m.SkinEngine->SkinFile().endsWith("skins/DiamondGreen.ssk"));
        QCOMPARE(m.palette().color(QPalette::Window), green.Window);
        QCOMPARE(m.FrmBatchAdd->palette().color(QPalette::Window), green.Window);
        QCOMPARE(m.listViewFiles->palette().color(QPalette::Base), green.Base);
        QCOMPARE(m.menuBar()->palette().color(QPalette::Window), green.MenuBar);
        // The skin style is set on the whole application, not on each window, which is why later
        // tests switch back to 10.
        auto* style = qobject_cast<TSkinStyle*>(QApplication::style());
        QVERIFY(style);
        QCOMPARE(style->Skin().Name, QString("DiamondGreen"));
        // a dialog opened afterwards starts skinned
        QMessageBox later(QMessageBox::Information, "t", "x");
        // A QMessageBox built after the change takes the skinned window colour with no step of its
        // own.
        QCOMPARE(later.palette().color(QPalette::Window), green.Window);
        m.FrmBatchAdd->hide();

        // A second window built on the same folder, as at a restart, reads the stored 3 and shows
        // DiamondGreen once it is shown.
        TfrmMain again(CommonFor(f.Dir.Path()), &f.Prompts, std::make_unique<THookedEngine>());
        again.show();
        QCoreApplication::processEvents();
        QCOMPARE(SkinNameOf(again), QString("DiamondGreen"));
        QVERIFY(f.Prompts.Errors.empty());
    }

    void EverySkinFileAppliesFromTheMenu() {
        TWindowFixture f;
        for (int number = 1; number <= kSkinCount; ++number) {
            // Each number is applied and then stored. Going through every file from the menu call
            // also shows that none of them is refused.
            f.Form->N_SkinClick(number);
            QCOMPARE(SkinNameOf(*f.Form), LoadSkin(number).Name);
            QCOMPARE(f.Config("skin", "skin"), std::to_string(number));
        }
        // Back to 10, Silver, since the skin style sits on the application and outlasts this
        // window.
        f.Form->N_SkinClick(10);
    }

    void UnwritableConfigShowsTheErrorAndTheSkinStays() {
        TWindowFixture f("", true,
                         [](TfrmCommon& c) { c.ConfigFile = "/nonexistent/dir/config.ini"; });
        f.Prompts.Errors.clear(); // the output folder's write at the first show
        f.Form->findChild<QAction*>("N_Skin5")->trigger();
        // Saving the number fails with one error, yet skin 5, Longhorn, is still applied.
        QCOMPARE(f.Prompts.Errors.size(), size_t(1));
        QVERIFY(f.Prompts.Errors[0].starts_with("Unable to write to"));
        QCOMPARE(SkinNameOf(*f.Form), QString("Longhorn"));
        // Back to 10 for the tests that follow.
        f.Form->ApplySkin(10);
    }

    void MissingSkinFileKeepsTheLookAndIsLoggedOnce() {
        TWindowFixture f("[skin]\nskin=11\n");
        const QColor before = f.Form->palette().color(QPalette::Window);
        TempDir dir;
        WriteFile(dir / "bad.ssk", "[colors]\nwindow=#zzzzzz\n");
        const QStringList warnings = WarningsDuring([&] {
            // Each bad file is tried twice, but only the first try of each is logged. That makes
            // two warnings in all, the missing file first.
            for (int i = 0; i < 2; ++i) {
                QVERIFY(!f.Form->SkinEngine->SetSkinFile("/nonexistent/skins/Gone.ssk"));
                QVERIFY(!f.Form->SkinEngine->SetSkinFile(QString::fromStdString(dir / "bad.ssk")));
            }
        });
        QCOMPARE(warnings.size(), 2);
        QVERIFY(warnings[0].contains("/nonexistent/skins/Gone.ssk"));
        QVERIFY(warnings[1].contains("line 2"));
        // The failed loads change nothing: the window colour stays, and so does the current skin,
        // SportsBlack from the stored 11.
        QCOMPARE(f.Form->palette().color(QPalette::Window), before);
        QCOMPARE(SkinNameOf(*f.Form), QString("SportsBlack"));
        QVERIFY(f.Form->isVisible());
        f.Form->N_SkinClick(10);
    }

    void ControlsTaggedDisabledTagAreLeftAlone() {
        TWindowFixture f;
        TfrmMain& m = *f.Form;
        auto* before = new QLabel("tagged before", m.groupBoxOutput);
        // A Tag property equal to the engine's DisabledTag, 9999, marks a control to be skipped.
        // This label exists before the skin change.
        before->setProperty("Tag", 9999);
        m.N_SkinClick(11);
        // A second label is made after the change and then shown, so the tag must also hold for
        // controls that appear later.
        auto* after = new QLabel("tagged after", m.groupBoxOutput);
        after->setProperty("Tag", 9999);
        after->show();
        QCoreApplication::processEvents();
        const QColor black = LoadSkin(11).Window;
        // An untagged label in the same group box takes the skin's window colour, so the
        // difference comes from the tag and not from the group box.
        QCOMPARE(m.labelOutput->palette().color(QPalette::Window), black);
        for (QLabel* label : {before, after}) {
            QVERIFY(label->palette().color(QPalette::Window) != black);
            // Neither tagged label uses the skin style.
            QVERIFY(!qobject_cast<TSkinStyle*>(label->style()));
        }
        QCOMPARE(m.SkinEngine->DisabledTag, 9999);
        // The engine's switches: active, all forms and dialogs skinned, scroll bars drawn, and the
        // built-in look off.
        QVERIFY(m.SkinEngine->Active && m.SkinEngine->SkinAllForms && m.SkinEngine->SkinDialogs &&
                m.SkinEngine->DrawScrollBar && !m.SkinEngine->BuiltIn);
        // The & marks the mnemonic letter, as in other Qt texts.
        QCOMPARE(m.SkinEngine->ResSysMenuMax, QString("Ma&ximize/Restore"));
        m.N_SkinClick(10);
    }

    // The main window as drawn in every skin: the skin's window and menu bar colours fill a
    // good part of the picture, so a skin that stops reaching the screen is seen. With
    // VARDELO_SCREENSHOT_DIR set the pictures are also kept there for a look by eye.
    void EverySkinReachesTheDrawnWindow() {
        const QString dir = qEnvironmentVariable("VARDELO_SCREENSHOT_DIR");
        TWindowFixture f;
        f.Form->AddFileToList("/home/user/Pictures/holiday/IMG_0001.jpg");
        f.Form->AddFileToList("/home/user/Pictures/holiday/IMG_0002.png");
        // The second row is selected, so the highlight is drawn too.
        f.Form->listViewFiles->setCurrentItem(f.Form->listViewFiles->topLevelItem(1));
        QStringList faults;
        for (int number = 1; number <= kSkinCount; ++number) {
            f.Form->N_SkinClick(number);
            QCoreApplication::processEvents();
            // RGB32 gives one 32-bit value per pixel, read row by row through constScanLine.
            const QImage shot = f.Form->grab().toImage().convertToFormat(QImage::Format_RGB32);
            const TSkin skin = LoadSkin(number);
            const QRgb window = skin.Window.rgb(), bar = skin.MenuBar.rgb();
            int64_t windowPixels = 0, barPixels = 0;
            for (int y = 0; y < shot.height(); ++y) {
                const auto* row = reinterpret_cast<const QRgb*>(shot.constScanLine(y));
                for (int x = 0; x < shot.width(); ++x) {
                    // ORing with 0xff000000 sets the alpha byte on both sides, so only red, green
                    // and blue are compared.
                    windowPixels += (row[x] | 0xff000000) == (window | 0xff000000);
                    barPixels += (row[x] | 0xff000000) == (bar | 0xff000000);
                }
            }
            // The window colour must cover at least a tenth of the picture, and the menu bar
            // colour at least one pixel in 200. For 800 by 600 pixels that means 48000 and 2400.
            const int64_t all = int64_t(shot.width()) * shot.height();
            if (windowPixels * 10 < all)
                faults << QString("%1: window colour %2 on %3 of %4 pixels")
                              .arg(skin.Name, skin.Window.name())
                              .arg(windowPixels)
                              .arg(all);
            if (barPixels * 200 < all)
                faults << QString("%1: menu bar colour %2 on %3 of %4 pixels")
                              .arg(skin.Name, skin.MenuBar.name())
                              .arg(barPixels)
                              .arg(all);
            // Saved under names like skin-03-DiamondGreen.png, with the number padded to two
            // digits.
            if (!dir.isEmpty())
                shot.save(QString("%1/skin-%2-%3.png")
                              .arg(dir)
                              .arg(number, 2, 10, QChar('0'))
                              .arg(SkinNameOf(*f.Form)));
        }
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join("\n")));
        // Back to 10 for the tests that follow.
        f.Form->N_SkinClick(10);
    }
};

} // namespace

// Allocated with no parent QObject, so nothing here deletes it.
QObject* MakeSkinsTest() {
    return new TSkinsTest;
}

} // namespace vardelo::test

#include "skins_test.moc"
