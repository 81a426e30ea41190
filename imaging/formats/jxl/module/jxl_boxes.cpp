#include "imaging/formats/jxl/module/jxl_boxes.h"

#include "imaging/formats/jpeg/jpeg.h"
#include "imaging/formats/tiff/tiff.h"

namespace vardelo {

bool TakeJxlExifBox(const std::vector<uint8_t>& box, TIOParamsVals& params) {
    if (box.size() < 4) return false;
    const uint64_t offset =
        (uint64_t(box[0]) << 24) | (uint64_t(box[1]) << 16) | (uint64_t(box[2]) << 8) | box[3];
    if (offset > box.size() - 4) return false;
    // The EXIF reader takes the payload of a JPEG's APP1 segment: "Exif", two zero bytes, TIFF.
    std::vector<uint8_t> block{'E', 'x', 'i', 'f', 0, 0};
    block.insert(block.end(), box.begin() + 4 + std::ptrdiff_t(offset), box.end());
    if (!ReadExifBlock(block.data(), block.size(), params)) return false;
    params.SetOrientation(1);
    return true;
}

std::vector<uint8_t> MakeJxlExifBox(const TIOParamsVals& params) {
    if (!params.ExifPresent) return {};
    const std::vector<uint8_t> tiff = BuildTiffExifData(params);
    if (tiff.empty()) return {};
    std::vector<uint8_t> box(4, 0); // the TIFF structure starts right after the offset
    box.insert(box.end(), tiff.begin(), tiff.end());
    return box;
}

} // namespace vardelo
