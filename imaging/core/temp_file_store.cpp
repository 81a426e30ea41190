/*
 * Keeps data in a scratch file of fixed size, addressed by byte offset. Create must come first: it
 * opens a new randomly named file, sizes it and keeps only its descriptor. ReadAt and WriteAt then
 * move whole ranges with pread and pwrite, which share no file position, and CopyFrom copies
 * between two buffers through memory. Close or the next Create ends the file.
 */
#include "imaging/core/temp_file_store.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "imaging/core/errors.h"

namespace vardelo {

namespace {
std::string SystemTempDirectory() {
    const char* env = std::getenv("TMPDIR");
    // An unset or empty TMPDIR, or one over 250 characters, falls back to /tmp.
    std::string dir = env && *env ? env : "/tmp";
    if (dir.size() > 250) dir = "/tmp";
    return dir;
}
} // namespace

void TIEFileBuffer::Create(const std::string& directory, int64_t size) {
    Close();
    std::string dir = directory.empty() ? SystemTempDirectory() : directory;
    if (dir.back() != '/') dir += '/';
    std::random_device rd;
    std::uniform_int_distribution<uint32_t> draw(0, 0x7FFFFFFF);
    for (int attempt = 0; attempt < 64; ++attempt) {
        char name[32];
        std::snprintf(name, sizeof name, "IMG-%08X.tmp", draw(rd));
        const std::string path = dir + name;
        // O_EXCL turns a name that is already taken into EEXIST, so up to 64 random names are
        // tried; 0600 gives access to the owner only.
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST) continue; // draw another name
            throw EIEException("Unable to create " + path);
        }
        // Unlinked at once: the file lives exactly as long as its handle.
        ::unlink(path.c_str());
        if (::ftruncate(fd, size) != 0) {
            ::close(fd);
            throw EIEException("Unable to create " + path);
        }
        fd_ = fd;
        size_ = size;
        return;
    }
    throw EIEException("Unable to create a temporary file in " + dir);
}

void TIEFileBuffer::Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    size_ = 0;
}

void TIEFileBuffer::ReadAt(int64_t offset, void* buffer, int64_t length) const {
    auto* out = static_cast<uint8_t*>(buffer);
    // ReadAt either fills the whole range or raises: short reads loop, and end of file and errors
    // both throw.
    while (length > 0) {
        const ssize_t n = ::pread(fd_, out, size_t(length), offset);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw EStreamError("Cannot read the temporary image file");
        out += n;
        offset += n;
        length -= n;
    }
}

void TIEFileBuffer::WriteAt(int64_t offset, const void* buffer, int64_t length) {
    const auto* in = static_cast<const uint8_t*>(buffer);
    while (length > 0) {
        const ssize_t n = ::pwrite(fd_, in, size_t(length), offset);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw EStreamError("Cannot write the temporary image file (disk full?)");
        in += n;
        offset += n;
        length -= n;
    }
}

void TIEFileBuffer::CopyFrom(const TIEFileBuffer& source) {
    constexpr int64_t kBlock = 1048576;
    // Copies the shorter of the two sizes, and the block never exceeds the source. So a 300 KiB
    // source copied into a 1 MiB buffer uses one 300 KiB block and leaves the destination's last
    // 724 KiB as they were.
    std::vector<uint8_t> block(size_t(std::min(kBlock, std::max<int64_t>(source.size_, 1))));
    const int64_t total = std::min(size_, source.size_);
    for (int64_t pos = 0; pos < total; pos += kBlock) {
        const int64_t n = std::min(kBlock, total - pos);
        source.ReadAt(pos, block.data(), n);
        WriteAt(pos, block.data(), n);
    }
}

} // namespace vardelo
