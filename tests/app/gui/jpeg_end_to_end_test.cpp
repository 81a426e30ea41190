// Real JPEG files through the window's run, checked with ImageMagick: size, quality and the
// source's comment marker carried over.
#include <QProcess>
#include <QTest>

#include "tests/app/gui/gui_test_util.h"

namespace vardelo::test {
namespace {

QString Run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(60000) || process.exitCode() != 0) return {};
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

class TJpegEndToEndTest : public QObject {
    Q_OBJECT
private slots:
    void RunWritesResizedJpegsAtTheChosenQuality() {
#ifndef VARDELO_HAVE_JPEG
        QSKIP("the JPEG codec is not part of this build");
#else
        if (Run("convert", {"-version"}).isEmpty()) QSKIP("ImageMagick convert is missing");
        TempDir dir;
        std::filesystem::create_directories(dir / "src");
        std::filesystem::create_directories(dir / "out");
        const QString small = QString::fromStdString(dir / "src/small.jpg");
        const QString large = QString::fromStdString(dir / "src/Large.JPG");
        QVERIFY(!Run("convert", {"-size", "640x480", "gradient:red-blue", "-quality", "92", "-set",
                                 "comment", "vardelo test comment", small})
                     .isNull());
        QVERIFY(!Run("convert", {"-size", "2048x1536", "plasma:fractal", "-seed", "3", "-quality",
                                 "95", large})
                     .isNull());

        TScriptedGuiPrompts prompts;
        TfrmCommon common = CommonFor(dir.Path());
        TfrmMain form(common, &prompts); // the preview's own engine
        form.show();
        QCoreApplication::processEvents();
        form.editOutputFolder->setText(QString::fromStdString(dir / "out"));
        form.AddFileToList(small);
        form.AddFileToList(large);
        form.TrackBarJPEGQuality->setValue(55);
        form.ActionConvertNow->trigger();
        QVERIFY2(prompts.Errors.empty(), prompts.Errors.empty() ? "" : prompts.Errors[0].c_str());

        const QString outSmall = QString::fromStdString(dir / "out/small.jpg");
        const QString outLarge = QString::fromStdString(dir / "out/Large.JPG");
        QCOMPARE(Run("identify", {"-format", "%m %w %h", outSmall}), QString("JPEG 1024 768"));
        QCOMPARE(Run("identify", {"-format", "%m %w %h", outLarge}), QString("JPEG 1024 768"));
        const int quality = Run("identify", {"-format", "%Q", outLarge}).toInt();
        QVERIFY2(quality >= 50 && quality <= 60, qPrintable(QString::number(quality)));
        QCOMPARE(Run("identify", {"-format", "%c", outSmall}), QString("vardelo test comment"));
        // the preview ends blank and the run idle
        QCOMPARE(form.labelCurrentInfo->text(), form.msgStatusReady);
        QVERIFY(!form.Running());
#endif
    }
};

} // namespace

QObject* MakeJpegEndToEndTest() {
    return new TJpegEndToEndTest;
}

} // namespace vardelo::test

#include "jpeg_end_to_end_test.moc"
