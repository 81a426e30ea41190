/*
 * Reads the 26-byte header and accepts it only when the signature, version 1, 1 to 24 channels,
 * depth 1 to 16 and colour mode up to 9 all hold.
 */
#include "imaging/core/stream_peek.h"
#include "imaging/formats/psd/psd.h"

namespace vardelo {

bool IsPsd(TStream& stream) {
    uint8_t h[26];
    if (PeekBytes(stream, h, sizeof h) != sizeof h) return false;
    const uint16_t version = GetU16BE(h + 4), channels = GetU16BE(h + 12);
    const uint16_t depth = GetU16BE(h + 22), mode = GetU16BE(h + 24);
    return h[0] == '8' && h[1] == 'B' && h[2] == 'P' && h[3] == 'S' && version == 1 &&
           channels >= 1 && channels <= 24 && depth >= 1 && depth <= 16 && mode <= 9;
}

} // namespace vardelo
