// The window program: shared settings, the splash for about two seconds, then the main window
// and its dialogs with the files and folders of the command line listed, and the event loop.
#include <QApplication>
#include <QIcon>
#include <QThread>
#include <exception>

#include "app/common.h"
#include "app/gui/frm_main.h"
#include "app/gui/frm_splash.h"
#include "app/gui/qt_translations.h"
#include "imaging/core/image_limits.h"
#include "imaging/core/library_settings.h"

namespace {

// Errors that reach the event loop from outside the window's handlers are shown the same way.
class TApplication final : public QApplication {
public:
    using QApplication::QApplication;
    vardelo::TfrmMain* mainForm = nullptr;

    bool notify(QObject* receiver, QEvent* event) override {
        try {
            return QApplication::notify(receiver, event);
        } catch (const std::exception& error) {
            if (mainForm) mainForm->HandleException(error);
            return false;
        }
    }
};

} // namespace

int main(int argc, char** argv) {
    TApplication application(argc, argv);
    application.setApplicationName("vardelo");
    // Ties the windows to the installed desktop entry, whose icon the desktop shows.
    application.setDesktopFileName("com.example.vardelo");

    const vardelo::TfrmCommon common = vardelo::InitSettings();
    // Qt's dialogs and standard buttons speak the window's language too.
    const std::unique_ptr<QTranslator> qtTexts =
        vardelo::InstallQtTranslations(application, common.Language);
    vardelo::IESetMaxImagePixels(vardelo::LoadMaxPixels(common));
    // The window converts one file at a time, so a codec that can spread one image over the
    // processors may.
    vardelo::IESetCodecThreads(QThread::idealThreadCount());
    application.setWindowIcon(QIcon::fromTheme(
        "com.example.vardelo", QIcon(QString::fromStdString(common.DataPath + "vardelo-256.png"))));

    vardelo::TfrmSplash splash(QString::fromStdString(common.SplashFile));
    splash.show();
    splash.repaint();
    splash.close();

    vardelo::TfrmMain frmMain(common);
    application.mainForm = &frmMain;
    frmMain.show();
    // `vardelo FILE|FOLDER...`, as a file manager starts it: the paths are added as if dropped
    // on the window. Qt has already taken its own options out of the arguments.
    frmMain.AddPaths(application.arguments().mid(1));
    return application.exec();
}
