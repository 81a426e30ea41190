/*
 * Recognises a DCX file by its identifier followed by up to 1024 offsets that end at a 0 and each
 * lie inside the bytes from the start position. The guard restores the position.
 */
#include "imaging/core/stream_peek.h"
#include "imaging/formats/pcx/pcx.h"

namespace vardelo {

bool IsDcx(TStream& stream) {
    TIEPositionGuard guard(stream);
    const int64_t size = stream.Size();
    uint8_t word[4];
    if (stream.Read(word, 4) != 4 || GetU32LE(word) != kDcxIdentifier) return false;
    for (int page = 0; page < kDcxMaxPages; ++page) {
        if (stream.Read(word, 4) != 4) return false;
        const uint32_t offset = GetU32LE(word);
        if (offset == 0) break;
        if (int64_t(offset) >= size - guard.Start()) return false;
    }
    return true;
}

} // namespace vardelo
