// TfrmMain: the skin, help, web and update menus' handlers.
#include "app/gui/frm_main.h"

#include <QFileInfo>
#include <QUrl>

#include "app/gui/frm_main_util.h"
#include "app/gui/skin_engine.h"
#include "app/links.h"
#include "app/skins.h"

namespace vardelo {

// ---------------------------------------------------------------- skins

void TfrmMain::ApplySkin(int number) {
    SkinEngine->SetSkinFile(Q(SkinFileName(common_, number)));
}

void TfrmMain::N_SkinClick(int number) {
    ApplySkin(number);
    vardelo::SaveSkinIndex(common_, number);
}

// ---------------------------------------------------------------- help and web links

void TfrmMain::OpenHelp() {
    prompts_->OpenUrl(QUrl::fromLocalFile(Q(common_.HelpFile)).toString());
}

void TfrmMain::OpenHomePage() {
    OpenWebPage(Q(common_.HomePageAddress));
}

void TfrmMain::OpenSupport() {
    OpenWebPage(Q(common_.SupportAddress));
}

void TfrmMain::OpenFeedback() {
    OpenWebPage(Q(common_.FeedbackAddress));
}

void TfrmMain::OpenWebPage(const QString& address) {
    prompts_->OpenUrl(address);
}

// Ending the program although no updater started would leave the user with nothing: no update
// and no Vardelo. So the program ends only once the updater runs.
void TfrmMain::RunUpdate() {
    const QString updater = Q(UpdaterFile(common_));
    const QFileInfo info(updater);
    if (info.isFile() && info.isExecutable() && prompts_->StartProgram(updater)) {
        close();
        return;
    }
    const QString text = msgNoUpdater.contains("%s") ? QString(msgNoUpdater).replace("%s", updater)
                                                     : (msgNoUpdater + " " + updater).trimmed();
    prompts_->ShowError(S(text));
}

} // namespace vardelo
