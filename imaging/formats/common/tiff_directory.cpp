/*
 * Reads one TIFF image file directory from a stream and answers typed queries about its entries.
 * Load reads the 2-byte entry count and the 12-byte entries (tag, type, count, value or offset),
 * decoded in the file's byte order. Each accessor finds an entry by tag and uses type size times
 * count to decide where the data is. Data of up to 4 bytes sits in the entry's value field; longer
 * data sits at the offset it holds. Position turns such an offset into a stream position, and
 * ReadAt checks it against the stream size before reading.
 */
#include "imaging/formats/common/tiff_directory.h"

#include <algorithm>
#include <cstring>

#include "imaging/core/stream.h"

namespace vardelo {

namespace {
// Byte size for each TIFF type code, e.g. 3 (SHORT) is 2 and 5 (RATIONAL) is 8; TiffTypeSize gives
// 0 for codes 13 and above, which callers treat as no value.
constexpr int kTypeSizes[13] = {1, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8};
constexpr int kMaxEntries = 4096; // far above any real directory; bounds a forged count
} // namespace

int TiffTypeSize(uint16_t type) {
    return type < 13 ? kTypeSizes[type] : 0;
}

uint16_t TiffDirectory::U16(const uint8_t* p) const {
    // littleEndian_ puts the least significant byte first; otherwise the most significant byte
    // comes first.
    return littleEndian_ ? uint16_t(p[0] | (p[1] << 8)) : uint16_t((p[0] << 8) | p[1]);
}

uint32_t TiffDirectory::U32(const uint8_t* p) const {
    return littleEndian_ ? uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) |
                               (uint32_t(p[3]) << 24)
                         : (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) |
                               uint32_t(p[3]);
}

bool TiffDirectory::ReadAt(uint32_t offset, uint64_t length, std::vector<uint8_t>& out) const {
    const int64_t pos = Position(offset);
    const int64_t size = stream_->Size();
    // Checked as length > size - pos so a large length cannot overflow; positions outside the
    // stream and lengths past its end fail.
    if (pos < 0 || pos > size || length > uint64_t(size - pos)) return false;
    out.resize(size_t(length));
    stream_->SetPosition(pos);
    // A short read fails too.
    return stream_->Read(out.data(), out.size()) == out.size();
}

bool TiffDirectory::Load(int64_t offset) {
    entries_.clear();
    // Offsets must fit the 32-bit values ReadAt takes.
    if (offset < 0 || offset > UINT32_MAX) return false;
    std::vector<uint8_t> head;
    if (!ReadAt(uint32_t(offset), 2, head)) return false;
    const int count = U16(head.data());
    // An empty directory or a count above kMaxEntries is refused.
    if (count == 0 || count > kMaxEntries) return false;
    std::vector<uint8_t> raw;
    if (!ReadAt(uint32_t(offset + 2), uint64_t(count) * 12, raw)) {
        // A directory cut off by the end of the file: keep the whole entries that are there.
        const int64_t pos = Position(uint32_t(offset + 2));
        const int64_t left = std::max<int64_t>(0, stream_->Size() - pos);
        // Example: 100 bytes left after the count keep 8 entries, and the last 4 bytes are
        // dropped.
        const int whole = int(std::min<int64_t>(left / 12, count));
        if (whole == 0 || !ReadAt(uint32_t(offset + 2), uint64_t(whole) * 12, raw)) return false;
    }
    const size_t n = raw.size() / 12;
    entries_.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        const uint8_t* p = raw.data() + i * 12;
        entries_.push_back(TiffDirEntry{U16(p), U16(p + 2), U32(p + 4), U32(p + 8)});
    }
    return true;
}

const TiffDirEntry* TiffDirectory::Find(uint16_t tag) const {
    for (const TiffDirEntry& e : entries_)
        if (e.Tag == tag) return &e;
    return nullptr;
}

