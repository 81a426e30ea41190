// config.ini and the language files: a small INI reader and writer. Nothing is cached: every
// read or write opens the file, handles one value and closes it again, so each write is on disk
// at once and a file edited by hand between two reads is seen by the second one.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

namespace vardelo {

// A write that the file system refused. The message is "Unable to write to <path>".
struct EIniFileError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Longest value a read returns, in bytes (cut on a UTF-8 character boundary).
constexpr size_t kIniMaxValueLength = 2047;

class TIniFile {
public:
    explicit TIniFile(std::string fileName) : fileName_(std::move(fileName)) {}

    const std::string& FileName() const { return fileName_; }

    // Sections and keys match without regard to ASCII letter case; blanks around keys and
    // values are dropped. A missing file, section or key yields `defaultValue`.
    std::string ReadString(const std::string& section, const std::string& key,
                           const std::string& defaultValue) const;
    // A value that is not a decimal integer also yields the default.
    int ReadInteger(const std::string& section, const std::string& key, int defaultValue) const;

    // Replaces the key's value, or adds the key (and its section) at the end. Throws
    // EIniFileError when the file cannot be written.
    void WriteString(const std::string& section, const std::string& key, const std::string& value);
    void WriteInteger(const std::string& section, const std::string& key, int value);

    // The names of the file's sections, in file order (none for a missing file).
    std::vector<std::string> Sections() const;
    // Removes a section and its keys; nothing happens when there is none. Throws
    // EIniFileError when the file cannot be written.
    void EraseSection(const std::string& section);

private:
    std::string fileName_;
};

// Decimal integer with an optional sign and surrounding blanks; false for anything else or for
// a number outside int's range.
bool TryParseInteger(const std::string& text, int& value);

} // namespace vardelo
