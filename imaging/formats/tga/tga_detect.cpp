/*
 * Peeks the 18-byte header without consuming it, and accepts it only for a known image type and
 * pixel depth, a colour-map type of 0 or 1, and a non-zero width and height.
 */
#include "imaging/core/stream_peek.h"
#include "imaging/formats/tga/tga.h"

namespace vardelo {

bool IsTga(TStream& stream) {
    uint8_t h[18];
    if (PeekBytes(stream, h, 18) != 18) return false;
    const uint8_t colorMapType = h[1], imageType = h[2], depth = h[16];
    const bool typeKnown = imageType == 1 || imageType == 2 || imageType == 3 || imageType == 9 ||
                           imageType == 10 || imageType == 11;
    const bool depthKnown = depth == 1 || depth == 4 || depth == 8 || depth == 15 || depth == 16 ||
                            depth == 24 || depth == 32;
    return typeKnown && depthKnown && colorMapType <= 1 && GetU16LE(h + 12) > 0 &&
           GetU16LE(h + 14) > 0;
}

} // namespace vardelo
