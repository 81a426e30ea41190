/*
 * The prompt shown when a target file already exists. The constructor builds a fixed layout in
 * design units scaled by TDesign. FitTexts widens the dialog once the texts are set. ShowFiles
 * adds a details line below and makes the dialog taller; it sizes that line from the current
 * width, so any widening should come first. Ask runs the dialog modally and returns the code that
 * Answer stored, or 0 when the dialog was closed without a button.
 */
#include "app/gui/frm_overwrite.h"

#include <QDateTime>
#include <QFileInfo>
#include <QLocale>

#include "app/byte_sizes.h"
#include "app/convert_run.h"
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
    // Auto-name is the default, so Enter picks it rather than overwriting. Turning auto-default
    // off on the other two keeps it as the Enter button even while one of them has focus.
    buttonAutoName->setDefault(true);
    buttonAutoName->setAutoDefault(true);
    buttonOverWrite->setAutoDefault(false);
    buttonIgnore->setAutoDefault(false);
    checkBoxNotice = new QCheckBox(QString::fromUtf8("下次不再提示，均依此次选择执行"), this);
    checkBoxNotice->setObjectName("checkBoxNotice");
    labelDetails = new QLabel(this);
    labelDetails->setObjectName("labelDetails");
    labelDetails->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    labelDetails->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Stays hidden until ShowFiles fills it.
    labelDetails->hide();

    const TDesign d(this);
    // Design size 354 × 118; d scales each design length for the screen.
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
    // Finds the rightmost edge of any child. For example, if the check box ends at 340 and d(8) is
    // 8, then 348 ≤ 354 and the width stays. If it ends at 360, the dialog becomes 368 wide.
    for (QWidget* w : findChildren<QWidget*>()) right = qMax(right, w->x() + w->width());
    if (right + d(8) > width()) setFixedSize(right + d(8), height());
    // Stretches the centred question across the new width so it stays centred.
    labelDes->resize(width(), labelDes->height());
}

void TfrmOverWrite::ShowFiles(const QString& target, const QString& source) {
    const TDesign d(this);
    // Fills the size text and the locale's short modification date for one path.
    auto About = [](const QString& path, QString& size, QString& date) {
        const QFileInfo info(path);
        size = QString::fromStdString(ByteSizeText(info.size()));
        date = QLocale().toString(info.lastModified(), QLocale::ShortFormat);
    };
    QString targetSize, targetDate, sourceSize, sourceDate;
    About(target, targetSize, targetDate);
    // With no source, the source size and date stay empty.
    if (!source.isEmpty()) About(source, sourceSize, sourceDate);
    // An empty format from the language file falls back to a single %s.
    QString format = DetailsFormat.isEmpty() ? QString("%s") : DetailsFormat;
    // The language file writes line breaks as a literal backslash-n; they become real ones here.
    format.replace("\\n", "\n");
    // Keeps only the first two lines, the ones about the target. For example, "name\nsize
    // date\nsource…" becomes "name\nsize date".
    if (source.isEmpty()) format = format.section('\n', 0, 1);
    QString text;
    try {
        // Values go in a fixed order: target file name, target size, target date, source size,
        // source date.
        text = QString::fromStdString(FormatStatus(
            format.toStdString(),
            std::vector<std::string>{QFileInfo(target).fileName().toStdString(),
                                     targetSize.toStdString(), targetDate.toStdString(),
                                     sourceSize.toStdString(), sourceDate.toStdString()}));
    } catch (const std::exception&) {
        text = target; // a language file's faulty line still names the file
    }
    labelDetails->setText(text);
    labelDetails->show();
    // The designed dialog, with the lines below it.
    const int top = checkBoxNotice->y() + checkBoxNotice->height() + d(6);
    // Placed 6 units below the check box with 8-unit side margins; its height comes from the
    // label's size hint after the text is set.
    labelDetails->setGeometry(d(8), top, width() - d(16), labelDetails->sizeHint().height());
    // The dialog grows to end 8 units below the details line.
    setFixedSize(width(), top + labelDetails->height() + d(8));
}

int TfrmOverWrite::Ask() {
    // Reset on every call so that a close by the close box or Escape returns 0, not an earlier
    // answer.
    answered_ = false;
    buttonAutoName->setFocus();
    exec();
    // answered_ is set only by Answer, so a dialog closed any other way returns 0 here even though
    // OverwriteChoice keeps its old value.
    return answered_ ? OverwriteChoice : 0;
}

void TfrmOverWrite::Answer(int codeAlone, int codeForAll, int result) {
    // Codes by button, alone and for all: overwrite 3 and 4, ignore 0 and 2, auto-name 5 and 6.
    // For example, auto-name with the box checked stores 6.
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
