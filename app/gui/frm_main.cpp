#include "app/gui/frm_main.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QHeaderView>
#include <QMenuBar>
#include <QMimeData>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QUrl>
#include <algorithm>

#include "app/folder_scan.h"
#include "app/gui/design.h"
#include "app/gui/frm_batch_add.h"
#include "app/gui/frm_directory.h"
#include "app/gui/frm_overwrite.h"
#include "app/gui/image_view.h"
#include "app/gui/preview_engine.h"
#include "app/gui/skin_engine.h"
#include "app/language.h"
#include "app/links.h"
#include "app/size_settings.h"
#include "app/skins.h"

namespace vardelo {
namespace {

QString Q(const std::string& s) {
    return QString::fromStdString(s);
}
std::string S(const QString& s) {
    return s.toStdString();
}

// The list's grid: a line under every row.
class TGridDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        QStyledItemDelegate::paint(painter, option, index);
        painter->save();
        painter->setPen(option.palette.color(QPalette::Midlight));
        painter->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
        painter->restore();
    }
};

// A push button that shows and triggers an action, as the action list's buttons do.
void BindButton(QPushButton* button, QAction* action) {
    auto sync = [button, action] {
        button->setText(action->text());
        button->setEnabled(action->isEnabled());
    };
    sync();
    QObject::connect(action, &QAction::changed, button, sync);
    QObject::connect(button, &QPushButton::clicked, action, &QAction::trigger);
}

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

// Every handler runs through here: an error ends the command and is shown, the window goes on.
template <class F> void TfrmMain::Guarded(F&& handler) {
    try {
        handler();
    } catch (const std::exception& error) {
        HandleException(error);
    }
}

// ---------------------------------------------------------------- creation

TfrmMain::TfrmMain(TfrmCommon common, TGuiPrompts* prompts, std::unique_ptr<IImageEngine> engine)
    : QMainWindow(nullptr), common_(std::move(common)), engine_(std::move(engine)) {
    setObjectName("frmMain");
    setWindowTitle("Vardelo");
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    SkinEngine = new TSkinEngine(this);
    SkinEngine->setObjectName("SkinEngine");
    CreateActions();
    CreateControls();
    CreateMenus();

    frmOverWrite = new TfrmOverWrite(this);
    FrmBatchAdd = new TFrmBatchAdd(this);
    FrmDirectory = new TFrmDirectory(this);
    FrmBatchAdd->OnAddFolder = [this](const QString& folder, bool sub, const QString& ext) {
        Guarded([&] { AddFilesInFolder(folder, sub, ext); });
    };

    dialogPrompts_ = std::make_unique<TDialogPrompts>(this, frmOverWrite, FrmDirectory);
    prompts_ = prompts ? prompts : dialogPrompts_.get();
    if (!engine_) engine_ = std::make_unique<TPreviewEngine>(*ImageView);
    FormCreate();
}

TfrmMain::~TfrmMain() = default;

QAction* TfrmMain::MakeAction(const char* name, const char* caption, void (TfrmMain::*handler)()) {
    auto* action = new QAction(QString::fromLatin1(caption), this);
    action->setObjectName(name);
    connect(action, &QAction::triggered, this,
            [this, handler] { Guarded([&] { (this->*handler)(); }); });
    ActionList.push_back(action);
    return action;
}

void TfrmMain::CreateActions() {
    ActionFileAdd = MakeAction("ActionFileAdd", "Add", &TfrmMain::ActionFileAddExecute);
    ActionFileBatchAdd = MakeAction("ActionFileBatchAdd", "ActionFileBatchAdd",
                                    &TfrmMain::ActionFileBatchAddExecute);
    ActionFileDelete = MakeAction("ActionFileDelete", "Remove", &TfrmMain::ActionFileDeleteExecute);
    ActionFileClearAll =
        MakeAction("ActionFileClearAll", "ClearAll", &TfrmMain::ActionFileClearAllExecute);
    ActionFileMoveUp = MakeAction("ActionFileMoveUp", "MoveUp", &TfrmMain::ActionFileMoveUpExecute);
    ActionFileMoveDown =
        MakeAction("ActionFileMoveDown", "MoveDown", &TfrmMain::ActionFileMoveDownExecute);
    ActionConvertNow =
        MakeAction("ActionConvertNow", "ConvertNow", &TfrmMain::ActionConvertNowExecute);
    ActionSetDirectory = MakeAction("ActionSetDirectory", "ActionSetDirectory",
                                    &TfrmMain::ActionSetDirectoryExecute);
    ActionExit = MakeAction("ActionExit", "ActionExit", &TfrmMain::ActionExitExecute);
}

