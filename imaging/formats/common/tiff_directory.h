// Image file directories of a TIFF structure: loading one directory from a stream and reading
// its tags by type. Every offset and count taken from the file is checked against the stream
// before anything is read or allocated.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vardelo {

class TStream;

// The longest directory chain a reader follows or a page insertion walks: a loop in a damaged
// file ends here.
constexpr int kMaxTiffDirectories = 65536;

// TIFF field types.
enum TTiffType : uint16_t {
    ttByte = 1,
    ttAscii = 2,
    ttShort = 3,
    ttLong = 4,
    ttRational = 5,
    ttSByte = 6,
    ttUndefined = 7,
    ttSShort = 8,
    ttSLong = 9,
    ttSRational = 10,
    ttFloat = 11,
    ttDouble = 12,
};

// Bytes of one value of each type code 0..12; 0 for codes past the table.
int TiffTypeSize(uint16_t type);

// One 12-byte entry after byte-order conversion. In a big-endian file a value shorter than four
// bytes sits in the high-order bytes of Value.
struct TiffDirEntry {
    uint16_t Tag = 0;
    uint16_t Type = 0;
    uint32_t Count = 0;
    uint32_t Value = 0;
};

class TiffDirectory {
public:
    TiffDirectory(TStream& stream, bool littleEndian, int64_t base)
        : stream_(&stream), littleEndian_(littleEndian), base_(base) {}

    bool LittleEndian() const { return littleEndian_; }
    int64_t Base() const { return base_; }
    TStream& Stream() const { return *stream_; }
    const std::vector<TiffDirEntry>& Entries() const { return entries_; }
    bool Empty() const { return entries_.empty(); }

    // Loads the directory at base + offset; false (and no entries) when it does not fit.
    bool Load(int64_t offset);

    const TiffDirEntry* Find(uint16_t tag) const;
    bool Has(uint16_t tag) const { return Find(tag) != nullptr; }

    // A single integer: SHORT and BYTE from the inline bytes, anything else the 32-bit field.
    int64_t Integer(uint16_t tag, int64_t absent) const;
    // Value number i of an integer array (BYTE, SHORT, LONG and their signed forms); 0 outside.
    int64_t IntegerAt(uint16_t tag, uint32_t i) const;
    // Every value of an integer array; empty when absent or not all inside the stream.
    std::vector<uint32_t> IntegerArray(uint16_t tag) const;
    // RATIONAL or SRATIONAL value i (a zero denominator counts as one); also FLOAT, DOUBLE
    // and integers. `absent` when the tag is missing or i is past the count.
    double Real(uint16_t tag, uint32_t i = 0, double absent = 0.0) const;
    // ASCII text without its trailing NULs.
    std::string Ascii(uint16_t tag) const;
    // UTF-16 little-endian text (the Windows XP tags), trailing NULs dropped.
    std::u16string Wide(uint16_t tag) const;
    // The entry's count x type-size bytes exactly as stored (inline or at the offset);
    // empty when absent or outside the stream.
    std::vector<uint8_t> Bytes(uint16_t tag) const;
    std::vector<uint8_t> Bytes(const TiffDirEntry& e) const;

    // Absolute stream position of an offset found in the file.
    int64_t Position(uint32_t offset) const { return base_ + int64_t(offset); }
    // Largest byte count a value may claim (ASCII and wide strings).
    static constexpr uint32_t kMaxString = 0xFFFFF;

    uint16_t U16(const uint8_t* p) const;
    uint32_t U32(const uint8_t* p) const;

private:
    // Reads `length` bytes at base + offset; false when they are not all there.
    bool ReadAt(uint32_t offset, uint64_t length, std::vector<uint8_t>& out) const;
    // The four inline bytes of an entry in file order.
    void InlineBytes(const TiffDirEntry& e, uint8_t out[4]) const;

    TStream* stream_;
    bool littleEndian_;
    int64_t base_;
    std::vector<TiffDirEntry> entries_;
};

} // namespace vardelo
