// The metadata boxes of a JPEG XL file and the record: EXIF ("Exif": a 4-byte offset, then a
// TIFF structure) and XMP ("xml ": the packet).
#pragma once

#include <cstdint>
#include <vector>

#include "imaging/core/params.h"

namespace vardelo {

// Takes an "Exif" box's contents into the record's EXIF fields. The decoder has already turned
// the picture by the code stream's orientation, so the record's orientation becomes 1: an EXIF
// block written from it later must not make a viewer turn the picture a second time. False when
// the box holds no TIFF structure.
bool TakeJxlExifBox(const std::vector<uint8_t>& box, TIOParamsVals& params);

// The "Exif" box for the record's EXIF fields; empty when there are none.
std::vector<uint8_t> MakeJxlExifBox(const TIOParamsVals& params);

} // namespace vardelo
