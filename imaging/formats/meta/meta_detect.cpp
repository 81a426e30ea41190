/*
 * Content tests that peek a header's worth of bytes: IsWmf skips a placeable header when the key
 * leads, and IsEmf checks the first record's type and signature.
 */
#include "imaging/core/stream_peek.h"
#include "imaging/formats/meta/meta.h"

namespace vardelo {

namespace {
constexpr uint32_t kPlaceableKey = 0x9AC6CDD7;
constexpr int kPlaceableHeaderSize = 22;
constexpr uint32_t kEmfSignature = 0x464D4520; // " EMF"
} // namespace

bool IsWmf(TStream& stream) {
    uint8_t h[kPlaceableHeaderSize + 18];
    const size_t got = PeekBytes(stream, h, sizeof h);
    if (got < 4) return false;
    const size_t at = GetU32LE(h) == kPlaceableKey ? kPlaceableHeaderSize : 0;
    // Too few bytes after the skip means this is not a WMF.
    if (got < at + 18) return false;
    const uint8_t* header = h + at;
    return GetU16LE(header) == 1 && GetU16LE(header + 2) == 9 && GetU16LE(header + 16) == 0;
}

bool IsEmf(TStream& stream) {
    uint8_t h[100];
    // A stream shorter than 100 bytes is never an EMF.
    if (PeekBytes(stream, h, sizeof h) != sizeof h) return false;
    return GetU32LE(h) == 1 && GetU32LE(h + 40) == kEmfSignature;
}

} // namespace vardelo
