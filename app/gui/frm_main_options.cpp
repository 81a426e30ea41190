// TfrmMain: the further settings beside the designed controls, remembered in config.ini, and
// the presets that save and restore every setting under a name.
#include "app/gui/frm_main.h"

#include <QMenuBar>

#include "app/gui/design.h"
#include "app/gui/frm_main_util.h"
#include "app/gui/options_panel.h"
#include "app/size_settings.h"

namespace vardelo {

namespace {

// The section of config.ini that remembers the panel's controls.
constexpr const char* kOptionsSection = "options";

} // namespace

// Each change in the panel's controls writes all settings to config.ini through SaveOptions,
// inside Guarded so a failed write is shown and the window carries on. SaveOptions does nothing
// until the window has been shown.
void TfrmMain::CreateOptionsPanel() {
    groupBoxMore = new TOptionsPanel(centralWidget());
    groupBoxMore->OnChange = [this] { Guarded([&] { SaveOptions(); }); };
    PlaceOptionsPanel();
}

// Positions are in design units scaled by TDesign. The panel starts at d(469), is at least d(250)
// wide or as wide as its size hint, and loses d(8) above and d(6) below from the client's current
// height. The client is then fixed at the panel's right edge plus d(2). FitTexts calls this again
// after captions grow.
void TfrmMain::PlaceOptionsPanel() {
    const TDesign d(this);
    const int t = d.TitleAllowance();
    QWidget* client = centralWidget();
    // Right of the designed layout, as tall as it; the window grows by the panel's width.
    const int left = d(467) + d(2);
    const int width = qMax(d(250), groupBoxMore->sizeHint().width());
    groupBoxMore->setGeometry(left, d(8), width, client->height() - d(8) - d(6));
    client->setFixedSize(left + width + d(2), d(422) + 4 * t);
}

// The Save action and the Delete submenu are made once and kept. FillPresetMenu only clears and
// re-adds them, and the first fill happens here, before the menu is ever opened.
void TfrmMain::CreatePresetMenu() {
    N_Presets = menuBar()->addMenu("Presets");
    N_Presets->setObjectName("N_Presets");
    N_PresetSave = new QAction("Save Preset...", this);
    N_PresetSave->setObjectName("N_PresetSave");
    connect(N_PresetSave, &QAction::triggered, this,
            [this] { Guarded([&] { SavePresetExecute(); }); });
    N_PresetDelete = new QMenu("Delete Preset", this);
    N_PresetDelete->setObjectName("N_PresetDelete");
    // The presets are read when the menu opens, so presets saved elsewhere show too.
    connect(N_Presets, &QMenu::aboutToShow, this, [this] { Guarded([&] { FillPresetMenu(); }); });
    FillPresetMenu();
}

// Clearing drops the per-preset actions the menus created. N_PresetSave belongs to the window, so
// it survives and is re-added. With presets "a" and "b" the menu reads: Save, separator, a, b,
// separator, Delete Preset (a, b). With none it reads: Save, separator, and a disabled Delete
// Preset.
void TfrmMain::FillPresetMenu() {
    N_Presets->clear();
    N_PresetDelete->clear();
    N_Presets->addAction(N_PresetSave);
    const std::vector<std::string> names = PresetNames(common_.ConfigFile);
    if (!names.empty()) N_Presets->addSeparator();
    for (const std::string& name : names) {
        const QString q = Q(name);
        QAction* load = N_Presets->addAction(q);
        load->setObjectName("N_Preset_" + q);
        // q is captured by value, so each item loads or deletes its own preset after the loop has
        // moved on.
        connect(load, &QAction::triggered, this,
                [this, q] { Guarded([&] { LoadPresetExecute(q); }); });
        QAction* drop = N_PresetDelete->addAction(q);
        drop->setObjectName("N_PresetDelete_" + q);
        connect(drop, &QAction::triggered, this,
                [this, q] { Guarded([&] { DeletePresetExecute(q); }); });
    }
    N_Presets->addSeparator();
    N_Presets->addMenu(N_PresetDelete);
    N_PresetDelete->setEnabled(!names.empty());
}

// The designed controls supply size, quality and folder. The panel fills in the rest. Saving
// presets, remembering options and starting a run all read settings through here.
TPresetSettings TfrmMain::PresetSettings() const {
    TPresetSettings settings;
    settings.Width = GetPhotoWidth();
    settings.Height = GetPhotoHeight();
    settings.Quality = TrackBarJPEGQuality->value();
    settings.OutputFolder = S(editOutputFolder->text());
    groupBoxMore->ReadInto(settings);
    return settings;
}

// A width or height that matches no list item selects the custom item, and its text goes into the
// edit. custom is cleared between the two so a width's text never reaches the height edit. An
// empty output folder keeps the current one. Saving at the end makes the loaded preset the
// remembered state.
void TfrmMain::ApplyPreset(const TPresetSettings& settings) {
    std::string custom;
    const int width = WidthItemFor(settings.Width, custom);
    ComboBoxPhotoWidth->setCurrentIndex(width);
    if (width == kSizeItemCustom) MaskEditWidth->setText(Q(custom));
    custom.clear();
    const int height = HeightItemFor(settings.Height, custom);
    ComboBoxPhotoHeight->setCurrentIndex(height);
    if (height == kSizeItemCustom) MaskEditHeight->setText(Q(custom));
    TrackBarJPEGQuality->setValue(settings.Quality);
    if (!settings.OutputFolder.empty()) editOutputFolder->setText(Q(settings.OutputFolder));
    groupBoxMore->Show(settings);
    SaveOptions();
}

// Cancelling the prompt ends the command. A non-empty reason from CheckPresetName rejects the
// name. An existing section of that name is replaced only after the user confirms.
void TfrmMain::SavePresetExecute() {
    const std::optional<QString> answer = prompts_->AskText(AppTitle, msgPresetName);
    if (!answer) return;
    const std::string name = S(answer->trimmed());
    if (const std::string why = CheckPresetName(name); !why.empty()) {
        prompts_->ShowError(why);
        return;
    }
    if (HasSection(common_.ConfigFile, PresetSection(name)) &&
        !prompts_->AskOkCancel(AppTitle, Q(FormatStatus(S(msgPresetReplace), name))))
        return;
    SavePreset(common_.ConfigFile, name, PresetSettings());
    FillPresetMenu();
}

// Values that failed to parse are reported, but the preset is still applied with the values that
// did load.
void TfrmMain::LoadPresetExecute(const QString& name) {
    TPresetSettings settings;
    if (const std::string bad = LoadSettings(common_.ConfigFile, PresetSection(S(name)), settings);
        !bad.empty())
        prompts_->ShowError("preset '" + S(name) + "' has values that were left out: " + bad);
    ApplyPreset(settings);
}

void TfrmMain::DeletePresetExecute(const QString& name) {
    if (!prompts_->AskOkCancel(AppTitle, Q(FormatStatus(S(msgPresetDelete), S(name))))) return;
    DeletePreset(common_.ConfigFile, S(name));
    FillPresetMenu();
}

void TfrmMain::SaveOptions() {
    if (!shown_) return; // the controls take their remembered state at the first show
    SaveSettings(common_.ConfigFile, kOptionsSection, PresetSettings(), true);
}

// Only the panel takes the remembered values here. The designed controls are not set from this
// section.
void TfrmMain::LoadOptions() {
    TPresetSettings settings;
    // A remembered value that no longer parses keeps its control's default.
    LoadSettings(common_.ConfigFile, kOptionsSection, settings);
    groupBoxMore->Show(settings);
}

} // namespace vardelo
