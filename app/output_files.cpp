/*
 * Carries out output-side file work with POSIX stat and utimensat and the engine's safe file.
 * Whole-buffer writes and copies go through TIESafeFile, which is committed only after the whole
 * buffer is written. The time, identity and size helpers only query or stamp paths that already
 * exist.
 */
#include "app/output_files.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <stdexcept>

#include "imaging/core/safe_file.h"

namespace vardelo {

void WriteWholeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    TIESafeFile file(path);
    try {
        file.Stream().WriteBuffer(bytes.data(), bytes.size());
    } catch (const std::exception& e) {
        // The stream's error names the temporary file; the user knows the target's name.
        throw std::runtime_error(Renamed(e.what(), file.TempName(), path));
    }
    // Reached only when WriteBuffer returned without throwing, so a failed write never commits.
    file.Commit();
}

void CopyWholeFile(const std::string& source, const std::string& target) {
    // The whole source is read into memory before WriteWholeFile opens the target, so a read error
    // propagates before the target is touched.
    WriteWholeFile(target, ReadWholeFile(source));
}

bool CopyModificationTime(const std::string& source, const std::string& target) {
    struct stat st {};
    if (::stat(source.c_str(), &st) != 0) return false;
    // Access time now, modification time the source's, to the nanosecond.
    const struct timespec times[2] = {{0, UTIME_NOW}, st.st_mtim};
    return ::utimensat(AT_FDCWD, target.c_str(), times, 0) == 0;
}

bool SameFile(const std::string& a, const std::string& b) {
    struct stat sa {
    }, sb{};
    // Equal device and inode means one file, even through different names or links; if either stat
    // fails the result is false.
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

int64_t FileBytes(const std::string& path) {
    struct stat st {};
    // Directories, devices and missing paths all give 0, the same as an empty file.
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
    return int64_t(st.st_size);
}

} // namespace vardelo
