/*
 * Tests whether a stream begins with an icon (type 1) or cursor (type 2) directory by checking the
 * 6-byte header and then every 16-byte entry in turn; the position guard puts the stream back
 * where it was on every return.
 */
#include "imaging/core/stream_peek.h"
#include "imaging/formats/ico/ico.h"

namespace vardelo {

namespace {

// The 6-byte header, one 16-byte entry and at least one byte of image data.
constexpr int kMinIconFile = 23;

bool IsIconDirectory(TStream& stream, uint16_t type) {
    TIEPositionGuard guard(stream);
    if (stream.Size() - guard.Start() < kMinIconFile) return false;
    uint8_t header[6];
    if (stream.Read(header, 6) != 6) return false;
    if (GetU16LE(header) != 0 || GetU16LE(header + 2) != type) return false;
    const uint16_t count = GetU16LE(header + 4);
    if (count == 0) return false;
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t entry[16];
        if (stream.Read(entry, 16) != 16) return false;
        // Entry 0 ends at byte 22, so its data offset must be at least 22; a smaller offset would
        // point back into the directory.
        const int64_t after = 6 + 16 * int64_t(i + 1); // just after this entry
        if (entry[3] != 0 || GetU32LE(entry + 8) == 0 || int64_t(GetU32LE(entry + 12)) < after)
            return false;
    }
    return true;
}

} // namespace

bool IsIco(TStream& stream) {
    return IsIconDirectory(stream, 1);
}
bool IsCur(TStream& stream) {
    return IsIconDirectory(stream, 2);
}

} // namespace vardelo
