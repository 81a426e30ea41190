// The tags of the image directory that come from the record's EXIF fields, followed by the
// EXIF directory and, when there is GPS data, the GPS directory, both written at once.
#pragma once

#include "imaging/core/params.h"
#include "imaging/formats/common/tiff_tag_writer.h"

namespace vardelo {

void WriteTiffExifTags(TTiffTagWriter& w, const TIOParamsVals& params);

// The maker-note store as one UNDEFINED value that will start at file position `at`: the
// entry count, the entries whose data is shorter than 1024 bytes, their out-of-line data behind
// the table at even offsets. Values are turned little-endian when the store is big-endian.
std::vector<uint8_t> BuildTiffMakerNote(const TIETagsHandler& store, uint32_t at);

} // namespace vardelo
