#include "app/overwrite_policy.h"

#include <sys/stat.h>

#include "app/file_names.h"

namespace vardelo {

TOverwriteCode OverwriteCodeOf(TOverwriteButton button, bool forAll) {
    switch (button) {
    case TOverwriteButton::Overwrite:
        return forAll ? ocOverwriteAll : ocOverwrite;
    case TOverwriteButton::AutoName:
        return forAll ? ocAutoNameAll : ocAutoName;
    case TOverwriteButton::Ignore:
        break;
    }
    return forAll ? ocIgnoreAll : ocIgnore;
}

bool FileExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

TOverwritePolicy::TOverwritePolicy(TClaimFunc claim) : claim_(std::move(claim)) {}

int TOverwritePolicy::OverwriteMode() const {
    std::lock_guard lock(mutex_);
    return mode_;
}

void TOverwritePolicy::SetOverwriteMode(int code) {
    std::lock_guard lock(mutex_);
    mode_ = code;
}

std::string TOverwritePolicy::CheckOutputFile(const std::string& path, IShellPrompts& prompts) {
    // One decision at a time: a remembered "for all" answer is set before the next file looks.
    std::lock_guard lock(mutex_);
    if (Free(path)) return path;
    if (mode_ == ocIgnore) mode_ = prompts.AskOverwrite(path);
    switch (mode_) {
    case ocOverwrite:
        mode_ = ocIgnore;
        return path;
    case ocOverwriteAll:
        return path;
    case ocAutoName:
        mode_ = ocIgnore;
        return AutoRenameFile(path);
    case ocAutoNameAll:
        return AutoRenameFile(path);
    default:
        // ocIgnoreAll stays; any code the prompt should not give skips the file and asks
        // again next time, so nothing is overwritten without an answer.
        if (mode_ != ocIgnoreAll) mode_ = ocIgnore;
        return {};
    }
}

std::string TOverwritePolicy::AutoRenameFile(const std::string& path) {
    const std::string ext = ExtractFileExt(path);
    std::string candidate = path;
    while (!Free(candidate)) candidate += "(1)" + ext;
    return candidate;
}

} // namespace vardelo
