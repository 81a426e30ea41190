#include "app/folder_scan.h"

#include <fcntl.h>
#include <sys/stat.h>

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
    if (dir) levels_.push_back({std::move(dir), IncludeTrailingSeparator(folder)});
}

std::optional<std::string> TFolderWalk::Step() {
    while (!levels_.empty()) {
        DIR* dir = levels_.back().Dir.get();
        const dirent* entry = ::readdir(dir);
        if (!entry) {
            // This folder is done; its parent goes on after the entry that led here.
            levels_.pop_back();
            continue;
        }
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        if (!MatchesPattern(name, pattern_)) return std::nullopt;
        std::string path = levels_.back().Base + name;
        struct stat st {};
        const bool realFolder =
            ::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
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
