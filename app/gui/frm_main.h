// TfrmMain: the program's working window. It wires its controls to the shell's classes: the
// file list rules, the size settings, the existing-file policy and the conversion run; and it
// draws: the list, the preview, the status line and the progress bar.
#pragma once

#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QTreeWidget>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "app/common.h"
#include "app/convert_run.h"
#include "app/file_names.h"
#include "app/gui/list_scan.h"
#include "app/gui/prompts.h"
#include "app/image_engine.h"
#include "app/overwrite_policy.h"
#include "app/presets.h"

namespace vardelo {

class TImageView;
class TOptionsPanel;
class TfrmOverWrite;
class TFrmBatchAdd;
class TFrmDirectory;
class TSkinEngine;

class TfrmMain : public QMainWindow, private IRunView {
    Q_OBJECT
public:
    // Creates the window and, after it, the existing-file prompt, the batch-add dialog and the
    // directory chooser, all hidden. `prompts` answers every question (the real dialogs when
    // null); `engine` does the image work (the preview's image when null). `workerEngines`
    // makes the engines of a run that converts several files at once (config.ini's `threads`);
    // without it only the window's own engine is used, one file after the other, unless the
    // window made that engine itself.
    explicit TfrmMain(TfrmCommon common, TGuiPrompts* prompts = nullptr,
                      std::unique_ptr<IImageEngine> engine = nullptr,
                      TImageEngineFactory workerEngines = {});
    ~TfrmMain() override;

    // ---- controls, named as in the window's design
    QTreeWidget* listViewFiles;
    QGroupBox* GroupBoxPreview;
    TImageView* ImageView;
    QGroupBox* groupBoxButtons;
    QPushButton* buttonAdd;
    QPushButton* buttonDelete;
    QPushButton* buttonClearAll;
    QPushButton* buttonMoveUp;
    QPushButton* buttonMoveDown;
    QGroupBox* groupBoxStatus;
    QLabel* labelCurrentDecrption;
    QLabel* labelCurrentProgress;
    QLabel* labelCurrentInfo;
    QProgressBar* progressBarCurrent;
    QGroupBox* groupBoxSettings;
    QLabel* LabelPhotoWidth;
    QComboBox* ComboBoxPhotoWidth;
    QLineEdit* MaskEditWidth;
    QLabel* LabelPx1;
    QLabel* LabelPhotoHeight;
    QComboBox* ComboBoxPhotoHeight;
    QLineEdit* MaskEditHeight;
    QLabel* LabelPx2;
    QLabel* LabelJpegQuality;
    QSlider* TrackBarJPEGQuality;
    QGroupBox* groupBoxOutput;
    QLabel* labelOutput;
    QLineEdit* editOutputFolder;
    QPushButton* BitBtnOutput;
    QPushButton* buttonConvert;
    // Beside the designed controls: the further settings.
    TOptionsPanel* groupBoxMore;

    // ---- commands, shared by buttons and menus
    QAction* ActionFileAdd;
    QAction* ActionFileBatchAdd;
    QAction* ActionFileDelete;
    QAction* ActionFileClearAll;
    QAction* ActionFileMoveUp;
    QAction* ActionFileMoveDown;
    QAction* ActionConvertNow;
    QAction* ActionSetDirectory;
    QAction* ActionExit;
    QAction* ActionStop; // Escape during a run or a scan
    std::vector<QAction*> ActionList;

    QMenu* N_1;       // the file menu
    QMenu* PopupMenu; // the list's context menu
    QMenu* N_Skin;    // N_Skin1..N_Skin18, one item per skin
    QMenu* N_Tools;
    QMenu* N_OtherProducts; // N_Product1..N_Product11
    QMenu* N_Help;
    QAction* N_LocalHelp;
    QAction* N_HomePage;
    QAction* N_Support;
    QAction* N_FeedBack;
    QAction* N_Update;
    QMenu* N_Presets; // N_PresetSave, the presets, N_PresetDelete with one item per preset
    QAction* N_PresetSave;
    QMenu* N_PresetDelete;

    TSkinEngine* SkinEngine;

    TfrmOverWrite* frmOverWrite;
    TFrmBatchAdd* FrmBatchAdd;
    TFrmDirectory* FrmDirectory;

    // ---- run-time strings from the language file
    QString AppTitle;
    QString StringItemAuto, StringItemSpecial, StringStartCaption, StringStopCaption;
    QString msgStatusReady, msgStatusOpen, msgStatusRun, msgClearAll, msgFolderView, msgFinishInfo,
        StringLoadFailed, StringSkipped, StringNoWriter, StringExistsSkipped, StringOnePageKept,
        StringPagesLeftOut, StringWarnings, msgPreviewFailed, msgNoUpdater, msgPresetName,
        msgPresetReplace, msgPresetDelete, msgOpenFailed, msgStatusScan;

    // ---- handlers
    void FormCreate();
    void FormShow(); // runs once, at the first show
    void editOutputFolderChange();
    void LoadLanguageFile(const std::string& fileName);
    void ComboBoxPhotoWidthChange();
    void ComboBoxPhotoHeightChange();
    int GetPhotoWidth() const;
    int GetPhotoHeight() const;

