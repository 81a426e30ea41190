/*
 * Builds the non-modal batch-add dialog: a folder tree, a subfolder switch, an extension field and
 * OK/Cancel. Positions come from the designed pixels scaled by TDesign. FitTexts widens cut
 * captions after the language texts are set. OK hides the dialog and passes the folder, the switch
 * and the trimmed extension to OnAddFolder, which the main window sets.
 */
#include "app/gui/frm_batch_add.h"

#include "app/gui/design.h"

namespace vardelo {

TFrmBatchAdd::TFrmBatchAdd(QWidget* parent) : QDialog(parent) {
    setObjectName("frmBatchAdd");
    setWindowTitle("Add Files");
    setModal(false);

    labelDirectory = new QLabel("Directory", this);
    labelDirectory->setObjectName("labelDirectory");
    ShellTreeView = new TFolderTree(this);
    ShellTreeView->setObjectName("ShellTreeView");
    checkBoxIsSubDirectorie = new QCheckBox("Include Sub Directorie", this);
    checkBoxIsSubDirectorie->setObjectName("checkBoxIsSubDirectorie");
    labelFileNameExt = new QLabel(QString::fromUtf8("扩展名"), this);
    labelFileNameExt->setObjectName("labelFileNameExt");
    // "*" by default, so every name matches until the user types an extension.
    editExt = new QLineEdit("*", this);
    editExt->setObjectName("editExt");
    labelNoticeFileNameExt = new QLabel(QString::fromUtf8("(*为任意，其它请输入，如avi等)"), this);
    labelNoticeFileNameExt->setObjectName("labelNoticeFileNameExt");
    buttonOK = new QPushButton("&OK", this);
    buttonOK->setObjectName("buttonOK");
    buttonCancel = new QPushButton("&Cancel", this);
    buttonCancel->setObjectName("buttonCancel");
    // With no auto-default button, Enter in the extension field presses neither OK nor Cancel.
    buttonOK->setAutoDefault(false);
    buttonCancel->setAutoDefault(false);

    const TDesign d(this);
    // The dialog's fixed size is scaled too; FitTexts may widen it later.
    setFixedSize(d(402), d(271));
    d.Place(labelDirectory, 8, 8, 281);
    d.Place(ShellTreeView, 8, 24, 377, 145);
    d.Place(checkBoxIsSubDirectorie, 8, 176, 361, 21);
    d.Place(labelFileNameExt, 4, 208, 90);
    d.Place(editExt, 98, 205, 35);
    d.Place(labelNoticeFileNameExt, 137, 208, 260);
    d.Place(buttonOK, 80, 237, 83, 30);
    d.Place(buttonCancel, 224, 237, 83, 30);

    connect(buttonOK, &QPushButton::clicked, this, &TFrmBatchAdd::buttonOKClick);
    connect(buttonCancel, &QPushButton::clicked, this, &TFrmBatchAdd::buttonCancelClick);
}

void TFrmBatchAdd::FitTexts() {
    const TDesign d(this);
    FitToText(labelDirectory);
    FitToText(checkBoxIsSubDirectorie);
    FitToText(buttonOK, true);
    FitToText(buttonCancel, true);
    // The caption may push the edit and the notice right; shrinkLast takes the same amount off the
    // notice's width.
    FitRow({labelFileNameExt}, {editExt, labelNoticeFileNameExt}, d(4));
    // Re-anchors the notice just after the edit, whatever FitRow did, before the notice is sized
    // to its own text.
    labelNoticeFileNameExt->move(editExt->x() + editExt->width() + d(4),
                                 labelNoticeFileNameExt->y());
    FitToText(labelNoticeFileNameExt);
    const int right = labelNoticeFileNameExt->x() + labelNoticeFileNameExt->width();
    // The dialog grows to keep an 8-pixel design margin: at scale 1, a notice ending at 405 makes
    // the width 413.
    if (right + d(8) > width()) setFixedSize(right + d(8), height());
}

void TFrmBatchAdd::buttonOKClick() {
    const QString folder = ShellTreeView->SelectedFolder();
    // Hiding comes first, so the dialog closes whether or not anything is scanned.
    hide();
    // No folder selected: there is nothing to scan.
    if (folder.isEmpty()) return;
    // OnAddFolder may be unset; the extension is trimmed, so " jpg " arrives as "jpg".
    if (OnAddFolder)
        OnAddFolder(folder, checkBoxIsSubDirectorie->isChecked(), editExt->text().trimmed());
}

void TFrmBatchAdd::buttonCancelClick() {
    hide();
}

} // namespace vardelo
