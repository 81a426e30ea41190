// Replaceable LZW coder entry points of the TIFF and GIF codecs. A parameter record may carry
// its own coders; a null entry means "use the library default" (library_settings.h), which the
// codecs install on first use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace vardelo {

class TStream;

// Per-strip coder state, owned by the caller between calls and released by the coder.
struct TIELzwState {
    virtual ~TIELzwState() = default;
};

// TIFF decoder: the first call with a strip's bytes creates the state and returns the first row
// of `rowLength` bytes; each further call with the same bytes returns the next row; a call with
// strip == nullptr frees the state. Returns nullptr on a damaged strip (and on release).
using TTiffLzwDecoder = const uint8_t* (*)(const uint8_t* strip, size_t stripLength, int rowLength,
                                           std::unique_ptr<TIELzwState>& state);

// TIFF encoder: encodes one row into `out`; a call with row == nullptr ends the strip (flushes
// the code stream) and frees the state. Returns false when the stream refused the bytes.
using TTiffLzwEncoder = bool (*)(const uint8_t* row, int rowLength, TStream& out,
                                 std::unique_ptr<TIELzwState>& state);

// How a GIF frame's codes ended. Only a damaged frame gives no image; for the others the
// pixels no code reached (or that a bad code stood for) are made up, and the user is told.
enum class TGifLzwEnd : uint8_t {
    Complete,  // every pixel had its code
    DataEnded, // the data or the end code came before the last pixel
    BadCode,   // a code the table did not hold yet stopped (or was read as 0 in) the decoding
    Damaged,   // nothing can be read: the stream is back where it was
};

// GIF decoder: decodes one frame's sub-blocks at the stream position into `indices`
// (width * height bytes), de-interlacing when asked.
using TGifLzwDecoder = TGifLzwEnd (*)(TStream& stream, int height, int width, uint8_t* indices,
                                      bool interlaced);

// GIF encoder: writes the minimum code size byte and the data sub-blocks of one frame.
using TGifLzwEncoder = bool (*)(TStream& stream, int height, int width, int bitsPerPixel,
                                const uint8_t* indices, bool interlaced);

} // namespace vardelo