// Value was decoded in file byte order; this undoes that and gives the field's four bytes as
// stored.
void TiffDirectory::InlineBytes(const TiffDirEntry& e, uint8_t out[4]) const {
    const uint32_t v = e.Value;
    if (littleEndian_) {
        out[0] = uint8_t(v), out[1] = uint8_t(v >> 8), out[2] = uint8_t(v >> 16),
        out[3] = uint8_t(v >> 24);
    } else {
        out[0] = uint8_t(v >> 24), out[1] = uint8_t(v >> 16), out[2] = uint8_t(v >> 8),
        out[3] = uint8_t(v);
    }
}

int64_t TiffDirectory::Integer(uint16_t tag, int64_t absent) const {
    const TiffDirEntry* e = Find(tag);
    if (!e) return absent;
    switch (e->Type) {
    case ttShort:
    case ttSShort:
        // A SHORT stored inline fills the field's first two bytes, which a big-endian file decodes
        // into the high half: bytes 00 05 00 00 give 0x00050000, shifted to 5.
        return littleEndian_ ? (e->Value & 0xFFFF) : (e->Value >> 16);
    case ttByte:
    case ttSByte:
        return littleEndian_ ? (e->Value & 0xFF) : (e->Value >> 24);
    default:
        // Other types return the field as decoded, which for data longer than 4 bytes is its
        // offset.
        return e->Value;
    }
}

std::vector<uint8_t> TiffDirectory::Bytes(const TiffDirEntry& e) const {
    const int size = TiffTypeSize(e.Type);
    if (size == 0) return {};
    const uint64_t length = uint64_t(e.Count) * uint64_t(size);
    // Up to 4 bytes sit in the field itself; three SHORTs (6 bytes) are read from the offset.
    if (length <= 4) {
        uint8_t b[4];
        InlineBytes(e, b);
        return std::vector<uint8_t>(b, b + length);
    }
    std::vector<uint8_t> out;
    if (!ReadAt(e.Value, length, out)) return {};
    return out;
}

std::vector<uint8_t> TiffDirectory::Bytes(uint16_t tag) const {
    const TiffDirEntry* e = Find(tag);
    return e ? Bytes(*e) : std::vector<uint8_t>{};
}

std::vector<uint32_t> TiffDirectory::IntegerArray(uint16_t tag) const {
    const TiffDirEntry* e = Find(tag);
    if (!e) return {};
    const int size = TiffTypeSize(e->Type);
    // UNDEFINED counts as bytes; ASCII, rationals and floats give an empty array.
    const bool integral = e->Type == ttByte || e->Type == ttShort || e->Type == ttLong ||
                          e->Type == ttSByte || e->Type == ttSShort || e->Type == ttSLong ||
                          e->Type == ttUndefined;
    if (!integral) return {};
    const std::vector<uint8_t> raw = Bytes(*e);
    // A partial read gives an empty array, never a short one.
    if (raw.size() != uint64_t(e->Count) * uint64_t(size)) return {};
    std::vector<uint32_t> out(e->Count);
    for (size_t i = 0; i < out.size(); ++i) {
        const uint8_t* p = raw.data() + i * size_t(size);
        // Signed types come back as their unsigned bit patterns.
        out[i] = size == 1 ? p[0] : size == 2 ? U16(p) : U32(p);
    }
    return out;
}

int64_t TiffDirectory::IntegerAt(uint16_t tag, uint32_t i) const {
    const TiffDirEntry* e = Find(tag);
    if (!e || i >= e->Count) return 0;
    const int size = TiffTypeSize(e->Type);
    if (e->Type != ttShort && e->Type != ttLong && e->Type != ttByte && e->Type != ttSShort &&
        e->Type != ttSLong && e->Type != ttSByte)
        return 0;
    uint8_t b[4];
    const uint8_t* p;
    std::vector<uint8_t> one;
    if (uint64_t(e->Count) * uint64_t(size) <= 4) {
        InlineBytes(*e, b);
        // Inline elements sit one after another in the field: SHORT element 1 is bytes 2 and 3.
        p = b + i * uint32_t(size);
    } else {
        if (!ReadAt(e->Value + i * uint32_t(size), uint64_t(size), one)) return 0;
        if (uint64_t(e->Value) + uint64_t(i) * uint64_t(size) > UINT32_MAX) return 0;
        p = one.data();
    }
    // Signed types are sign-extended through the casts: an SSHORT of 0xFFFE gives -2.
    switch (e->Type) {
    case ttByte:
        return p[0];
    case ttSByte:
        return int8_t(p[0]);
    case ttShort:
        return U16(p);
    case ttSShort:
        return int16_t(U16(p));
    case ttLong:
        return U32(p);
    default:
        return int32_t(U32(p));
    }
}

