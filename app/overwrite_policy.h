// The existing-file policy: what to do when a target file exists (overwrite, skip or write
// under an automatic name), asked per file or remembered for all later conflicts.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <utility>

#include "app/shell_prompts.h"

namespace vardelo {

// A file-system entry exists at `path`. A path that cannot be tested counts as not existing.
bool FileExists(const std::string& path);

class TOverwritePolicy {
public:
    // Takes a name for a new file: true when the name is free (and, for a claim that reserves,
    // now taken). The default only tests !FileExists; the batch program reserves names so that
    // two files converted at once never get one target.
    using TClaimFunc = std::function<bool(const std::string& path)>;

    explicit TOverwritePolicy(TClaimFunc claim = {});

    // The path to write: `path` itself, an automatic name, or empty text to skip the file.
    // Asks `prompts` only when nothing is remembered (OverwriteMode 0).
    std::string CheckOutputFile(const std::string& path, IShellPrompts& prompts);

    // The first free name of path, path + "(1)" + ext, that + "(1)" + ext, ...
    // (photo.jpg, photo.jpg(1).jpg, photo.jpg(1).jpg(1).jpg) so the extension, and with it the
    // writer, stays the source's.
    std::string AutoRenameFile(const std::string& path);

    // Replaces how names are taken (an empty function: only !FileExists), e.g. for one run
    // that converts several files at once; returns the one it replaces. Not while
    // CheckOutputFile runs.
    TClaimFunc SetClaim(TClaimFunc claim) { return std::exchange(claim_, std::move(claim)); }

    // The remembered answer; lives as long as the program, across runs.
    int OverwriteMode() const;
    void SetOverwriteMode(int code);

private:
    bool Free(const std::string& path) { return claim_ ? claim_(path) : !FileExists(path); }

    TClaimFunc claim_;
    mutable std::mutex mutex_;
    int mode_ = ocIgnore;
};

} // namespace vardelo
