// The window's further settings beside the designed ones: output format with the options users
// set most for it, the size rule, resampling, turning upright, metadata, a file size limit,
// keeping smaller originals and file dates. Each control is named after its language-file key;
// the panel reads and writes its state as the settings a run and a preset take.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <functional>

#include "app/presets.h"

namespace vardelo {

class TOptionsPanel : public QGroupBox {
    Q_OBJECT
public:
    explicit TOptionsPanel(QWidget* parent);

    QLabel* labelFormat;
    QComboBox* ComboBoxFormat; // item data: the extension, empty for the source's own format
    QLabel* labelFormatQuality;
    QSpinBox* SpinBoxFormatQuality; // -1 shows StringQualityAsJpeg
    QCheckBox* CheckBoxLossless;
    QLabel* labelTiffCompression;
    QComboBox* ComboBoxTiffCompression; // item data: the TiffCompression value, -1 the default
    QLabel* labelBackground;
    QPushButton* ButtonBackground;
    QLabel* labelSizeRule;
    QComboBox* ComboBoxSizeRule; // as set, fit, fill
    QCheckBox* CheckBoxShrinkOnly;
    QLabel* labelResampling;
    QComboBox* ComboBoxResampling; // item data: the filter ordinal
    QCheckBox* CheckBoxAutoRotate;
    QLabel* labelMetadata;
    QComboBox* ComboBoxMetadata; // TStripLevel in order
    QCheckBox* CheckBoxMaxSize;
    QSpinBox* SpinBoxMaxSize; // KB
    QCheckBox* CheckBoxKeepSmaller;
    QCheckBox* CheckBoxKeepDates;
    QCheckBox* CheckBoxSrgb;

    // The panel's part of the settings written into `settings` (everything but the size,
    // quality and folder, which the designed controls hold).
    void ReadInto(TPresetSettings& settings) const;
    // Shows `settings`' part of the panel.
    void Show(const TPresetSettings& settings);

    // Texts of the language file: a caption for a control by its key, or the items of a combo
    // box ("a|b|c"), or a run-time string. False for a key the panel does not know.
    bool ApplyText(const QString& key, const QString& value);

    // Runs after every change a user makes.
    std::function<void()> OnChange;

private:
    void ShowFormatOptions();
    void SetBackground(uint32_t color);
    void Changed();

    QString qualityAsJpeg_, sameAsSource_, tiffDefault_;
    uint32_t background_ = 0xFFFFFF;
    bool showing_ = false; // Show() is setting the controls: no OnChange
    bool built_ = false;
};

// The language-file keys of the panel's texts (section frmMain).
const std::vector<const char*>& OptionsPanelKeys();

} // namespace vardelo
