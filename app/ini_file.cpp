/*
 * Implements TIniFile on whole-file passes: each call reads every line with ReadLines, walks them
 * with SectionName and KeyValue, and for writes rebuilds the lines and rewrites the whole file
 * through WriteLines. Names compare with SameText, which folds only ASCII letters. With
 * duplicates, a read returns the first matching key found in any section of that name, a write
 * changes only the first matching section, and EraseSection removes every section of that name.
 */
#include "app/ini_file.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <vector>

namespace vardelo {
namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

std::string Trim(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && IsBlank(s[b])) ++b;
    while (e > b && IsBlank(s[e - 1])) --e;
    return s.substr(b, e - b);
}

// Only A to Z fold to lower case; any other byte, including those of UTF-8 letters, must match
// exactly.
bool SameText(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// Splits a file into lines without their line ends. A missing file gives no lines.
bool ReadLines(const std::string& fileName, std::vector<std::string>& lines) {
    // Binary mode leaves line ends as they are on every platform; the CR of a CRLF line end is
    // dropped by hand below. A file that cannot be opened gives false and leaves `lines`
    // unchanged.
    std::ifstream in(fileName, std::ios::binary);
    if (!in) return false;
    std::string line;
    bool first = true;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (first && line.compare(0, 3, "\xEF\xBB\xBF") == 0) line.erase(0, 3); // UTF-8 BOM
        first = false;
        lines.push_back(std::move(line));
    }
    return true;
}

// "[name]" gives name; anything else gives false.
bool SectionName(const std::string& line, std::string& name) {
    std::string t = Trim(line);
    // A header needs "[" plus at least one character; text after the first "]" is ignored, so "[a]
    // ; note" gives a, and "[]" gives an empty name.
    if (t.size() < 2 || t.front() != '[') return false;
    size_t close = t.find(']');
    if (close == std::string::npos) return false;
    name = Trim(t.substr(1, close - 1));
    return true;
}

// "key=value" gives both; comment lines and lines without "=" give false.
bool KeyValue(const std::string& line, std::string& key, std::string& value) {
    std::string t = Trim(line);
    // A comment mark counts only at the start of the trimmed line. The value is everything after
    // the first "=", so "k=a=b" gives key k and value a=b.
    if (t.empty() || t.front() == ';' || t.front() == '#') return false;
    size_t eq = t.find('=');
    if (eq == std::string::npos) return false;
    key = Trim(t.substr(0, eq));
    value = Trim(t.substr(eq + 1));
    return true;
}

// Cuts `s` to at most `max` bytes without splitting a UTF-8 sequence.
std::string CutUtf8(std::string s, size_t max) {
    if (s.size() <= max) return s;
    size_t n = max;
    while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
    s.resize(n);
    return s;
}

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

void WriteLines(const std::string& fileName, const std::vector<std::string>& lines) {
    std::string text;
    // The whole text is built first, every line ending in a lone LF, and written with one fwrite.
    for (const std::string& line : lines) text += line + "\n";
    const std::string error = "Unable to write to " + fileName;
    std::unique_ptr<std::FILE, FileCloser> f(std::fopen(fileName.c_str(), "wb"));
    if (!f) throw EIniFileError(error);
    bool ok = std::fwrite(text.data(), 1, text.size(), f.get()) == text.size();
    // release() hands the FILE to an fclose whose result is checked, since buffered data can fail
    // only when flushed; the deleter then has nothing left to close.
    ok = std::fclose(f.release()) == 0 && ok;
    if (!ok) throw EIniFileError(error);
}

} // namespace

bool TryParseInteger(const std::string& text, int& value) {
    std::string t = Trim(text);
    if (t.empty()) return false;
    size_t i = 0;
    bool negative = false;
    if (t[0] == '+' || t[0] == '-') {
        negative = t[0] == '-';
        i = 1;
    }
    if (i == t.size()) return false;
    long long v = 0;
    for (; i < t.size(); ++i) {
        if (t[i] < '0' || t[i] > '9') return false;
        v = v * 10 + (t[i] - '0');
        // Stopping past INT_MAX + 1 keeps the long long from overflowing on long digit strings
        // while still letting "-2147483648" through; the range check below then rejects
        // "+2147483648". A blank between the sign and the digits fails.
        if (v > static_cast<long long>(INT_MAX) + 1) return false;
    }
    if (negative) v = -v;
    if (v < INT_MIN || v > INT_MAX) return false;
    value = static_cast<int>(v);
    return true;
}

