// WMF records: the optional placeable header, the 18-byte metafile header, then records of a
// 32-bit size in 16-bit words and a 16-bit function, up to the end record (function 0).
#include <algorithm>
#include <cstdlib>

#include "imaging/core/stream_peek.h"
#include "imaging/formats/meta/metafile_layout.h"

namespace vardelo {

namespace {

// Compared with the first little-endian 32-bit word of the file; a match means the 22-byte
// placeable header comes before the metafile header.
constexpr uint32_t kPlaceableKey = 0x9AC6CDD7;
constexpr size_t kPlaceableSize = 22;
constexpr size_t kHeaderSize = 18;
constexpr size_t kRecordHead = 6; // size and function
constexpr uint16_t kEndRecord = 0x0000;
constexpr uint16_t kSetWindowOrg = 0x020B;
constexpr uint16_t kSetWindowExt = 0x020C;
// Points per inch: the rendering library's unit for placeable files.
constexpr double kPointsPerInch = 72.0;

// Reads a little-endian word as signed, so 0xFFFF gives -1, as the bounds and window fields need.
int16_t S16(const uint8_t* p) {
    return int16_t(GetU16LE(p));
}

// Writes `v` lowest byte first, so 0x01020304 becomes 04 03 02 01; `p` must already have room for
// four bytes.
void PutU32LE(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

// Takes the absolute size, converts it to pixels at kMetafilePixelsPerInch and rounds half up. The
// 1e9 cap keeps the int conversion in range. For example, 2880 units at 1440 per inch gives two
// inches of pixels.
int PixelsOf(double units, double unitsPerInch) {
    return int(std::min(1e9, std::abs(units) * kMetafilePixelsPerInch / unitsPerInch + 0.5));
}

constexpr uint16_t kPolygon = 0x0324, kPolyline = 0x0325, kPolyPolygon = 0x0538;
constexpr uint16_t kTextOut = 0x0521, kExtTextOut = 0x0A32;
constexpr uint16_t kStretchDib = 0x0F43, kDibStretchBlt = 0x0B41, kDibBitBlt = 0x0940;
constexpr uint16_t kSetDibToDev = 0x0D33, kDibCreatePatternBrush = 0x0142;

// Where the packed bitmap of a bitmap record begins; 0 for records without one.
uint64_t DibOffset(uint16_t function, uint64_t bytes) {
    // Offsets count from the first parameter byte, after the 6-byte record head. A DibBitBlt
    // record with 18 parameter bytes gives 0, and one with 60 gives 16.
    switch (function) {
    case kStretchDib:
        return 22;
    case kSetDibToDev:
        return 18;
    case kDibCreatePatternBrush:
        return 4;
    // These two come without a bitmap as well, one reserved word longer than their fields.
    case kDibStretchBlt:
        return bytes > 22 ? 20 : 0;
    case kDibBitBlt:
        return bytes > 18 ? 16 : 0;
    default:
        return 0;
    }
}

// The counts inside a record held against its parameter bytes; "" when they fit.
std::string CountFault(uint16_t function, const uint8_t* p, uint64_t bytes) {
    // A word beyond the parameter bytes reads as 0, so a cut-short count never reads outside the
    // record.
    auto u16 = [&](uint64_t at) -> uint64_t { return at + 2 <= bytes ? GetU16LE(p + at) : 0; };
    uint64_t need = 0;
    switch (function) {
    case kPolygon:
    case kPolyline:
        // One count word, then 4 bytes for each point. Three points need 2 + 12 = 14 bytes.
        need = 2 + u16(0) * 4;
        break;
    case kPolyPolygon: {
        const uint64_t polys = u16(0);
        uint64_t points = 0;
        // The point count of each polygon follows the polygon count. With two polygons of 3 and 4
        // points, need = 2 + 4 + 28 = 34.
        for (uint64_t i = 0; i < polys; ++i) points += u16(2 + 2 * i);
        need = 2 + polys * 2 + points * 4;
        break;
    }
    case kTextOut:
        // The length word, the string padded to an even size, then two more words. A length of 5
        // needs 2 + 6 + 4 = 12.
        need = 2 + (u16(0) + 1) / 2 * 2 + 4;
        break;
    case kExtTextOut:
        // Four fixed words, plus 8 bytes when either bit of 0x0006 is set in the word at 6, plus
        // the byte count in the word at 4, with no padding. A count of 5 with the bits clear needs
        // 13.
        need = 8 + ((u16(6) & 0x0006) ? 8 : 0) + u16(4);
        break;
    default: {
        const uint64_t dib = DibOffset(function, bytes);
        if (dib == 0) return "";
        // An offset at or past the end of the parameters leaves no bitmap bytes to check.
        if (dib >= bytes) return "its bitmap is missing";
        const uint64_t header = DibHeaderBytes(p + dib, bytes - dib);
        std::string why;
        // The reason CheckDib gives is passed up as the record's fault.
        if (!CheckDib(p + dib, header, bytes - dib - header, why)) return why;
        return "";
    }
    }
    return need > bytes ? "its counts reach past it" : "";
}

} // namespace

// Checks the records and rewrites `bytes` in place when they pass. Anything after the end record
// is dropped, an end record is appended when there is none, and the header's size fields are set.
// Each failure returns before `bytes` is touched.
bool CheckWmf(TMetafileBytes& bytes, TWmfLayout& layout, std::string& why) {
    // Cleared first, so a failed call leaves nothing from an earlier call.
    layout = TWmfLayout{};
    size_t at = 0;
    int placeableInch = 0;
    TMetafileRect box;
    // Four signed bounds are read from offsets 6 to 12, and the units per inch from offset 14.
    if (bytes.size() >= 4 && GetU32LE(bytes.data()) == kPlaceableKey) {
        if (bytes.size() < kPlaceableSize)
            return why = "the WMF placeable header is cut short", false;
        const uint8_t* p = bytes.data();
        box = {double(S16(p + 6)), double(S16(p + 8)), double(S16(p + 10)), double(S16(p + 12))};
        placeableInch = GetU16LE(p + 14);
        layout.placeable = true;
        at = kPlaceableSize;
    }
    if (bytes.size() < at + kHeaderSize) return why = "the WMF header is cut short", false;
    uint8_t* header = bytes.data() + at;
    // The header is accepted only when its word at offset 2 is 9.
    if (GetU16LE(header + 2) != 9) return why = "not a Windows metafile", false;
    // The header's offset is kept because the resize and insert below can move the buffer, so
    // `header` must be taken again afterwards.
    const size_t start = at;
    at += kHeaderSize;

    bool haveOrg = false, haveExt = false;
    double orgX = 0, orgY = 0, extX = 0, extY = 0;
    // Starts at 3, the size of a bare end record. A file with no records still states that size,
    // matching the end record appended for it.
    uint32_t largest = 3;
    bool ended = false;
    while (at < bytes.size()) {
        if (bytes.size() - at < kRecordHead)
            return why = "WMF record " + std::to_string(layout.records + 1) +
                         " runs past the end of the file",
                   false;
        const uint8_t* r = bytes.data() + at;
        const uint32_t words = GetU32LE(r);
        const uint16_t function = GetU16LE(r + 4);
        // Fewer than 3 words cannot hold the record's own head. A size of 0 would also never
        // advance `at`.
        if (words < 3)
            return why = "WMF record " + std::to_string(layout.records + 1) + " has size " +
                         std::to_string(words),
                   false;
        // The comparison is made in words, so `words` is never doubled before it is known to fit.
        // With 7 bytes left, at most 3 words are allowed.
        if (words > (bytes.size() - at) / 2)
            return why = "WMF record " + std::to_string(layout.records + 1) +
                         " runs past the end of the file",
                   false;
        // The parameter bytes are the record minus its 6-byte head, so a 3-word record has 0.
        if (const std::string fault =
                CountFault(function, r + kRecordHead, words * 2 - kRecordHead);
            !fault.empty())
            return why = "WMF record " + std::to_string(layout.records + 1) + ": " + fault, false;
        // The end record is counted too. An appended end record is not.
        ++layout.records;
        largest = std::max(largest, words);
        // Only the first origin is taken. Five words are needed to hold its two parameter words, y
        // first.
        if (function == kSetWindowOrg && words >= 5 && !haveOrg) {
            orgY = S16(r + 6), orgX = S16(r + 8);
            haveOrg = true;
        } else if (function == kSetWindowExt && words >= 5 && !haveExt) {
            extY = S16(r + 6), extX = S16(r + 8);
            // A zero extent does not count, so a later SetWindowExt can still be taken.
            haveExt = extX != 0 && extY != 0;
        }
        at += size_t(words) * 2;
        // The end record's own bytes were kept by the step above before the walk stops.
        if (function == kEndRecord) {
            ended = true;
            break;
        }
    }
    // Drops whatever follows the end record. Without one, `at` already equals the size.
    bytes.resize(at);
    if (!ended) {
        // A 3-word record with function 0, lowest byte first.
        const uint8_t end[kRecordHead] = {3, 0, 0, 0, 0, 0};
        bytes.insert(bytes.end(), end, end + kRecordHead);
    }
    // The header's file size and largest record, as the records really are.
    header = bytes.data() + start;
    // Counted in words from the metafile header, so the placeable header is left out. An 18-byte
    // header plus one end record gives 12.
    PutU32LE(header + 6, uint32_t(std::min<size_t>((bytes.size() - start) / 2, UINT32_MAX)));
    PutU32LE(header + 12, largest);

    // Bounds are converted from their units to points. With 1440 units per inch, a width of 2880
    // becomes 144 points. The min and max give positive sizes even when the bounds are reversed.
    if (layout.placeable && placeableInch > 0 && box.Width() != 0 && box.Height() != 0) {
        const double scale = kPointsPerInch / placeableInch;
        layout.picture = {
            std::min(box.left, box.right) * scale, std::min(box.top, box.bottom) * scale,
            std::max(box.left, box.right) * scale, std::max(box.top, box.bottom) * scale};
        layout.ownWidth = PixelsOf(box.Width(), placeableInch);
        layout.ownHeight = PixelsOf(box.Height(), placeableInch);
        layout.hasPicture = true;
    } else if (haveExt && !layout.placeable) {
        // A plain metafile's logical unit is taken as one pixel.
        layout.picture = {std::min(orgX, orgX + extX), std::min(orgY, orgY + extY),
                          std::max(orgX, orgX + extX), std::max(orgY, orgY + extY)};
        // At kMetafilePixelsPerInch units per inch, one unit gives one pixel, so an extent of -200
        // gives 200.
        layout.ownWidth = PixelsOf(extX, kMetafilePixelsPerInch);
        layout.ownHeight = PixelsOf(extY, kMetafilePixelsPerInch);
        layout.hasPicture = true;
    }
    // Succeeds even without a picture. A placeable file whose box or units are unusable does not
    // fall back to the window extent.
    return true;
}

} // namespace vardelo
