// EXIF blocks as the ISO base media formats hold them (HEIF items, JPEG XL boxes): a 4-byte
// offset to the TIFF header, then the block.
#include <array>
#include <cstring>

#include "imaging/formats/jpeg/jpeg.h"
#include "imaging/formats/tiff/tiff.h"

namespace vardelo {

namespace {

bool IsTiffHeader(const uint8_t* p) {
    return std::memcmp(p, "II*\0", 4) == 0 || std::memcmp(p, "MM\0*", 4) == 0;
}

} // namespace

bool ReadExifItem(const uint8_t* data, size_t size, TIOParamsVals& params) {
    if (size < 8) return false;
    // Writers fill the offset differently: most count from the end of the field, some write 0
    // before an "Exif\0\0" prefix, some leave out the field itself. The offset is believed when
    // a TIFF header stands where it points; otherwise the usual places are tried.
    const uint64_t offset = GetExifItemOffset(data);
    const std::array<uint64_t, 4> places{4 + offset, 4, 4 + 6, 6};
    for (uint64_t at : places) {
        if (at > size - 8 || !IsTiffHeader(data + at)) continue;
        // The EXIF reader takes the payload of a JPEG's APP1 segment: "Exif", two zero bytes, TIFF.
        std::vector<uint8_t> block{'E', 'x', 'i', 'f', 0, 0};
        block.insert(block.end(), data + at, data + size);
        return ReadExifBlock(block.data(), block.size(), params);
    }
    return false;
}

uint32_t GetExifItemOffset(const uint8_t* data) {
    return (uint32_t(data[0]) << 24) | (uint32_t(data[1]) << 16) | (uint32_t(data[2]) << 8) |
           data[3];
}

std::vector<uint8_t> BuildExifItem(const TIOParamsVals& params) {
    if (!params.ExifPresent) return {};
    const std::vector<uint8_t> tiff = BuildTiffExifData(params);
    if (tiff.empty()) return {};
    std::vector<uint8_t> item(4, 0); // the TIFF header follows the offset field at once
    item.insert(item.end(), tiff.begin(), tiff.end());
    return item;
}

} // namespace vardelo
