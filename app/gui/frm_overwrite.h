// TfrmOverWrite: the modal question asked when a target file exists. Each button stores its
// answer code in OverwriteChoice; with checkBoxNotice set the code asks the main window to
// apply the answer to every later conflict.
#pragma once

#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QPushButton>

namespace vardelo {

class TfrmOverWrite : public QDialog {
    Q_OBJECT
public:
    // Grows captions that their texts would cut (after the language file set them).
    void FitTexts();
    explicit TfrmOverWrite(QWidget* parent = nullptr);

    // Shows the prompt modally. The code of the button that closed it; 0 (skip) when it was
    // closed by its close box or Escape, so that such a close never overwrites a file.
    int Ask();

    // The code of the last button pressed, 0 before the first.
    int OverwriteChoice = 0;

    QLabel* labelDes;
    QPushButton* buttonOverWrite;
    QPushButton* buttonIgnore;
    QPushButton* buttonAutoName;
    QCheckBox* checkBoxNotice;
    // Below the designed question: which file it is about, from DetailsFormat (the language
    // file's labelDetails).
    QLabel* labelDetails;
    QString DetailsFormat;

    // Shows the name of `target` with its size and date, and the size and date of `source`
    // (left out when it is empty).
    void ShowFiles(const QString& target, const QString& source);

    void buttonOverWriteClick();
    void buttonIgnoreClick();
    void buttonAutoNameClick();

private:
    void Answer(int codeAlone, int codeForAll, int result);
    bool answered_ = false;
};

} // namespace vardelo
