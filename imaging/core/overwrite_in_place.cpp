#include "imaging/core/overwrite_in_place.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "imaging/core/errors.h"
#include "imaging/core/unique_fd.h"

namespace vardelo {

namespace {

// 0, or the errno of the write that failed.
int WriteAllAt(int fd, const uint8_t* data, size_t size, off_t offset) {
    while (size > 0) {
        const ssize_t n = ::pwrite(fd, data, size, offset);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return n < 0 ? errno : EIO;
        data += n;
        size -= size_t(n);
        offset += n;
    }
    return 0;
}

// Writes to a device or a pipe from where it stands: it has no old content to keep.
int WriteAll(int fd, const uint8_t* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return n < 0 ? errno : EIO;
        data += n;
        size -= size_t(n);
    }
    return 0;
}

// 0, or the errno of the read that failed.
int ReadAll(int fd, std::vector<uint8_t>& out) {
    size_t done = 0;
    while (done < out.size()) {
        const ssize_t n = ::pread(fd, out.data() + done, out.size() - done, off_t(done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n == 0) break;
        done += size_t(n);
    }
    out.resize(done);
    return 0;
}

[[noreturn]] void Raise(const std::string& shownName, int err, const char* state = "") {
    throw EFCreateError(ErrnoMessage("Cannot write file", shownName, err) + state);
}

// The new content over the old, then cut to its length. 0 or the errno.
int Replace(int fd, const std::vector<uint8_t>& bytes) {
    if (const int err = WriteAllAt(fd, bytes.data(), bytes.size(), 0)) return err;
    if (::ftruncate(fd, off_t(bytes.size())) != 0) return errno;
    return ::fsync(fd) != 0 ? errno : 0;
}

} // namespace

void IEOverwriteInPlace(const std::string& target, const std::vector<uint8_t>& bytes,
                        const std::string& shownName) {
    TUniqueFd fd(::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY));
    if (!fd) Raise(shownName, errno);
    struct stat st {};
    if (::fstat(fd.Get(), &st) != 0) Raise(shownName, errno);

    if (!S_ISREG(st.st_mode)) {
        int err = WriteAll(fd.Get(), bytes.data(), bytes.size());
        // Devices and pipes may have nothing to sync.
        if (!err && ::fsync(fd.Get()) != 0 && errno != EINVAL && errno != EROFS) err = errno;
        if (const int closed = fd.Close(); !err) err = closed;
        if (err) Raise(shownName, err);
        return;
    }

    // The old content, to put back should a write fail halfway.
    TUniqueFd reader(::open(target.c_str(), O_RDONLY | O_CLOEXEC));
    if (!reader) Raise(shownName, errno);
    std::vector<uint8_t> old(size_t(st.st_size));
    if (const int err = ReadAll(reader.Get(), old)) Raise(shownName, err);
    reader.Close();

    // Room for the whole new content before a byte changes; file systems without the call
    // go on without the reservation.
    if (bytes.size() > old.size() &&
        ::fallocate(fd.Get(), FALLOC_FL_KEEP_SIZE, 0, off_t(bytes.size())) != 0 &&
        errno != EOPNOTSUPP && errno != ENOSYS)
        Raise(shownName, errno, "; the file is unchanged");

    int err = Replace(fd.Get(), bytes);
    if (const int closed = fd.Close(); !err) err = closed;
    if (!err) return;
    TUniqueFd again(::open(target.c_str(), O_WRONLY | O_CLOEXEC));
    const bool restored = again && Replace(again.Get(), old) == 0 && again.Close() == 0;
    Raise(shownName, err,
          restored ? "; the file keeps its old content" : "; the file may be damaged");
}

} // namespace vardelo
