// The directory writer of the TIFF writer: tags collected as TiffDirEntry values while their
// out-of-line data goes to the stream at once (at even offsets), then the directory itself.
// Files are little-endian; offsets are absolute stream positions. Every write is checked: a
// stream that takes fewer bytes than given sets the aborting flag.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "imaging/core/progress.h"
#include "imaging/core/stream.h"
#include "imaging/formats/common/tiff_directory.h"

namespace vardelo {

// Numerator and denominator of a non-negative real: the denominator starts at 1,000,000 and is
// divided by 10 while value x denominator would exceed 2,147,483,640; the numerator is rounded.
std::pair<uint32_t, uint32_t> TiffRational(double value);
// The same for a signed value (SRATIONAL), numerator stored as two's complement.
std::pair<uint32_t, uint32_t> TiffSignedRational(double value);

class TTiffTagWriter {
public:
    TTiffTagWriter(TStream& stream, TProgressRecord& progress)
        : stream_(stream), progress_(progress) {}

    TStream& Stream() { return stream_; }
    TProgressRecord& Progress() { return progress_; }
    bool Failed() const { return failed_ || progress_.Aborted(); }
    void Fail() {
        failed_ = true;
        progress_.Abort("the disk took fewer bytes than written");
    }

    // Checked write at the stream position.
    void Write(const void* data, size_t length);
    void WriteU16(uint16_t v);
    void WriteU32(uint32_t v);
    // One zero byte when the position is odd.
    void PadToEven();
    // Where data written next starts once padded.
    uint32_t NextEvenPosition();

    // A tag of `count` values whose little-endian bytes are `data`: inline when 4 bytes or
    // fewer (left-justified), otherwise written now at an even offset.
    void Add(uint16_t tag, uint16_t type, uint32_t count, const void* data, size_t length);
    // A tag whose value field is given as is (sub-directory pointers).
    void AddEntry(uint16_t tag, uint16_t type, uint32_t count, uint32_t value);
    void Short(uint16_t tag, uint16_t v);
    void Long(uint16_t tag, uint32_t v);
    void Shorts(uint16_t tag, std::span<const uint16_t> v);
    void Longs(uint16_t tag, std::span<const uint32_t> v);
    // ASCII with its terminating zero.
    void Ascii(uint16_t tag, const std::string& s);
    void Rational(uint16_t tag, uint32_t numerator, uint32_t denominator);
    void Rationals(uint16_t tag, std::span<const double> values, bool isSigned = false);
    void Bytes(uint16_t tag, uint16_t type, std::span<const uint8_t> data);

    bool Has(uint16_t tag) const;
    // Writes the directory at the next even position: count, entries sorted by tag, `next`.
    // Returns its offset. `selfOffsetAfter` adds 4 bytes holding that offset (EXIF and GPS).
    uint32_t WriteDirectory(uint32_t next, bool selfOffsetAfter = false);

private:
    TStream& stream_;
    TProgressRecord& progress_;
    bool failed_ = false;
    std::vector<TiffDirEntry> entries_;
};

} // namespace vardelo