void TfrmMain::CreateControls() {
    auto* client = new QWidget(this);
    client->setObjectName("client");
    setCentralWidget(client);
    const TDesign d(this);
    const int t = d.TitleAllowance(); // each captioned group box below the list adds one
    client->setFixedSize(d(467), d(422) + 4 * t);

    listViewFiles = new QTreeWidget(client);
    listViewFiles->setObjectName("listViewFiles");
    listViewFiles->setColumnCount(1);
    listViewFiles->setHeaderLabels({QString::fromUtf8("文件列表")});
    listViewFiles->setRootIsDecorated(false);
    listViewFiles->setUniformRowHeights(true);
    listViewFiles->setSelectionMode(QAbstractItemView::SingleSelection);
    listViewFiles->setEditTriggers(QAbstractItemView::NoEditTriggers);
    listViewFiles->setItemDelegate(new TGridDelegate(listViewFiles));
    listViewFiles->setContextMenuPolicy(Qt::CustomContextMenu);
    listViewFiles->header()->setStretchLastSection(false);
    listViewFiles->setColumnWidth(0, d(310));
    d.Place(listViewFiles, 2, 10, 316, 135, 0, t);
    connect(listViewFiles, &QTreeWidget::itemClicked, this,
            [this] { Guarded([&] { listViewFilesClick(); }); });

    GroupBoxPreview = new QGroupBox(QString::fromUtf8("预览"), client);
    GroupBoxPreview->setObjectName("GroupBoxPreview");
    d.Place(GroupBoxPreview, 322, 8, 143, 139, 0, t);
    ImageView = new TImageView(GroupBoxPreview);
    d.Place(ImageView, 4, 22, 136, 102, t);

    groupBoxButtons = new QGroupBox(client);
    groupBoxButtons->setObjectName("groupBoxButtons");
    d.Place(groupBoxButtons, 2, 148, 463, 38, t);
    auto makeButton = [&](const char* name, QAction* action, int left, int top) {
        auto* button = new QPushButton(groupBoxButtons);
        button->setObjectName(name);
        BindButton(button, action);
        d.Place(button, left, top, 66, 25);
        return button;
    };
    buttonAdd = makeButton("buttonAdd", ActionFileAdd, 8, 8);
    buttonDelete = makeButton("buttonDelete", ActionFileDelete, 80, 8);
    buttonClearAll = makeButton("buttonClearAll", ActionFileClearAll, 160, 9);
    buttonMoveUp = makeButton("buttonMoveUp", ActionFileMoveUp, 304, 9);
    buttonMoveDown = makeButton("buttonMoveDown", ActionFileMoveDown, 376, 9);

    groupBoxStatus = new QGroupBox(QString::fromUtf8("进度"), client);
    groupBoxStatus->setObjectName("groupBoxStatus");
    d.Place(groupBoxStatus, 2, 187, 463, 57, t, t);
    labelCurrentDecrption = new QLabel(QString::fromUtf8("当前操作描述"), groupBoxStatus);
    labelCurrentDecrption->setObjectName("labelCurrentDecrption");
    d.Place(labelCurrentDecrption, 8, 16, 81, 0, t);
    labelCurrentProgress = new QLabel(QString::fromUtf8("当前文件进度"), groupBoxStatus);
    labelCurrentProgress->setObjectName("labelCurrentProgress");
    d.Place(labelCurrentProgress, 8, 34, 81, 0, t);
    labelCurrentInfo = new QLabel(QString::fromUtf8("准备就绪"), groupBoxStatus);
    labelCurrentInfo->setObjectName("labelCurrentInfo");
    d.Place(labelCurrentInfo, 96, 14, 353, 0, t);
    progressBarCurrent = new QProgressBar(groupBoxStatus);
    progressBarCurrent->setObjectName("progressBarCurrent");
    progressBarCurrent->setRange(0, 0);
    progressBarCurrent->setMaximum(100);
    progressBarCurrent->setValue(0);
    progressBarCurrent->setTextVisible(false);
    d.Place(progressBarCurrent, 96, 32, 353, 17, t);

    groupBoxSettings = new QGroupBox(QString::fromUtf8("输出设置"), client);
    groupBoxSettings->setObjectName("groupBoxSettings");
    d.Place(groupBoxSettings, 2, 244, 463, 77, 2 * t, t);
    LabelPhotoWidth = new QLabel(QString::fromUtf8("宽度："), groupBoxSettings);
    LabelPhotoWidth->setObjectName("LabelPhotoWidth");
    d.Place(LabelPhotoWidth, 8, 26, 40, 0, t);
    ComboBoxPhotoWidth = new QComboBox(groupBoxSettings);
    ComboBoxPhotoWidth->setObjectName("ComboBoxPhotoWidth");
    MaskEditWidth = new QLineEdit(groupBoxSettings);
    MaskEditWidth->setObjectName("MaskEditWidth");
    LabelPx1 = new QLabel(QString::fromUtf8("像素"), groupBoxSettings);
    LabelPx1->setObjectName("LabelPx1");
    LabelPhotoHeight = new QLabel(QString::fromUtf8("高度："), groupBoxSettings);
    LabelPhotoHeight->setObjectName("LabelPhotoHeight");
    d.Place(LabelPhotoHeight, 8, 49, 40, 0, t);
    ComboBoxPhotoHeight = new QComboBox(groupBoxSettings);
    ComboBoxPhotoHeight->setObjectName("ComboBoxPhotoHeight");
    MaskEditHeight = new QLineEdit(groupBoxSettings);
    MaskEditHeight->setObjectName("MaskEditHeight");
    LabelPx2 = new QLabel(QString::fromUtf8("像素"), groupBoxSettings);
    LabelPx2->setObjectName("LabelPx2");
    for (int item = 0; item < kSizeItemCount; ++item) {
        ComboBoxPhotoWidth->addItem(Q(std::string(WidthItemText(item))));
        ComboBoxPhotoHeight->addItem(Q(std::string(HeightItemText(item))));
    }
    for (QComboBox* box : {ComboBoxPhotoWidth, ComboBoxPhotoHeight}) {
        box->setItemText(0, QString::fromUtf8("自动设置"));
        box->setItemText(kSizeItemCustom, QString::fromUtf8("自定义"));
    }
    for (QComboBox* box : {ComboBoxPhotoWidth, ComboBoxPhotoHeight})
        box->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    for (QLineEdit* edit : {MaskEditWidth, MaskEditHeight}) {
        // four optional digits, blanks where none is typed
        edit->setInputMask("0000; ");
        edit->setMaxLength(4);
    }
    d.Place(ComboBoxPhotoWidth, 48, 22, 72, 0, t);
    d.Place(MaskEditWidth, 124, 22, 28, 0, t);
    d.Place(LabelPx1, 123, 26, 40, 0, t);
    d.Place(ComboBoxPhotoHeight, 48, 47, 72, 0, t);
    d.Place(MaskEditHeight, 124, 47, 28, 0, t);
    d.Place(LabelPx2, 123, 51, 40, 0, t);
    connect(ComboBoxPhotoWidth, &QComboBox::currentIndexChanged, this,
            [this] { ComboBoxPhotoWidthChange(); });
    connect(ComboBoxPhotoHeight, &QComboBox::currentIndexChanged, this,
            [this] { ComboBoxPhotoHeightChange(); });
    LabelJpegQuality = new QLabel(QString::fromUtf8("JPEG 质量："), groupBoxSettings);
    LabelJpegQuality->setObjectName("LabelJpegQuality");
    d.Place(LabelJpegQuality, 216, 24, 70, 0, t);
    TrackBarJPEGQuality = new QSlider(Qt::Horizontal, groupBoxSettings);
    TrackBarJPEGQuality->setObjectName("TrackBarJPEGQuality");
    TrackBarJPEGQuality->setRange(0, 100);
    TrackBarJPEGQuality->setValue(kDefaultJpegQuality);
    TrackBarJPEGQuality->setPageStep(10);
    d.Place(TrackBarJPEGQuality, 288, 24, 121, 0, t);

    groupBoxOutput = new QGroupBox(QString::fromUtf8("输出"), client);
    groupBoxOutput->setObjectName("groupBoxOutput");
    d.Place(groupBoxOutput, 2, 332, 463, 39, 3 * t, t);
    labelOutput = new QLabel(QString::fromUtf8("输出目录"), groupBoxOutput);
    labelOutput->setObjectName("labelOutput");
    d.Place(labelOutput, 8, 16, 65, 0, t);
    editOutputFolder = new QLineEdit(groupBoxOutput);
    editOutputFolder->setObjectName("editOutputFolder");
    editOutputFolder->setReadOnly(true);
    d.Place(editOutputFolder, 80, 12, 273, 0, t);
    connect(editOutputFolder, &QLineEdit::textChanged, this,
            [this] { Guarded([&] { editOutputFolderChange(); }); });
    BitBtnOutput = new QPushButton(groupBoxOutput);
    BitBtnOutput->setObjectName("BitBtnOutput");
    BitBtnOutput->setIcon(style()->standardIcon(QStyle::SP_DirOpenIcon));
    BindButton(BitBtnOutput, ActionSetDirectory);
    d.Place(BitBtnOutput, 370, 10, 81, 25, t);

    buttonConvert = new QPushButton(client);
    buttonConvert->setObjectName("buttonConvert");
    BindButton(buttonConvert, ActionConvertNow);
    d.Place(buttonConvert, 176, 383, 105, 33, 4 * t);

    // Drops are taken anywhere on the window; the list passes them on.
    setAcceptDrops(true);
    listViewFiles->setAcceptDrops(false);
    listViewFiles->viewport()->setAcceptDrops(false);
}

