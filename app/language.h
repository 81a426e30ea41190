// Language files: every text the windows show, the application title and the run-time strings.
// A file is read once at start-up; a missing file, section or key gives an empty text.
#pragma once

#include <map>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace vardelo {

struct TLanguageKey {
    std::string_view Section;
    std::string_view Key;
};

// Every key a language file may hold, section by section, in the order they are read. Each one
// defaults to an empty text. `StringLoadFailed`, `StringWarnings`, `StringSkipped` and
// `StringOnePageKept` (section `frmMain`) head the lists of the run's closing question;
// `StringNoWriter`, `StringExistsSkipped` and `StringPagesLeftOut` give the shell's reasons in
// those lists; `msgPreviewFailed` heads the reason the preview gives for a file it cannot show;
// `GroupBoxPreview` captions the preview; `msgNoUpdater` tells that no updater could be started
// ("%s" receives its path).
std::span<const TLanguageKey> LanguageKeys();

class TLanguageTexts {
public:
    // The text of a key of the table (empty when the file lacked it). Sections and keys match
    // without regard to letter case.
    std::string Text(std::string_view section, std::string_view key) const;
    void SetText(std::string_view section, std::string_view key, std::string value);

    std::string Title() const { return Text("App", "Title"); }
    // A key of section frmMain: captions and the run-time strings (StringItemAuto,
    // msgStatusRun...).
    std::string Main(std::string_view key) const { return Text("frmMain", key); }

private:
    std::map<std::pair<std::string, std::string>, std::string> values_;
};

// Reads every key of LanguageKeys() from the file, one INI read per key.
TLanguageTexts LoadLanguageFile(const std::string& fileName);

} // namespace vardelo
