// Tag fields of the parameter record that come from TIFF directories: the descriptive tags of
// the image directory, the EXIF directory, the GPS directory and the maker note.
#pragma once

#include "imaging/core/params.h"
#include "imaging/formats/common/tiff_directory.h"

namespace vardelo {

void ReadTiffImageTags(const TiffDirectory& dir, TIOParamsVals& params);
void ReadTiffExifTags(const TiffDirectory& exif, TIOParamsVals& params);
void ReadTiffGpsTags(const TiffDirectory& gps, TIOParamsVals& params);
// Parses a maker note (a directory without next pointer) from its bytes; out-of-line data is
// read from `dir`'s stream. Entries whose data lies outside the stream are dropped; a type
// above 12 ends the parse.
void ReadTiffMakerNote(const TiffDirectory& dir, const std::vector<uint8_t>& note,
                       TIETagsHandler& store);

} // namespace vardelo
