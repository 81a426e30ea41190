// The 12-byte header written before an image when several images share one stream:
// bytes 0-7 a zero-padded format tag ("JFIF", "TIFF", "PCX2", ...), bytes 8-11 the length of the
// image data that follows (little-endian).
#pragma once

#include <cstdint>
#include <string_view>

#include "imaging/core/file_format.h"

namespace vardelo {

class TStream;

constexpr int64_t kStreamHeaderSize = 12;

// The tag written for `format` (its descriptor's StreamTag); "" for formats without one.
std::string_view StreamHeaderTag(TIEFileFormat format);

// Writes the header with length 0; returns the position where it starts.
int64_t WriteStreamHeader(TStream& stream, TIEFileFormat format);
// Fills in the length of what was written since the header; the position stays at the end.
void PatchStreamHeader(TStream& stream, int64_t headerStart);
// Steps over a header of `format` at the current position, when there is one whose length fits
// the stream. Returns whether it did.
bool SkipStreamHeader(TStream& stream, TIEFileFormat format);

} // namespace vardelo
