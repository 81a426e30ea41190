// TfrmMain: building the commands, the controls and the menus.
#include "app/gui/frm_main.h"

#include <QActionGroup>
#include <QHeaderView>
#include <QMenuBar>
#include <QPainter>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QToolTip>

#include "app/gui/design.h"
#include "app/gui/frm_main_util.h"
#include "app/gui/image_view.h"
#include "app/links.h"
#include "app/size_settings.h"
#include "app/skins.h"

namespace vardelo {

namespace {

// The list's grid: a line under every row.
class TGridDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // Lets the base delegate paint the row first, then draws the grid line over its bottom edge.
    // The colour is read from the row's palette on every paint, so the line follows whatever
    // palette a skin sets.
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        QStyledItemDelegate::paint(painter, option, index);
        // save and restore keep the pen change from leaking into later painting with the same
        // painter.
        painter->save();
        painter->setPen(option.palette.color(QPalette::Midlight));
        painter->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
        painter->restore();
    }
};

// A push button that shows and triggers an action, as the action list's buttons do.
void BindButton(QPushButton* button, QAction* action) {
    // Copies only the text and the enabled state. A button's icon set elsewhere, such as
    // BitBtnOutput's folder icon, is therefore kept.
    auto sync = [button, action] {
        button->setText(action->text());
        button->setEnabled(action->isEnabled());
    };
    sync();
    // Every change to the action, a new caption or a command being disabled, is copied to the
    // button. Using the button as the connection's context ends the link when the button is
    // destroyed.
    QObject::connect(action, &QAction::changed, button, sync);
    // A click triggers the action, so the button runs the same Guarded handler as the menu items
    // that share it.
    QObject::connect(button, &QPushButton::clicked, action, &QAction::trigger);
}

} // namespace

// Each command is wrapped so that its handler runs inside Guarded. The handler is captured by
// value, and the inner [&] refers to that copy. ActionList collects only the actions made here;
// ActionStop and the items from MakeMenuItem are not in it.
QAction* TfrmMain::MakeAction(const char* name, const char* caption, void (TfrmMain::*handler)()) {
    auto* action = new QAction(QString::fromLatin1(caption), this);
    action->setObjectName(name);
    connect(action, &QAction::triggered, this,
            [this, handler] { Guarded([&] { (this->*handler)(); }); });
    ActionList.push_back(action);
    return action;
}

// Must run before CreateControls and CreateMenus, because both bind buttons and menu items to
// these action pointers.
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
    // Keys for the commands used most; the menus show them beside the items.
    ActionFileAdd->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    ActionFileBatchAdd->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O));
    ActionFileDelete->setShortcut(QKeySequence::Delete);
    // Two keys because Return is the main keyboard's key and Enter is the keypad's.
    ActionConvertNow->setShortcuts(
        {QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)});
    // Escape stops a run or a folder scan; otherwise it does nothing.
    ActionStop = new QAction(this);
    ActionStop->setObjectName("ActionStop");
    ActionStop->setShortcut(QKeySequence(Qt::Key_Escape));
    // ActionStop sits in no menu and on no button. Adding it to the window is what makes its
    // Escape shortcut reach the window.
    addAction(ActionStop);
    connect(ActionStop, &QAction::triggered, this, [this] {
        Guarded([&] {
            // Reuses the Convert command, which acts as Stop while a run or a scan goes on.
            // Outside both, Escape therefore never starts a conversion.
            if (Running() || Scanning()) ActionConvertNowExecute();
        });
    });
}

