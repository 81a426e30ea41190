/*
 * Stores a run's settings as key=value text in INI sections, with presets under "preset NAME".
 * SaveSettings turns each field into a fixed text form: 0/1 switches, named fit, filter and strip
 * words, a #RRGGBB colour and blank-separated format options. LoadSettings parses the same forms
 * back, one key at a time, and only touches keys present in the section. Callers therefore fill
 * defaults first, and a partial section overlays them. SavePreset erases its section before
 * saving, so keys from an older save do not survive.
 */
#include "app/presets.h"

#include <array>
#include <cstdio>
#include <iterator>
#include <sstream>
#include <utility>

#include "app/filter_names.h"
#include "app/ini_file.h"

namespace vardelo {
namespace {

// Put before the user's name; PresetNames strips exactly this prefix, trailing blank included.
constexpr const char* kPrefix = "preset ";

// Maps stored words to strip levels and back; StripName and the strip reader both scan this table,
// so a new level needs only a new entry.
constexpr std::array<std::pair<const char*, TStripLevel>, 4> kStripNames = {
    {{"none", TStripLevel::None},
     {"gps", TStripLevel::Location},
     {"metadata", TStripLevel::Metadata},
     {"all", TStripLevel::All}}};

std::string StripName(TStripLevel level) {
    for (const auto& [name, value] : kStripNames)
        if (value == level) return name;
    // A level missing from the table is saved as none.
    return "none";
}

std::string FitName(const TConvertOptions& o) {
    // Fill wins when both flags are set; LoadSettings never sets both, since it derives each from
    // one word.
    return o.Fill ? "fill" : o.Fit ? "fit" : "none";
}

std::string ColorText(uint32_t color) {
    char text[8];
    // Only the low 24 bits are kept, so 0xFF123456 is written as #123456; eight bytes hold '#',
    // six digits and the terminator.
    std::snprintf(text, sizeof text, "#%06X", unsigned(color & 0xFFFFFF));
    return text;
}

bool ParseColorText(const std::string& text, uint32_t& color) {
    // Exactly '#' plus six hex digits of either case; "#12345" or "123456" fail and leave color
    // unchanged.
    if (text.size() != 7 || text[0] != '#' ||
        text.find_first_not_of("0123456789abcdefABCDEF", 1) != std::string::npos)
        return false;
    // Six checked hex digits always fit, so stoul cannot throw here.
    color = uint32_t(std::stoul(text.substr(1), nullptr, 16));
    return true;
}

bool ParseSwitch(const std::string& text, bool& value) {
    // Only the exact texts 0 and 1 are accepted; "true" or " 1" are rejected.
    if (text != "0" && text != "1") return false;
    value = text == "1";
    return true;
}

} // namespace

std::string PresetSection(const std::string& name) {
    return kPrefix + name;
}

std::string CheckPresetName(const std::string& name) {
    if (name.empty()) return "a preset needs a name";
    if (name.find_first_of("[]\r\n") != std::string::npos)
        return "a preset's name cannot hold '[', ']' or a line break";
    if (name.front() == ' ' || name.back() == ' ')
        return "a preset's name cannot start or end with a blank";
    return {};
}

std::vector<std::string> PresetNames(const std::string& configFile) {
    std::vector<std::string> names;
    const std::string prefix = kPrefix;
    // The size test skips a section that is just "preset " with no name after it.
    for (const std::string& section : TIniFile(configFile).Sections())
        if (section.size() > prefix.size() && section.compare(0, prefix.size(), prefix) == 0)
            names.push_back(section.substr(prefix.size()));
    return names;
}

bool HasSection(const std::string& configFile, const std::string& section) {
    // Sections match as the INI file matches them, without regard to ASCII letter case.
    auto Lower = [](std::string text) {
        for (char& c : text)
            if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        return text;
    };
    for (const std::string& s : TIniFile(configFile).Sections())
        if (Lower(s) == Lower(section)) return true;
    return false;
}

void SaveSettings(const std::string& configFile, const std::string& section,
                  const TPresetSettings& s, bool withoutSize) {
    TIniFile ini(configFile);
    std::string options;
    // Settings are joined with single blanks, matching the whitespace split LoadSettings uses.
    for (const TFormatSetting& setting : s.FormatSettings)
        options += (options.empty() ? "" : " ") + FormatSettingText(setting);
    const std::pair<const char*, std::string> keys[] = {
        {"width", std::to_string(s.Width)},
        {"height", std::to_string(s.Height)},
        {"quality", std::to_string(s.Quality)},
        {"outputFolder", s.OutputFolder},
        {"to", s.To},
        {"fit", FitName(s)},
        {"shrinkOnly", s.ShrinkOnly ? "1" : "0"},
        {"filter", FilterName(s.Filter)},
        {"autoRotate", s.AutoRotate ? "1" : "0"},
        {"strip", StripName(s.Strip)},
        {"maxBytes", std::to_string(s.MaxBytes)},
        {"keepSmaller", s.KeepSmaller ? "1" : "0"},
        {"keepDates", s.KeepDates ? "1" : "0"},
        {"srgb", s.Srgb ? "1" : "0"},
        {"background", ColorText(s.Background)},
        {"options", options},
    };
    // Starting at 4 skips width, height, quality and outputFolder, which is why those four lead
    // the array.
    for (size_t i = withoutSize ? 4 : 0; i < std::size(keys); ++i)
        ini.WriteString(section, keys[i].first, keys[i].second);
}

std::string LoadSettings(const std::string& configFile, const std::string& section,
                         TPresetSettings& s) {
    const TIniFile ini(configFile);
    std::string bad;
    // A sentinel default, so an absent key is told apart from a key stored with an empty value; an
    // absent key leaves its field as it was.
    constexpr const char* kMissing = "\x01";
    auto Read = [&](const char* key, auto&& parse) {
        const std::string value = ini.ReadString(section, key, kMissing);
        if (value == kMissing) return;
        // Example: quality=150 fails the 0..100 range and bad becomes "quality=150"; a further
        // failure appends ", " and its own pair.
        if (!parse(value)) bad += (bad.empty() ? "" : ", ") + std::string(key) + "=" + value;
    };
    // Builds a parser bound to one field: the value must be a whole integer within low..high, and
    // the field is written only on success.
    auto Int = [](int low, int high, int& field) {
        return [low, high, &field](const std::string& v) {
            int n = 0;
            if (!TryParseInteger(v, n) || n < low || n > high) return false;
            field = n;
            return true;
        };
    };
    auto Switch = [](bool& field) {
        return [&field](const std::string& v) { return ParseSwitch(v, field); };
    };
    // -1 is the automatic side and 0 keeps the source's side.
    Read("width", Int(-1, 9999, s.Width));
    Read("height", Int(-1, 9999, s.Height));
    Read("quality", Int(0, 100, s.Quality));
    Read("to", [&](const std::string& v) {
        // A dot, slash or blank is refused; an empty value is accepted and means the source's
        // extension.
        if (v.find_first_of("/. ") != std::string::npos) return false;
        s.To = v;
        return true;
    });
    Read("outputFolder", [&](const std::string& v) {
        s.OutputFolder = v;
        return true;
    });
    Read("fit", [&](const std::string& v) {
        if (v != "none" && v != "fit" && v != "fill") return false;
        // One word sets both flags: "fill" gives Fit false and Fill true, and "none" clears both.
        s.Fit = v == "fit";
        s.Fill = v == "fill";
        return true;
    });
    Read("shrinkOnly", Switch(s.ShrinkOnly));
    Read("filter", [&](const std::string& v) {
        const TFilterOrdinal filter = FilterByName(v);
        // A negative ordinal marks a name FilterByName does not know.
        if (filter < 0) return false;
        s.Filter = filter;
        return true;
    });
    Read("autoRotate", Switch(s.AutoRotate));
    Read("strip", [&](const std::string& v) {
        for (const auto& [name, level] : kStripNames)
            if (v == name) return s.Strip = level, true;
        return false;
    });
    Read("maxBytes", [&](const std::string& v) {
        std::istringstream in(v);
        int64_t n = -1;
        // The whole text must be consumed and the number must not be negative: "12kb" stops early
        // and fails the eof test, and "-5" parses but is refused.
        if (!(in >> n) || !in.eof() || n < 0) return false;
        s.MaxBytes = n;
        return true;
    });
    Read("keepSmaller", Switch(s.KeepSmaller));
    Read("keepDates", Switch(s.KeepDates));
    Read("srgb", Switch(s.Srgb));
    Read("background", [&](const std::string& v) { return ParseColorText(v, s.Background); });
    Read("options", [&](const std::string& v) {
        std::vector<TFormatSetting> settings;
        std::istringstream words(v);
        for (std::string word; words >> word;) {
            TFormatSetting setting;
            // A non-empty message from ParseFormatSetting rejects the whole key, so a half-parsed
            // list never replaces the stored settings.
            if (!ParseFormatSetting(word, setting).empty()) return false;
            settings.push_back(setting);
        }
        // The list is replaced, not appended to, so an empty options value clears it.
        s.FormatSettings = std::move(settings);
        return true;
    });
    return bad;
}

void SavePreset(const std::string& configFile, const std::string& name,
                const TPresetSettings& settings) {
    // A preset saved again under its name holds only what is saved now.
    TIniFile(configFile).EraseSection(PresetSection(name));
    SaveSettings(configFile, PresetSection(name), settings);
}

void DeletePreset(const std::string& configFile, const std::string& name) {
    TIniFile(configFile).EraseSection(PresetSection(name));
}

} // namespace vardelo