void TfrmMain::CreateMenus() {
    N_1 = menuBar()->addMenu(QString::fromUtf8("文件"));
    N_1->setObjectName("N_1");
    auto separator = [](QMenu* menu, const char* name) {
        menu->addSeparator()->setObjectName(name);
    };
    N_1->addAction(ActionFileAdd);
    N_1->addAction(ActionFileBatchAdd);
    N_1->addAction(ActionFileDelete);
    N_1->addAction(ActionFileClearAll);
    separator(N_1, "N1_4");
    N_1->addAction(ActionFileMoveUp);
    N_1->addAction(ActionFileMoveDown);
    separator(N_1, "N1_7");
    N_1->addAction(ActionConvertNow);
    separator(N_1, "N1_9");
    N_1->addAction(ActionExit);

    PopupMenu = new QMenu(this);
    PopupMenu->setObjectName("PopupMenu");
    PopupMenu->addAction(ActionFileAdd);
    PopupMenu->addAction(ActionFileBatchAdd);
    PopupMenu->addAction(ActionFileDelete);
    PopupMenu->addAction(ActionFileClearAll);
    separator(PopupMenu, "popMenu5");
    PopupMenu->addAction(ActionFileMoveUp);
    PopupMenu->addAction(ActionFileMoveDown);
    connect(listViewFiles, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        PopupMenu->popup(listViewFiles->viewport()->mapToGlobal(at));
    });
    CreateSkinMenu();
    CreateHelpMenus();
}

