// The EXIF block of a JPEG file is a TIFF structure. Reading it (jpeg_exif_read.cpp) goes
// through the TIFF reader. Writing it back from the fields is the TIFF directory writer's work;
// until that code is here, BuildExifBlock does nothing and the file's own EXIF APP1 marker is
// carried through JpegMarkers untouched, so a conversion keeps it byte for byte.
//
// When filled in: ReadExifBlock reads directory 0 of the TIFF structure after the 6-byte
// header into the EXIF fields (ExifPresent = true), then directory 1 into ExifThumbnail, which
// is turned by the record's Orientation (ApplyExifOrientation). BuildExifBlock writes the EXIF
// fields as directory 0 (little-endian, no pixels) and ExifThumbnail, if any, as directory 1
// with old-style JPEG compression, after the header "Exif" and two zero bytes.
#include "imaging/core/params.h"
#include "imaging/formats/tiff.h"
#include "imaging/jpeg/jpeg.h"

namespace vardelo {

std::vector<uint8_t> BuildExifBlock(const TIOParamsVals& params) {
    const std::vector<uint8_t> tiff = BuildTiffExifData(params);
    if (tiff.empty()) return {};
    std::vector<uint8_t> block{'E', 'x', 'i', 'f', 0, 0};
    block.insert(block.end(), tiff.begin(), tiff.end());
    return block;
}

} // namespace vardelo
