// The temporary-file store of very large images: an unlinked file in the temporary folder
// that vanishes when its handle closes, read and written row by row.
#pragma once

#include <cstdint>
#include <string>

namespace vardelo {

class TIEFileBuffer {
public:
    TIEFileBuffer() = default;
    ~TIEFileBuffer() { Close(); }
    TIEFileBuffer(const TIEFileBuffer&) = delete;
    TIEFileBuffer& operator=(const TIEFileBuffer&) = delete;

    // Creates "IMG-XXXXXXXX.tmp" in `directory` (or the system temporary folder), sized to
    // `size` bytes. Raises EIEException "Unable to create <name>" on failure.
    void Create(const std::string& directory, int64_t size);
    void Close();
    bool IsAllocated() const { return fd_ >= 0; }
    int64_t Size() const { return size_; }

    void ReadAt(int64_t offset, void* buffer, int64_t length) const;
    void WriteAt(int64_t offset, const void* buffer, int64_t length);
    // Copies the whole content of `source` (same size) in 1 MiB blocks.
    void CopyFrom(const TIEFileBuffer& source);

private:
    int fd_ = -1;
    int64_t size_ = 0;
};

} // namespace vardelo