QAction* TfrmMain::MakeMenuItem(QMenu* menu, const QString& name, const QString& caption,
                                std::function<void()> handler) {
    QAction* item = menu->addAction(caption);
    item->setObjectName(name);
    connect(item, &QAction::triggered, this,
            [this, handler = std::move(handler)] { Guarded([&] { handler(); }); });
    return item;
}

void TfrmMain::CreateSkinMenu() {
    N_Skin = menuBar()->addMenu(QString::fromUtf8("皮肤"));
    N_Skin->setObjectName("N_Skin");
    for (int number = 1; number <= kSkinCount; ++number)
        MakeMenuItem(N_Skin, QString("N_Skin%1").arg(number), QString("Skin%1").arg(number),
                     [this, number] { N_SkinClick(number); });
}

void TfrmMain::CreateHelpMenus() {
    N_Tools = menuBar()->addMenu(QString::fromUtf8("工具"));
    N_Tools->setObjectName("N_Tools");
    N_OtherProducts = N_Tools->addMenu(QString::fromUtf8("其它产品"));
    N_OtherProducts->setObjectName("N_OtherProducts");
    for (int number = 1; number <= kProductCount; ++number)
        MakeMenuItem(N_OtherProducts, QString("N_Product%1").arg(number),
                     QString("N_Product%1").arg(number),
                     [this, number] { OpenWebPage(Q(ProductAddress(common_, number))); });

    N_Help = menuBar()->addMenu(QString::fromUtf8("帮助"));
    N_Help->setObjectName("N_Help");
    N_LocalHelp =
        MakeMenuItem(N_Help, "N_LocalHelp", QString::fromUtf8("联机帮组"), [this] { OpenHelp(); });
    N_HomePage = MakeMenuItem(N_Help, "N_HomePage", QString::fromUtf8("网站主页"),
                              [this] { OpenHomePage(); });
    N_Support =
        MakeMenuItem(N_Help, "N_Support", QString::fromUtf8("技术支持"), [this] { OpenSupport(); });
    N_FeedBack = MakeMenuItem(N_Help, "N_FeedBack", QString::fromUtf8("意见反馈"),
                              [this] { OpenFeedback(); });
    N_Update =
        MakeMenuItem(N_Help, "N_Update", QString::fromUtf8("在线升级"), [this] { RunUpdate(); });
}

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
}

