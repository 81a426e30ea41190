#include "app/folder_scan.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <string_view>

#include "app/file_names.h"

namespace vardelo {
namespace {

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

bool NaturalLess(const std::string& a, const std::string& b) {
    size_t i = 0, j = 0;
    auto Digit = [](char c) { return c >= '0' && c <= '9'; };
    while (i < a.size() && j < b.size()) {
        if (Digit(a[i]) && Digit(b[j])) {
            // Compare the numbers without converting them: leading zeros aside, the longer run
            // is larger, else the first differing digit decides.
            size_t ie = i, je = j;
            while (ie < a.size() && Digit(a[ie])) ++ie;
            while (je < b.size() && Digit(b[je])) ++je;
            size_t is = i, js = j;
            while (is + 1 < ie && a[is] == '0') ++is;
            while (js + 1 < je && b[js] == '0') ++js;
            if (ie - is != je - js) return ie - is < je - js;
            const int order = a.compare(is, ie - is, b, js, je - js);
            if (order != 0) return order < 0;
            i = ie;
            j = je;
            continue;
        }
        const char x = Fold(a[i]), y = Fold(b[j]);
        if (x != y) return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
        ++i;
        ++j;
    }
    if (i < a.size() || j < b.size()) return i == a.size() && j < b.size();
    return a < b;
}

bool MatchesPattern(const std::string& name, const std::string& pattern) {
    if (pattern == "*.*" || pattern == "*") return true;
    return Match(name, pattern);
}

TFolderWalk::TFolderWalk(const std::string& folder, bool includeSubfolders,
                         const std::string& extension)
    : includeSubfolders_(includeSubfolders),
      pattern_("*." + (extension.empty() ? std::string("*") : extension)) {
    Enter(folder);
}

TFolderWalk::TFolderWalk(TFolderWalk&&) noexcept = default;
TFolderWalk& TFolderWalk::operator=(TFolderWalk&&) noexcept = default;
TFolderWalk::~TFolderWalk() = default;

void TFolderWalk::Enter(const std::string& folder) {
    std::unique_ptr<DIR, DirCloser> dir(::opendir(folder.empty() ? "." : folder.c_str()));
    if (!dir) return;
    // The names alone are read at once (a few bytes each, even for a folder of many thousand
    // pictures), so they can be put in order; each entry is looked at later, one a step.
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
    }
    std::sort(names.begin(), names.end(), NaturalLess);
    levels_.push_back({std::move(dir), IncludeTrailingSeparator(folder), std::move(names), 0});
}

std::optional<std::string> TFolderWalk::Step() {
    while (!levels_.empty()) {
        Level& level = levels_.back();
        if (level.Next == level.Names.size()) {
            // This folder is done; its parent goes on after the entry that led here.
            levels_.pop_back();
            continue;
        }
        const std::string name = std::move(level.Names[level.Next++]);
        if (!MatchesPattern(name, pattern_)) return std::nullopt;
        std::string path = level.Base + name;
        struct stat st {};
        const bool realFolder =
            ::fstatat(::dirfd(level.Dir.get()), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISDIR(st.st_mode) && name.front() != '.';
        if (includeSubfolders_ && realFolder) {
            Enter(path);
            return std::nullopt;
        }
        return path;
    }
    return std::nullopt;
}

void AddFilesInFolder(const std::string& folder, bool includeSubfolders,
                      const std::string& extension,
                      const std::function<void(const std::string& path)>& addFile) {
    TFolderWalk walk(folder, includeSubfolders, extension);
    while (!walk.Done())
        if (std::optional<std::string> path = walk.Step()) addFile(*path);
}

} // namespace vardelo
