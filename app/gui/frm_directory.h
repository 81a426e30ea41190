// TFrmDirectory: the modal chooser of the output folder. Directory holds the folder chosen
// by the last OK, and is empty after Cancel.
#pragma once

#include <QDialog>
#include <QLabel>
#include <QPushButton>

#include "app/gui/folder_tree.h"

namespace vardelo {

class TFrmDirectory : public QDialog {
    Q_OBJECT
public:
    // Grows captions that their texts would cut (after the language file set them).
    void FitTexts();
    explicit TFrmDirectory(QWidget* parent = nullptr);

    QString Directory;

    QLabel* LabelDirectory;
    TFolderTree* ShellTreeView1;
    QPushButton* ButtonOK;
    QPushButton* ButtonCancel;

    void ButtonOKClick();
    void ButtonCancelClick();
};

} // namespace vardelo
