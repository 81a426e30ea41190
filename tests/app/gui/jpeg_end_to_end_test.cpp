// Real files through the window's own engine, checked with ImageMagick: the preview shows the
// clicked file, and the run writes JPEGs (size, quality, the source's comment marker) and BMPs.
#include <QProcess>
#include <QTest>
#include <map>

#include "imaging/core/library_settings.h"
#include "tests/app/damaged_files.h"
#include "tests/app/gui/gui_test_util.h"

namespace vardelo::test {
namespace {

// Starts `program` and waits up to 60 seconds. Returns its trimmed stdout, or an empty string on a
// timeout or a non-zero exit, which is also how a missing tool shows up.
QString Run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(60000) || process.exitCode() != 0) return {};
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// True when the tool ran and succeeded.
bool Make(const QStringList& arguments) {
    // Runs ImageMagick's convert. Success needs a normal exit with code 0 within 60 seconds.
    QProcess process;
    process.start("convert", arguments);
    return process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

class TJpegEndToEndTest : public QObject {
    Q_OBJECT
private slots:
    void PreviewShowsTheClickedFileAndTheRunWritesIt() {
        // Checks for the tool first, so its absence fails with a clear message rather than at a
        // later comparison.
        QVERIFY2(!Run("convert", {"-version"}).isEmpty(), "ImageMagick convert is missing");
        TempDir dir;
        std::filesystem::create_directories(dir / "src");
        std::filesystem::create_directories(dir / "out");
        const QString source = QString::fromStdString(dir / "src/card.bmp");
        QVERIFY(
            Make({"-size", "120x80", "xc:rgb(200,30,10)", "-type", "TrueColor", "BMP3:" + source}));
        TScriptedGuiPrompts prompts;
        // No engine is passed, so the window uses its own real engine for both the preview and the
        // run.
        TfrmMain form(CommonFor(dir.Path()), &prompts);
        form.show();
        QCoreApplication::processEvents();
        form.editOutputFolder->setText(QString::fromStdString(dir / "out"));
        form.AddFileToList(source);
        QTreeWidgetItem* item = form.listViewFiles->topLevelItem(0);
        form.listViewFiles->setCurrentItem(item);
        // setCurrentItem alone does not emit itemClicked. The signal is emitted by hand so the
        // preview loads as it would after a mouse click.
        emit form.listViewFiles->itemClicked(item, 0);
        QVERIFY2(prompts.Errors.empty(), prompts.Errors.empty() ? "" : prompts.Errors[0].c_str());
        const QImage shown = form.ImageView->CurrentImage();
        QCOMPARE(shown.size(), QSize(120, 80));
        // The centre pixel must keep the source colour exactly.
        QCOMPARE(shown.pixel(60, 40), qRgb(200, 30, 10));

        form.ComboBoxPhotoWidth->setCurrentIndex(9); // 50
        // The width is 50, so the 120 x 80 source becomes 50 x 80*50/120 = 50 x 33.3, which is 33
        // rows. The sampled pixel (25,16) lies near the output's centre.
        form.ActionConvertNow->trigger();
        QVERIFY2(prompts.Errors.empty(), prompts.Errors.empty() ? "" : prompts.Errors[0].c_str());
        // The output keeps the source's name and its BMP3 format.
        const QString out = QString::fromStdString(dir / "out/card.bmp");
        QCOMPARE(Run("identify", {"-format", "%m %w %h %[pixel:p{25,16}]", out}),
                 QString("BMP3 50 33 srgb(200,30,10)"));
        // the preview keeps the picture the run made last
        const QImage last = form.ImageView->CurrentImage();
        QCOMPARE(last.size(), QSize(50, 33));
        QCOMPARE(last.pixel(25, 16), qRgb(200, 30, 10));
    }

    // A 640 x 480 JPEG carrying a comment and a 2048 x 1536 one with an upper-case extension. With
    // the default width both come out 1024 x 768, so the small one is enlarged and the large one
    // reduced.
    void RunWritesResizedJpegsAtTheChosenQuality() {
        QVERIFY2(!Run("convert", {"-version"}).isEmpty(), "ImageMagick convert is missing");
        TempDir dir;
        std::filesystem::create_directories(dir / "src");
        std::filesystem::create_directories(dir / "out");
        const QString small = QString::fromStdString(dir / "src/small.jpg");
        const QString large = QString::fromStdString(dir / "src/Large.JPG");
        QVERIFY(Make({"-size", "640x480", "gradient:red-blue", "-quality", "92", "-set", "comment",
                      "vardelo test comment", small}));
        QVERIFY(
            Make({"-size", "2048x1536", "plasma:fractal", "-seed", "3", "-quality", "95", large}));

        TScriptedGuiPrompts prompts;
        TfrmCommon common = CommonFor(dir.Path());
        TfrmMain form(common, &prompts); // the preview's own engine
        form.show();
        QCoreApplication::processEvents();
        form.editOutputFolder->setText(QString::fromStdString(dir / "out"));
        form.AddFileToList(small);
        form.AddFileToList(large);
        // Quality 55 is set on the slider. identify's %Q only estimates quality from the
        // quantization tables, so 50 to 60 is accepted.
        form.TrackBarJPEGQuality->setValue(55);
        form.ActionConvertNow->trigger();
        QVERIFY2(prompts.Errors.empty(), prompts.Errors.empty() ? "" : prompts.Errors[0].c_str());

        const QString outSmall = QString::fromStdString(dir / "out/small.jpg");
        const QString outLarge = QString::fromStdString(dir / "out/Large.JPG");
        QCOMPARE(Run("identify", {"-format", "%m %w %h", outSmall}), QString("JPEG 1024 768"));
        QCOMPARE(Run("identify", {"-format", "%m %w %h", outLarge}), QString("JPEG 1024 768"));
        const int quality = Run("identify", {"-format", "%Q", outLarge}).toInt();
        QVERIFY2(quality >= 50 && quality <= 60, qPrintable(QString::number(quality)));
        // The source's comment marker must be carried into the written JPEG.
        QCOMPARE(Run("identify", {"-format", "%c", outSmall}), QString("vardelo test comment"));
        // the preview ends blank and the run idle
        QCOMPARE(form.labelCurrentInfo->text(), form.msgStatusReady);
        QVERIFY(!form.Running());
    }

    // A good photo, then a GIF without an image and a TIFF of an unknown compression, in each
    // language: the damaged ones are listed with their reasons and nothing is written for them,
    // and the preview says why it cannot show them.
    void DamagedFilesAreListedWithTheirReasonsInBothLanguages() {
        // One pass per language value. Each pass uses its own folder and config, so nothing
        // carries over between languages.
        for (const char* language : {"2", "1"}) {
            TempDir dir;
            WriteFile(dir / "config.ini", std::string("[common]\nlanguage=") + language + "\n");
            std::filesystem::create_directories(dir / "src");
            std::filesystem::create_directories(dir / "out");
            std::filesystem::copy_file(std::string(VARDELO_TEST_DATA) + "/jpeg/meta_exiftool.jpg",
                                       dir / "src/a.jpg");
            WriteFile(dir / "src/b.gif", GifWithoutImage());
            WriteFile(dir / "src/c.tif", TiffWithCompression(34712));
            TScriptedGuiPrompts prompts;
            TfrmMain form(CommonFor(dir.Path()), &prompts);
            form.show();
            QCoreApplication::processEvents();
            // The failure heading is read from the language file. It must not be empty, or the
            // contains check below would prove little.
            QVERIFY(!form.StringLoadFailed.isEmpty());
            form.editOutputFolder->setText(QString::fromStdString(dir / "out"));
            for (const char* name : {"a.jpg", "b.gif", "c.tif"})
                form.AddFileToList(QString::fromStdString(dir / ("src/" + std::string(name))));
            form.ComboBoxPhotoWidth->setCurrentIndex(9); // 50
            form.ActionConvertNow->trigger();
            QVERIFY(prompts.Errors.empty());
            QVERIFY(Exists(dir / "out/a.jpg"));
            QVERIFY(!Exists(dir / "out/b.gif"));
            QVERIFY(!Exists(dir / "out/c.tif"));
            // The end of the run asks one yes/no question. Under the failure heading it lists one
            // "path: reason" line per damaged file, in list order, and the good photo is absent.
            QCOMPARE(prompts.YesNoQuestions.size(), size_t(1));
            const QString text = prompts.YesNoQuestions[0].second;
            const QString gif = QString::fromStdString(dir / "src/b.gif");
            const QString tif = QString::fromStdString(dir / "src/c.tif");
            QVERIFY2(text.contains(form.StringLoadFailed + "\n" + gif + ": GIF holds no image\n" +
                                   tif + ": unsupported TIFF compression 34712"),
                     qPrintable(text));

            // The preview: a good file shows, a damaged one says why instead of keeping it.
            QTreeWidget* list = form.listViewFiles;
            // The good first file is clicked, then the damaged third. The preview must replace the
            // picture with msgPreviewFailed and the reason instead of keeping the earlier image.
            for (int i : {0, 2}) {
                list->setCurrentItem(list->topLevelItem(i));
                emit list->itemClicked(list->topLevelItem(i), 0);
            }
            QCOMPARE(form.ImageView->Message(),
                     form.msgPreviewFailed + "\nunsupported TIFF compression 34712");
            QVERIFY(prompts.Errors.empty());
        }
    }

    // The same list through the window with three workers, with one, and through
    // vardelo-batch: every output byte for byte the same, and the window's thread kept the
    // preview, which ends blank.
    void SeveralWorkersWriteWhatOneWorkerAndTheBatchProgramWrite() {
        // Every file of four test-data folders, plus a generated 2400 x 1600 photo inserted
        // second, so a large photo sits among the small ones.
        QVERIFY2(!Run("convert", {"-version"}).isEmpty(), "ImageMagick convert is missing");
        TempDir dir;
        std::filesystem::create_directories(dir / "src");
        QStringList files;
        for (const char* folder : {"jpeg", "png", "bmp", "gif"})
            for (const auto& entry :
                 std::filesystem::directory_iterator(std::string(VARDELO_TEST_DATA) + "/" + folder))
                files << QString::fromStdString(entry.path().string());
        const QString photo = QString::fromStdString(dir / "src/photo.jpg");
        QVERIFY(Make({"-size", "2400x1600", "plasma:fractal", "-seed", "5", photo}));
        files.insert(1, photo);

        // Maps each output file name to its bytes. Comparing two maps checks both the set of names
        // and every byte.
        auto Outputs = [](const std::string& folder) {
            std::map<std::string, std::string> out;
            for (const auto& entry : std::filesystem::directory_iterator(folder))
                out[entry.path().filename().string()] = ReadFile(entry.path().string());
            return out;
        };
        // Index 0 holds the three-worker run and index 1 the one-worker run. Each run gets its own
        // home, since the worker count comes from config.ini.
        std::map<std::string, std::string> byThreads[2];
        for (int t : {0, 1}) {
            const std::string out = dir / ("out" + std::to_string(t));
            std::filesystem::create_directories(out);
            TempDir home;
            WriteFile(home / "config.ini",
                      t == 0 ? "[setting]\nthreads=3\n" : "[setting]\nthreads=1\n");
            TScriptedGuiPrompts prompts;
            TfrmMain form(CommonFor(home.Path()), &prompts);
            form.show();
            QCoreApplication::processEvents();
            form.editOutputFolder->setText(QString::fromStdString(out));
            for (const QString& f : files) form.AddFileToList(f);
            form.ActionConvertNow->trigger();
            QVERIFY2(prompts.Errors.empty(),
                     prompts.Errors.empty() ? "" : prompts.Errors[0].c_str());
            QCOMPARE(form.labelCurrentInfo->text(), form.msgStatusReady);
            // The preview ends blank: one colour (a GIF may have set it) all over.
            const QImage blank = form.ImageView->CurrentImage();
            QVERIFY(!blank.isNull());
            for (int y = 0; y < blank.height(); y += 37)
                for (int x = 0; x < blank.width(); x += 37)
                    QCOMPARE(blank.pixel(x, y), blank.pixel(0, 0));
            byThreads[t] = Outputs(out);
        }
        // The batch program gets the same list with its default settings, and --quiet.
        QStringList arguments{"--quiet", "-o", QString::fromStdString(dir / "batch")};
        std::filesystem::create_directories(dir / "batch");
        QProcess batch;
        batch.start(QString(VARDELO_BIN_DIR) + "/vardelo-batch", arguments + files);
        QVERIFY(batch.waitForFinished(120000));
        // One output per input, with no two sharing a name, and all three output sets must be
        // identical.
        QCOMPARE(byThreads[0].size(), size_t(files.size()));
        QVERIFY(byThreads[0] == byThreads[1]);
        QVERIFY(byThreads[0] == Outputs(dir / "batch"));
    }

    // With one worker and with two: a photo whose target is over the pixel limit fails with
    // the resample's reason and the run goes on; a photo cut short is written and listed with
    // libjpeg's warnings, or fails with them under strict=1.
    void FailedStepsAndWarningsAreListedAndTheRunGoesOn() {
        // The 32 x 24 photo that is later cut short.
        const std::string photo = std::string(VARDELO_TEST_DATA) + "/jpeg/meta_exiftool.jpg";
        // The limit the program sets at its start from maxPixels: a 40 x 40 source is within it,
        // its 50 x 50 target is not; the 32 x 24 photo's 50 x 37 target is.
        IESetMaxImagePixels(2000);
        // Sets the limit back to 0 when the test leaves, including after a failed QVERIFY returns
        // early, so the tests that follow do not run under 2000.
        struct Restore {
            ~Restore() { IESetMaxImagePixels(0); }
        } restore;
        // All four combinations of one or two workers with strict off and on.
        for (const char* threads : {"1", "2"})
            for (const bool strict : {false, true}) {
                TempDir dir;
                WriteFile(dir / "config.ini", std::string("[setting]\nthreads=") + threads +
                                                  (strict ? "\nstrict=1\n" : "\n"));
                std::filesystem::create_directories(dir / "src");
                std::filesystem::create_directories(dir / "out");
                QVERIFY(Make(
                    {"-size", "40x40", "xc:red", QString::fromStdString(dir / "src/big.jpg")}));
                // The first 4000 bytes of the photo, which libjpeg decodes only with warnings.
                WriteFile(dir / "src/cut.jpg", ReadFile(photo).substr(0, 4000));
                TScriptedGuiPrompts prompts;
                TfrmMain form(CommonFor(dir.Path()), &prompts);
                form.show();
                QCoreApplication::processEvents();
                form.editOutputFolder->setText(QString::fromStdString(dir / "out"));
                for (const char* name : {"big.jpg", "cut.jpg"})
                    form.AddFileToList(QString::fromStdString(dir / ("src/" + std::string(name))));
                form.ComboBoxPhotoWidth->setCurrentIndex(9); // 50
                form.ActionConvertNow->trigger();
                QVERIFY2(prompts.Errors.empty(),
                         prompts.Errors.empty() ? "" : prompts.Errors[0].c_str());
                // The oversized photo is never written. The cut one is written only when strict is
                // off.
                QVERIFY(!Exists(dir / "out/big.jpg"));
                QCOMPARE(Exists(dir / "out/cut.jpg"), !strict);
                QCOMPARE(prompts.YesNoQuestions.size(), size_t(1));
                const QString text = prompts.YesNoQuestions[0].second;
                const QString big = QString::fromStdString(dir / "src/big.jpg");
                const QString cut = QString::fromStdString(dir / "src/cut.jpg");
                const QString warnings = "Premature end of JPEG file; Corrupt JPEG data: "
                                         "premature end of data segment";
                // The oversized photo is listed under the failure heading, and its reason mentions
                // pixels.
                QVERIFY2(text.contains(form.StringLoadFailed + "\n" + big + ": "),
                         qPrintable(text));
                QVERIFY2(text.contains("pixel"), qPrintable(text));
                // Without strict, the cut photo appears under the warnings heading with libjpeg's
                // messages joined by "; ". With strict, the same line appears as a failure
                // instead.
                QVERIFY2(text.contains(strict ? cut + ": " + warnings
                                              : form.StringWarnings + "\n" + cut + ": " + warnings),
                         qPrintable(text));
                // Converted is 1 without strict and 0 with it. Failed is 1 or 2 respectively, and
                // Completed shows that the run went on past both files.
                QCOMPARE(form.LastReport()->Converted, 0 + !strict);
                QCOMPARE(form.LastReport()->Failed.size(), size_t(1 + strict));
                QVERIFY(form.LastReport()->Completed);
            }
    }
};

} // namespace

QObject* MakeJpegEndToEndTest() {
    return new TJpegEndToEndTest;
}

} // namespace vardelo::test

#include "jpeg_end_to_end_test.moc"
