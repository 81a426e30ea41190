// Runs every test class of the window on one QApplication; fails when any of them fails.
// VARDELO_TEST_CLASS=TRunTest runs one class only (the arguments then go to that class).
#include <QApplication>
#include <QTest>
#include <memory>

#include "tests/app/gui/gui_test_util.h"

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    using namespace vardelo::test;
    int failures = 0;
    for (auto make : {MakeSettingsTest, MakeFileListTest, MakeRunTest, MakeDialogsTest,
                      MakePlatformImageTest, MakeSplashTest, MakeScreenshotsTest,
                      MakeJpegEndToEndTest, MakeSkinsTest, MakeHelpTest, MakeInstallTest}) {
        std::unique_ptr<QObject> test(make());
        const QString only = qEnvironmentVariable("VARDELO_TEST_CLASS");
        if (!only.isEmpty() && !QString(test->metaObject()->className()).endsWith(only)) continue;
        failures += QTest::qExec(test.get(), argc, argv);
    }
    return failures == 0 ? 0 : 1;
}
