// The program finds its data files next to itself in the build tree, and under the prefix's
// share/vardelo/ once installed; the install also puts the desktop entry, the metainfo and the
// icons where a desktop looks for them. The installed tree comes from the test fixture
// vardelo_install_tree (VARDELO_INSTALL_PREFIX). The metafile drawing program is found by the
// installed programs under the prefix's libexec folder.
#include <QFileInfo>
#include <QProcess>
#include <QTest>

#include "app/gui/skin_engine.h"
#include "app/skins.h"
#include "tests/app/gui/gui_test_util.h"
#include "tests/imaging/formats/meta/metafile_builder.h"

namespace vardelo::test {
namespace {

// Every data file the window reads, relative to the data folder.
QStringList DataFiles() {
    // The languages, splash images, help pages and help-window images of both languages, followed
    // by every skin listed in kSkinFiles.
    QStringList files = {"language/en.ini",    "language/gb.ini",   "splash-en.bmp",
                         "splash-gb.bmp",      "Vardelo.html",      "Vardelo_gb.html",
                         "help-window-en.png", "help-window-gb.png"};
    // The skin names are string_views, so data() and size() are passed together rather than
    // relying on a terminating null.
    for (std::string_view skin : kSkinFiles)
        files << "skins/" + QString::fromLatin1(skin.data(), skin.size());
    return files;
}

// Returns the full path of each file that is not a regular file under `folder`, so an empty list
// means all are present. The folder is joined by plain concatenation and must end with '/'.
QStringList Missing(const QString& folder, const QStringList& files) {
    QStringList missing;
    for (const QString& file : files)
        if (!QFileInfo(folder + file).isFile()) missing << folder + file;
    return missing;
}

// A window started from `exe` shows the texts of its language file and the default skin.
void CheckWindowStartsFrom(const std::string& exe) {
    // A fresh home with no config.ini, so the window starts on its default language and skin.
    TempDir home;
    TSettingsEnvironment env;
    env.ExeFile = exe;
    env.VardeloHome = home.Path();
    env.Home = home.Path();
    const TfrmCommon common = InitSettings(env);
    TScriptedGuiPrompts prompts;
    TfrmMain form(common, &prompts, std::make_unique<THookedEngine>());
    form.show();
    QCoreApplication::processEvents();
    // The default language's caption shows that the language file was read from DataPath. The skin
    // must be DataPath's skins/Silver.ssk and actually loaded, with no error shown.
    QCOMPARE(form.ActionConvertNow->text(), QString("Convert Now"));
    QCOMPARE(form.SkinEngine->SkinFile(),
             QString::fromStdString(common.DataPath) + "skins/Silver.ssk");
    QVERIFY(form.SkinEngine->Current());
    QVERIFY(prompts.Errors.empty());
}

class TInstallTest : public QObject {
    Q_OBJECT
private slots:
    // Build-tree case: VardeloHome names a folder that does not exist. DataPath must still be the
    // binary folder with a trailing '/'.
    void DataFilesSitNextToTheProgramInTheBuildTree() {
        const std::string exe = std::string(VARDELO_BIN_DIR) + "/vardelo";
        TSettingsEnvironment env;
        env.ExeFile = exe;
        env.VardeloHome = "/nonexistent-home";
        const TfrmCommon common = InitSettings(env);
        QCOMPARE(common.DataPath, std::string(VARDELO_BIN_DIR) + "/");
        const QStringList missing = Missing(QString::fromStdString(common.DataPath), DataFiles());
        QVERIFY2(missing.isEmpty(), qPrintable(missing.join(", ")));
        CheckWindowStartsFrom(exe);
    }

    // Runs only when the environment names an installed tree; otherwise the test is skipped. Both
    // programs must be executable, and DataPath must resolve to prefix/share/vardelo/.
    void DataFilesAreFoundUnderTheInstallPrefix() {
        const QString prefix = qEnvironmentVariable("VARDELO_INSTALL_PREFIX");
        if (prefix.isEmpty()) QSKIP("VARDELO_INSTALL_PREFIX is not set (ctest sets it)");
        const std::string exe = (prefix + "/bin/vardelo").toStdString();
        QVERIFY(QFileInfo(QString::fromStdString(exe)).isExecutable());
        QVERIFY(QFileInfo(prefix + "/bin/vardelo-batch").isExecutable());
        TSettingsEnvironment env;
        env.ExeFile = exe;
        env.VardeloHome = "/nonexistent-home";
        const TfrmCommon common = InitSettings(env);
        QCOMPARE(QString::fromStdString(common.DataPath), prefix + "/share/vardelo/");
        QStringList missing = Missing(prefix + "/share/vardelo/", DataFiles());
        // The desktop entry, metainfo and icons are checked in the same pass, so one failure
        // message lists every absent file.
        missing << Missing(prefix + "/share/",
                           {"applications/com.example.vardelo.desktop",
                            "metainfo/com.example.vardelo.metainfo.xml",
                            "icons/hicolor/scalable/apps/com.example.vardelo.svg",
                            "icons/hicolor/48x48/apps/com.example.vardelo.png",
                            "icons/hicolor/256x256/apps/com.example.vardelo.png"});
        QVERIFY2(missing.isEmpty(), qPrintable(missing.join(", ")));
        CheckWindowStartsFrom(exe);
    }

    // The drawing program must sit under the install's helper folder and not in bin. The batch
    // program has to find it there on its own.
    void MetafilesAreDrawnByTheInstalledDrawingProgram() {
        const QString prefix = qEnvironmentVariable("VARDELO_INSTALL_PREFIX");
        if (prefix.isEmpty()) QSKIP("VARDELO_INSTALL_PREFIX is not set (ctest sets it)");
        const QString helper = prefix + "/" VARDELO_DRAW_INSTALL_DIR "/vardelo-draw";
        QVERIFY2(QFileInfo(helper).isExecutable(), qPrintable(helper));
        QVERIFY(!QFileInfo(prefix + "/bin/vardelo-draw").exists());
        TempDir dir;
        TWmfBuilder wmf;
        // A 40 x 20 metafile holding one rectangle filled with a single brush colour.
        wmf.WindowExt(40, 20).Brush(200, 100, 50).Select(0).Rectangle(0, 0, 40, 20);
        const TBytes bytes = wmf.File();
        WriteFile(dir / "a.wmf", std::string(bytes.begin(), bytes.end()));
        std::filesystem::create_directories(dir / "out");
        QProcess batch;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // VARDELO_DRAW is removed so the batch program cannot be pointed at the helper through the
        // environment and must locate it from its own install.
        env.remove("VARDELO_DRAW");
        batch.setProcessEnvironment(env);
        batch.start(prefix + "/bin/vardelo-batch",
                    {"-o", QString::fromStdString(dir / "out"), "-W", "0", "-H", "0", "--to", "ppm",
                     QString::fromStdString(dir / "a.wmf")});
        // A 120-second bound. A non-zero exit prints the batch program's stderr, and the drawn
        // picture must appear as out/a.ppm.
        QVERIFY(batch.waitForFinished(120000));
        QVERIFY2(batch.exitCode() == 0, batch.readAllStandardError().constData());
        QVERIFY(QFileInfo(QString::fromStdString(dir / "out/a.ppm")).isFile());
    }
};

} // namespace

QObject* MakeInstallTest() {
    return new TInstallTest;
}

} // namespace vardelo::test

#include "install_test.moc"
