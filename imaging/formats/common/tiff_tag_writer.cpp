/*
 * Builds TIFF directories on a stream, little-endian throughout. Each Add either packs a value of
 * up to four bytes into its entry, or writes the value at once at the next even stream position
 * and records that position as the entry's offset. WriteDirectory then sorts the collected entries
 * and writes the table behind their data, so all values must be added first. Write does nothing
 * once failed_ is set; a short write or an offset beyond 32 bits calls Fail.
 */
#include "imaging/formats/common/tiff_tag_writer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace vardelo {

namespace {

// The product of a value and its denominator is kept at or below this, a little under 2^31, so the
// numerator also fits a signed 32-bit field.
constexpr double kRationalLimit = 2147483640.0;

// Offsets in a TIFF file are 32 bits; a position beyond them cannot be written.
uint32_t Offset32(int64_t position, TTiffTagWriter& w) {
    // A negative position, or one above 2^32-1, fails the writer and yields offset 0.
    if (position < 0 || position > int64_t(std::numeric_limits<uint32_t>::max())) {
        w.Fail();
        return 0;
    }
    return uint32_t(position);
}

std::pair<int64_t, uint32_t> Scaled(double magnitude) {
    if (!std::isfinite(magnitude) || magnitude <= 0) return {0, 1000000};
    uint32_t denominator = 1000000;
    while (denominator > 1 && magnitude * denominator > kRationalLimit) denominator /= 10;
    const double numerator = std::min(std::round(magnitude * denominator), 4294967295.0);
    return {int64_t(numerator), denominator};
}

} // namespace

std::pair<uint32_t, uint32_t> TiffRational(double value) {
    const auto [n, d] = Scaled(value);
    return {uint32_t(n), d};
}

std::pair<uint32_t, uint32_t> TiffSignedRational(double value) {
    auto [n, d] = Scaled(std::fabs(value));
    n = std::min<int64_t>(n, std::numeric_limits<int32_t>::max());
    // The magnitude is held at 2^31-1 before the sign is applied and is stored as its
    // two's-complement bits; -2.5 gives -2500000/1000000.
    return {uint32_t(int32_t(value < 0 ? -n : n)), d};
}

void TTiffTagWriter::Write(const void* data, size_t length) {
    if (failed_ || length == 0) return;
    // A short write fails the writer.
    if (stream_.Write(data, length) != length) Fail();
}

void TTiffTagWriter::WriteU16(uint16_t v) {
    const uint8_t b[2] = {uint8_t(v), uint8_t(v >> 8)};
    Write(b, 2);
}

void TTiffTagWriter::WriteU32(uint32_t v) {
    const uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    Write(b, 4);
}

void TTiffTagWriter::PadToEven() {
    if (stream_.Position() & 1) {
        const uint8_t zero = 0;
        Write(&zero, 1);
    }
}

// The position where Add's next out-of-line value starts, since Add pads first: 1001 gives 1002.
uint32_t TTiffTagWriter::NextEvenPosition() {
    const int64_t pos = stream_.Position();
    return Offset32(pos + (pos & 1), *this);
}

void TTiffTagWriter::AddEntry(uint16_t tag, uint16_t type, uint32_t count, uint32_t value) {
    entries_.push_back(TiffDirEntry{tag, type, count, value});
}

void TTiffTagWriter::Add(uint16_t tag, uint16_t type, uint32_t count, const void* data,
                         size_t length) {
    // Up to four bytes are packed into Value so that WriteU32 emits them in their original order,
    // with unused bytes zero; the count is the caller's, not the length.
    if (length <= 4) {
        uint8_t inline4[4] = {};
        if (length) std::memcpy(inline4, data, length);
        AddEntry(tag, type, count,
                 uint32_t(inline4[0]) | uint32_t(inline4[1]) << 8 | uint32_t(inline4[2]) << 16 |
                     uint32_t(inline4[3]) << 24);
        return;
    }
    // Larger values go to the stream now at an even position, and the entry holds that absolute
    // position.
    PadToEven();
    const uint32_t offset = Offset32(stream_.Position(), *this);
    Write(data, length);
    AddEntry(tag, type, count, offset);
}

