/*
 * Both tests peek at the leading bytes without consuming them and compare big-endian words; a
 * stream too short to peek never matches.
 */
#include "imaging/core/stream_peek.h"
#include "imaging/formats/j2k/j2k.h"

namespace vardelo {

bool IsJp2(TStream& stream) {
    uint8_t h[12];
    if (PeekBytes(stream, h, 12) != 12) return false;
    // The first word is the box's length, so only a signature box of exactly 12 bytes passes.
    return GetU32BE(h) == 12 && GetU32BE(h + 4) == 0x6A502020 && GetU32BE(h + 8) == 0x0D0A870A;
}

bool IsJ2k(TStream& stream) {
    uint8_t h[4];
    if (PeekBytes(stream, h, 4) != 4) return false;
    return GetU16BE(h) == 0xFF4F && GetU16BE(h + 2) == 0xFF51;
}

} // namespace vardelo
