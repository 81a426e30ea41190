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
    // The menu marks the skin shown (skin 10 for a number out of range, as the file is chosen).
    const int shown = number >= 1 && number <= kSkinCount ? number : kDefaultSkin;
    if (auto* item = N_Skin->findChild<QAction*>(QString("N_Skin%1").arg(shown)))
        item->setChecked(true);
}

void TfrmMain::N_SkinClick(int number) {
    ApplySkin(number);
    vardelo::SaveSkinIndex(common_, number);
}

// ---------------------------------------------------------------- help and web links

void TfrmMain::OpenHelp() {
    if (!prompts_->OpenUrl(QUrl::fromLocalFile(Q(common_.HelpFile)).toString()))
        SayNotOpened(Q(common_.HelpFile));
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
    if (!prompts_->OpenUrl(address)) SayNotOpened(address);
}

// Without a program for it nothing would happen at all: the user is told what could not be
// opened, so the address or file can be opened by hand.
void TfrmMain::SayNotOpened(const QString& what) {
    prompts_->ShowMessage(S(AppTitle), FormatStatus(S(msgOpenFailed), S(what)));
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