void TTiffTagWriter::Short(uint16_t tag, uint16_t v) {
    const uint8_t b[2] = {uint8_t(v), uint8_t(v >> 8)};
    Add(tag, ttShort, 1, b, 2);
}

void TTiffTagWriter::Long(uint16_t tag, uint32_t v) {
    AddEntry(tag, ttLong, 1, v);
}

void TTiffTagWriter::Shorts(uint16_t tag, std::span<const uint16_t> v) {
    std::vector<uint8_t> b;
    b.reserve(v.size() * 2);
    for (uint16_t x : v) b.insert(b.end(), {uint8_t(x), uint8_t(x >> 8)});
    Add(tag, ttShort, uint32_t(v.size()), b.data(), b.size());
}

void TTiffTagWriter::Longs(uint16_t tag, std::span<const uint32_t> v) {
    std::vector<uint8_t> b;
    b.reserve(v.size() * 4);
    for (uint32_t x : v)
        b.insert(b.end(), {uint8_t(x), uint8_t(x >> 8), uint8_t(x >> 16), uint8_t(x >> 24)});
    Add(tag, ttLong, uint32_t(v.size()), b.data(), b.size());
}

void TTiffTagWriter::Ascii(uint16_t tag, const std::string& s) {
    std::vector<uint8_t> b(s.begin(), s.end());
    // The NUL is counted: "abc" gives count 4 and stays inline.
    b.push_back(0);
    Add(tag, ttAscii, uint32_t(b.size()), b.data(), b.size());
}

void TTiffTagWriter::Rational(uint16_t tag, uint32_t numerator, uint32_t denominator) {
    const uint32_t v[2] = {numerator, denominator};
    std::vector<uint8_t> b;
    for (uint32_t x : v)
        b.insert(b.end(), {uint8_t(x), uint8_t(x >> 8), uint8_t(x >> 16), uint8_t(x >> 24)});
    // Eight bytes, so a rational always goes out of line.
    Add(tag, ttRational, 1, b.data(), b.size());
}

void TTiffTagWriter::Rationals(uint16_t tag, std::span<const double> values, bool isSigned) {
    std::vector<uint8_t> b;
    for (double value : values) {
        const auto [n, d] = isSigned ? TiffSignedRational(value) : TiffRational(value);
        for (uint32_t x : {n, d})
            b.insert(b.end(), {uint8_t(x), uint8_t(x >> 8), uint8_t(x >> 16), uint8_t(x >> 24)});
    }
    Add(tag, isSigned ? ttSRational : ttRational, uint32_t(values.size()), b.data(), b.size());
}

void TTiffTagWriter::Bytes(uint16_t tag, uint16_t type, std::span<const uint8_t> data) {
    // The count is in whole values of the type; a type of unknown size counts bytes.
    const int size = std::max(TiffTypeSize(type), 1);
    Add(tag, type, uint32_t(data.size() / size_t(size)), data.data(), data.size());
}

bool TTiffTagWriter::Has(uint16_t tag) const {
    return std::any_of(entries_.begin(), entries_.end(),
                       [tag](const TiffDirEntry& e) { return e.Tag == tag; });
}

uint32_t TTiffTagWriter::WriteDirectory(uint32_t next, bool selfOffsetAfter) {
    // Sorted ascending by tag as TIFF requires; the sort is stable, so duplicate tags keep
    // insertion order.
    std::stable_sort(entries_.begin(), entries_.end(),
                     [](const TiffDirEntry& a, const TiffDirEntry& b) { return a.Tag < b.Tag; });
    PadToEven();
    const uint32_t offset = Offset32(stream_.Position(), *this);
    WriteU16(uint16_t(entries_.size()));
    for (const TiffDirEntry& e : entries_) {
        WriteU16(e.Tag);
        WriteU16(e.Type);
        WriteU32(e.Count);
        WriteU32(e.Value);
    }
    WriteU32(next);
    // Optionally adds four more bytes holding the table's own offset after the next pointer.
    if (selfOffsetAfter) WriteU32(offset);
    return offset;
}

} // namespace vardelo
