/*
 * Byte streams over a file descriptor and over a vector. TStream's checked transfers and
 * fixed-width integer helpers sit on each subclass's virtual Read, Write and Seek. TFileStream
 * never moves the descriptor's own offset: it keeps filePos_ itself and uses pread and pwrite. One
 * 64 KiB buffer holds either read-ahead or pending writes, never both, so Read flushes pending
 * writes first and Write drops read-ahead first. TMemoryStream grows its vector as writes pass the
 * end.
 */
#include "imaging/core/stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "imaging/core/errors.h"

namespace vardelo {

// Produces text such as "Cannot open file 'a.bmp': No such file or directory" from the errno
// passed in.
std::string ErrnoMessage(const char* what, const std::string& fileName, int err) {
    return std::string(what) + " '" + fileName + "': " + std::strerror(err);
}

void TStream::ReadBuffer(void* buffer, size_t count) {
    if (Read(buffer, count) != count)
        throw EStreamError("Stream read error: unexpected end of data");
}

void TStream::WriteBuffer(const void* buffer, size_t count) {
    if (Write(buffer, count) != count) throw EStreamError("Stream write error");
}

uint8_t TStream::ReadByte() {
    uint8_t v;
    ReadBuffer(&v, 1);
    return v;
}
uint16_t TStream::ReadU16LE() {
    uint8_t b[2];
    ReadBuffer(b, 2);
    // Little-endian: the bytes 0x34 0x12 give 0x1234, while ReadU16BE reads the same pair as
    // 0x3412.
    return uint16_t(b[0] | (b[1] << 8));
}
uint32_t TStream::ReadU32LE() {
    uint8_t b[4];
    ReadBuffer(b, 4);
    return uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24);
}
uint16_t TStream::ReadU16BE() {
    uint8_t b[2];
    ReadBuffer(b, 2);
    return uint16_t((b[0] << 8) | b[1]);
}
uint32_t TStream::ReadU32BE() {
    uint8_t b[4];
    ReadBuffer(b, 4);
    return (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | uint32_t(b[3]);
}
void TStream::WriteU16LE(uint16_t v) {
    const uint8_t b[2] = {uint8_t(v), uint8_t(v >> 8)};
    WriteBuffer(b, 2);
}
void TStream::WriteU32LE(uint32_t v) {
    const uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    WriteBuffer(b, 4);
}
void TStream::WriteU16BE(uint16_t v) {
    const uint8_t b[2] = {uint8_t(v >> 8), uint8_t(v)};
    WriteBuffer(b, 2);
}
void TStream::WriteU32BE(uint32_t v) {
    const uint8_t b[4] = {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
    WriteBuffer(b, 4);
}

int64_t TStream::CopyFrom(TStream& source, int64_t count) {
    std::vector<uint8_t> chunk(1 << 16);
    int64_t copied = 0;
    while (count < 0 || copied < count) {
        size_t want = chunk.size();
        // A negative count copies until the source's Read returns 0. Otherwise each pass asks only
        // for what is still owed, so 100000 bytes take a 65536-byte chunk, then 34464.
        if (count >= 0) want = size_t(std::min<int64_t>(int64_t(want), count - copied));
        const size_t got = source.Read(chunk.data(), want);
        if (got == 0) break;
        // A destination that takes fewer bytes raises EStreamError rather than shortening the
        // returned count.
        WriteBuffer(chunk.data(), got);
        copied += int64_t(got);
    }
    return copied;
}

// ---------------------------------------------------------------- file stream

namespace {
constexpr size_t kFileBufferSize = 1 << 16;
}

TFileStream::TFileStream(const std::string& fileName, TFileMode mode) : fileName_(fileName) {
    int flags = O_CLOEXEC;
    switch (mode) {
    case TFileMode::Read:
        flags |= O_RDONLY;
        break;
    case TFileMode::Create:
        flags |= O_RDWR | O_CREAT | O_TRUNC;
        break;
    case TFileMode::ReadWrite:
        flags |= O_RDWR;
        break;
    }
    // Create makes a missing file with 0666 less the umask; Read and ReadWrite need an existing
    // file.
    fd_ = ::open(fileName.c_str(), flags, 0666);
    if (fd_ < 0) {
        const int err = errno;
        if (mode == TFileMode::Create)
            throw EFCreateError(ErrnoMessage("Cannot create file", fileName, err));
        throw EFOpenError(ErrnoMessage("Cannot open file", fileName, err));
    }
    struct stat st {};
    // A folder can be opened read-only, so it is refused here with EISDIR.
    if (::fstat(fd_, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd_);
        fd_ = -1;
        throw EFOpenError(ErrnoMessage("Cannot open file", fileName, EISDIR));
    }
    buffer_.resize(kFileBufferSize);
}

TFileStream::~TFileStream() {
    try {
        FlushWrite();
    } catch (...) {
        // A destructor cannot report; callers who care call Flush() first.
    }
    if (fd_ >= 0) ::close(fd_);
}

void TFileStream::FlushWrite() {
    size_t done = 0;
    while (done < writeLen_) {
        const ssize_t n = ::pwrite(fd_, buffer_.data() + done, writeLen_ - done, filePos_);
        if (n < 0) {
            if (errno == EINTR) continue;
            const int err = errno;
            // The pending bytes are dropped before raising, so a later flush such as the
            // destructor's does not repeat them.
            writeLen_ = 0;
            throw EStreamError(ErrnoMessage("Cannot write file", fileName_, err));
        }
        done += size_t(n);
        filePos_ += n;
    }
    writeLen_ = 0;
}

void TFileStream::Flush() {
    FlushWrite();
}

void TFileStream::Close() {
    if (fd_ < 0) return;
    int err = 0;
    try {
        FlushWrite();
    } catch (const EStreamError&) {
        ::close(fd_);
        fd_ = -1;
        throw;
    }
    // A delayed write error may surface only at close. fd_ is reset before raising, so a second
    // Close and the destructor leave the descriptor alone.
    if (::close(fd_) != 0) err = errno;
    fd_ = -1;
    if (err) throw EStreamError(ErrnoMessage("Cannot write file", fileName_, err));
}

void TFileStream::DropReadBuffer() {
    // The descriptor position is past the buffered bytes; step back to the logical position.
    filePos_ -= int64_t(readLen_ - readPos_);
    readPos_ = readLen_ = 0;
}

size_t TFileStream::Read(void* buffer, size_t count) {
    if (writeLen_) FlushWrite();
    auto* out = static_cast<uint8_t*>(buffer);
    size_t done = 0;
    while (done < count) {
        if (readPos_ < readLen_) {
            const size_t n = std::min(count - done, readLen_ - readPos_);
            std::memcpy(out + done, buffer_.data() + readPos_, n);
            readPos_ += n;
            done += n;
            continue;
        }
        const size_t want = count - done;
        if (want >= buffer_.size()) { // large reads go straight to the caller
            const ssize_t n = ::pread(fd_, out + done, want, filePos_);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            filePos_ += n;
            done += size_t(n);
            continue;
        }
        // A small request refills the whole buffer from filePos_, which then points past the
        // buffered bytes, as DropReadBuffer and Seek assume.
        const ssize_t n = ::pread(fd_, buffer_.data(), buffer_.size(), filePos_);
        if (n < 0 && errno == EINTR) continue;
        // End of file or an error ends the loop with a short count.
        if (n <= 0) break;
        filePos_ += n;
        readPos_ = 0;
        readLen_ = size_t(n);
    }
    return done;
}

size_t TFileStream::Write(const void* buffer, size_t count) {
    if (readLen_) DropReadBuffer();
    const auto* in = static_cast<const uint8_t*>(buffer);
    // Pending bytes must reach the file before a direct write at filePos_ or an overflow. After
    // the flush writeLen_ is 0, so a write smaller than the buffer always fits.
    if (writeLen_ + count > buffer_.size()) FlushWrite();
    if (count >= buffer_.size()) {
        size_t done = 0;
        while (done < count) {
            const ssize_t n = ::pwrite(fd_, in + done, count - done, filePos_);
            if (n < 0) {
                if (errno == EINTR) continue;
                const int err = errno;
                throw EStreamError(ErrnoMessage("Cannot write file", fileName_, err));
            }
            done += size_t(n);
            filePos_ += n;
        }
        return done;
    }
    std::memcpy(buffer_.data() + writeLen_, in, count);
    writeLen_ += count;
    return count;
}

int64_t TFileStream::Seek(int64_t offset, TSeekOrigin origin) {
    // Pending writes add to the descriptor offset and unconsumed read-ahead subtracts from it:
    // filePos_ 100, readLen_ 40 and readPos_ 10 give 70.
    const int64_t logical = filePos_ + int64_t(writeLen_) - int64_t(readLen_ - readPos_);
    int64_t target = 0;
    switch (origin) {
    case TSeekOrigin::Begin:
        target = offset;
        break;
    case TSeekOrigin::Current:
        target = logical + offset;
        break;
    case TSeekOrigin::End:
        target = Size() + offset;
        break;
    }
    // Negative targets clamp to 0. A target past the end stays, and a later write extends the file
    // there.
    if (target < 0) target = 0;
    if (target == logical) return logical;
    // A seek inside the read buffer keeps it.
    if (readLen_ && target >= filePos_ - int64_t(readLen_) && target <= filePos_) {
        // The buffer spans [filePos_ - readLen_, filePos_]. In the example above, a seek to 80
        // only sets readPos_ to 20, with no system call.
        readPos_ = size_t(target - (filePos_ - int64_t(readLen_)));
        return target;
    }
    if (writeLen_) FlushWrite();
    readPos_ = readLen_ = 0;
    filePos_ = target;
    return target;
}

int64_t TFileStream::Size() {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return 0;
    // Buffered writes are not in fstat's size yet, so a 10-byte file with 5 bytes pending at
    // offset 10 reports 15.
    const int64_t end = filePos_ + int64_t(writeLen_);
    return std::max<int64_t>(st.st_size, end);
}

// ---------------------------------------------------------------- memory stream

TMemoryStream::TMemoryStream(const void* data, size_t size)
    : data_(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size) {}

size_t TMemoryStream::Read(void* buffer, size_t count) {
    if (pos_ >= int64_t(data_.size())) return 0;
    const size_t n = std::min(count, data_.size() - size_t(pos_));
    if (n) std::memcpy(buffer, data_.data() + pos_, n);
    pos_ += int64_t(n);
    return n;
}

size_t TMemoryStream::Write(const void* buffer, size_t count) {
    if (count == 0) return 0;
    const size_t end = size_t(pos_) + count;
    // Writing past the end after a seek grows the vector, and resize fills the gap with zero
    // bytes.
    if (end > data_.size()) data_.resize(end);
    std::memcpy(data_.data() + pos_, buffer, count);
    pos_ = int64_t(end);
    return count;
}

int64_t TMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
    int64_t target = 0;
    switch (origin) {
    case TSeekOrigin::Begin:
        target = offset;
        break;
    case TSeekOrigin::Current:
        target = pos_ + offset;
        break;
    case TSeekOrigin::End:
        target = int64_t(data_.size()) + offset;
        break;
    }
    pos_ = std::max<int64_t>(0, target);
    return pos_;
}

std::vector<uint8_t> ReadWholeFile(const std::string& fileName) {
    TFileStream f(fileName, TFileMode::Read);
    std::vector<uint8_t> data(size_t(f.Size()));
    // The vector is trimmed to what Read returned, so a file that shrank after Size() yields only
    // what was there; bytes added later are not read.
    data.resize(f.Read(data.data(), data.size()));
    return data;
}

} // namespace vardelo
