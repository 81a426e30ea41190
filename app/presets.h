// Named sets of a run's settings in config.ini: the window saves, picks and deletes them,
// vardelo-batch --preset NAME starts from one. The window's own controls are remembered the same
// way, in a section of their own.
#pragma once

#include <string>
#include <vector>

#include "app/convert_file.h"

namespace vardelo {

// What a preset holds: every per-file setting, the output format and the output folder.
struct TPresetSettings : TConvertOptions {
    std::string To;           // the outputs' extension (lower case, no dot); empty: the source's
    std::string OutputFolder; // empty: none stored
};

// The section a preset's keys stand in: "preset NAME".
std::string PresetSection(const std::string& name);
// Empty when `name` may name a preset, else why not (empty, brackets, blanks at its ends).
std::string CheckPresetName(const std::string& name);

// The presets stored in `configFile`, in file order.
std::vector<std::string> PresetNames(const std::string& configFile);

// Writes every field under `section` (keys width, height, quality, outputFolder, to, fit,
// shrinkOnly, filter, autoRotate, strip, maxBytes, keepSmaller, keepDates, srgb, background,
// options); `withoutSize` leaves out the first four, which the window does not remember.
// Throws EIniFileError when the file cannot be written.
void SaveSettings(const std::string& configFile, const std::string& section,
                  const TPresetSettings& settings, bool withoutSize = false);
// Reads the keys present under `section` over `settings`; a key with a value that does not
// parse leaves its field alone and is named in the result ("" when all went well).
std::string LoadSettings(const std::string& configFile, const std::string& section,
                         TPresetSettings& settings);
// True when the section exists.
bool HasSection(const std::string& configFile, const std::string& section);

void SavePreset(const std::string& configFile, const std::string& name,
                const TPresetSettings& settings);
void DeletePreset(const std::string& configFile, const std::string& name);

} // namespace vardelo