void TfrmMain::editOutputFolderChange() {
    vardelo::SaveOutputFolder(common_, S(editOutputFolder->text()));
}

// ---------------------------------------------------------------- language

void TfrmMain::LoadLanguageFile(const std::string& fileName) {
    const TLanguageTexts texts = vardelo::LoadLanguageFile(fileName);
    for (const TLanguageKey& key : LanguageKeys())
        ApplyText(std::string(key.Section), std::string(key.Key),
                  Q(texts.Text(key.Section, key.Key)));

    run_ = std::make_unique<TConvertRun>(*engine_, policy_, *prompts_,
                                         static_cast<IRunView&>(*this), RunTextsOf(texts));
}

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
        form = this;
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
            {"msgClearAll", &TfrmMain::msgClearAll},
            {"msgFolderView", &TfrmMain::msgFolderView},
            {"msgFinishInfo", &TfrmMain::msgFinishInfo},
            {"StringLoadFailed", &TfrmMain::StringLoadFailed},
            {"StringSkipped", &TfrmMain::StringSkipped},
            {"StringNoWriter", &TfrmMain::StringNoWriter},
            {"StringExistsSkipped", &TfrmMain::StringExistsSkipped},
            {"StringOnePageKept", &TfrmMain::StringOnePageKept},
            {"StringPagesLeftOut", &TfrmMain::StringPagesLeftOut},
            {"msgPreviewFailed", &TfrmMain::msgPreviewFailed},
            {"msgNoUpdater", &TfrmMain::msgNoUpdater}};
        for (const RunString& s : kStrings)
            if (key == s.key) {
                this->*s.field = value;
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
        form = frmOverWrite;
    }
    if (!form) return;
    if (key == "caption") {
        form->setWindowTitle(value);
        return;
    }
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
    FitToText(BitBtnOutput);
    FitToText(buttonConvert, true);
    FitRow({labelCurrentDecrption, labelCurrentProgress}, {labelCurrentInfo, progressBarCurrent},
           d(7));
    labelCurrentInfo->resize(progressBarCurrent->width(), labelCurrentInfo->height());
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
    if (editOutputFolder->x() + editOutputFolder->width() + d(6) > buttonLeft)
        editOutputFolder->resize(buttonLeft - d(6) - editOutputFolder->x(),
                                 editOutputFolder->height());
    frmOverWrite->FitTexts();
    FrmBatchAdd->FitTexts();
    FrmDirectory->FitTexts();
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

void TfrmMain::SetFiles(const QStringList& files, int selected) {
    for (int i = 0; i < files.size(); ++i) listViewFiles->topLevelItem(i)->setText(0, files[i]);
    Select(selected);
    listViewFiles->viewport()->update();
}

