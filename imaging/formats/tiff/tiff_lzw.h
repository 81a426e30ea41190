// LZW decompression of TIFF strips. Two bit orders exist in the wild: the standard one (most
// significant bit first, code width switched one code early) and the one written by early
// TIFF libraries (least significant bit first, width switched on time). A strip in the old
// order starts with the bytes 0x00 and an odd byte, which no standard strip can do (its first
// code is Clear, 256), so the order is chosen per strip by looking at those two bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "imaging/core/library_settings.h"

namespace vardelo {

// The library's TIFF LZW decoder (a TTiffLzwDecoder). Returns the next `rowLength` bytes of the
// strip, or nullptr when the strip is damaged or used up. A strip that ends inside a row gives
// that row completed with zero bytes; the call after it returns nullptr.
const uint8_t* TiffLzwDecode(const uint8_t* strip, size_t stripLength, int rowLength,
                             std::unique_ptr<TIELzwState>& state);

// After TiffLzwDecode returned nullptr: true when the strip held an invalid code (the read
// fails), false when its data simply ran out. States of other decoders always count as failed.
bool TiffLzwFailed(const TIELzwState* state);

// After TiffLzwDecode returned a row: true when the strip ended inside it and the rest of the
// row is zeros. States of other decoders never count as padded.
bool TiffLzwPadded(const TIELzwState* state);

} // namespace vardelo

namespace vardelo {

// The library's TIFF LZW encoder (a TTiffLzwEncoder): the hashed compressor with TIFF's code
// width switched one code early and Clear written before code 4094. Each call encodes one row
// of the strip; a call with row == nullptr finishes the strip (last code, End of Information,
// padding) and frees the state. Returns false when the stream took fewer bytes than given.
bool TiffLzwEncode(const uint8_t* row, int rowLength, TStream& out,
                   std::unique_ptr<TIELzwState>& state);

} // namespace vardelo

namespace vardelo {

// Installs the library's TIFF LZW pair as the library-wide default where start-up left none.
void InstallTiffLzwCoders();
// The same, done once per process; codecs call it before they look for the default.
void InstallTiffLzwCodersOnce();

} // namespace vardelo
