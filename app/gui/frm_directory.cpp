/*
 * Builds the modal output-folder chooser from a folder tree and OK/Cancel, placed at scaled design
 * positions. OK stores the selected folder in Directory and ends the dialog accepted only when a
 * folder is selected. Cancel clears Directory, so callers read the result from Directory after
 * exec returns.
 */
#include "app/gui/frm_directory.h"

#include "app/gui/design.h"

namespace vardelo {

TFrmDirectory::TFrmDirectory(QWidget* parent) : QDialog(parent) {
    setObjectName("frmDirectory");
    setWindowTitle("Choose a directory");
    // Modal, so the caller waits for the choice before reading Directory.
    setModal(true);

    LabelDirectory = new QLabel("Directory", this);
    LabelDirectory->setObjectName("LabelDirectory");
    ShellTreeView1 = new TFolderTree(this);
    ShellTreeView1->setObjectName("ShellTreeView1");
    ButtonOK = new QPushButton("&OK", this);
    ButtonOK->setObjectName("ButtonOK");
    ButtonCancel = new QPushButton("&Cancel", this);
    ButtonCancel->setObjectName("ButtonCancel");
    ButtonOK->setAutoDefault(false);
    ButtonCancel->setAutoDefault(false);

    const TDesign d(this);
    setFixedSize(d(401), d(306));
    d.Place(LabelDirectory, 16, 16, 177);
    d.Place(ShellTreeView1, 16, 32, 377, 225);
    d.Place(ButtonOK, 80, 269, 83, 30);
    d.Place(ButtonCancel, 232, 269, 83, 30);

    connect(ButtonOK, &QPushButton::clicked, this, &TFrmDirectory::ButtonOKClick);
    connect(ButtonCancel, &QPushButton::clicked, this, &TFrmDirectory::ButtonCancelClick);
}

void TFrmDirectory::FitTexts() {
    FitToText(LabelDirectory);
    FitToText(ButtonOK, true);
    FitToText(ButtonCancel, true);
}

void TFrmDirectory::ButtonOKClick() {
    // Directory is set before done(), so it already holds the folder when exec returns.
    Directory = ShellTreeView1->SelectedFolder();
    // With no folder selected OK changes nothing, like Cancel.
    done(Directory.isEmpty() ? QDialog::Rejected : QDialog::Accepted);
}

void TFrmDirectory::ButtonCancelClick() {
    // Clearing keeps Directory empty after Cancel, not holding the last OK's folder.
    Directory.clear();
    done(QDialog::Rejected);
}

} // namespace vardelo
