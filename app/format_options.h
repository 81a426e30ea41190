// The format options a user may set by name (vardelo-batch --set NAME=VALUE): the settable
// fields of the engine's parameter record, each with its type and range or its named values.
// One table serves the command line's checks, its help, --lossless and the run that applies
// them, so a name means the same everywhere.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vardelo {

class TIOParamsVals;
struct TFormatOption;

// One checked setting: the option and the value it takes.
struct TFormatSetting {
    const TFormatOption* Option = nullptr;
    double Value = 0;
};

// Parses "NAME=VALUE" (the name in any letter case; a value by number, 0/1/yes/no/true/false for
// switches, or by word where the option names its values). Empty on success, else the message
// for the user: an unknown name lists the names, a bad value says what the option takes.
std::string ParseFormatSetting(std::string_view text, TFormatSetting& setting);

// The settings that make every output lossless where its format can be (--lossless).
std::vector<TFormatSetting> LosslessSettings();

// Writes the settings into the record, in order (a later one wins).
void ApplyFormatSettings(TIOParamsVals& params, const std::vector<TFormatSetting>& settings);

// The table as help text: one line per option, its values and what it sets.
std::string FormatOptionsHelp();

// The option's name as the table spells it.
std::string FormatOptionName(const TFormatSetting& setting);
// "NAME=VALUE" as ParseFormatSetting reads it back.
std::string FormatSettingText(const TFormatSetting& setting);

} // namespace vardelo
