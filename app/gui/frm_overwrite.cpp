#include "app/gui/frm_overwrite.h"

#include "app/gui/design.h"

namespace vardelo {

TfrmOverWrite::TfrmOverWrite(QWidget* parent) : QDialog(parent) {
    setObjectName("frmOverWrite");
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    setWindowTitle(QString::fromUtf8("文件已存在"));

    labelDes = new QLabel(QString::fromUtf8("文件已存在，是否覆盖？"), this);
    labelDes->setObjectName("labelDes");
    labelDes->setAlignment(Qt::AlignCenter);
    QFont bold = labelDes->font();
    bold.setBold(true);
    labelDes->setFont(bold);
    buttonOverWrite = new QPushButton(QString::fromUtf8("覆盖"), this);
    buttonOverWrite->setObjectName("buttonOverWrite");
    buttonIgnore = new QPushButton(QString::fromUtf8("忽略"), this);
    buttonIgnore->setObjectName("buttonIgnore");
    buttonAutoName = new QPushButton(QString::fromUtf8("自动命名"), this);
    buttonAutoName->setObjectName("buttonAutoName");
    buttonAutoName->setDefault(true);
    buttonAutoName->setAutoDefault(true);
    buttonOverWrite->setAutoDefault(false);
    buttonIgnore->setAutoDefault(false);
    checkBoxNotice = new QCheckBox(QString::fromUtf8("下次不再提示，均依此次选择执行"), this);
    checkBoxNotice->setObjectName("checkBoxNotice");

    const TDesign d(this);
    setFixedSize(d(354), d(118));
    d.Place(labelDes, 0, 24, 353);
    d.Place(buttonOverWrite, 40, 56, 65, 25);
    d.Place(buttonIgnore, 144, 56, 65, 25);
    d.Place(buttonAutoName, 248, 56, 65, 25);
    d.Place(checkBoxNotice, 8, 88, 321, 21);

    connect(buttonOverWrite, &QPushButton::clicked, this, &TfrmOverWrite::buttonOverWriteClick);
    connect(buttonIgnore, &QPushButton::clicked, this, &TfrmOverWrite::buttonIgnoreClick);
    connect(buttonAutoName, &QPushButton::clicked, this, &TfrmOverWrite::buttonAutoNameClick);
}

void TfrmOverWrite::FitTexts() {
    const TDesign d(this);
    for (QPushButton* button : {buttonOverWrite, buttonIgnore, buttonAutoName})
        FitToText(button, true);
    FitToText(checkBoxNotice);
    int right = 0;
    for (QWidget* w : findChildren<QWidget*>()) right = qMax(right, w->x() + w->width());
    if (right + d(8) > width()) setFixedSize(right + d(8), height());
    labelDes->resize(width(), labelDes->height());
}

int TfrmOverWrite::Ask() {
    answered_ = false;
    buttonAutoName->setFocus();
    exec();
    return answered_ ? OverwriteChoice : 0;
}

void TfrmOverWrite::Answer(int codeAlone, int codeForAll, int result) {
    OverwriteChoice = checkBoxNotice->isChecked() ? codeForAll : codeAlone;
    answered_ = true;
    done(result);
}

void TfrmOverWrite::buttonOverWriteClick() {
    Answer(3, 4, QDialog::Accepted);
}
void TfrmOverWrite::buttonIgnoreClick() {
    Answer(0, 2, QDialog::Rejected);
}
void TfrmOverWrite::buttonAutoNameClick() {
    Answer(5, 6, QDialog::Accepted);
}

} // namespace vardelo
