/*
 * The conversion options group box. The constructor fills a form layout and routes every change to
 * Changed, which updates the visible format rows through ShowFormatOptions and calls OnChange.
 * Changed stays quiet while the constructor runs (built_) and while Show loads a preset
 * (showing_). ReadInto writes the controls into a TPresetSettings, and Show does the reverse.
 * ApplyText sets language-file texts by key, and OptionsPanelKeys lists the keys the panel offers.
 */
#include "app/gui/options_panel.h"

#include <QColorDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <algorithm>

#include "app/engine_adapter.h"
#include "app/filter_names.h"

namespace vardelo {
namespace {

// The output formats users pick most come first; the rest follow in the engine's order.
constexpr const char* kPopularFormats[] = {"jpg", "png", "webp", "avif", "heic",
                                           "jxl", "tif", "bmp",  "gif"};

// The filters the panel offers, under their plain names in the language file's order.
constexpr const char* kFilters[] = {"none", "bilinear", "bicubic", "lanczos3"};

// The TIFF compressions offered (values of TiffCompression); -1 leaves the format's default.
constexpr std::pair<const char*, int> kTiffCompressions[] = {
    {nullptr, -1}, {"LZW", 5}, {"Deflate", 10}, {"PackBits", 8}, {"JPEG", 7}, {"None", 0}};

// The option names of a format's settings begin with its prefix (WebpQuality, HeifLossless).
QString OptionPrefix(const QString& extension) {
    // Maps an extension to its option-name prefix; extensions not listed get an empty prefix and
    // no format options.
    if (extension == "webp") return "Webp";
    if (extension == "jxl") return "Jxl";
    if (extension == "heic" || extension == "heif" || extension == "hif" || extension == "avif")
        return "Heif";
    if (extension == "jp2" || extension == "j2k" || extension == "jpc" || extension == "j2c")
        return "J2k";
    return {};
}

// J2k has a prefix but no quality row, only the lossless box.
bool HasQuality(const QString& prefix) {
    return prefix == "Webp" || prefix == "Jxl" || prefix == "Heif";
}

std::optional<TFormatSetting> Setting(const QString& text) {
    TFormatSetting setting;
    // A non-empty result from ParseFormatSetting counts as failure, and the setting is dropped.
    if (!ParseFormatSetting(text.toStdString(), setting).empty()) return std::nullopt;
    return setting;
}

} // namespace

const std::vector<const char*>& OptionsPanelKeys() {
    // Built once on first call and returned by reference after that.
    static const std::vector<const char*> keys = {
        "groupBoxMore",        "labelFormat",        "StringSameAsSource",   "labelFormatQuality",
        "StringQualityAsJpeg", "CheckBoxLossless",   "labelTiffCompression", "StringTiffDefault",
        "labelBackground",     "labelSizeRule",      "ComboBoxSizeRule",     "CheckBoxShrinkOnly",
        "labelResampling",     "ComboBoxResampling", "CheckBoxAutoRotate",   "labelMetadata",
        "ComboBoxMetadata",    "CheckBoxMaxSize",    "CheckBoxKeepSmaller",  "CheckBoxKeepDates"};
    return keys;
}

TOptionsPanel::TOptionsPanel(QWidget* parent) : QGroupBox(parent) {
    setObjectName("groupBoxMore");
    auto* form = new QFormLayout(this);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    auto label = [this](const char* name) {
        auto* l = new QLabel(QString::fromLatin1(name), this);
        l->setObjectName(name);
        return l;
    };
    auto combo = [this](const char* name) {
        auto* c = new QComboBox(this);
        c->setObjectName(name);
        // Every combo change, including the user's, goes through Changed.
        connect(c, &QComboBox::currentIndexChanged, this, [this] { Changed(); });
        return c;
    };
    auto check = [this](const char* name) {
        auto* c = new QCheckBox(QString::fromLatin1(name), this);
        c->setObjectName(name);
        connect(c, &QCheckBox::toggled, this, [this] { Changed(); });
        return c;
    };

    labelFormat = label("labelFormat");
    ComboBoxFormat = combo("ComboBoxFormat");
    // Its item data is an empty string, which ReadInto stores as the target format.
    ComboBoxFormat->addItem("Same as source", QString());
    std::vector<TFormatInfo> formats = KnownFormats();
    // Ranks a format by its first space-separated extension: its index in kPopularFormats, or 9
    // when it is not listed. For example, "jpg jpeg" ranks 0. stable_sort keeps the engine's order
    // among equal ranks.
    auto Rank = [](const TFormatInfo& f) {
        const std::string first = f.Extensions.substr(0, f.Extensions.find(' '));
        const auto* at = std::find_if(std::begin(kPopularFormats), std::end(kPopularFormats),
                                      [&](const char* e) { return first == e; });
        return int(at - std::begin(kPopularFormats));
    };
    std::stable_sort(formats.begin(), formats.end(),
                     [&](const TFormatInfo& a, const TFormatInfo& b) { return Rank(a) < Rank(b); });
    for (const TFormatInfo& f : formats) {
        const std::string first = f.Extensions.substr(0, f.Extensions.find(' '));
        // Offers only formats the engine can write with a writer for their first extension.
        if (!f.Writes || !HasWriterForExtension(first)) continue;
        ComboBoxFormat->addItem(QString::fromStdString(f.Name + " (." + first + ")"),
                                QString::fromStdString(first));
    }
    form->addRow(labelFormat, ComboBoxFormat);

    labelFormatQuality = label("labelFormatQuality");
    SpinBoxFormatQuality = new QSpinBox(this);
    SpinBoxFormatQuality->setObjectName("SpinBoxFormatQuality");
    // -1 is the special value meaning "not set"; its text comes from StringQualityAsJpeg, and
    // ReadInto writes no quality for it.
    SpinBoxFormatQuality->setRange(-1, 100);
    SpinBoxFormatQuality->setValue(-1);
    connect(SpinBoxFormatQuality, &QSpinBox::valueChanged, this, [this] { Changed(); });
    form->addRow(labelFormatQuality, SpinBoxFormatQuality);
    CheckBoxLossless = check("CheckBoxLossless");
    form->addRow(QString(), CheckBoxLossless);
    labelTiffCompression = label("labelTiffCompression");
    ComboBoxTiffCompression = combo("ComboBoxTiffCompression");
    // The nullptr entry becomes "Default" with data -1.
    for (const auto& [name, value] : kTiffCompressions)
        ComboBoxTiffCompression->addItem(name ? QString::fromLatin1(name) : "Default", value);
    form->addRow(labelTiffCompression, ComboBoxTiffCompression);
    labelBackground = label("labelBackground");
    ButtonBackground = new QPushButton(this);
    ButtonBackground->setObjectName("ButtonBackground");
    connect(ButtonBackground, &QPushButton::clicked, this, [this] {
        const QColor chosen = QColorDialog::getColor(QColor::fromRgb(background_), this);
        if (!chosen.isValid()) return;
        // Masking keeps the 24 colour bits and drops alpha.
        SetBackground(chosen.rgb() & 0xFFFFFF);
        Changed();
    });
    form->addRow(labelBackground, ButtonBackground);

    labelSizeRule = label("labelSizeRule");
    ComboBoxSizeRule = combo("ComboBoxSizeRule");
    ComboBoxSizeRule->addItems({"As set", "Fit", "Fill"});
    form->addRow(labelSizeRule, ComboBoxSizeRule);
    CheckBoxShrinkOnly = check("CheckBoxShrinkOnly");
    form->addRow(QString(), CheckBoxShrinkOnly);
    labelResampling = label("labelResampling");
    ComboBoxResampling = combo("ComboBoxResampling");
    for (const char* name : kFilters)
        ComboBoxResampling->addItem(QString::fromLatin1(name), FilterByName(name));
    form->addRow(labelResampling, ComboBoxResampling);
    CheckBoxAutoRotate = check("CheckBoxAutoRotate");
    form->addRow(QString(), CheckBoxAutoRotate);
    labelMetadata = label("labelMetadata");
    ComboBoxMetadata = combo("ComboBoxMetadata");
    ComboBoxMetadata->addItems({"Keep all", "Location", "Metadata", "All"});
    form->addRow(labelMetadata, ComboBoxMetadata);

    CheckBoxMaxSize = check("CheckBoxMaxSize");
    SpinBoxMaxSize = new QSpinBox(this);
    SpinBoxMaxSize->setObjectName("SpinBoxMaxSize");
    // 1 KB to 1,048,576 KB.
    SpinBoxMaxSize->setRange(1, 1024 * 1024);
    SpinBoxMaxSize->setValue(500);
    SpinBoxMaxSize->setSuffix(" KB");
    connect(SpinBoxMaxSize, &QSpinBox::valueChanged, this, [this] { Changed(); });
    form->addRow(CheckBoxMaxSize, SpinBoxMaxSize);
    CheckBoxKeepSmaller = check("CheckBoxKeepSmaller");
    form->addRow(CheckBoxKeepSmaller);
    CheckBoxKeepDates = check("CheckBoxKeepDates");
    form->addRow(CheckBoxKeepDates);
    CheckBoxSrgb = check("CheckBoxSrgb");
    form->addRow(CheckBoxSrgb);

    // Paints the button in the starting colour.
    SetBackground(background_);
    // Set only after every box is filled, so signals fired while building are ignored by Changed.
    built_ = true;
    ShowFormatOptions();
}

void TOptionsPanel::SetBackground(uint32_t color) {
    background_ = color & 0xFFFFFF;
    const QString name = QColor::fromRgb(background_).name();
    ButtonBackground->setText(name.toUpper());
    // The text is white on dark colours (gray below 128) and black otherwise. For example, #202020
    // has gray 32 and gets white.
    ButtonBackground->setStyleSheet(QString("QPushButton { background-color: %1; color: %2; }")
                                        .arg(name, qGray(background_) < 128 ? "white" : "black"));
}

void TOptionsPanel::ShowFormatOptions() {
    const QString extension = ComboBoxFormat->currentData().toString();
    const QString prefix = OptionPrefix(extension);
    const bool chosen = !extension.isEmpty();
    const bool tiff = extension == "tif";
    // Quality shows only for Webp, Jxl and Heif. Lossless shows for any known prefix, TIFF
    // compression only for tif, and background only once a format is chosen.
    for (QWidget* w :
         {static_cast<QWidget*>(labelFormatQuality), static_cast<QWidget*>(SpinBoxFormatQuality)})
        w->setVisible(HasQuality(prefix));
    CheckBoxLossless->setVisible(!prefix.isEmpty());
    labelTiffCompression->setVisible(tiff);
    ComboBoxTiffCompression->setVisible(tiff);
    labelBackground->setVisible(chosen);
    ButtonBackground->setVisible(chosen);
    // A lossless output has no quality to set.
    SpinBoxFormatQuality->setEnabled(!CheckBoxLossless->isChecked());
    SpinBoxMaxSize->setEnabled(CheckBoxMaxSize->isChecked());
}

void TOptionsPanel::Changed() {
    if (!built_) return; // the constructor filling its boxes
    ShowFormatOptions();
    // Show sets showing_ so that loading a preset does not report a change.
    if (!showing_ && OnChange) OnChange();
}

void TOptionsPanel::ReadInto(TPresetSettings& s) const {
    const QString extension = ComboBoxFormat->currentData().toString();
    const QString prefix = OptionPrefix(extension);
    s.To = extension.toStdString();
    // Cleared so that settings for a previously chosen format are not carried over.
    s.FormatSettings.clear();
    // Written only for quality formats, and not for the -1 value.
    if (HasQuality(prefix) && SpinBoxFormatQuality->value() >= 0)
        if (auto q = Setting(prefix + "Quality=" + QString::number(SpinBoxFormatQuality->value())))
            s.FormatSettings.push_back(*q);
    if (!prefix.isEmpty() && CheckBoxLossless->isChecked())
        for (const TFormatSetting& l : LosslessSettings())
            if (QString::fromStdString(FormatOptionName(l)).startsWith(prefix))
                s.FormatSettings.push_back(l);
    if (extension == "tif" && ComboBoxTiffCompression->currentData().toInt() >= 0)
        if (auto c = Setting("TiffCompression=" +
                             QString::number(ComboBoxTiffCompression->currentData().toInt())))
            s.FormatSettings.push_back(*c);
    s.Background = background_;
    // Index 0, "As set", sets neither Fit nor Fill.
    s.Fit = ComboBoxSizeRule->currentIndex() == 1;
    s.Fill = ComboBoxSizeRule->currentIndex() == 2;
    s.ShrinkOnly = CheckBoxShrinkOnly->isChecked();
    s.Filter = ComboBoxResampling->currentData().toInt();
    s.AutoRotate = CheckBoxAutoRotate->isChecked();
    // An index of -1 from an empty box is clamped to 0.
    s.Strip = static_cast<TStripLevel>(std::max(0, ComboBoxMetadata->currentIndex()));
    // The box value is in KB and is stored in bytes; the value is 0 when the box is unchecked.
    s.MaxBytes = CheckBoxMaxSize->isChecked() ? int64_t(SpinBoxMaxSize->value()) * 1024 : 0;
    s.KeepSmaller = CheckBoxKeepSmaller->isChecked();
    s.KeepDates = CheckBoxKeepDates->isChecked();
    s.Srgb = CheckBoxSrgb->isChecked();
}

void TOptionsPanel::Show(const TPresetSettings& s) {
    showing_ = true;
    const int format = ComboBoxFormat->findData(QString::fromStdString(s.To));
    // A format not in the list falls back to index 0, "same as source".
    ComboBoxFormat->setCurrentIndex(std::max(format, 0));
    // Format controls are reset first, so settings missing from the preset show their defaults.
    SpinBoxFormatQuality->setValue(-1);
    CheckBoxLossless->setChecked(false);
    ComboBoxTiffCompression->setCurrentIndex(0);
    for (const TFormatSetting& setting : s.FormatSettings) {
        const QString name = QString::fromStdString(FormatOptionName(setting));
        // Removes the 7 letters of "Quality" to get the prefix; for example, "WebpQuality" gives
        // "Webp".
        if (name.endsWith("Quality") && HasQuality(name.left(name.size() - 7)))
            SpinBoxFormatQuality->setValue(int(setting.Value));
        else if (name.endsWith("Lossless") && setting.Value != 0)
            CheckBoxLossless->setChecked(true);
        else if (name == "TiffCompression")
            ComboBoxTiffCompression->setCurrentIndex(
                std::max(0, ComboBoxTiffCompression->findData(int(setting.Value))));
    }
    SetBackground(s.Background);
    // Fill takes precedence when both Fill and Fit are set.
    ComboBoxSizeRule->setCurrentIndex(s.Fill ? 2 : s.Fit ? 1 : 0);
    CheckBoxShrinkOnly->setChecked(s.ShrinkOnly);
    // A filter the panel does not name (set by hand or by a preset) is added under its own name.
    int filter = ComboBoxResampling->findData(s.Filter);
    if (filter < 0) {
        ComboBoxResampling->addItem(QString::fromStdString(FilterName(s.Filter)), s.Filter);
        // The added item is the last one.
        filter = ComboBoxResampling->count() - 1;
    }
    ComboBoxResampling->setCurrentIndex(filter);
    CheckBoxAutoRotate->setChecked(s.AutoRotate);
    ComboBoxMetadata->setCurrentIndex(int(s.Strip));
    CheckBoxMaxSize->setChecked(s.MaxBytes > 0);
    if (s.MaxBytes > 0)
        SpinBoxMaxSize->setValue(int(std::min<int64_t>((s.MaxBytes + 1023) / 1024, 1024 * 1024)));
    CheckBoxKeepSmaller->setChecked(s.KeepSmaller);
    CheckBoxKeepDates->setChecked(s.KeepDates);
    CheckBoxSrgb->setChecked(s.Srgb);
    // Cleared before the last visibility pass. Show itself never calls OnChange; the caller reads
    // the loaded settings from the controls.
    showing_ = false;
    ShowFormatOptions();
}

bool TOptionsPanel::ApplyText(const QString& key, const QString& value) {
    // Combo texts come as one value separated by bars, for example "As set|Fit|Fill".
    const QStringList items = value.split('|');
    auto SetItems = [&](QComboBox* box) {
        // Extra texts are ignored, and items without a text keep their current one.
        for (int i = 0; i < std::min<int>(int(items.size()), box->count()); ++i)
            box->setItemText(i, items[i]);
    };
    if (key == "groupBoxMore") {
        setTitle(value);
    } else if (key == "StringSameAsSource") {
        ComboBoxFormat->setItemText(0, value);
    } else if (key == "StringQualityAsJpeg") {
        SpinBoxFormatQuality->setSpecialValueText(value);
    } else if (key == "StringTiffDefault") {
        ComboBoxTiffCompression->setItemText(0, value);
    } else if (key == "ComboBoxSizeRule") {
        SetItems(ComboBoxSizeRule);
    } else if (key == "ComboBoxResampling") {
        SetItems(ComboBoxResampling);
    } else if (key == "ComboBoxMetadata") {
        SetItems(ComboBoxMetadata);
    } else if (auto* label = findChild<QLabel*>(key)) {
        label->setText(value);
    } else if (auto* button = findChild<QAbstractButton*>(key)) {
        button->setText(value);
    } else {
        return false;
    }
    return true;
}

} // namespace vardelo
