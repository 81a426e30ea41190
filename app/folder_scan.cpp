#include "app/folder_scan.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cctype>
#include <memory>
#include <string_view>

#include "app/file_names.h"

namespace vardelo {
namespace {

struct DirCloser {
    void operator()(DIR* d) const { ::closedir(d); }
};

char Fold(char c) {
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

// Length of the UTF-8 sequence starting at s[i], so "?" takes one character, not one byte.
size_t CharLength(std::string_view s, size_t i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
    return i + n <= s.size() ? n : 1;
}

bool Match(std::string_view name, std::string_view pattern) {
    // Iterative matcher with one backtrack point for the last "*": linear in practice and
    // never recursive, whatever the pattern typed.
    size_t n = 0, p = 0, starP = std::string_view::npos, starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            starP = p++;
            starN = n;
        } else if (p < pattern.size() && pattern[p] == '?') {
            ++p;
            n += CharLength(name, n);
        } else if (p < pattern.size() && Fold(pattern[p]) == Fold(name[n])) {
            ++p;
            ++n;
        } else if (starP != std::string_view::npos) {
            p = starP + 1;
            starN += CharLength(name, starN);
            n = starN;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

} // namespace

bool MatchesPattern(const std::string& name, const std::string& pattern) {
    if (pattern == "*.*" || pattern == "*") return true;
    return Match(name, pattern);
}

void AddFilesInFolder(const std::string& folder, bool includeSubfolders,
                      const std::string& extension,
                      const std::function<void(const std::string& path)>& addFile,
                      const std::function<void()>& afterEntry) {
    const std::string pattern = "*." + (extension.empty() ? std::string("*") : extension);
    std::unique_ptr<DIR, DirCloser> dir(::opendir(folder.empty() ? "." : folder.c_str()));
    if (!dir) return;
    const std::string base = IncludeTrailingSeparator(folder);
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        if (!MatchesPattern(name, pattern)) continue;
        const std::string path = base + name;
        struct stat st {};
        const bool realFolder =
            ::fstatat(::dirfd(dir.get()), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISDIR(st.st_mode) && name.front() != '.';
        if (includeSubfolders && realFolder)
            AddFilesInFolder(path, includeSubfolders, extension, addFile, afterEntry);
        else
            addFile(path);
        if (afterEntry) afterEntry();
    }
}

} // namespace vardelo