    void AddFileToList(const QString& path);
    // Starts the scan of a folder (see TListScan): the window stays live, the list grows in
    // batches, Convert becomes Stop. Nothing starts while a run or another scan goes on.
    void AddFilesInFolder(const QString& folder, bool includeSubfolders, const QString& extension);
    // Paths handed over from outside (drops, the command line), in their order: a folder is
    // scanned with its subfolders for every file the list accepts, a readable file goes to
    // AddFileToList; anything else (missing, unreadable) is dropped. Files ahead of the first
    // folder are listed at once; from the first folder on, the paths go through one scan.
    void AddPaths(const QStringList& paths);
    void ActionFileAddExecute();
    void ActionFileBatchAddExecute();
    void ActionFileDeleteExecute();
    void ActionFileClearAllExecute();
    void ActionFileMoveUpExecute();
    void ActionFileMoveDownExecute();
    void ActionConvertNowExecute();
    void ActionSetDirectoryExecute();
    void ActionExitExecute();
    void listViewFilesClick();
    void StopConverting();
    // Ends a folder scan; the files it found so far stay listed.
    void StopScan();

    // ---- presets and the remembered further settings
    // Every setting as the controls stand: size, quality, output folder and the panel's.
    TPresetSettings PresetSettings() const;
    // Shows a preset's settings in the controls (its output folder only when it has one).
    void ApplyPreset(const TPresetSettings& settings);
    // Asks a name and saves the settings under it (asking before replacing a preset).
    void SavePresetExecute();
    void LoadPresetExecute(const QString& name);
    void DeletePresetExecute(const QString& name);
    // The presets menu anew from config.ini.
    void FillPresetMenu();

    // ---- skins
    // Applies skin `number` (1..18; any other number gives skin 10) to every window.
    void ApplySkin(int number);
    // The handler of menu item N_Skin<number>: applies the skin and stores its number.
    void N_SkinClick(int number);

    // ---- help and web links, handed to the desktop through the prompts
    void OpenHelp();
    void OpenHomePage();
    void OpenSupport();
    void OpenFeedback();
    void OpenWebPage(const QString& address);
    // A message box naming an address, file or folder no program could be started for.
    void SayNotOpened(const QString& what);
    // Starts the updater next to the program and ends the program. Without an updater that
    // starts, it says so and the program stays open.
    void RunUpdate();

    // The application's standard error handling: the message in a box, then back to the loop.
    void HandleException(const std::exception& error);

    // ---- state
    const TfrmCommon& Common() const { return common_; }
    QStringList Files() const;
    int SelectedIndex() const;
    bool RunAllowed() const;
    bool Running() const;
    bool Scanning() const;
    int OverwriteMode() const { return policy_.OverwriteMode(); }
    const TRunReport* LastReport() const;
    // The open dialog's filters in the order shown.
    static QStringList OpenDialogFilters();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    // IRunView
    void SetStatus(const std::string& text) override;
    void SetProgressMax(int max) override;
    void SetProgress(int position) override;
    void SelectItem(int index) override;
    void ProcessMessages() override;
    TRunSettings CurrentSettings() override;
    void OpenFolder(const std::string& folder) override;

    void CreateControls();
    void CreateActions();
    void CreateMenus();
    void CreateSkinMenu();
    void CreateHelpMenus();
    void CreateOptionsPanel();
    // Growing past the designed size (frm_main_grow.cpp): the designed geometry is taken once
    // the texts fit, and every resize lays the window out from it.
    void RememberDesignedLayout();
    void GrowLayout();
    void RestoreWindowGeometry();
    void SaveWindowGeometry();
    void PlaceOptionsPanel();
    void CreatePresetMenu();
    // The panel's settings into config.ini (section options), and back at the first show.
    void SaveOptions();
    void LoadOptions();
    QAction* MakeMenuItem(QMenu* menu, const QString& name, const QString& caption,
                          std::function<void()> handler);
    QAction* MakeAction(const char* name, const char* caption, void (TfrmMain::*handler)());
    void ApplyText(const std::string& section, const std::string& key, const QString& value);
    void SetRunning(bool running);
    // The scan's handlers: new items, the count on the status line, the end.
    void CreateScan();
    void StartScan(std::deque<TScanSource> sources);
    void AppendToList(const QStringList& paths);
    void ShowScanProgress(int found);
    void ScanFinished();
    void MoveSelectedFiles(bool up);
    void Select(int index);
    void FitTexts();
    template <class F> void Guarded(F&& handler);

    TfrmCommon common_;
    std::unique_ptr<TDialogPrompts> dialogPrompts_;
    TGuiPrompts* prompts_;
    TOverwritePolicy policy_;
    std::unique_ptr<IImageEngine> engine_;
    TImageEngineFactory workerEngines_;
    std::unique_ptr<TConvertRun> run_;
    bool shown_ = false;
    std::vector<std::pair<QWidget*, QRect>> designed_;
    QSize designedClient_;
    int designedColumn_ = 0;
    int listExtra_ = 0; // the bar's drag: extra width the list takes from the preview
    QWidget* splitBar_ = nullptr;
    bool closeAfterRun_ = false;
    // Its handlers reach into the window: declared last, it goes first.
    std::unique_ptr<TListScan> scan_;
    int barMaximumBeforeScan_ = 0; // the bar's range while it shows the scan as busy
};

} // namespace vardelo
