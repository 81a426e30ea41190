/*
 * Splits and joins paths on "/" alone, derives target names from a folder and a source, and edits
 * the file list and a multiple selection by index. TargetPath builds on ExtractFileName,
 * ExtractFileExt and IncludeTrailingSeparator. The editing functions leave the list unchanged for
 * an index outside it instead of failing.
 */
#include "app/file_names.h"

#include <cctype>
#include <string_view>
#include <utility>

namespace vardelo {

std::string ExtractFileName(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string ExtractFileExt(const std::string& path) {
    size_t slash = path.rfind('/');
    size_t dot = path.rfind('.');
    // A dot before the last slash belongs to a folder: "a.b/c" gives an empty extension, and
    // "a/b.tar.gz" gives ".gz".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    return path.substr(dot);
}

std::string IncludeTrailingSeparator(const std::string& folder) {
    // An empty folder yields "/".
    if (!folder.empty() && folder.back() == '/') return folder;
    return folder + '/';
}

std::string TargetPath(const std::string& folder, const std::string& source) {
    return IncludeTrailingSeparator(folder) + ExtractFileName(source);
}

std::string TargetPath(const std::string& folder, const std::string& source,
                       const std::string& to) {
    const std::string name = ExtractFileName(source);
    const std::string dotExt = ExtractFileExt(name);
    // The comparison is case sensitive: "x/a.png" with "png" keeps "a.png", while "x/a.PNG" with
    // "png" becomes "a.png"; a name without a dot simply gets ".png" appended.
    if (to.empty() || dotExt == "." + to) return TargetPath(folder, source);
    return IncludeTrailingSeparator(folder) + name.substr(0, name.size() - dotExt.size()) + "." +
           to;
}

bool IsAcceptedFile(const std::string& path) {
    std::string ext = ExtractFileExt(path);
    if (ext.empty()) return false;
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return std::string_view(kAcceptedExtensions).find(ext) != std::string_view::npos;
}

bool AddFileToList(TFileList& list, const std::string& path) {
    if (!IsAcceptedFile(path)) return false;
    list.push_back(path);
    return true;
}

std::vector<std::pair<int, int>> MoveSelection(std::vector<bool>& selected, bool up) {
    std::vector<std::pair<int, int>> swaps;
    const int n = static_cast<int>(selected.size());
    const int step = up ? -1 : 1;
    // Walk from the side the items move to, so an item frees the place the next one takes.
    for (int k = 0; k < n; ++k) {
        const int i = up ? k : n - 1 - k;
        const int j = i + step;
        // With `up` and flags [no, yes, yes, no]: place 1 trades with 0, giving [yes, no, yes,
        // no]; then place 2 finds 1 free and trades, giving [yes, yes, no, no], so the block moves
        // as one.
        if (!selected[size_t(i)] || j < 0 || j >= n || selected[size_t(j)]) continue;
        selected[size_t(j)] = true;
        selected[size_t(i)] = false;
        swaps.emplace_back(i, j);
    }
    return swaps;
}

int MoveSelectedUp(TFileList& list, int selected) {
    // Index 0 is already at the top, and an index outside the list is returned unchanged.
    if (selected <= 0 || selected >= static_cast<int>(list.size())) return selected;
    std::swap(list[selected], list[selected - 1]);
    return selected - 1;
}

int MoveSelectedDown(TFileList& list, int selected) {
    if (selected < 0 || selected + 1 >= static_cast<int>(list.size())) return selected;
    std::swap(list[selected], list[selected + 1]);
    return selected + 1;
}

void DeleteSelectedFile(TFileList& list, int selected) {
    if (selected >= 0 && selected < static_cast<int>(list.size()))
        list.erase(list.begin() + selected);
}

} // namespace vardelo
