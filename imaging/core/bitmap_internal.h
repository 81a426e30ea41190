// Little-endian 16-bit samples, read and written by several of the bitmap's source files.
#pragma once

#include <cstdint>

namespace vardelo::bitmap_internal {

inline uint16_t LoadU16(const uint8_t* p) {
    return uint16_t(p[0] | (p[1] << 8));
}
inline void StoreU16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

} // namespace vardelo::bitmap_internal
