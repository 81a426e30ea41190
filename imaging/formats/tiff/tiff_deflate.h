// Deflate (zlib) decompression of a whole TIFF strip.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vardelo {

// Inflates a zlib stream into at most `maxOutput` bytes; the strip's own rows are the limit,
// so a forged stream cannot grow memory beyond them. Returns the bytes produced (possibly fewer
// than asked when the data is short or damaged).
std::vector<uint8_t> TiffInflateStrip(const uint8_t* src, size_t srcLength, size_t maxOutput);

} // namespace vardelo
