// Seekable byte streams over files and memory. Readers and writers work only on these.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vardelo {

enum class TSeekOrigin { Begin, Current, End };

class TStream {
public:
    virtual ~TStream() = default;
    TStream() = default;
    TStream(const TStream&) = delete;
    TStream& operator=(const TStream&) = delete;

    // Moves up to `count` bytes; returns how many moved (fewer only at the end or on error).
    virtual size_t Read(void* buffer, size_t count) = 0;
    virtual size_t Write(const void* buffer, size_t count) = 0;
    // Returns the new position. Seeking past the end is allowed (a later write extends).
    virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;
    virtual int64_t Size() = 0;

    int64_t Position() { return Seek(0, TSeekOrigin::Current); }
    void SetPosition(int64_t pos) { Seek(pos, TSeekOrigin::Begin); }
    int64_t Remaining() {
        const int64_t left = Size() - Position();
        return left > 0 ? left : 0;
    }

    // Checked transfers: raise EStreamError when the bytes are not all there.
    void ReadBuffer(void* buffer, size_t count);
    void WriteBuffer(const void* buffer, size_t count);

    uint8_t ReadByte();
    uint16_t ReadU16LE();
    uint32_t ReadU32LE();
    uint16_t ReadU16BE();
    uint32_t ReadU32BE();
    void WriteByte(uint8_t v) { WriteBuffer(&v, 1); }
    void WriteU16LE(uint16_t v);
    void WriteU32LE(uint32_t v);
    void WriteU16BE(uint16_t v);
    void WriteU32BE(uint32_t v);
    void WriteString(const std::string& s) { WriteBuffer(s.data(), s.size()); }

    // Copies `count` bytes (all remaining when negative) from `source`; returns bytes copied.
    int64_t CopyFrom(TStream& source, int64_t count = -1);
};

enum class TFileMode {
    Read,      // existing file, read only
    Create,    // new or truncated file, read and write
    ReadWrite, // existing file, read and write
};

// A buffered file stream: small reads and writes cost a memcpy, not a system call.
class TFileStream final : public TStream {
public:
    // Raises EFOpenError (Read, ReadWrite) or EFCreateError (Create) naming the file and errno.
    TFileStream(const std::string& fileName, TFileMode mode);
    ~TFileStream() override;

    size_t Read(void* buffer, size_t count) override;
    size_t Write(const void* buffer, size_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    int64_t Size() override;

    // Writes buffered bytes out; raises EStreamError (with errno's text) when the disk refuses.
    void Flush();
    // Flushes and closes; raises EStreamError (with errno's text) when either fails, since a
    // write the kernel could not finish may only show at the close. The stream is unusable
    // afterwards.
    void Close();
    const std::string& FileName() const { return fileName_; }
    int Handle() const { return fd_; }

private:
    void FlushWrite();
    void DropReadBuffer();

    std::string fileName_;
    int fd_ = -1;
    int64_t filePos_ = 0; // position of the descriptor
    std::vector<uint8_t> buffer_;
    size_t readPos_ = 0, readLen_ = 0; // buffered bytes not yet consumed: [readPos_, readLen_)
    size_t writeLen_ = 0;              // bytes waiting to be written at filePos_
};

// A growable stream in memory.
class TMemoryStream final : public TStream {
public:
    TMemoryStream() = default;
    explicit TMemoryStream(std::vector<uint8_t> data) : data_(std::move(data)) {}
    TMemoryStream(const void* data, size_t size);

    size_t Read(void* buffer, size_t count) override;
    size_t Write(const void* buffer, size_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    int64_t Size() override { return int64_t(data_.size()); }

    const std::vector<uint8_t>& Data() const { return data_; }
    std::vector<uint8_t>& Data() { return data_; }

private:
    std::vector<uint8_t> data_;
    int64_t pos_ = 0;
};

// Reads a whole file into memory; raises EFOpenError.
std::vector<uint8_t> ReadWholeFile(const std::string& fileName);

} // namespace vardelo
