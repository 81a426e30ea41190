// TFrmBatchAdd: picks a folder, an extension and whether subfolders count, then hands them
// to the main window, which scans the folder into its file list. Not modal: the main
// window stays usable while it is open.
#pragma once

#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <functional>

#include "app/gui/folder_tree.h"

namespace vardelo {

class TFrmBatchAdd : public QDialog {
    Q_OBJECT
public:
    // Grows captions that their texts would cut (after the language file set them).
    void FitTexts();
    explicit TFrmBatchAdd(QWidget* parent = nullptr);

    QLabel* labelDirectory;
    TFolderTree* ShellTreeView;
    QCheckBox* checkBoxIsSubDirectorie;
    QLabel* labelFileNameExt;
    QLineEdit* editExt;
    QLabel* labelNoticeFileNameExt;
    QPushButton* buttonOK;
    QPushButton* buttonCancel;

    void buttonOKClick();
    void buttonCancelClick();

    // (folder, include subfolders, extension): set by the main window.
    std::function<void(const QString&, bool, const QString&)> OnAddFolder;
};

} // namespace vardelo
