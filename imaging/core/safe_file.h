// TIESafeFile: the output file of a save, written so that a failed save never damages the file
// it would replace and no file stands under the target's name unless it is complete. The
// writer writes into a new temporary file in the target's folder; Commit renames it over an
// existing target, or puts a new target in place with a rename that refuses to replace a file
// that appeared meanwhile; Discard (or destruction without Commit) removes it. A process killed
// while writing leaves only its temporary file, named after its pid, which
// IERemoveStaleTemporaries takes away later. An existing
// target keeps its permission bits (and owner, where allowed); a new file gets the usual 0666 less
// the umask.
//
// When the folder refuses new files but the target itself is writable, or the target is a device
// or a pipe, the bytes are kept in memory instead and written over the target only on Commit,
// whole (IEOverwriteInPlace).
#pragma once

#include <memory>
#include <string>

#include "imaging/core/stream.h"

namespace vardelo {

class TIESafeFile {
public:
    // Raises EFCreateError naming `fileName` and the reason when the file cannot be written
    // (folder missing, no permission, target read-only or a folder).
    explicit TIESafeFile(const std::string& fileName);
    ~TIESafeFile();
    TIESafeFile(const TIESafeFile&) = delete;
    TIESafeFile& operator=(const TIESafeFile&) = delete;

    TStream& Stream() { return *stream_; }
    const std::string& FileName() const { return fileName_; }
    // Name of the temporary file ("" in the in-memory mode); it appears in stream errors.
    const std::string& TempName() const { return tempName_; }

    // Puts the written bytes in place of the target. Raises EFCreateError on failure, after
    // removing the temporary file; the target is then as it was.
    void Commit();
    // Throws the written bytes away; the target stays as it was.
    void Discard();

private:
    void CreateTemporary(const std::string& folder, const std::string& base);

    std::string fileName_; // as the caller named it
    std::string target_;   // where the bytes go: the file a symbolic link points to
    std::string tempName_;
    std::unique_ptr<TStream> stream_;
    bool targetExists_ = false;
    unsigned targetMode_ = 0;
    unsigned targetUid_ = 0, targetGid_ = 0;
    bool done_ = false;
};

// Removes the temporary files that saves of processes no longer running left in `folder` (a
// process killed while writing). Returns how many went.
int IERemoveStaleTemporaries(const std::string& folder);

// `message` with every `from` replaced by `to`: stream errors name the temporary file, the user
// should read the name of the file being saved.
std::string Renamed(std::string message, const std::string& from, const std::string& to);

} // namespace vardelo
