// The batch add's folder scan: every entry of a folder whose name matches "*." + extension goes
// to the file list's test; matching subfolders are scanned too when asked, depth first.
#pragma once

#include <dirent.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vardelo {

// Wildcard match of a whole name: "*" any run of characters, "?" one character; ASCII letters
// match without regard to case. "*.*" matches every name, also one without a dot.
bool MatchesPattern(const std::string& name, const std::string& pattern);

// Names in the order people sort them: runs of digits by their number ("p2" before "p10"), the
// rest without regard to ASCII letter case; names equal so are ordered byte by byte.
bool NaturalLess(const std::string& a, const std::string& b);

// The scan of one folder taken one entry at a time, so a window can spread it over the steps of
// its event loop. Each folder's entries come in natural order (NaturalLess), so "p2" is listed
// before "p10" whatever order the file system keeps them in. An empty extension
// counts as "*"; wildcards in it act as wildcards. Subfolders (real folders: not symbolic links,
// not hidden dot-folders) are entered when `includeSubfolders` is set and their names match,
// before the rest of their parent; every other matching entry gives a path for the file list.
// Paths are the folder and the name joined with one "/". A folder that cannot be read gives
// nothing.
class TFolderWalk {
public:
    TFolderWalk(const std::string& folder, bool includeSubfolders, const std::string& extension);
    TFolderWalk(TFolderWalk&&) noexcept;
    TFolderWalk& operator=(TFolderWalk&&) noexcept;
    ~TFolderWalk();

    // Reads the next entry: its path when it is one for the file list, otherwise nothing (a
    // name that does not match, a subfolder entered, or the end of the walk).
    std::optional<std::string> Step();
    // True once every folder has been read to its end.
    bool Done() const { return levels_.empty(); }

private:
    struct DirCloser {
        void operator()(DIR* d) const { ::closedir(d); }
    };
    struct Level {
        std::unique_ptr<DIR, DirCloser> Dir;
        std::string Base;               // the folder's path with its trailing "/"
        std::vector<std::string> Names; // its entries, sorted
        size_t Next = 0;
    };
    void Enter(const std::string& folder);

    bool includeSubfolders_;
    std::string pattern_;
    std::vector<Level> levels_; // the folders being read, the innermost last
};

// The whole walk at once: every path it gives goes to `addFile` (the file list's
// AddFileToList).
void AddFilesInFolder(const std::string& folder, bool includeSubfolders,
                      const std::string& extension,
                      const std::function<void(const std::string& path)>& addFile);

} // namespace vardelo