void TfrmMain::AddFileToList(const QString& path) {
    if (Running()) return; // nothing joins the list under a run
    TFileList probe;
    if (!vardelo::AddFileToList(probe, S(path))) return;
    new QTreeWidgetItem(listViewFiles, QStringList{path});
    update();
}

void TfrmMain::AddFilesInFolder(const QString& folder, bool includeSubfolders,
                                const QString& extension) {
    if (Running()) return;
    vardelo::AddFilesInFolder(
        S(folder), includeSubfolders, S(extension),
        [this](const std::string& path) { AddFileToList(Q(path)); },
        [] { QCoreApplication::processEvents(); });
}

QStringList TfrmMain::OpenDialogFilters() {
    static const TFilter kFilters[] = {
        {"Support files", kAcceptedExtensions},
        {"JPEG files (*.jpg;*.jp2;*.j2k;*.jpc;*.jpeg)", "*.jpg;*.jp2;*.j2k;*.jpc;*.jpeg"},
        {"PNG files (*.png)", "*.png"},
        {"GIF files (*.gif)", "*.gif"},
        {"BMP files (*.bmp)", "*.bmp"},
        {"Adobe files (*.psd;*.tif)", "*.psd;*.tif"},
        {"Portable Bitmap (*.pbm;*.pgm;*.ppm)", "*.pbm;*.pgm;*.ppm"},
        {"All files (*.*)", "*.*"}};
    QStringList filters;
    for (const TFilter& f : kFilters)
        filters << QString::fromLatin1(f.description) + " (" + QtPatterns(f.patterns) + ")";
    return filters;
}

void TfrmMain::ActionFileAddExecute() {
    const QStringList names = prompts_->AskOpenFiles("Open photo files", OpenDialogFilters());
    for (const QString& name : names) {
        if (name.isEmpty()) break;
        AddFileToList(name);
    }
}

void TfrmMain::ActionFileBatchAddExecute() {
    FrmBatchAdd->show();
    FrmBatchAdd->raise();
    FrmBatchAdd->activateWindow();
}

void TfrmMain::ActionFileDeleteExecute() {
    const int selected = SelectedIndex();
    if (selected < 0) return;
    delete listViewFiles->takeTopLevelItem(selected);
    listViewFiles->viewport()->update();
}

void TfrmMain::ActionFileClearAllExecute() {
    if (prompts_->AskOkCancel(AppTitle, msgClearAll)) listViewFiles->clear();
}

// Runs one of the shell's list moves on the shown list and shows the result.
void TfrmMain::MoveSelectedFile(int (*move)(TFileList&, int)) {
    TFileList files;
    for (const QString& f : Files()) files.push_back(S(f));
    const int selected = SelectedIndex();
    const int moved = move(files, selected);
    if (moved == selected) return;
    QStringList out;
    for (const std::string& f : files) out << Q(f);
    SetFiles(out, moved);
}

void TfrmMain::ActionFileMoveUpExecute() {
    MoveSelectedFile(&vardelo::MoveSelectedUp);
}

