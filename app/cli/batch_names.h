// Where vardelo-batch writes each file: the output folder (and the source's subfolder with
// --keep-tree), a name from the source's or from a --name pattern, and the extension of the
// source, of its content or of --to.
#pragma once

#include <string>
#include <vector>

namespace vardelo {

// One file of the run.
struct TBatchItem {
    std::string Source;
    std::string SubFolder; // below the folder argument it was found in ("a/b"); empty for files
    std::string Extension; // the output's extension when the content chose it (no dot)
};

struct TBatchNaming {
    std::string OutputFolder;
    std::string To;      // every output's extension (no dot); empty: the source's
    std::string Pattern; // {name} {ext} {w} {h} {n}; empty: the source's name
    bool KeepTree = false;
};

// Whether the pattern needs the output's size ({w} or {h}).
bool PatternNeedsSize(const std::string& pattern);

// The name (without folder) of item number `n` (from 1), whose output is `width` x `height`.
// Without a pattern, --to or a content extension: the source's own file name.
std::string BatchTargetName(const TBatchNaming& naming, const TBatchItem& item, int n, int width,
                            int height);

// The folder the item's output goes to, with a "/" at its end.
std::string BatchTargetFolder(const TBatchNaming& naming, const TBatchItem& item);

// The folder of `file` below `root` ("" when directly in it, or when it is not below it).
std::string SubFolderBelow(const std::string& root, const std::string& file);

} // namespace vardelo