// inSection is set anew at each header, so a later section with the same name is searched too when
// the first lacks the key. Lines before any header never match.
std::string TIniFile::ReadString(const std::string& section, const std::string& key,
                                 const std::string& defaultValue) const {
    std::vector<std::string> lines;
    if (!ReadLines(fileName_, lines)) return defaultValue;
    bool inSection = false;
    std::string name, k, v;
    for (const std::string& line : lines) {
        if (SectionName(line, name)) {
            inSection = SameText(name, section);
            continue;
        }
        if (inSection && KeyValue(line, k, v) && SameText(k, key))
            return CutUtf8(v, kIniMaxValueLength);
    }
    return defaultValue;
}

int TIniFile::ReadInteger(const std::string& section, const std::string& key,
                          int defaultValue) const {
    int value = 0;
    // An empty default makes a missing key and an unparsable value alike fall back to
    // defaultValue.
    return TryParseInteger(ReadString(section, key, std::string()), value) ? value : defaultValue;
}

void TIniFile::WriteString(const std::string& section, const std::string& key,
                           const std::string& value) {
    std::vector<std::string> lines;
    // A file that cannot be read counts as empty, so the write creates it holding only this
    // section and key.
    ReadLines(fileName_, lines);

    // Where the key stands, or where the section's last entry stands.
    bool inSection = false, sectionFound = false, replaced = false;
    // insertAt ends just after the last non-blank line of the first matching section; e.g. "[a]",
    // "x=1", "", "[b]" with a new key y puts y=2 at index 2, so the blank line still separates it
    // from [b].
    size_t insertAt = lines.size();
    std::string name, k, v;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (SectionName(lines[i], name)) {
            if (inSection) break; // the section ended: add the key at its end
            inSection = SameText(name, section);
            if (inSection && !sectionFound) {
                sectionFound = true;
                insertAt = i + 1;
            }
            continue;
        }
        if (!inSection) continue;
        if (KeyValue(lines[i], k, v) && SameText(k, key)) {
            // The key keeps the spelling it has in the file, and any blanks around "=" are
            // dropped.
            lines[i] = k + "=" + value;
            replaced = true;
            break;
        }
        if (!Trim(lines[i]).empty()) insertAt = i + 1;
    }
    if (!replaced) {
        if (sectionFound) {
            lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(insertAt), key + "=" + value);
        } else {
            // A blank line separates the new section from the text before it, unless the file is
            // empty or already ends in a blank line.
            if (!lines.empty() && !Trim(lines.back()).empty()) lines.emplace_back();
            lines.push_back("[" + section + "]");
            lines.push_back(key + "=" + value);
        }
    }

    WriteLines(fileName_, lines);
}

std::vector<std::string> TIniFile::Sections() const {
    std::vector<std::string> lines, names;
    ReadLines(fileName_, lines);
    std::string name;
    for (const std::string& line : lines)
        if (SectionName(line, name)) names.push_back(name);
    return names;
}

void TIniFile::EraseSection(const std::string& section) {
    std::vector<std::string> lines, kept;
    if (!ReadLines(fileName_, lines)) return;
    bool inSection = false, found = false;
    std::string name;
    // A section runs from its header up to the next header and takes its comments and blank lines
    // with it. The file is rewritten only when a section was found, so erasing an absent section
    // never touches it.
    for (std::string& line : lines) {
        if (SectionName(line, name)) {
            inSection = SameText(name, section);
            found = found || inSection;
        }
        if (!inSection) kept.push_back(std::move(line));
    }
    if (found) WriteLines(fileName_, kept);
}

void TIniFile::WriteInteger(const std::string& section, const std::string& key, int value) {
    WriteString(section, key, std::to_string(value));
}

} // namespace vardelo
