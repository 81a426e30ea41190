// HEIF (HEIC) and AVIF: the still-image files of the ISO base media format that phones and the
// web make, HEVC-coded and AV1-coded. The content tests and the descriptors, built in.
#pragma once

#include <cstdint>

#include "imaging/core/codec_module.h"
#include "imaging/core/format_descriptor.h"
#include "imaging/core/stream.h"

namespace vardelo {

// A box type, brand or item type as the big-endian number the file stores.
constexpr uint32_t HeifFourCC(const char (&s)[5]) {
    return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) |
           (uint32_t(uint8_t(s[2])) << 8) | uint32_t(uint8_t(s[3]));
}

// What a file's `ftyp` box says it holds.
enum class THeifKind { None, Heic, Avif };

// The kind the `ftyp` box at the stream's position names by its major and compatible brands
// (AVIF: avif, avis; HEIC: heic, heix, hevc, hevx, heim, heis, hevm, hevs, and the generic
// mif1 and msf1). Restores the position.
THeifKind HeifKindOf(TStream& stream);
bool IsHeic(TStream& stream);
bool IsAvif(TStream& stream);

// libheif reads and writes both, in the HEIF module (module/).
extern const TIECodecModule kHeifModule;

// The descriptors the format table lists.
extern const TIEFormatDescriptor kHeifFormat;
extern const TIEFormatDescriptor kAvifFormat;

} // namespace vardelo
