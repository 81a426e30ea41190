// Bitmaps inside metafile records: the header's size, depth and colour table against the bytes
// given for them, and the rows against the bytes of pixel data, before a library decodes them.
#include <algorithm>
#include <string>

#include "imaging/core/stream_peek.h"
#include "imaging/formats/meta/metafile_layout.h"

namespace vardelo {

namespace {

// Run-length coded rows: two bytes stand for at most 255 pixels.
constexpr uint64_t kRlePixelsPerByte = 128;
// A bitmap in a record is drawn into a picture of at most 16000 pixels a side; more than this
// is no drawing.
constexpr int64_t kMaxSide = 1 << 16;

} // namespace

bool CheckDib(const uint8_t* header, uint64_t headerBytes, uint64_t bitsBytes, std::string& why) {
    if (headerBytes < 12) return why = "its bitmap header is cut short", false;
    const uint32_t size = GetU32LE(header);
    if (size < 12 || size > headerBytes) return why = "its bitmap header is cut short", false;
    int64_t width, height;
    uint32_t bitCount, compression = 0;
    uint64_t used = 0;
    if (size < 40) {
        // The old core header: 16-bit sizes.
        width = GetU16LE(header + 4), height = GetU16LE(header + 6);
        bitCount = GetU16LE(header + 10);
    } else {
        width = int32_t(GetU32LE(header + 4)), height = int32_t(GetU32LE(header + 8));
        bitCount = GetU16LE(header + 14);
        compression = GetU32LE(header + 16);
        used = GetU32LE(header + 32);
    }
    if (height < 0) height = -height;
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide)
        return why = "its bitmap has size " + std::to_string(width) + "x" + std::to_string(height),
               false;
    if (bitCount != 1 && bitCount != 4 && bitCount != 8 && bitCount != 16 && bitCount != 24 &&
        bitCount != 32)
        return why = "its bitmap has " + std::to_string(bitCount) + " bits per pixel", false;
    const uint64_t entry = size < 40 ? 3 : 4;
    const uint64_t colours = used ? used : (bitCount <= 8 ? (uint64_t(1) << bitCount) : 0);
    if (colours > 256 || size + colours * entry > headerBytes)
        return why = "its bitmap's colour table does not fit", false;
    const uint64_t pixels = uint64_t(width) * uint64_t(height);
    if (compression == 1 || compression == 2) {
        if (pixels > bitsBytes * kRlePixelsPerByte)
            return why = "its bitmap's rows are cut short", false;
        return true;
    }
    const uint64_t rowBytes = (uint64_t(width) * bitCount + 31) / 32 * 4;
    if (rowBytes * uint64_t(height) > bitsBytes)
        return why = "its bitmap's rows are cut short", false;
    return true;
}

uint64_t DibHeaderBytes(const uint8_t* header, uint64_t bytes) {
    if (bytes < 12) return bytes;
    const uint32_t size = GetU32LE(header);
    if (size < 12 || size > bytes) return bytes;
    if (size < 40) {
        const uint32_t bitCount = GetU16LE(header + 10);
        return size + (bitCount <= 8 ? (uint64_t(1) << bitCount) * 3 : 0);
    }
    const uint32_t bitCount = GetU16LE(header + 14);
    const uint64_t used = GetU32LE(header + 32);
    const uint64_t colours =
        used ? std::min<uint64_t>(used, 256) : (bitCount <= 8 ? (uint64_t(1) << bitCount) : 0);
    // Bit fields: three masks after the header.
    const uint64_t masks = size == 40 && GetU32LE(header + 16) == 3 ? 12 : 0;
    return std::min<uint64_t>(bytes, size + masks + colours * 4);
}

} // namespace vardelo
