// File-name pieces the dispatchers need: the extension and ASCII case folding.
#pragma once

#include <string>
#include <string_view>

namespace vardelo {

// The extension with its dot ("a/b.tar.GZ" -> ".GZ"), taken from the last "." of the name part;
// "" when the name part has none. A dot in a folder name does not count.
inline std::string IEExtractFileExt(std::string_view fileName) {
    const size_t slash = fileName.rfind('/');
    const size_t dot = fileName.rfind('.');
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
        return {};
    return std::string(fileName.substr(dot));
}

// Lower-cases ASCII letters only, so UTF-8 names keep their other bytes.
inline std::string IELowerCase(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

inline bool IESameText(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

} // namespace vardelo