void TfrmMain::ActionFileMoveDownExecute() {
    MoveSelectedFile(&vardelo::MoveSelectedDown);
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
    if (!Running() && event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void TfrmMain::dragMoveEvent(QDragMoveEvent* event) {
    if (!Running() && event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void TfrmMain::dropEvent(QDropEvent* event) {
    if (Running() || !event->mimeData()->hasUrls()) return;
    event->acceptProposedAction();
    Guarded([&] {
        for (const QUrl& url : event->mimeData()->urls())
            if (url.isLocalFile()) AddFileToList(url.toLocalFile());
    });
}

// ---------------------------------------------------------------- output folder, run

void TfrmMain::ActionSetDirectoryExecute() {
    FrmDirectory->ShellTreeView1->SelectFolder(editOutputFolder->text());
    if (const std::optional<QString> folder = prompts_->AskDirectory())
        editOutputFolder->setText(*folder);
}

bool TfrmMain::Running() const {
    return run_ && run_->Running();
}
bool TfrmMain::RunAllowed() const {
    return !run_ || run_->RunAllowed();
}
const TRunReport* TfrmMain::LastReport() const {
    return run_ ? &run_->LastReport() : nullptr;
}

void TfrmMain::ActionConvertNowExecute() {
    if (!run_) return; // the language file is loaded when the window is first shown
    if (Running()) {
        StopConverting();
        return;
    }
    TFileList files;
    for (const QString& f : Files()) files.push_back(S(f));
    struct Idle {
        TfrmMain& form;
        ~Idle() { form.SetRunning(false); }
    } idle{*this};
    SetRunning(true);
    run_->ConvertFiles(files, S(editOutputFolder->text()));
}

void TfrmMain::StopConverting() {
    if (run_) run_->StopConverting();
}

// While a run goes on, nothing may change the list or the working image under it.
void TfrmMain::SetRunning(bool running) {
    for (QAction* action : {ActionFileAdd, ActionFileBatchAdd, ActionFileDelete, ActionFileClearAll,
                            ActionFileMoveUp, ActionFileMoveDown})
        action->setEnabled(!running);
    FrmBatchAdd->buttonOK->setEnabled(!running);
    ActionConvertNow->setText(running ? StringStopCaption : StringStartCaption);
    if (!running && closeAfterRun_) {
        closeAfterRun_ = false;
        QTimer::singleShot(0, this, &QWidget::close);
    }
}

void TfrmMain::closeEvent(QCloseEvent* event) {
    if (Running()) {
        // The run is inside this event's caller; let it finish its file, then close.
        closeAfterRun_ = true;
        StopConverting();
        event->ignore();
        return;
    }
    FrmBatchAdd->hide();
    event->accept();
}

void TfrmMain::SetStatus(const std::string& text) {
    labelCurrentInfo->setText(Q(text));
}
void TfrmMain::SetProgressMax(int max) {
    progressBarCurrent->setMaximum(qMax(max, 1));
}
void TfrmMain::SetProgress(int position) {
    progressBarCurrent->setValue(position);
}
void TfrmMain::SelectItem(int index) {
    Select(index);
}
void TfrmMain::ProcessMessages() {
    QCoreApplication::processEvents();
}

TRunSettings TfrmMain::CurrentSettings() {
    TRunSettings settings;
    settings.Height = GetPhotoHeight();
    settings.Width = GetPhotoWidth();
    settings.Quality = TrackBarJPEGQuality->value();
    return settings;
}

void TfrmMain::OpenFolder(const std::string& folder) {
    prompts_->OpenFolder(Q(folder));
}

// ---------------------------------------------------------------- skins

void TfrmMain::ApplySkin(int number) {
    SkinEngine->SetSkinFile(Q(SkinFileName(common_, number)));
}

void TfrmMain::N_SkinClick(int number) {
    ApplySkin(number);
    vardelo::SaveSkinIndex(common_, number);
}

// ---------------------------------------------------------------- help and web links

void TfrmMain::OpenHelp() {
    prompts_->OpenUrl(QUrl::fromLocalFile(Q(common_.HelpFile)).toString());
}

void TfrmMain::OpenHomePage() {
    OpenWebPage(Q(common_.HomePageAddress));
}

void TfrmMain::OpenSupport() {
    OpenWebPage(Q(common_.SupportAddress));
}

void TfrmMain::OpenFeedback() {
    OpenWebPage(Q(common_.FeedbackAddress));
}

void TfrmMain::OpenWebPage(const QString& address) {
    prompts_->OpenUrl(address);
}

// Ending the program although no updater started would leave the user with nothing: no update
// and no Vardelo. So the program ends only once the updater runs.
void TfrmMain::RunUpdate() {
    const QString updater = Q(UpdaterFile(common_));
    const QFileInfo info(updater);
    if (info.isFile() && info.isExecutable() && prompts_->StartProgram(updater)) {
        close();
        return;
    }
    const QString text = msgNoUpdater.contains("%s") ? QString(msgNoUpdater).replace("%s", updater)
                                                     : (msgNoUpdater + " " + updater).trimmed();
    prompts_->ShowError(S(text));
}

// ---------------------------------------------------------------- errors

void TfrmMain::HandleException(const std::exception& error) {
    prompts_->ShowError(error.what());
}

} // namespace vardelo
