// The EXIF block of a JPEG file is a TIFF structure. Reading it (jpeg_exif_read.cpp) goes
// through the TIFF reader; writing it back from the record's fields goes through the TIFF
// directory writer: directory 0 with the EXIF fields (little-endian, no pixels) and
// ExifThumbnail, if any, as directory 1 in old-style JPEG, after "Exif" and two zero bytes.
#include "imaging/core/params.h"
#include "imaging/formats/jpeg/jpeg.h"
#include "imaging/formats/tiff/tiff.h"

namespace vardelo {

std::vector<uint8_t> BuildExifBlock(const TIOParamsVals& params) {
    const std::vector<uint8_t> tiff = BuildTiffExifData(params);
    if (tiff.empty()) return {};
    std::vector<uint8_t> block{'E', 'x', 'i', 'f', 0, 0};
    block.insert(block.end(), tiff.begin(), tiff.end());
    return block;
}

} // namespace vardelo
