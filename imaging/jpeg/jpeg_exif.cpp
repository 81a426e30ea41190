// The EXIF block of a JPEG file is a TIFF structure. Reading it into the record's EXIF fields
// and writing it back from them is the TIFF directory code's work; until that code is here,
// these two entry points do nothing, ExifPresent stays false, and the file's own EXIF APP1
// marker is carried through JpegMarkers untouched, so a conversion keeps it byte for byte.
//
// When filled in: ReadExifBlock reads directory 0 of the TIFF structure after the 6-byte
// header into the EXIF fields (ExifPresent = true), then directory 1 into ExifThumbnail, which
// is turned by the record's Orientation (ApplyExifOrientation). BuildExifBlock writes the EXIF
// fields as directory 0 (little-endian, no pixels) and ExifThumbnail, if any, as directory 1
// with old-style JPEG compression, after the header "Exif" and two zero bytes.
#include "imaging/core/params.h"
#include "imaging/jpeg/jpeg.h"

namespace vardelo {

bool ReadExifBlock(const uint8_t* payload, size_t length, TIOParamsVals& params) {
    (void)payload;
    (void)length;
    (void)params;
    return false;
}

std::vector<uint8_t> BuildExifBlock(const TIOParamsVals& params) {
    (void)params;
    return {};
}

} // namespace vardelo
