/*
 * Writes, patches and skips the 12-byte header that comes before each image sharing a stream.
 * WriteStreamHeader writes the format's tag and a zero length before the writer runs, and returns
 * where the header starts. PatchStreamHeader must then be called with that position, after the
 * writer, to fill in the length. When reading, SkipStreamHeader checks both the tag and the length
 * before stepping past a header.
 */
#include "imaging/io/stream_header.h"

#include <cstring>

#include "imaging/core/registry.h"
#include "imaging/core/stream.h"

namespace vardelo {

std::string_view StreamHeaderTag(TIEFileFormat format) {
    const TIEFormatDescriptor* d = IEFindDescriptor(format);
    return d ? std::string_view(d->StreamTag) : std::string_view();
}

int64_t WriteStreamHeader(TStream& stream, TIEFileFormat format) {
    uint8_t header[kStreamHeaderSize] = {};
    const std::string_view tag = StreamHeaderTag(format);
    // At most 7 tag bytes are copied, so byte 7 of the header is always zero.
    std::memcpy(header, tag.data(), tag.size() < 7 ? tag.size() : 7);
    const int64_t start = stream.Position();
    stream.WriteBuffer(header, sizeof header);
    return start;
}

void PatchStreamHeader(TStream& stream, int64_t headerStart) {
    const int64_t end = stream.Position();
    int64_t length = end - headerStart - kStreamHeaderSize;
    // The length is clamped to 0..INT32_MAX so that it fits the 32-bit field written at offset 8.
    if (length < 0) length = 0;
    if (length > INT32_MAX) length = INT32_MAX;
    stream.SetPosition(headerStart + 8);
    stream.WriteU32LE(uint32_t(length));
    stream.SetPosition(end);
}

bool SkipStreamHeader(TStream& stream, TIEFileFormat format) {
    const std::string_view tag = StreamHeaderTag(format);
    if (tag.empty()) return false;
    const int64_t start = stream.Position();
    uint8_t header[kStreamHeaderSize];
    if (stream.Read(header, sizeof header) != sizeof header) {
        stream.SetPosition(start);
        return false;
    }
    char expected[8] = {};
    std::memcpy(expected, tag.data(), tag.size());
    const uint32_t length = uint32_t(header[8]) | (uint32_t(header[9]) << 8) |
                            (uint32_t(header[10]) << 16) | (uint32_t(header[11]) << 24);
    const bool match = std::memcmp(header, expected, 8) == 0 &&
                       int64_t(length) <= stream.Size() - start - kStreamHeaderSize;
    // On any mismatch or short read the position goes back, so the caller reads from where it was.
    if (!match) stream.SetPosition(start);
    return match;
}

} // namespace vardelo
