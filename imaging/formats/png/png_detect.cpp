/*
 * Recognises PNG by peeking eight bytes and matching the first four with the signature's start;
 * shorter data fails.
 */
#include "imaging/core/stream_peek.h"
#include "imaging/formats/png/png.h"

namespace vardelo {

bool IsPng(TStream& stream) {
    static constexpr uint8_t kSignature[4] = {0x89, 'P', 'N', 'G'};
    uint8_t head[8];
    if (PeekBytes(stream, head, 8) != 8) return false;
    for (int i = 0; i < 4; ++i)
        if (head[i] != kSignature[i]) return false;
    return true;
}

} // namespace vardelo
