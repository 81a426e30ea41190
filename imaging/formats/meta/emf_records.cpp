// The counts and offsets inside EMF records, held against the record's own size before the
// rendering library reads them: point arrays, polygon counts, strings, bitmaps, regions,
// palettes and pen styles.
#include <cstdint>
#include <string>

#include "imaging/core/stream_peek.h"
#include "imaging/formats/meta/metafile_layout.h"

namespace vardelo {

namespace {

// Record type numbers; CheckEmfRecord checks only the types listed here.
enum : uint32_t {
    kPolyBezier = 2,
    kPolygon = 3,
    kPolyline = 4,
    kPolyBezierTo = 5,
    kPolylineTo = 6,
    kPolyPolyline = 7,
    kPolyPolygon = 8,
    kCreatePalette = 49,
    kSetPaletteEntries = 50,
    kPolyDraw = 56,
    kGdiComment = 70,
    kFillRgn = 71,
    kFrameRgn = 72,
    kInvertRgn = 73,
    kPaintRgn = 74,
    kExtSelectClipRgn = 75,
    kBitBlt = 76,
    kStretchBlt = 77,
    kMaskBlt = 78,
    kPlgBlt = 79,
    kSetDiBitsToDevice = 80,
    kStretchDiBits = 81,
    kExtCreateFontIndirectW = 82,
    kExtTextOutA = 83,
    kExtTextOutW = 84,
    kPolyBezier16 = 85,
    kPolygon16 = 86,
    kPolyline16 = 87,
    kPolyBezierTo16 = 88,
    kPolylineTo16 = 89,
    kPolyPolyline16 = 90,
    kPolyPolygon16 = 91,
    kPolyDraw16 = 92,
    kCreateMonoBrush = 93,
    kCreateDibPatternBrushPt = 94,
    kExtCreatePen = 95,
    kPolyTextOutA = 96,
    kPolyTextOutW = 97,
    kSmallTextOut = 108,
    kAlphaBlend = 114,
    kTransparentBlt = 116,
};

// A view of one record whose reads past its end come back as failures.
class TRecord {
public:
    TRecord(const uint8_t* data, uint64_t size) : data_(data), size_(size) {}
    uint64_t Size() const { return size_; }
    // Subtracting instead of adding cannot wrap: with size 40, offset 36 and length 8 the test
    // becomes 8 <= 4, which is false.
    bool Has(uint64_t offset, uint64_t length) const {
        return offset <= size_ && length <= size_ - offset;
    }
    // A word past the end reads as 0, so a count read before its bounds test names no data.
    uint32_t U32(uint64_t offset) const { return Has(offset, 4) ? GetU32LE(data_ + offset) : 0; }
    int32_t S32(uint64_t offset) const { return int32_t(U32(offset)); }
    const uint8_t* At(uint64_t offset) const { return data_ + offset; }

private:
    const uint8_t* data_;
    uint64_t size_;
};

// A bitmap named by (offset, size) pairs of header and bits.
bool DibFits(const TRecord& r, uint64_t offBmiAt, std::string& why) {
    // Header offset and size, then bits offset and size, all counted from the record's start.
    const uint64_t offBmi = r.U32(offBmiAt), cbBmi = r.U32(offBmiAt + 4);
    const uint64_t offBits = r.U32(offBmiAt + 8), cbBits = r.U32(offBmiAt + 12);
    if (cbBmi == 0 && cbBits == 0) return true;
    // Both pairs must lie inside the record before CheckDib reads the header.
    if (!r.Has(offBmiAt, 16) || !r.Has(offBmi, cbBmi) || !r.Has(offBits, cbBits))
        return why = "its bitmap lies outside the record", false;
    return CheckDib(r.At(offBmi), cbBmi, cbBits, why);
}

// Region data: a 32-byte header whose count of rectangles must fit.
bool RegionFits(const TRecord& r, uint64_t sizeAt, uint64_t dataAt, std::string& why) {
    const uint64_t bytes = r.U32(sizeAt);
    if (!r.Has(dataAt, bytes) || bytes < 32)
        return why = "its region lies outside the record", false;
    const uint64_t count = r.U32(dataAt + 8);
    // Each rectangle takes 16 bytes: 64 region bytes hold 2, while a count of 3 needs 80 and
    // fails. The 64-bit arithmetic keeps the product from wrapping.
    if (32 + count * 16 > bytes) return why = "its region's rectangles do not fit", false;
    return true;
}

// Polygon counts that must add up to no more than the points there are.
bool CountsFit(const TRecord& r, uint64_t polys, uint64_t points, std::string& why) {
    uint64_t total = 0;
    // Callers first require 32 + polys * 4 bytes, so every count read here lies inside the record.
    for (uint64_t i = 0; i < polys; ++i) total += r.U32(32 + 4 * i);
    if (total > points) return why = "its polygons name more points than it holds", false;
    return true;
}

// The block at textAt has the character count at +8, the string offset at +12 and the spacing
// offset at +36 (0 for none), with offsets from the record's start. Reading them before the
// 40-byte test is harmless, since missing words read as 0.
bool TextFits(const TRecord& r, uint64_t textAt, uint64_t charSize, std::string& why) {
    const uint64_t chars = r.U32(textAt + 8), offString = r.U32(textAt + 12);
    const uint64_t offDx = r.U32(textAt + 36);
    if (!r.Has(textAt, 40)) return why = "its text header is cut short", false;
    // Ten two-byte characters need 20 bytes of string and 40 bytes of spacing.
    if (chars > 0 && !r.Has(offString, chars * charSize))
        return why = "its text lies outside the record", false;
    if (chars > 0 && offDx != 0 && !r.Has(offDx, chars * 4))
        return why = "its character spacing lies outside the record", false;
    return true;
}

bool Need(const TRecord& r, uint64_t bytes, std::string& why) {
    if (r.Size() < bytes) return why = "it is shorter than its kind needs", false;
    return true;
}

} // namespace

// Each case needs its fixed part before trusting the counts inside it; && stops at the first
// failure, whose reason stays in why.
bool CheckEmfRecord(uint32_t type, const uint8_t* record, uint64_t size, std::string& why) {
    const TRecord r(record, size);
    switch (type) {
    case kPolyBezier:
    case kPolygon:
    case kPolyline:
    case kPolyBezierTo:
    case kPolylineTo:
        // Eight bytes per point follow the count at 24, so 3 points need 52 bytes; the 16-bit
        // forms take 4 bytes each.
        return Need(r, 28, why) && Need(r, 28 + uint64_t(r.U32(24)) * 8, why);
    case kPolyBezier16:
    case kPolygon16:
    case kPolyline16:
    case kPolyBezierTo16:
    case kPolylineTo16:
        return Need(r, 28, why) && Need(r, 28 + uint64_t(r.U32(24)) * 4, why);
    case kPolyDraw:
        // Nine bytes per point here, and five in the 16-bit form.
        return Need(r, 28, why) && Need(r, 28 + uint64_t(r.U32(24)) * 9, why);
    case kPolyDraw16:
        return Need(r, 28, why) && Need(r, 28 + uint64_t(r.U32(24)) * 5, why);
    case kPolyPolyline:
    case kPolyPolygon:
    case kPolyPolyline16:
    case kPolyPolygon16: {
        if (!Need(r, 32, why)) return false;
        const uint64_t polys = r.U32(24), points = r.U32(28);
        // The per-polygon counts, 4 bytes each, sit between the 32-byte header and the points.
        const uint64_t pointSize = type == kPolyPolyline || type == kPolyPolygon ? 8 : 4;
        return Need(r, 32 + polys * 4 + points * pointSize, why) &&
               CountsFit(r, polys, points, why);
    }
    case kCreatePalette:
        // Entries are the upper 16 bits of the word at 12, at 4 bytes each, so 16 entries need 80
        // bytes.
        return Need(r, 16, why) && Need(r, 16 + uint64_t(r.U32(12) >> 16) * 4, why);
    case kSetPaletteEntries:
        return Need(r, 20, why) && Need(r, 20 + uint64_t(r.U32(16)) * 4, why);
    case kGdiComment:
        return Need(r, 12, why) && Need(r, 12 + uint64_t(r.U32(8)), why);
    case kFillRgn:
        // The region's byte count sits at 24; its data follows a fixed part of 32, 40 or 28 bytes,
        // depending on the type.
        return Need(r, 32, why) && RegionFits(r, 24, 32, why);
    case kFrameRgn:
        return Need(r, 40, why) && RegionFits(r, 24, 40, why);
    case kInvertRgn:
    case kPaintRgn:
        return Need(r, 28, why) && RegionFits(r, 24, 28, why);
    case kExtSelectClipRgn: {
        if (!Need(r, 16, why)) return false;
        // A region size of 0 names no region and passes.
        return r.U32(8) == 0 || RegionFits(r, 8, 16, why);
    }
    case kBitBlt:
    case kStretchBlt:
    case kAlphaBlend:
    case kTransparentBlt:
        // DibFits reads four words from 84, which Need(100) has covered; in the same way, the
        // words at 112 and 124 below end at 128 and 140.
        return Need(r, 100, why) && DibFits(r, 84, why);
    case kMaskBlt:
        return Need(r, 128, why) && DibFits(r, 84, why) && DibFits(r, 112, why);
    case kPlgBlt:
        return Need(r, 140, why) && DibFits(r, 96, why) && DibFits(r, 124, why);
    case kSetDiBitsToDevice:
    case kStretchDiBits:
        return Need(r, 64, why) && DibFits(r, 48, why);
    case kCreateMonoBrush:
    case kCreateDibPatternBrushPt:
        return Need(r, 32, why) && DibFits(r, 16, why);
    case kExtCreatePen:
        // After the bitmap words at 12, the count at 48 adds 4 bytes per style entry past 52.
        return Need(r, 52, why) && DibFits(r, 12, why) &&
               Need(r, 52 + uint64_t(r.U32(48)) * 4, why);
    case kExtCreateFontIndirectW:
        return Need(r, 12 + 92, why);
    case kExtTextOutA:
        return Need(r, 36, why) && TextFits(r, 36, 1, why);
    case kExtTextOutW:
        return Need(r, 36, why) && TextFits(r, 36, 2, why);
    case kPolyTextOutA:
    case kPolyTextOutW: {
        if (!Need(r, 40, why)) return false;
        const uint64_t strings = r.U32(36);
        // Every 40-byte block must fit before TextFits checks each one's string and spacing.
        if (!Need(r, 40 + strings * 40, why)) return false;
        for (uint64_t i = 0; i < strings; ++i)
            if (!TextFits(r, 40 + i * 40, type == kPolyTextOutA ? 1 : 2, why)) return false;
        return true;
    }
    case kSmallTextOut: {
        if (!Need(r, 36, why)) return false;
        const uint64_t chars = r.U32(16), options = r.U32(20);
        // With bit 0x100 set, the text comes right after the 36-byte fixed part, otherwise 16
        // bytes later; with bit 0x200 set, each character takes one byte, otherwise two. Five
        // characters with options 0 need 52 + 10 = 62 bytes.
        const uint64_t textAt = 36 + ((options & 0x100) ? 0 : 16);
        return Need(r, textAt + chars * ((options & 0x200) ? 1 : 2), why);
    }
    default:
        // Other types pass.
        return true;
    }
}

} // namespace vardelo
