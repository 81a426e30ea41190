/*
 * Answers the window's questions with real Qt dialogs owned by the window, and hands folders,
 * addresses and programs to the desktop. The overwrite question relies on the source path stored
 * earlier by SetSourceInQuestion.
 */
#include "app/gui/prompts.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QMessageBox>
#include <QProcess>
#include <QUrl>

#include "app/gui/frm_directory.h"
#include "app/gui/frm_overwrite.h"

namespace vardelo {
namespace {

// The yes-button is the default, so Enter picks it; every other answer, including closing the box,
// gives false.
bool AskTwoButtons(QWidget* owner, const QString& caption, const QString& text,
                   QMessageBox::StandardButton yes, QMessageBox::StandardButton no) {
    QMessageBox box(QMessageBox::NoIcon, caption, text, yes | no, owner);
    box.setDefaultButton(yes);
    return box.exec() == yes;
}

} // namespace

TOverwriteCode TDialogPrompts::AskOverwrite(const std::string& path) {
    overwrite_->ShowFiles(QString::fromStdString(path), QString::fromStdString(source_));
    // Shows the target beside the source from the last SetSourceInQuestion call. The number Ask
    // returns is cast to a TOverwriteCode as it stands.
    return static_cast<TOverwriteCode>(overwrite_->Ask());
}

void TDialogPrompts::ShowError(const std::string& message) {
    QMessageBox box(QMessageBox::Critical, Title, QString::fromStdString(message), QMessageBox::Ok,
                    owner_);
    box.exec();
}

bool TDialogPrompts::AskYesNo(const std::string& caption, const std::string& text) {
    return AskTwoButtons(owner_, QString::fromStdString(caption), QString::fromStdString(text),
                         QMessageBox::Yes, QMessageBox::No);
}

bool TDialogPrompts::AskOkCancel(const QString& caption, const QString& text) {
    return AskTwoButtons(owner_, caption, text, QMessageBox::Ok, QMessageBox::Cancel);
}

QStringList TDialogPrompts::AskOpenFiles(const QString& title, const QStringList& filters,
                                         const QString& folder) {
    QFileDialog dialog(owner_, title, folder);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setNameFilters(filters);
    if (!filters.isEmpty()) dialog.selectNameFilter(filters.first());
    // The dialog starts with no file name typed in, so only files the user picks come back.
    dialog.selectFile(QString());
    if (dialog.exec() != QDialog::Accepted) return {};
    return dialog.selectedFiles();
}

std::optional<QString> TDialogPrompts::AskText(const QString& caption, const QString& label) {
    bool ok = false;
    const QString text = QInputDialog::getText(owner_, caption, label, QLineEdit::Normal, {}, &ok);
    // Only Cancel gives nothing; confirming an empty line returns an empty string.
    if (!ok) return std::nullopt;
    return text;
}

std::optional<QString> TDialogPrompts::AskDirectory() {
    // Cleared first so that a folder chosen in an earlier call is not returned when the dialog
    // ends without a new choice.
    directory_->Directory.clear();
    if (directory_->exec() != QDialog::Accepted || directory_->Directory.isEmpty())
        return std::nullopt;
    return directory_->Directory;
}

bool TDialogPrompts::OpenFolder(const QString& path) {
    // fromLocalFile turns a plain path into a file: address that the desktop can open.
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

bool TDialogPrompts::OpenUrl(const QString& url) {
    return QDesktopServices::openUrl(QUrl(url));
}

void TDialogPrompts::ShowMessage(const std::string& caption, const std::string& text) {
    QMessageBox box(QMessageBox::Information, QString::fromStdString(caption),
                    QString::fromStdString(text), QMessageBox::Ok, owner_);
    box.exec();
}

bool TDialogPrompts::StartProgram(const QString& program) {
    // The working directory is the program's own folder; a relative program name is resolved
    // against the current directory to find it.
    return QProcess::startDetached(program, {}, QFileInfo(program).absolutePath());
}

} // namespace vardelo
