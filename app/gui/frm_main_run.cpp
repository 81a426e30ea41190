// TfrmMain: the output folder and the conversion run: start, stop, close, status and progress.
#include "app/gui/frm_main.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QTimer>

#include "app/gui/frm_batch_add.h"
#include "app/gui/frm_directory.h"
#include "app/gui/frm_main_util.h"

namespace vardelo {

void TfrmMain::ActionSetDirectoryExecute() {
    FrmDirectory->ShellTreeView1->SelectFolder(editOutputFolder->text());
    if (const std::optional<QString> folder = prompts_->AskDirectory())
        editOutputFolder->setText(*folder);
}

bool TfrmMain::Running() const {
    return run_ && run_->Running();
}
bool TfrmMain::RunAllowed() const {
    return !run_ || run_->RunAllowed();
}
const TRunReport* TfrmMain::LastReport() const {
    return run_ ? &run_->LastReport() : nullptr;
}

void TfrmMain::ActionConvertNowExecute() {
    // While a scan fills the list the command is its Stop, as during a run.
    if (Scanning()) {
        StopScan();
        return;
    }
    if (!run_) return; // the language file is loaded when the window is first shown
    if (Running()) {
        StopConverting();
        return;
    }
    TFileList files;
    for (const QString& f : Files()) files.push_back(S(f));
    struct Idle {
        TfrmMain& form;
        ~Idle() { form.SetRunning(false); }
    } idle{*this};
    SetRunning(true);
    run_->ConvertFiles(files, S(editOutputFolder->text()));
}

void TfrmMain::StopConverting() {
    if (run_) run_->StopConverting();
}

// While a run goes on, nothing may change the list or the working image under it; a folder scan
// locks the list the same way, so its files keep their order.
void TfrmMain::SetRunning(bool running) {
    for (QAction* action : {ActionFileAdd, ActionFileBatchAdd, ActionFileDelete, ActionFileClearAll,
                            ActionFileMoveUp, ActionFileMoveDown})
        action->setEnabled(!running);
    FrmBatchAdd->buttonOK->setEnabled(!running);
    ActionConvertNow->setText(running ? StringStopCaption : StringStartCaption);
    if (!running && closeAfterRun_) {
        closeAfterRun_ = false;
        QTimer::singleShot(0, this, &QWidget::close);
    }
}

void TfrmMain::closeEvent(QCloseEvent* event) {
    if (Running()) {
        // The run is inside this event's caller; let it finish its file, then close.
        closeAfterRun_ = true;
        StopConverting();
        event->ignore();
        return;
    }
    StopScan(); // the scan steps on the event loop: it ends here, with the window
    FrmBatchAdd->hide();
    if (shown_) Guarded([&] { SaveWindowGeometry(); });
    event->accept();
}

void TfrmMain::SetStatus(const std::string& text) {
    labelCurrentInfo->setText(Q(text));
}
void TfrmMain::SetProgressMax(int max) {
    progressBarCurrent->setMaximum(qMax(max, 1));
}
void TfrmMain::SetProgress(int position) {
    progressBarCurrent->setValue(position);
}
void TfrmMain::SelectItem(int index) {
    Select(index);
}
void TfrmMain::ProcessMessages() {
    QCoreApplication::processEvents();
}

TRunSettings TfrmMain::CurrentSettings() {
    const TPresetSettings preset = PresetSettings();
    TRunSettings settings;
    static_cast<TConvertOptions&>(settings) = preset;
    settings.To = preset.To;
    return settings;
}

void TfrmMain::OpenFolder(const std::string& folder) {
    if (!prompts_->OpenFolder(Q(folder))) SayNotOpened(Q(folder));
}

} // namespace vardelo
