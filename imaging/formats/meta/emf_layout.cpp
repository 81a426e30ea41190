// EMF records: each a 32-bit type and a 32-bit size in bytes (a multiple of 4), from the header
// record (type 1) to the end record (type 14).
#include <algorithm>
#include <cstdlib>

#include "imaging/core/stream_peek.h"
#include "imaging/formats/meta/metafile_layout.h"

namespace vardelo {

namespace {

constexpr uint32_t kHeaderRecord = 1;
constexpr uint32_t kEndRecord = 14;
constexpr size_t kHeaderMinimum = 88;
constexpr uint32_t kSignature = 0x464D4520; // " EMF"
// Hundredths of a millimetre per inch.
constexpr double kFrameUnitsPerInch = 2540.0;

int32_t S32(const uint8_t* p) {
    return int32_t(GetU32LE(p));
}

void PutU32LE(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

TMetafileRect RectAt(const uint8_t* p) {
    return {double(S32(p)), double(S32(p + 4)), double(S32(p + 8)), double(S32(p + 12))};
}

std::string RecordText(int n) {
    return "EMF record " + std::to_string(n);
}

} // namespace

bool CheckEmf(TMetafileBytes& bytes, TEmfLayout& layout, std::string& why) {
    layout = TEmfLayout{};
    // The 88 bytes are the least a header needs, since the size fields read below end at offset
    // 88.
    if (bytes.size() < kHeaderMinimum) return why = "the EMF header is cut short", false;
    const uint8_t* h = bytes.data();
    const uint32_t headerSize = GetU32LE(h + 4);
    // The first record must be the header, and the signature sits at offset 40.
    if (GetU32LE(h) != kHeaderRecord || GetU32LE(h + 40) != kSignature)
        return why = "not an enhanced metafile", false;
    if (headerSize < kHeaderMinimum || headerSize % 4 != 0 || headerSize > bytes.size())
        return why = "the EMF header has size " + std::to_string(headerSize), false;
    layout.bounds = RectAt(h + 8);
    layout.frame = RectAt(h + 24);
    layout.deviceWidth = S32(h + 72);
    layout.deviceHeight = S32(h + 76);
    layout.millimetresWidth = S32(h + 80);
    layout.millimetresHeight = S32(h + 84);

    // Walks the records from the header itself. Each step adds a size of at least 8, so the loop
    // always ends.
    size_t at = 0;
    bool ended = false;
    while (at < bytes.size()) {
        const int n = layout.records + 1;
        // The type and size are read only after at least 8 bytes are known to remain.
        if (bytes.size() - at < 8)
            return why = RecordText(n) + " runs past the end of the file", false;
        const uint8_t* r = bytes.data() + at;
        const uint32_t type = GetU32LE(r);
        const uint32_t size = GetU32LE(r + 4);
        if (size < 8 || size % 4 != 0)
            return why = RecordText(n) + " has size " + std::to_string(size), false;
        // The bound is written as a subtraction, so a huge size cannot make `at + size` wrap.
        if (size > bytes.size() - at)
            return why = RecordText(n) + " runs past the end of the file", false;
        if (at > 0 && type == kHeaderRecord)
            return why = RecordText(n) + " is a second header", false;
        // Each record's own contents are checked by CheckEmfRecord, and its fault is quoted with
        // the record number, counted from 1.
        if (std::string fault; !CheckEmfRecord(type, r, size, fault))
            return why = RecordText(n) + " (type " + std::to_string(type) + "): " + fault, false;
        ++layout.records;
        at += size;
        if (type == kEndRecord) {
            ended = true;
            break;
        }
    }
    // Anything after the end record is cut off. Without an end record, the bytes stay as they were
    // up to the last whole record.
    bytes.resize(at);
    if (!ended) {
        // An end record without a palette: type, size, entries, offset, last size.
        uint8_t end[20] = {kEndRecord, 0, 0, 0, 20, 0, 0, 0, 0, 0, 0, 0, 16, 0, 0, 0, 20, 0, 0, 0};
        bytes.insert(bytes.end(), end, end + sizeof end);
        ++layout.records;
    }
    // The header's byte and record counts, as the records really are.
    PutU32LE(bytes.data() + 48, uint32_t(std::min<size_t>(bytes.size(), UINT32_MAX)));
    // The header's own counts are rewritten, so the bytes handed on agree with what was actually
    // walked.
    PutU32LE(bytes.data() + 52, uint32_t(layout.records));

    const TMetafileRect& f = layout.frame;
    // A frame 2540 units wide, which is one inch, gives kMetafilePixelsPerInch pixels. The +0.5
    // rounds the result, and 1e9 caps it before the int conversion.
    layout.ownWidth =
        int(std::min(1e9, std::abs(f.Width()) * kMetafilePixelsPerInch / kFrameUnitsPerInch + 0.5));
    layout.ownHeight = int(
        std::min(1e9, std::abs(f.Height()) * kMetafilePixelsPerInch / kFrameUnitsPerInch + 0.5));
    // Bounds with no positive width or height are only noted here; they do not fail the check.
    layout.emptyBounds = layout.bounds.Width() <= 0 || layout.bounds.Height() <= 0;
    return true;
}

} // namespace vardelo
