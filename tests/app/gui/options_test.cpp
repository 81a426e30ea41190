// The window's further settings: remembered in config.ini, saved and restored as presets, and
// converting to the very bytes vardelo-batch writes with the matching options. Also the
// existing-file question naming its file, and the open dialog starting where files came from.
#include <QProcess>
#include <QTest>
#include <filesystem>

#include "app/filter_names.h"
#include "app/gui/frm_overwrite.h"
#include "app/gui/options_panel.h"
#include "app/size_settings.h"
#include "tests/app/gui/gui_test_util.h"

namespace vardelo::test {
namespace {

namespace fs = std::filesystem;

bool Tool(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    // Returns true only when the program starts, ends within two minutes without crashing and
    // exits with code 0; a program that cannot be started makes waitForFinished fail, so a missing
    // tool also yields false.
    return process.waitForFinished(120000) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

std::vector<std::string> FilesIn(const std::string& folder) {
    // Names are sorted so two folders compare equal whatever order directory_iteration happens to
    // give.
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

class TOptionsTest : public QObject {
    Q_OBJECT
private slots:
    void PanelStartsAtTodaysBehaviourAndIsRemembered() {
        TWindowFixture f;
        TOptionsPanel& p = *f.Form->groupBoxMore;
        TPresetSettings start;
        // A fresh window's panel must read as the plain conversion: no target format, no size
        // rule, no filter, no stripping, no byte limit and no format options.
        p.ReadInto(start);
        QCOMPARE(start.To, std::string());
        QVERIFY(!start.Fit && !start.Fill && !start.ShrinkOnly && !start.AutoRotate);
        QCOMPARE(start.Filter, kFilterNone);
        QCOMPARE(start.Strip, TStripLevel::None);
        QVERIFY(start.MaxBytes == 0 && !start.KeepSmaller && !start.KeepDates);
        QVERIFY(start.FormatSettings.empty());
        QCOMPARE(p.ComboBoxFormat->itemText(0), f.Lang("frmMain", "StringSameAsSource"));
        QCOMPARE(p.ComboBoxSizeRule->itemText(2),
                 f.Lang("frmMain", "ComboBoxSizeRule").section('|', 2, 2));
        // The quality spin box stays hidden until a format that has a quality is chosen, as the
        // webp pick below shows.
        QVERIFY(!p.SpinBoxFormatQuality->isVisible());

        p.ComboBoxFormat->setCurrentIndex(p.ComboBoxFormat->findData("webp"));
        QVERIFY(p.SpinBoxFormatQuality->isVisible());
        p.SpinBoxFormatQuality->setValue(65);
        p.ComboBoxSizeRule->setCurrentIndex(2);
        p.ComboBoxResampling->setCurrentIndex(3);
        p.ComboBoxMetadata->setCurrentIndex(1);
        p.CheckBoxMaxSize->setChecked(true);
        p.SpinBoxMaxSize->setValue(300);
        p.CheckBoxKeepDates->setChecked(true);
        // Each control change is written to config.ini at once, with no separate save step, so the
        // values are checked straight after setting them.
        QCOMPARE(f.Config("options", "to"), std::string("webp"));
        QCOMPARE(f.Config("options", "options"), std::string("WebpQuality=65"));
        QCOMPARE(f.Config("options", "width"),
                 std::string("<missing>")); // the designed size stays as designed

        // A second window on the same folder reads the same config.ini, so what it shows proves
        // the settings were stored and restored.
        TfrmMain again(CommonFor(f.Dir.Path()), &f.Prompts, std::make_unique<THookedEngine>());
        again.show();
        QCoreApplication::processEvents();
        TPresetSettings back;
        again.groupBoxMore->ReadInto(back);
        QCOMPARE(back.To, std::string("webp"));
        // Size rule item 2 comes back as Fill, resampling item 3 as lanczos3, metadata item 1 as
        // the location level, and 300 in the size box as 300 * 1024 = 307200 bytes.
        QVERIFY(back.Fill && back.KeepDates && !back.KeepSmaller);
        QCOMPARE(back.Filter, FilterByName("lanczos3"));
        QCOMPARE(back.Strip, TStripLevel::Location);
        QCOMPARE(back.MaxBytes, int64_t(300 * 1024));
        QCOMPARE(QString::fromStdString(FormatSettingText(back.FormatSettings.at(0))),
                 QString("WebpQuality=65"));
        // The width was never stored, so the restored window starts on its default width item.
        QCOMPARE(again.ComboBoxPhotoWidth->currentIndex(), kDefaultWidthItem);
    }

    void PresetsAreSavedPickedAndDeleted() {
        TWindowFixture f;
        TfrmMain& w = *f.Form;
        TPresetSettings web;
        web.Width = 333;
        web.Height = 600;
        web.Quality = 66;
        web.To = "jpg";
        web.Fit = true;
        web.OutputFolder = f.Dir / "web";
        w.ApplyPreset(web);
        // Answers are used in order: the first save is named Web, the second gets a name with a
        // bracket, which must be refused.
        f.Prompts.TextAnswers = {"Web", "bad]name"};
        w.N_PresetSave->trigger();
        // Presets live in config.ini as sections named "preset " plus the preset name.
        QVERIFY(HasSection(w.Common().ConfigFile, "preset Web"));
        w.N_PresetSave->trigger();
        QCOMPARE(f.Prompts.Errors.size(), size_t(1)); // the bad name is refused with the reason

        // Applying empty settings resets the window, so the width shown after picking the preset
        // can only have come from the preset.
        w.ApplyPreset(TPresetSettings{});
        QCOMPARE(w.GetPhotoWidth(), 1024);
        // The menu is rebuilt so the saved preset gets an action whose object name is N_Preset_
        // followed by its name.
        w.FillPresetMenu();
        auto* pick = w.N_Presets->findChild<QAction*>("N_Preset_Web");
        QVERIFY(pick);
        pick->trigger();
        QCOMPARE(w.GetPhotoWidth(), 333);
        // 600 is one of the height list's fixed items, so the combo lands on that item rather than
        // on a typed value.
        QCOMPARE(w.GetPhotoHeight(), 600); // a fixed item
        QCOMPARE(w.ComboBoxPhotoHeight->currentIndex(), 3);
        QCOMPARE(w.TrackBarJPEGQuality->value(), 66);
        QCOMPARE(w.editOutputFolder->text().toStdString(), std::string(f.Dir / "web"));
        // Fit in the preset shows as size rule item 1.
        QCOMPARE(w.groupBoxMore->ComboBoxSizeRule->currentIndex(), 1);

        // Answering OK confirms the delete; the question is checked to name the preset it removes.
        f.Prompts.OkCancelAnswer = true;
        auto* drop = w.N_PresetDelete->findChild<QAction*>("N_PresetDelete_Web");
        QVERIFY(drop);
        drop->trigger();
        QVERIFY(f.Prompts.OkCancelQuestions.back().second.contains("Web"));
        // The bracketed name was never saved, so deleting Web leaves no preset at all.
        QVERIFY(PresetNames(w.Common().ConfigFile).empty());
    }

    // The window's controls and vardelo-batch's options for the same settings write the same
    // files, byte for byte.
    void WindowAndBatchWriteTheSameBytes() {
        // The sources are made with ImageMagick, so the test fails early with this message when
        // convert cannot run.
        QVERIFY2(Tool("convert", {"-version"}), "ImageMagick convert is missing");
        TempDir dir;
        fs::create_directories(dir / "src");
        fs::create_directories(dir / "home");
        const QString photo = QString::fromStdString(dir / "src/photo.jpg");
        const QString icon = QString::fromStdString(dir / "src/icon.png");
        // The fixed seed makes the plasma image the same on every run, so both sides convert
        // identical input.
        QVERIFY(Tool("convert", {"-seed", "4", "-size", "640x480", "plasma:fractal", "-quality",
                                 "60", photo}));
        // The radial gradient from red to none gives a PNG with transparency, which the background
        // and jpg cases need.
        QVERIFY(Tool("convert", {"-size", "120x90", "radial-gradient:red-none", icon}));
        // exiftool is optional: when present it adds an orientation, a camera make and a GPS
        // position so the rotate and strip cases have metadata to act on.
        if (Tool("exiftool", {"-ver"}))
            QVERIFY(Tool("exiftool", {"-q", "-overwrite_original", "-Orientation#=6", "-Make=Cam",
                                      "-GPSLatitude=48.85", "-GPSLatitudeRef=N", photo}));
        // Each case pairs a change to the window's settings with the vardelo-batch options meant
        // to give the same result.
        struct Case {
            const char* name;
            std::function<void(TPresetSettings&)> set;
            QStringList args;
        } cases[] = {
            {"defaults", [](TPresetSettings&) {}, {}},
            {"webp quality",
             [](TPresetSettings& s) { s.To = "webp"; },
             {"--to", "webp", "--set", "WebpQuality=55"}},
            {"fill lanczos",
             [](TPresetSettings& s) { s.Fill = true, s.Width = 200, s.Height = 200, s.Filter = 5; },
             {"--fill", "200x200", "--filter", "lanczos3"}},
            {"fit shrink",
             [](TPresetSettings& s) {
                 s.Fit = true, s.ShrinkOnly = true, s.Width = 800, s.Height = 100;
             },
             {"--fit", "800x100", "--shrink-only"}},
            {"rotate gps",
             [](TPresetSettings& s) { s.AutoRotate = true, s.Strip = TStripLevel::Location; },
             {"--auto-rotate", "--strip", "gps"}},
            {"jpg black strip all",
             [](TPresetSettings& s) { s.To = "jpg", s.Background = 0, s.Strip = TStripLevel::All; },
             {"--to", "jpg", "--background", "#000000", "--strip", "all"}},
            {"size limit",
             [](TPresetSettings& s) { s.MaxBytes = 12 * 1024, s.Width = 0, s.Height = 0; },
             {"-W", "0", "-H", "0", "--max-bytes", "12k"}},
            {"keep smaller dates",
             [](TPresetSettings& s) {
                 s.KeepSmaller = true, s.KeepDates = true, s.Width = 0, s.Height = 0,
                 s.Quality = 100;
             },
             {"-W", "0", "-H", "0", "-q", "100", "--keep-smaller", "--keep-dates"}},
            {"tiff deflate bicubic",
             [](TPresetSettings& s) { s.To = "tif", s.Filter = 11; },
             {"--to", "tif", "--set", "TiffCompression=deflate", "--filter", "bicubic"}},
        };
        // Each case gets its own pair of output folders and a new window, and both sides must
        // write two files with equal names and bytes.
        for (const Case& c : cases) {
            const std::string byWindow = dir / (std::string("w-") + c.name);
            const std::string byBatch = dir / (std::string("b-") + c.name);
            fs::create_directories(byWindow);
            fs::create_directories(byBatch);
            TScriptedGuiPrompts prompts;
            TfrmMain form(CommonFor(dir / "home"), &prompts);
            form.show();
            QCoreApplication::processEvents();
            TPresetSettings s;
            c.set(s);
            s.OutputFolder = byWindow;
            // The case's settings reach the window through ApplyPreset, the same path a picked
            // preset takes.
            form.ApplyPreset(s);
            // The format's own options through their controls.
            TOptionsPanel& p = *form.groupBoxMore;
            // Format options are not part of the case's settings, so they are set on their
            // controls to match the case's --set argument.
            if (s.To == "webp") p.SpinBoxFormatQuality->setValue(55);
            if (s.To == "tif")
                p.ComboBoxTiffCompression->setCurrentIndex(p.ComboBoxTiffCompression->findData(10));
            form.AddFileToList(photo);
            form.AddFileToList(icon);
            form.ActionConvertNow->trigger();
            QVERIFY2(prompts.Errors.empty(), c.name);

            // One job keeps the batch tool's work in a single thread.
            QStringList args = {"-o", QString::fromStdString(byBatch), "-j", "1"};
            // The window's default width is 1024, so when a case sets no size of its own the batch
            // run gets -W 1024 to match; cases with -W, --fill or --fit bring their own size.
            if (!c.args.contains("-W") && !c.args.contains("--fill") && !c.args.contains("--fit"))
                args << "-W"
                     << "1024";
            QProcess batch;
            // VARDELO_BIN_DIR is a compile-time path to the built tools.
            batch.start(VARDELO_BIN_DIR "/vardelo-batch", args + c.args + QStringList{photo, icon});
            QVERIFY(batch.waitForFinished(120000));
            // On failure the batch tool's error output becomes the test message.
            QVERIFY2(batch.exitCode() == 0, batch.readAllStandardError().constData());

            const std::vector<std::string> names = FilesIn(byWindow);
            QCOMPARE(names.size(), size_t(2));
            // Both folder listings are sorted, so equal vectors mean the same file names on both
            // sides.
            QVERIFY2(names == FilesIn(byBatch), c.name);
            for (const std::string& name : names)
                QVERIFY2(ReadFile(byWindow + "/" + name) == ReadFile(byBatch + "/" + name),
                         qPrintable(QString("%1: %2").arg(c.name, QString::fromStdString(name))));
        }
    }

    void ExistingFileQuestionNamesTheFileAndTheSource() {
        TRunFixtureLite f;
        WriteFile(f.Out + "/a.jpg", "old");
        // Skipping the file is enough; the test is about what the question was told, not the
        // conversion.
        f.Prompts.OverwriteAnswers = {ocIgnore};
        f.Form->ActionConvertNow->trigger();
        QCOMPARE(f.Prompts.SourcesAsked, std::vector<std::string>{f.Source});
        // The source in question is recorded only while the prompt is open, so it is empty once
        // the answer is given.
        QCOMPARE(f.Prompts.SourceInQuestion, std::string()); // cleared after the decision

        TfrmOverWrite& dialog = *f.Form->frmOverWrite;
        // ShowFiles is called directly so the label can be read without the dialog running
        // modally.
        dialog.ShowFiles(QString::fromStdString(f.Out + "/a.jpg"),
                         QString::fromStdString(f.Source));
        const QString text = dialog.labelDetails->text();
        QVERIFY2(text.startsWith("a.jpg\n"), qPrintable(text));
        // The existing file holds "old", 3 bytes.
        QVERIFY2(text.contains("3 bytes"), qPrintable(text)); // the existing file
        QVERIFY2(text.contains("7 bytes"), qPrintable(text)); // its source, "200 100"
        // The details label must end inside the dialog, so long text does not run past its bottom
        // edge.
        QVERIFY(dialog.labelDetails->geometry().bottom() < dialog.height());
    }

    void OpenDialogStartsInTheFolderUsedLast() {
        TWindowFixture f;
        fs::create_directories(f.Dir / "photos");
        WriteFile(f.Dir / "photos/a.jpg", "1 1");
        f.Prompts.OpenAnswer = {QString::fromStdString(f.Dir / "photos/a.jpg")};
        f.Form->ActionFileAdd->trigger();
        // Nothing has been opened before, so the first dialog has no start folder.
        QCOMPARE(f.Prompts.OpenStartFolder, QString());
        f.Form->ActionFileAdd->trigger();
        // The second dialog starts in the folder of the file picked the first time, and that
        // folder is also stored as lastFolder.
        QCOMPARE(f.Prompts.OpenStartFolder.toStdString(), std::string(f.Dir / "photos"));
        QCOMPARE(f.Config("setting", "lastFolder"), std::string(f.Dir / "photos"));
    }

private:
    // A window with an output folder and one listed source holding "200 100".
    struct TRunFixtureLite : TWindowFixture {
        std::string Out, Source;
        // The output folder and source are made before the form is pointed at them, so the run
        // finds both existing.
        TRunFixtureLite() {
            Out = Dir / "out";
            fs::create_directories(Out);
            fs::create_directories(Dir / "src");
            Source = Dir / "src/a.jpg";
            WriteFile(Source, "200 100");
            Form->editOutputFolder->setText(QString::fromStdString(Out));
            Form->AddFileToList(QString::fromStdString(Source));
        }
    };
};

} // namespace

QObject* MakeOptionsTest() {
    return new TOptionsTest;
}

} // namespace vardelo::test

#include "options_test.moc"
