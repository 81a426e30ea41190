// TfrmMain: construction, the size boxes, the file list's commands and drops from the desktop.
#include "app/gui/frm_main.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QUrl>

#include "app/engine_adapter.h"
#include "app/gui/design.h"
#include "app/gui/frm_batch_add.h"
#include "app/gui/frm_directory.h"
#include "app/gui/frm_main_util.h"
#include "app/gui/frm_overwrite.h"
#include "app/gui/image_view.h"
#include "app/gui/preview_engine.h"
#include "app/gui/skin_engine.h"
#include "app/size_settings.h"

namespace vardelo {

namespace {

struct TFilter {
    const char* description;
    const char* patterns;
};

// "*.*" stands for every file, also one without a dot.
QString QtPatterns(const char* patterns) {
    const QString p = QString::fromLatin1(patterns);
    if (p == "*.*") return "*";
    return QString(p).replace(';', ' ');
}

} // namespace

// ---------------------------------------------------------------- creation

TfrmMain::TfrmMain(TfrmCommon common, TGuiPrompts* prompts, std::unique_ptr<IImageEngine> engine,
                   TImageEngineFactory workerEngines)
    : QMainWindow(nullptr), common_(std::move(common)), engine_(std::move(engine)),
      workerEngines_(std::move(workerEngines)) {
    setObjectName("frmMain");
    setWindowTitle("Vardelo");
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
    SkinEngine = new TSkinEngine(this);
    SkinEngine->setObjectName("SkinEngine");
    CreateActions();
    CreateControls();
    CreateMenus();

    frmOverWrite = new TfrmOverWrite(this);
    FrmBatchAdd = new TFrmBatchAdd(this);
    FrmDirectory = new TFrmDirectory(this);
    CreateScan();
    FrmBatchAdd->OnAddFolder = [this](const QString& folder, bool sub, const QString& ext) {
        Guarded([&] {
            SaveLastFolder(common_, S(folder));
            AddFilesInFolder(folder, sub, ext);
        });
    };

    dialogPrompts_ = std::make_unique<TDialogPrompts>(this, frmOverWrite, FrmDirectory);
    prompts_ = prompts ? prompts : dialogPrompts_.get();
    if (!engine_) {
        engine_ = std::make_unique<TPreviewEngine>(*ImageView);
        if (!workerEngines_) workerEngines_ = [] { return MakeImageEngine(); };
    }
    FormCreate();
}

TfrmMain::~TfrmMain() = default;

void TfrmMain::FormCreate() {
    // drop target: see setAcceptDrops in CreateControls
    MaskEditWidth->hide();
    MaskEditHeight->hide();
}

void TfrmMain::showEvent(QShowEvent* event) {
    if (!shown_) {
        shown_ = true;
        Guarded([&] { FormShow(); });
    }
    QMainWindow::showEvent(event);
}

void TfrmMain::FormShow() {
    shown_ = true;
    LoadLanguageFile(common_.LanguageFile);
    ApplySkin(vardelo::LoadSkinIndex(common_));
    for (QComboBox* box : {ComboBoxPhotoWidth, ComboBoxPhotoHeight}) {
        box->setItemText(0, StringItemAuto);
        box->setItemText(kSizeItemCustom, StringItemSpecial);
    }
    ComboBoxPhotoWidth->setCurrentIndex(kDefaultWidthItem);
    ComboBoxPhotoHeight->setCurrentIndex(kDefaultHeightItem);
    ComboBoxPhotoWidthChange();
    ComboBoxPhotoHeightChange();
    FitTexts();
    // Writes the folder back when it differs from the field's text (editOutputFolderChange).
    editOutputFolder->setText(Q(vardelo::LoadOutputFolder(common_)));
    LoadOptions();
    RememberDesignedLayout();
    RestoreWindowGeometry();
}

void TfrmMain::editOutputFolderChange() {
    vardelo::SaveOutputFolder(common_, S(editOutputFolder->text()));
}

// ---------------------------------------------------------------- size settings

// The custom item shows the edit beside the box; the "pixels" caption moves past it.
static void PlaceCustomEdit(const TDesign& d, QComboBox* box, QLineEdit* edit, QLabel* pixels) {
    const bool custom = box->currentIndex() == kSizeItemCustom;
    const int boxRight = box->x() + box->width();
    edit->move(boxRight + d(4), edit->y());
    edit->resize(qMax(d(28), edit->fontMetrics().horizontalAdvance("0000") + d(10)),
                 edit->height());
    edit->setVisible(custom);
    pixels->move((custom ? edit->x() + edit->width() : boxRight) + d(3), pixels->y());
}

void TfrmMain::ComboBoxPhotoWidthChange() {
    PlaceCustomEdit(TDesign(this), ComboBoxPhotoWidth, MaskEditWidth, LabelPx1);
}

void TfrmMain::ComboBoxPhotoHeightChange() {
    PlaceCustomEdit(TDesign(this), ComboBoxPhotoHeight, MaskEditHeight, LabelPx2);
}

int TfrmMain::GetPhotoWidth() const {
    return vardelo::GetPhotoWidth(ComboBoxPhotoWidth->currentIndex(),
                                  S(MaskEditWidth->displayText()));
}

int TfrmMain::GetPhotoHeight() const {
    return vardelo::GetPhotoHeight(ComboBoxPhotoHeight->currentIndex(),
                                   S(MaskEditHeight->displayText()));
}

// ---------------------------------------------------------------- file list

QStringList TfrmMain::Files() const {
    QStringList files;
    for (int i = 0; i < listViewFiles->topLevelItemCount(); ++i)
        files << listViewFiles->topLevelItem(i)->text(0);
    return files;
}

int TfrmMain::SelectedIndex() const {
    const QList<QTreeWidgetItem*> selected = listViewFiles->selectedItems();
    return selected.isEmpty() ? -1 : listViewFiles->indexOfTopLevelItem(selected.first());
}

void TfrmMain::Select(int index) {
    QTreeWidgetItem* item = listViewFiles->topLevelItem(index);
    if (!item) return;
    listViewFiles->setCurrentItem(item);
    item->setSelected(true);
    listViewFiles->scrollToItem(item);
}

void TfrmMain::AddFileToList(const QString& path) {
    // Nothing joins the list under a run, nor in the middle of a scan's order.
    if (Running() || Scanning()) return;
    if (IsAcceptedFile(S(path))) AppendToList({path});
}

// One insertion for the whole batch: the view lays its rows out once, not once a file.
void TfrmMain::AppendToList(const QStringList& paths) {
    QList<QTreeWidgetItem*> items;
    items.reserve(paths.size());
    // The tree owns the items from the insertion on.
    for (const QString& path : paths) {
        auto* item = new QTreeWidgetItem(QStringList{path});
        item->setToolTip(0, path); // the whole path, where the row shows it shortened
        items << item;
    }
    listViewFiles->addTopLevelItems(items);
}

QStringList TfrmMain::OpenDialogFilters() {
    // Descriptions name the kind of file; Qt's dialog shows each filter's patterns after it.
    static const TFilter kFilters[] = {
        {"Supported pictures", kAcceptedExtensions},
        {"JPEG and JPEG 2000 files", "*.jpg;*.jpeg;*.jp2;*.j2k;*.jpc"},
        {"PNG files", "*.png"},
        {"WebP files", "*.webp"},
        {"HEIC and AVIF files", "*.heic;*.heif;*.hif;*.avif"},
        {"GIF files", "*.gif"},
        {"BMP files", "*.bmp"},
        {"TIFF files", "*.tif"},
        {"Photoshop files", "*.psd"},
        {"Portable Bitmap files", "*.pbm;*.pgm;*.ppm"},
        {"All files", "*.*"}};
    QStringList filters;
    for (const TFilter& f : kFilters)
        filters << QString::fromLatin1(f.description) + " (" + QtPatterns(f.patterns) + ")";
    return filters;
}

void TfrmMain::ActionFileAddExecute() {
    const QStringList names =
        prompts_->AskOpenFiles("Open photo files", OpenDialogFilters(), Q(LoadLastFolder(common_)));
    for (const QString& name : names) {
        if (name.isEmpty()) break;
        AddFileToList(name);
    }
    if (!names.isEmpty() && !names.first().isEmpty())
        SaveLastFolder(common_, S(QFileInfo(names.first()).absolutePath()));
}

void TfrmMain::ActionFileBatchAddExecute() {
    if (const std::string last = LoadLastFolder(common_); !last.empty())
        FrmBatchAdd->ShellTreeView->SelectFolder(Q(last));
    FrmBatchAdd->show();
    FrmBatchAdd->raise();
    FrmBatchAdd->activateWindow();
}

void TfrmMain::ActionFileDeleteExecute() {
    // Every selected file goes, from the last up so the places of the others stay.
    std::vector<int> places;
    for (QTreeWidgetItem* item : listViewFiles->selectedItems())
        places.push_back(listViewFiles->indexOfTopLevelItem(item));
    std::sort(places.rbegin(), places.rend());
    for (int place : places) delete listViewFiles->takeTopLevelItem(place);
    listViewFiles->viewport()->update();
}

void TfrmMain::ActionFileClearAllExecute() {
    if (!prompts_->AskOkCancel(AppTitle, msgClearAll)) return;
    listViewFiles->clear();
    // The preview goes with the list.
    engine_->Clear();
    ImageView->SetMessage({});
}

// The shell's rule decides which places trade; only those items are touched, however long the
// list, and the moved files stay selected.
void TfrmMain::MoveSelectedFiles(bool up) {
    const int count = listViewFiles->topLevelItemCount();
    std::vector<bool> selected(static_cast<size_t>(count), false);
    for (QTreeWidgetItem* item : listViewFiles->selectedItems())
        selected[size_t(listViewFiles->indexOfTopLevelItem(item))] = true;
    const std::vector<std::pair<int, int>> swaps = MoveSelection(selected, up);
    if (swaps.empty()) return;
    for (const auto& [from, to] : swaps) {
        QTreeWidgetItem* a = listViewFiles->topLevelItem(from);
        QTreeWidgetItem* b = listViewFiles->topLevelItem(to);
        const QString path = a->text(0);
        a->setText(0, b->text(0));
        a->setToolTip(0, a->text(0));
        b->setText(0, path);
        b->setToolTip(0, path);
    }
    listViewFiles->clearSelection();
    for (int i = 0; i < count; ++i)
        if (selected[size_t(i)]) listViewFiles->topLevelItem(i)->setSelected(true);
    // The moved files stay selected; the last one moved is the current one.
    QTreeWidgetItem* current = listViewFiles->topLevelItem(swaps.back().second);
    listViewFiles->setCurrentItem(current, 0, QItemSelectionModel::NoUpdate);
    listViewFiles->scrollToItem(current);
}

void TfrmMain::ActionFileMoveUpExecute() {
    MoveSelectedFiles(true);
}

void TfrmMain::ActionFileMoveDownExecute() {
    MoveSelectedFiles(false);
}

void TfrmMain::listViewFilesClick() {
    if (Running()) return;
    const int selected = SelectedIndex();
    if (selected < 0) return;
    // The preview shows the file or says why it cannot, never the previous file's picture.
    std::string reason;
    try {
        const TLoadResult loaded =
            engine_->Load(S(listViewFiles->topLevelItem(selected)->text(0)), nullptr);
        if (!loaded.Ok) reason = loaded.Reason.empty() ? "the file holds no image" : loaded.Reason;
    } catch (const std::exception& error) {
        reason = error.what();
    }
    ImageView->SetMessage(reason.empty() ? QString() : msgPreviewFailed + "\n" + Q(reason));
}

void TfrmMain::ActionExitExecute() {
    close();
}

// Drops from the desktop: local file names, in the drop's order.
void TfrmMain::dragEnterEvent(QDragEnterEvent* event) {
    if (!Running() && !Scanning() && event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void TfrmMain::dragMoveEvent(QDragMoveEvent* event) {
    if (!Running() && !Scanning() && event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void TfrmMain::dropEvent(QDropEvent* event) {
    if (Running() || Scanning() || !event->mimeData()->hasUrls()) return;
    event->acceptProposedAction();
    QStringList paths;
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile()) paths << url.toLocalFile();
    Guarded([&] { AddPaths(paths); });
}

// ---------------------------------------------------------------- errors

void TfrmMain::HandleException(const std::exception& error) {
    prompts_->ShowError(error.what());
}

} // namespace vardelo
