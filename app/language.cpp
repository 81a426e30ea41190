/*
 * Lists every section and key the program reads from a language file and loads their values into a
 * TLanguageTexts map. BuildKeys makes the list, and LanguageKeys keeps it in a function-local
 * static and hands out spans over it, so those spans stay valid for the whole run.
 * LoadLanguageFile reads each listed key through TIniFile, storing an empty text where the file
 * lacks one, so a key outside the list is never loaded. Both storing and lookup lower-case section
 * and key, so names match without regard to case.
 */
#include "app/language.h"

#include <array>
#include <cctype>
#include <vector>

#include "app/ini_file.h"

namespace vardelo {
namespace {

std::string Lower(std::string_view s) {
    std::string out(s);
    // The cast to unsigned char keeps bytes above 127, such as those of UTF-8 text, valid
    // arguments for std::tolower.
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// The list runs App, then frmMain, frmDirectory, frmBatchAdd and frmOverWrite. Keys such as
// caption, buttonOK and buttonCancel appear under several sections; each entry pairs a key with
// its section, so they stay apart.
std::vector<TLanguageKey> BuildKeys() {
    std::vector<TLanguageKey> keys = {{"App", "Title"}};
    for (std::string_view k : {"caption",
                               "ActionFileAdd",
                               "ActionFileBatchAdd",
                               "ActionConvertNow",
                               "ActionFileDelete",
                               "ActionFileClearAll",
                               "ActionFileMoveUp",
                               "ActionFileMoveDown",
                               "ActionExit",
                               "ActionSetDirectory",
                               "ListViewItem0",
                               "groupBoxStatus",
                               "groupBoxSettings",
                               "groupBoxOutput",
                               "labelCurrentDecrption",
                               "labelCurrentProgress",
                               "labelOutput",
                               "labelPhotoWidth",
                               "labelPhotoHeight",
                               "labelPx1",
                               "labelPx2",
                               "labelJpegQuality",
                               "StringItemAuto",
                               "StringItemSpecial",
                               "StringStartCaption",
                               "StringStopCaption",
                               "msgStatusReady",
                               "msgStatusOpen",
                               "msgStatusRun",
                               "msgStatusScan",
                               "msgClearAll",
                               "msgFolderView",
                               "msgFinishInfo",
                               "StringLoadFailed",
                               "StringSkipped",
                               "StringNoWriter",
                               "StringExistsSkipped",
                               "StringOnePageKept",
                               "StringPagesLeftOut",
                               "StringWarnings",
                               "msgPreviewFailed",
                               "N_1",
                               "N_Skin"})
        keys.push_back({"frmMain", k});
    // The declared size must equal the number of initialisers: a smaller one fails to compile, and
    // a larger one would add empty keys, because std::array value-initialises the rest.
    static constexpr std::array<std::string_view, 18> kSkins = {
        "N_Skin1",  "N_Skin2",  "N_Skin3",  "N_Skin4",  "N_Skin5",  "N_Skin6",
        "N_Skin7",  "N_Skin8",  "N_Skin9",  "N_Skin10", "N_Skin11", "N_Skin12",
        "N_Skin13", "N_Skin14", "N_Skin15", "N_Skin16", "N_Skin17", "N_Skin18"};
    for (std::string_view k : kSkins) keys.push_back({"frmMain", k});
    keys.push_back({"frmMain", "N_Tools"});
    keys.push_back({"frmMain", "N_OtherProducts"});
    // The same size rule holds for this array.
    static constexpr std::array<std::string_view, 11> kProducts = {
        "N_Product1", "N_Product2", "N_Product3", "N_Product4",  "N_Product5", "N_Product6",
        "N_Product7", "N_Product8", "N_Product9", "N_Product10", "N_Product11"};
    for (std::string_view k : kProducts) keys.push_back({"frmMain", k});
    for (std::string_view k :
         {"N_Help", "N_LocalHelp", "N_HomePage", "N_Support", "N_FeedBack", "N_Update"})
        keys.push_back({"frmMain", k});
    // The preview's caption; the program's answer when no updater starts ("%s": its path).
    for (std::string_view k : {"GroupBoxPreview", "msgNoUpdater"}) keys.push_back({"frmMain", k});
    // The further settings beside the designed ones (combo boxes take "a|b|c"), the presets
    // and the run's added reports.
    for (std::string_view k : {"groupBoxMore",         "labelFormat",         "StringSameAsSource",
                               "labelFormatQuality",   "StringQualityAsJpeg", "CheckBoxLossless",
                               "labelTiffCompression", "StringTiffDefault",   "labelBackground",
                               "labelSizeRule",        "ComboBoxSizeRule",    "CheckBoxShrinkOnly",
                               "labelResampling",      "ComboBoxResampling",  "CheckBoxAutoRotate",
                               "labelMetadata",        "ComboBoxMetadata",    "CheckBoxMaxSize",
                               "CheckBoxKeepSmaller",  "CheckBoxKeepDates",   "N_Presets",
                               "N_PresetSave",         "N_PresetDelete",      "msgPresetName",
                               "msgPresetReplace",     "msgPresetDelete",     "StringKeptOriginal",
                               "msgFinishBytes",       "msgFinishCounts",     "StringRenamed",
                               "msgStatusStopped",     "msgNothingToConvert", "CheckBoxSrgb",
                               "msgOpenFailed"})
        keys.push_back({"frmMain", k});
    for (std::string_view k : {"caption", "labelDiretroy", "buttonOK", "buttonCancel"})
        keys.push_back({"frmDirectory", k});
    for (std::string_view k :
         {"caption", "labelDirectory", "checkBoxIsSubDirectorie", "labelFileNameExt",
          "labelNoticeFileNameExt", "buttonOK", "buttonCancel"})
        keys.push_back({"frmBatchAdd", k});
    // labelDetails: the file in question, "%s" five times: the target's name, its size and
    // date, the source's size and date.
    for (std::string_view k : {"caption", "labelDes", "buttonOverWrite", "buttonIgnore",
                               "buttonAutoName", "checkBoxNotice", "labelDetails"})
        keys.push_back({"frmOverWrite", k});
    return keys;
}

} // namespace

std::span<const TLanguageKey> LanguageKeys() {
    // C++ initialises a function-local static only once, even when several threads call at the
    // same time. The span returned points into this vector, which lives until the program ends.
    static const std::vector<TLanguageKey> keys = BuildKeys();
    return keys;
}

std::string TLanguageTexts::Text(std::string_view section, std::string_view key) const {
    // Lower-casing here matches how SetText stored the pair; a missing pair gives an empty string,
    // the same as a key the file left out.
    auto it = values_.find({Lower(section), Lower(key)});
    return it == values_.end() ? std::string() : it->second;
}

void TLanguageTexts::SetText(std::string_view section, std::string_view key, std::string value) {
    // Setting a pair again, with any spelling of its case, replaces the earlier value.
    values_[{Lower(section), Lower(key)}] = std::move(value);
}

TLanguageTexts LoadLanguageFile(const std::string& fileName) {
    TLanguageTexts texts;
    const TIniFile ini(fileName);
    // TIniFile caches nothing, so every listed key opens and reads the whole file again, and a
    // missing file leaves every text empty. ReadString cuts each value to kIniMaxValueLength
    // bytes.
    for (const TLanguageKey& k : LanguageKeys())
        texts.SetText(k.Section, k.Key,
                      ini.ReadString(std::string(k.Section), std::string(k.Key), std::string()));
    return texts;
}

} // namespace vardelo
