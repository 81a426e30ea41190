// Runs every test class of the window on one QApplication; fails when any of them fails.
// VARDELO_TEST_CLASS=TRunTest runs one class only (the arguments then go to that class).
// The classes' totals are added up and printed last; with VARDELO_TEST_TOTALS set they are also
// written to that file ("passed failed skipped"), so the test command can count Qt Test's skips
// beside the other runners'.
#include <QApplication>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>
#include <memory>
#include <vector>

#include "tests/app/gui/gui_test_util.h"

namespace {

struct TTotals {
    int passed = 0, failed = 0, skipped = 0;
};

// Adds the "Totals:" line of a class's plain-text log.
void AddTotals(const QString& log, TTotals& totals) {
    QFile file(log);
    if (!file.open(QIODevice::ReadOnly)) return;
    static const QRegularExpression line(R"(Totals: (\d+) passed, (\d+) failed, (\d+) skipped)");
    const QRegularExpressionMatch m = line.match(QString::fromUtf8(file.readAll()));
    if (!m.hasMatch()) return;
    totals.passed += m.captured(1).toInt();
    totals.failed += m.captured(2).toInt();
    totals.skipped += m.captured(3).toInt();
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    using namespace vardelo::test;
    int failures = 0;
    TTotals totals;
    QTemporaryDir logs;
    const QString log = logs.filePath("class.txt");
    // The class's usual output on the terminal, and a copy in a file to read the totals from.
    std::vector<QByteArray> extra = {"-o", (log + ",txt").toLocal8Bit(), "-o", "-,txt"};
    std::vector<char*> arguments(argv, argv + argc);
    for (QByteArray& a : extra) arguments.push_back(a.data());
    for (auto make :
         {MakeSettingsTest, MakeFileListTest, MakeRunTest, MakeDialogsTest, MakePlatformImageTest,
          MakeSplashTest, MakeScreenshotsTest, MakeJpegEndToEndTest, MakeSkinsTest, MakeHelpTest,
          MakeInstallTest, MakeOptionsTest, MakeFeedbackTest, MakeListScanTest}) {
        std::unique_ptr<QObject> test(make());
        const QString only = qEnvironmentVariable("VARDELO_TEST_CLASS");
        if (!only.isEmpty() && !QString(test->metaObject()->className()).endsWith(only)) continue;
        QFile::remove(log);
        failures += QTest::qExec(test.get(), int(arguments.size()), arguments.data());
        AddTotals(log, totals);
    }
    std::printf("All classes: %d passed, %d failed, %d skipped\n", totals.passed, totals.failed,
                totals.skipped);
    if (const QString file = qEnvironmentVariable("VARDELO_TEST_TOTALS"); !file.isEmpty()) {
        QFile out(file);
        if (out.open(QIODevice::WriteOnly | QIODevice::Truncate))
            out.write(QString("%1 %2 %3\n")
                          .arg(totals.passed)
                          .arg(totals.failed)
                          .arg(totals.skipped)
                          .toUtf8());
    }
    return failures == 0 ? 0 : 1;
}
