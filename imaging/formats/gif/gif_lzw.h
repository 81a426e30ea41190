// The built-in LZW coder pair of the GIF codec. Both are plain functions without state between
// calls, so any number of threads may use them at once; they are the library's default GIF
// coders (installed by InstallGifLzwCoders) and can be replaced per parameter record.
#pragma once

#include <cstdint>

#include "imaging/core/library_settings.h"

namespace vardelo {

class TStream;

// Decodes one frame at the stream position: the minimum code size byte and the data
// sub-blocks. `indices` receives width * height palette indices, rows in display order
// (de-interlaced when `interlaced`); pixels no code reaches keep their value.
// Returns Damaged, with the stream back where it was, for a code size outside 2..9 or a frame
// that ends right after its first clear code while data is left. Data that ends early (or a
// missing end code) and codes beyond the table end the decoding and say so: DataEnded and
// BadCode. A frame without any data is DataEnded.
TGifLzwEnd GifLzwDecode(TStream& stream, int height, int width, uint8_t* indices, bool interlaced);

// Writes the minimum code size byte, the data sub-blocks and their terminator for
// width * height indices of `bitsPerPixel` (1..8) bits. Returns false for impossible arguments.
bool GifLzwEncode(TStream& stream, int height, int width, int bitsPerPixel, const uint8_t* indices,
                  bool interlaced);

// Makes the built-in coders the library-wide defaults unless others are already installed.
// Start-up calls it; the GIF codec also calls it once (per process) on first use, so that a
// program that skipped it still reads and writes GIF files.
void InstallGifLzwCoders();
void InstallGifLzwCodersOnce();

// The coders a codec is to use: the record's own, else the library default (null: none).
TGifLzwDecoder EffectiveGifLzwDecoder(TGifLzwDecoder own);
TGifLzwEncoder EffectiveGifLzwEncoder(TGifLzwEncoder own);

} // namespace vardelo
