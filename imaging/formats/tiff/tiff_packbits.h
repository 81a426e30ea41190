// PackBits decompression of TIFF rows (Apple's run-length code).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vardelo {

// Decodes one row of `rowLength` bytes from `src` starting at `pos`, which advances past the
// packets used. A packet that runs past the row's end is consumed, its excess dropped, so
// nothing leaks into the next row. Returns the bytes written; the rest of the row is zeroed.
int PackBitsDecodeRow(const uint8_t* src, size_t srcLength, size_t& pos, uint8_t* row,
                      int rowLength);

// Encodes one row on its own, appending the packets to `out`: runs of 4 or more equal bytes
// (at most 128) become repeat packets, everything else literal packets of at most 128 bytes.
void PackBitsEncodeRow(const uint8_t* row, int rowLength, std::vector<uint8_t>& out);

} // namespace vardelo
