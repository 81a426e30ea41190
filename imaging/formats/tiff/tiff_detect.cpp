/*
 * Content tests for TIFF and for camera raw files built on it. Each test reads the header at the
 * stream's current position and the entry table of the first directory into a TFirstDirectory,
 * with offsets counted from that start. It then decides from the tags present. IsTiff only needs
 * width and length tags. IsCameraRawTiff looks for a four-byte DNGVersion, one of two photometric
 * values, or SubIFDs with TIFFEPStandardID on a small image. A position guard restores the stream
 * after each test.
 */
#include <array>
#include <vector>

#include "imaging/core/stream_peek.h"
#include "imaging/formats/tiff/tiff.h"

namespace vardelo {

namespace {

constexpr uint16_t kTagImageWidth = 256;
constexpr uint16_t kTagImageLength = 257;
constexpr uint16_t kTagPhotometric = 262;
constexpr uint16_t kTagSubIFDs = 330;
constexpr uint16_t kTagTiffEPStandardID = 37398;
constexpr uint16_t kTagDNGVersion = 50706;
constexpr uint16_t kTypeByte = 1, kTypeShort = 3, kTypeLong = 4;

struct TEntry {
    uint16_t tag = 0, type = 0;
    uint32_t count = 0;
    uint8_t value[4] = {}; // as in the file: inline data, or the offset of the data
};

// Just enough of a TIFF directory for the content tests: the entries of the first directory.
struct TFirstDirectory {
    bool littleEndian = true;
    int64_t base = 0; // offsets count from here
    std::vector<TEntry> entries;

    uint16_t U16(const uint8_t* p) const { return littleEndian ? GetU16LE(p) : GetU16BE(p); }
    uint32_t U32(const uint8_t* p) const { return littleEndian ? GetU32LE(p) : GetU32BE(p); }

    const TEntry* Find(uint16_t tag) const {
        for (const TEntry& e : entries)
            if (e.tag == tag) return &e;
        return nullptr;
    }

    // Value 0 of an integer tag; 0 when absent or of another type.
    uint32_t FirstInteger(TStream& stream, uint16_t tag) const {
        const TEntry* e = Find(tag);
        if (!e || e->count == 0) return 0;
        if (e->type == kTypeShort) {
            // A SHORT tag holds up to two values inline. With more, the four bytes are an offset
            // from base to the data, and only the first value is read there.
            if (e->count <= 2) return U16(e->value);
            uint8_t b[2];
            stream.SetPosition(base + U32(e->value));
            return stream.Read(b, 2) == 2 ? U16(b) : 0;
        }
        if (e->type == kTypeLong) {
            if (e->count == 1) return U32(e->value);
            uint8_t b[4];
            stream.SetPosition(base + U32(e->value));
            return stream.Read(b, 4) == 4 ? U32(b) : 0;
        }
        return 0;
    }
};

// Reads the byte order and the first directory. False when either is not there.
bool LoadFirstDirectory(TStream& stream, TFirstDirectory& dir, const uint8_t* header) {
    if (header[0] == 'I' && header[1] == 'I')
        dir.littleEndian = true;
    else if (header[0] == 'M' && header[1] == 'M')
        dir.littleEndian = false;
    else
        return false;
    const uint32_t offset = dir.U32(header + 4);
    // Rejects an offset at or past the end of the data counted from base. For example, offset 100
    // fails for a 100-byte image.
    if (int64_t(offset) >= stream.Size() - dir.base) return false;
    stream.SetPosition(dir.base + offset);
    uint8_t countBytes[2];
    if (stream.Read(countBytes, 2) != 2) return false;
    const uint16_t count = dir.U16(countBytes);
    std::vector<uint8_t> raw(size_t(count) * 12);
    // A table that runs past the end fails the whole load, so entries never hold partial records.
    // A count of 0 reads nothing and succeeds with no entries.
    if (stream.Read(raw.data(), raw.size()) != raw.size()) return false;
    dir.entries.resize(count);
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* p = raw.data() + i * 12;
        TEntry& e = dir.entries[i];
        e.tag = dir.U16(p);
        e.type = dir.U16(p + 2);
        e.count = dir.U32(p + 4);
        std::copy(p + 8, p + 12, e.value);
    }
    return true;
}

} // namespace

bool IsTiff(TStream& stream) {
    TIEPositionGuard guard(stream);
    // Requires at least 9 bytes from the start, since byte 8 is checked below.
    if (stream.Size() - guard.Start() <= 8) return false;
    uint8_t header[9];
    if (stream.Read(header, 9) != 9) return false;
    TFirstDirectory dir;
    dir.base = guard.Start();
    // A big-endian header with 0xBA in byte 8 is never taken as TIFF.
    if (header[0] == 'M' && header[1] == 'M' && header[8] == 0xBA) return false;
    if (!LoadFirstDirectory(stream, dir, header)) return false;
    return dir.Find(kTagImageWidth) && dir.Find(kTagImageLength);
}

bool IsCameraRawTiff(TStream& stream) {
    TIEPositionGuard guard(stream);
    uint8_t header[8];
    if (stream.Read(header, 8) != 8) return false;
    TFirstDirectory dir;
    dir.base = guard.Start();
    if (!LoadFirstDirectory(stream, dir, header)) return false;

    if (const TEntry* e = dir.Find(kTagDNGVersion); e && e->type == kTypeByte && e->count == 4)
        return true;
    if (const TEntry* e = dir.Find(kTagPhotometric); e && e->type == kTypeShort && e->count == 1) {
        const uint16_t photometric = dir.U16(e->value);
        if (photometric == 32803 || photometric == 34892) return true;
    }
    // Counts as raw only when the first image is under 200 pixels both ways. A width or length
    // that is missing or of another type reads as 0 and passes.
    if (dir.Find(kTagSubIFDs) && dir.Find(kTagTiffEPStandardID))
        return dir.FirstInteger(stream, kTagImageWidth) < 200 &&
               dir.FirstInteger(stream, kTagImageLength) < 200;
    return false;
}

} // namespace vardelo
