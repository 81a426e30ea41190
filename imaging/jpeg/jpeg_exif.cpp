// The EXIF block of a JPEG file is a TIFF structure. Reading it into the record's EXIF fields
// and writing it back from them is the TIFF directory code's work; until that code is here,
// these two entry points do nothing, ExifPresent stays false, and the file's own EXIF APP1
// marker is carried through JpegMarkers untouched, so a conversion keeps it byte for byte.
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
