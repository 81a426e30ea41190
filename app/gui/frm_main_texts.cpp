// TfrmMain: the texts of the language file, and the captions grown to fit them.
#include "app/gui/frm_main.h"

#include <algorithm>

#include "app/gui/design.h"
#include "app/gui/frm_batch_add.h"
#include "app/gui/frm_directory.h"
#include "app/gui/frm_main_util.h"
#include "app/gui/frm_overwrite.h"
#include "app/gui/options_panel.h"
#include "app/language.h"

namespace vardelo {

// Every key LanguageKeys lists is applied, including keys with no text in the file. The run is
// built only here, which is why it is absent until a language file has loaded. A second load
// replaces the run with one that uses the new texts and reads the worker count and strict mode
// again.
void TfrmMain::LoadLanguageFile(const std::string& fileName) {
    const TLanguageTexts texts = vardelo::LoadLanguageFile(fileName);
    for (const TLanguageKey& key : LanguageKeys())
        ApplyText(std::string(key.Section), std::string(key.Key),
                  Q(texts.Text(key.Section, key.Key)));

    run_ = std::make_unique<TConvertRun>(*engine_, policy_, *prompts_,
                                         static_cast<IRunView&>(*this), RunTextsOf(texts));
    run_->SetWorkers(LoadRunThreads(common_), workerEngines_);
    run_->SetStrict(LoadStrict(common_));
}

// Texts are routed by section. "App" sets only the title. In "frmMain" the options panel claims
// its keys first, then come the message strings, the list header and the labels. Any other key
// names a child object. Keys in an unknown section are dropped.
void TfrmMain::ApplyText(const std::string& section, const std::string& key, const QString& value) {
    if (section == "App") {
        if (key == "Title") {
            AppTitle = value;
            dialogPrompts_->Title = value;
        }
        return;
    }
    QWidget* form = nullptr;
    QString target = Q(key);
    if (section == "frmMain") {
        if (groupBoxMore->ApplyText(target, value)) return;
        form = this;
        // Pairs a key with a pointer to a QString member, so one loop can assign any of the
        // strings below.
        struct RunString {
            const char* key;
            QString TfrmMain::*field;
        };
        static const RunString kStrings[] = {
            {"StringItemAuto", &TfrmMain::StringItemAuto},
            {"StringItemSpecial", &TfrmMain::StringItemSpecial},
            {"StringStartCaption", &TfrmMain::StringStartCaption},
            {"StringStopCaption", &TfrmMain::StringStopCaption},
            {"msgStatusReady", &TfrmMain::msgStatusReady},
            {"msgStatusOpen", &TfrmMain::msgStatusOpen},
            {"msgStatusRun", &TfrmMain::msgStatusRun},
            {"msgStatusScan", &TfrmMain::msgStatusScan},
            {"msgClearAll", &TfrmMain::msgClearAll},
            {"msgFolderView", &TfrmMain::msgFolderView},
            {"msgFinishInfo", &TfrmMain::msgFinishInfo},
            {"StringLoadFailed", &TfrmMain::StringLoadFailed},
            {"StringSkipped", &TfrmMain::StringSkipped},
            {"StringNoWriter", &TfrmMain::StringNoWriter},
            {"StringExistsSkipped", &TfrmMain::StringExistsSkipped},
            {"StringOnePageKept", &TfrmMain::StringOnePageKept},
            {"StringPagesLeftOut", &TfrmMain::StringPagesLeftOut},
            {"StringWarnings", &TfrmMain::StringWarnings},
            {"msgPreviewFailed", &TfrmMain::msgPreviewFailed},
            {"msgNoUpdater", &TfrmMain::msgNoUpdater},
            {"msgPresetName", &TfrmMain::msgPresetName},
            {"msgPresetReplace", &TfrmMain::msgPresetReplace},
            {"msgPresetDelete", &TfrmMain::msgPresetDelete},
            {"msgOpenFailed", &TfrmMain::msgOpenFailed}};
        for (const RunString& s : kStrings)
            if (key == s.key) {
                this->*s.field = value;
                // The ready text is also the one shown while idle, so it goes to the status label
                // at once.
                if (key == "msgStatusReady") labelCurrentInfo->setText(value);
                return;
            }
        if (key == "ListViewItem0") {
            listViewFiles->setHeaderLabels({value});
            return;
        }
        // these keys begin in lower case, the labels' names in upper case
        static const char* const kLabels[][2] = {{"labelPhotoWidth", "LabelPhotoWidth"},
                                                 {"labelPhotoHeight", "LabelPhotoHeight"},
                                                 {"labelPx1", "LabelPx1"},
                                                 {"labelPx2", "LabelPx2"},
                                                 {"labelJpegQuality", "LabelJpegQuality"}};
        // Keys not in this table are used unchanged as the child's object name.
        for (const auto& label : kLabels)
            if (key == label[0]) target = label[1];
    } else if (section == "frmDirectory") {
        form = FrmDirectory;
        static const char* const kNames[][2] = {{"labelDiretroy", "LabelDirectory"},
                                                {"buttonOK", "ButtonOK"},
                                                {"buttonCancel", "ButtonCancel"}};
        bool known = key == "caption";
        for (const auto& name : kNames)
            if (key == name[0]) {
                target = name[1];
                known = true;
            }
        if (!known) return; // only the keys above caption this window
    } else if (section == "frmBatchAdd") {
        form = FrmBatchAdd;
    } else if (section == "frmOverWrite") {
        // This text is a format kept by the overwrite window, not a caption of one of its
        // controls.
        if (key == "labelDetails") {
            frmOverWrite->DetailsFormat = value;
            return;
        }
        form = frmOverWrite;
    }
    if (!form) return;
    if (key == "caption") {
        form->setWindowTitle(value);
        return;
    }
    // A name that matches no child gives null, no cast succeeds and the text is ignored.
    QObject* object = form->findChild<QObject*>(target);
    if (auto* action = qobject_cast<QAction*>(object))
        action->setText(value);
    else if (auto* menu = qobject_cast<QMenu*>(object))
        menu->setTitle(value);
    else if (auto* group = qobject_cast<QGroupBox*>(object))
        group->setTitle(value);
    else if (auto* label = qobject_cast<QLabel*>(object))
        label->setText(value);
    else if (auto* button = qobject_cast<QAbstractButton*>(object))
        button->setText(value);
}

// Grows every caption that its text would not fit, moving its neighbours along.
void TfrmMain::FitTexts() {
    const TDesign d(this);
    for (QPushButton* button : groupBoxButtons->findChildren<QPushButton*>())
        FitToText(button, true);
    // Grown buttons keep a gap between them: Add from Remove, Move Up from Move Down.
    for (auto [left, right] :
         {std::pair{buttonDelete, buttonClearAll}, std::pair{buttonAdd, buttonDelete},
          std::pair{buttonMoveUp, buttonMoveDown}}) {
        // Pairs run right to left, so when Delete moves, Add is then checked against it. For
        // example, left at x=10 and width 80, d(6)=6 and right at 92 give an overlap of 4, so left
        // moves to x=6.
        const int overlap = left->x() + left->width() + d(6) - right->x();
        if (overlap > 0) left->move(left->x() - overlap, left->y());
    }
    // If Add has been pushed past the d(4) margin, the three buttons shift right together by the
    // shortfall.
    if (buttonAdd->x() < d(4)) {
        const int shift = d(4) - buttonAdd->x();
        for (QPushButton* b : {buttonAdd, buttonDelete, buttonClearAll})
            b->move(b->x() + shift, b->y());
    }
    FitToText(BitBtnOutput);
    FitToText(buttonConvert, true);
    FitRow({labelCurrentDecrption, labelCurrentProgress}, {labelCurrentInfo, progressBarCurrent},
           d(7));
    labelCurrentInfo->resize(progressBarCurrent->width(), labelCurrentInfo->height());
    // Both size combos take one width: the largest of the current width and the two hints.
    const int boxWidth =
        std::max({ComboBoxPhotoWidth->width(), ComboBoxPhotoWidth->sizeHint().width(),
                  ComboBoxPhotoHeight->sizeHint().width()});
    for (QComboBox* box : {ComboBoxPhotoWidth, ComboBoxPhotoHeight})
        box->resize(boxWidth, box->height());
    FitRow({LabelPhotoWidth, LabelPhotoHeight}, {ComboBoxPhotoWidth, ComboBoxPhotoHeight}, d(2),
           false);
    for (QLabel* px : {LabelPx1, LabelPx2}) FitToText(px);
    ComboBoxPhotoWidthChange();
    ComboBoxPhotoHeightChange();
    // where the "pixels" captions end with the custom edits shown
    const int pxRight = ComboBoxPhotoWidth->x() + ComboBoxPhotoWidth->width() + d(4) +
                        MaskEditWidth->width() + d(3) + qMax(LabelPx1->width(), LabelPx2->width());
    // For example, pxRight=300, d(8)=8 and the label at x=290 give a shift of 18. The track bar
    // moves right and narrows by the same 18, so its right edge stays put.
    if (pxRight + d(8) > LabelJpegQuality->x()) {
        const int shift = pxRight + d(8) - LabelJpegQuality->x();
        LabelJpegQuality->move(LabelJpegQuality->x() + shift, LabelJpegQuality->y());
        TrackBarJPEGQuality->setGeometry(TrackBarJPEGQuality->x() + shift, TrackBarJPEGQuality->y(),
                                         TrackBarJPEGQuality->width() - shift,
                                         TrackBarJPEGQuality->height());
    }
    FitRow({LabelJpegQuality}, {TrackBarJPEGQuality}, d(2));
    FitRow({labelOutput}, {editOutputFolder}, d(4));
    const int buttonLeft = BitBtnOutput->x();
    // The folder edit is cut back to end d(6) before the output button.
    if (editOutputFolder->x() + editOutputFolder->width() + d(6) > buttonLeft)
        editOutputFolder->resize(buttonLeft - d(6) - editOutputFolder->x(),
                                 editOutputFolder->height());
    // The panel is placed again because the client size it follows may have changed. Then the
    // other windows fit their own texts.
    PlaceOptionsPanel();
    frmOverWrite->FitTexts();
    FrmBatchAdd->FitTexts();
    FrmDirectory->FitTexts();
}

} // namespace vardelo