double TiffDirectory::Real(uint16_t tag, uint32_t i, double absent) const {
    const TiffDirEntry* e = Find(tag);
    if (!e || i >= e->Count) return absent;
    const int size = TiffTypeSize(e->Type);
    if (size == 0) return absent;
    if (e->Type != ttRational && e->Type != ttSRational && e->Type != ttFloat &&
        e->Type != ttDouble)
        return double(IntegerAt(tag, i));
    std::vector<uint8_t> raw;
    // Only a single FLOAT fits inline, since rationals and doubles are 8 bytes; i is then 0, so
    // the element starts at the field's first byte.
    if (uint64_t(e->Count) * uint64_t(size) <= 4) {
        raw.resize(4);
        InlineBytes(*e, raw.data());
    } else {
        if (uint64_t(e->Value) + uint64_t(i) * uint64_t(size) > UINT32_MAX) return absent;
        if (!ReadAt(e->Value + i * uint32_t(size), uint64_t(size), raw)) return absent;
    }
    const uint8_t* p = raw.data();
    switch (e->Type) {
    case ttRational: {
        const uint32_t den = U32(p + 4);
        // A zero denominator counts as 1: 5/0 reads as 5.
        return double(U32(p)) / double(den ? den : 1);
    }
    case ttSRational: {
        const int32_t den = int32_t(U32(p + 4));
        return double(int32_t(U32(p))) / double(den ? den : 1);
    }
    case ttFloat: {
        const uint32_t bits = U32(p);
        float f;
        std::memcpy(&f, &bits, 4);
        return f;
    }
    default: {
        // The two 32-bit halves are ordered by the file's byte order before the 64 bits are
        // reinterpreted as a double.
        const uint64_t bits = littleEndian_ ? (uint64_t(U32(p + 4)) << 32) | U32(p)
                                            : (uint64_t(U32(p)) << 32) | U32(p + 4);
        double d;
        std::memcpy(&d, &bits, 8);
        return d;
    }
    }
}

std::string TiffDirectory::Ascii(uint16_t tag) const {
    const TiffDirEntry* e = Find(tag);
    if (!e || e->Count == 0) return {};
    // Four characters or fewer sit in the field itself.
    if (e->Count <= 4) {
        uint8_t b[4];
        InlineBytes(*e, b);
        // Trailing NULs go here too: "Z9" and not "Z9\0" whichever way the writer stored it.
        std::string s(reinterpret_cast<const char*>(b), e->Count);
        while (!s.empty() && s.back() == '\0') s.pop_back();
        return s;
    }
    std::vector<uint8_t> raw;
    // Reading stops after kMaxString bytes, and only one trailing NUL is removed here.
    if (!ReadAt(e->Value, std::min<uint32_t>(e->Count, kMaxString), raw)) return {};
    std::string s(raw.begin(), raw.end());
    if (!s.empty() && s.back() == '\0') s.pop_back();
    return s;
}

std::u16string TiffDirectory::Wide(uint16_t tag) const {
    const TiffDirEntry* e = Find(tag);
    if (!e) return {};
    const std::vector<uint8_t> raw = Bytes(*e);
    // Data longer than kMaxString is refused rather than cut.
    if (raw.empty() || raw.size() > kMaxString) return {};
    std::u16string s;
    // Windows writes these tags as UTF-16 little-endian whatever the file's byte order.
    for (size_t i = 0; i + 1 < raw.size(); i += 2)
        s.push_back(char16_t(raw[i] | (raw[i + 1] << 8)));
    while (!s.empty() && s.back() == 0) s.pop_back();
    return s;
}

} // namespace vardelo