void TfrmMain::CreateControls() {
    auto* client = new QWidget(this);
    client->setObjectName("client");
    setCentralWidget(client);
    const TDesign d(this);
    const int t = d.TitleAllowance(); // each captioned group box below the list adds one
    // The client is fixed at the designed size plus four title allowances; the lowest control,
    // buttonConvert, is placed with 4 * t. RememberDesignedLayout later takes this size as the
    // minimum and lifts the maximum so the window can grow.
    client->setFixedSize(d(467), d(422) + 4 * t);

    listViewFiles = new QTreeWidget(client);
    listViewFiles->setObjectName("listViewFiles");
    listViewFiles->setColumnCount(1);
    listViewFiles->setHeaderLabels({QString::fromUtf8("文件列表")});
    // A flat list: no branch indentation at the left of the rows.
    listViewFiles->setRootIsDecorated(false);
    listViewFiles->setUniformRowHeights(true);
    // Several files may be selected for Remove and the moves; long paths are shortened in the
    // middle, so the file name at the end stays in sight (the whole path is the tooltip).
    listViewFiles->setSelectionMode(QAbstractItemView::ExtendedSelection);
    listViewFiles->setTextElideMode(Qt::ElideMiddle);
    // No editing, so a double click does not turn a path into an editable field.
    listViewFiles->setEditTriggers(QAbstractItemView::NoEditTriggers);
    listViewFiles->setItemDelegate(new TGridDelegate(listViewFiles));
    // A right click emits customContextMenuRequested, which CreateMenus answers with PopupMenu.
    listViewFiles->setContextMenuPolicy(Qt::CustomContextMenu);
    // The single column is not stretched. Its width is set by hand here and widened by GrowLayout
    // to designedColumn_ plus the list's share of the extra width.
    listViewFiles->header()->setStretchLastSection(false);
    listViewFiles->setColumnWidth(0, d(310));
    d.Place(listViewFiles, 2, 10, 316, 135, 0, t);
    connect(listViewFiles, &QTreeWidget::itemClicked, this,
            [this] { Guarded([&] { listViewFilesClick(); }); });

    GroupBoxPreview = new QGroupBox(QString::fromUtf8("预览"), client);
    GroupBoxPreview->setObjectName("GroupBoxPreview");
    d.Place(GroupBoxPreview, 322, 8, 143, 139, 0, t);
    // The image view is a child of the preview box, so its geometry is relative to the box. This
    // is why GrowLayout enlarges it but never moves it.
    ImageView = new TImageView(GroupBoxPreview);
    d.Place(ImageView, 4, 22, 136, 102, t);

    groupBoxButtons = new QGroupBox(client);
    groupBoxButtons->setObjectName("groupBoxButtons");
    d.Place(groupBoxButtons, 2, 148, 463, 38, t);
    // Buttons take their caption from their action, so no text is set here. The lambda holds d by
    // reference and is only used within this method.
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
    labelCurrentProgress = new QLabel(QString::fromUtf8("总进度"), groupBoxStatus);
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
    // The combo boxes list the items from the size settings in their index order. After that, the
    // first item and the kSizeItemCustom item get this window's own captions.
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
    // Quality runs from 0 to 100. Page Up, Page Down or a click on the track moves it by 10.
    TrackBarJPEGQuality->setRange(0, 100);
    TrackBarJPEGQuality->setValue(kDefaultJpegQuality);
    TrackBarJPEGQuality->setPageStep(10);
    d.Place(TrackBarJPEGQuality, 288, 24, 121, 0, t);
    // The designed slider has no number beside it: its value shows as its tooltip, on hover
    // and while it moves.
    TrackBarJPEGQuality->setToolTip(QString::number(TrackBarJPEGQuality->value()));
    connect(TrackBarJPEGQuality, &QSlider::valueChanged, this, [this](int value) {
        TrackBarJPEGQuality->setToolTip(QString::number(value));
        // The tooltip pops up only while the user drags the slider or it has the keyboard focus. A
        // value set from code updates the hover text silently. The point used is the slider's
        // middle, one slider height above its top.
        if (TrackBarJPEGQuality->isSliderDown() || TrackBarJPEGQuality->hasFocus())
            QToolTip::showText(
                TrackBarJPEGQuality->mapToGlobal(
                    QPoint(TrackBarJPEGQuality->width() / 2, -TrackBarJPEGQuality->height())),
                QString::number(value), TrackBarJPEGQuality);
    });

    groupBoxOutput = new QGroupBox(QString::fromUtf8("输出"), client);
    groupBoxOutput->setObjectName("groupBoxOutput");
    d.Place(groupBoxOutput, 2, 332, 463, 39, 3 * t, t);
    labelOutput = new QLabel(QString::fromUtf8("输出目录"), groupBoxOutput);
    labelOutput->setObjectName("labelOutput");
    d.Place(labelOutput, 8, 16, 65, 0, t);
    editOutputFolder = new QLineEdit(groupBoxOutput);
    editOutputFolder->setObjectName("editOutputFolder");
    // The folder is chosen through ActionSetDirectory. textChanged still fires when the text is
    // set from code, so editOutputFolderChange runs for every new folder.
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
    // Convert is bound to ActionConvertNow, and ActionStop also calls its handler, so the button
    // and Escape share one start or stop path.
    BindButton(buttonConvert, ActionConvertNow);
    d.Place(buttonConvert, 176, 383, 105, 33, 4 * t);

    // Drops are taken anywhere on the window; the list passes them on.
    setAcceptDrops(true);
    // With the list and its viewport refusing drops, a drag over the list passes to the window.
    // There, dragEnterEvent and dropEvent handle every drop in one place.
    listViewFiles->setAcceptDrops(false);
    listViewFiles->viewport()->setAcceptDrops(false);
    // Makes groupBoxMore after the designed controls. RememberDesignedLayout takes its geometry
    // together with theirs.
    CreateOptionsPanel();
}

// Needs listViewFiles and the actions, so it runs after CreateActions and CreateControls.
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

    // The context menu holds the same QAction objects as the file menu. A disabled or retexted
    // command changes both menus and its bound button together.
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
        // The position arrives in viewport coordinates, so it is mapped from the viewport and not
        // from the tree widget.
        PopupMenu->popup(listViewFiles->viewport()->mapToGlobal(at));
    });
    CreateSkinMenu();
    CreatePresetMenu();
    CreateHelpMenus();
}

// Like MakeAction, but the item is added to the menu and its handler may be any callable, moved
// into the connection. These items are not added to ActionList.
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
    // One skin is checked: the one in use.
    auto* group = new QActionGroup(N_Skin);
    group->setExclusive(true);
    // Items are numbered from 1, each named N_Skin<number> with the caption Skin<number>. Each
    // captures its own number for N_SkinClick.
    for (int number = 1; number <= kSkinCount; ++number) {
        QAction* item =
            MakeMenuItem(N_Skin, QString("N_Skin%1").arg(number), QString("Skin%1").arg(number),
                         [this, number] { N_SkinClick(number); });
        item->setCheckable(true);
        group->addAction(item);
    }
}

void TfrmMain::CreateHelpMenus() {
    N_Tools = menuBar()->addMenu(QString::fromUtf8("工具"));
    N_Tools->setObjectName("N_Tools");
    N_OtherProducts = N_Tools->addMenu(QString::fromUtf8("其它产品"));
    N_OtherProducts->setObjectName("N_OtherProducts");
    // Name and caption are both N_Product<number>. The address is looked up through ProductAddress
    // from common_ only when the item is clicked.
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
    // RunUpdate ends the program only once an updater has started; otherwise the window stays
    // open.
    N_Update =
        MakeMenuItem(N_Help, "N_Update", QString::fromUtf8("在线升级"), [this] { RunUpdate(); });
}

} // namespace vardelo
