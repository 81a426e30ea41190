/*
 * Recognises, unpacks and builds the XMP payload of a JPEG APP1 segment. IsXmpMarker guards
 * ExtractXmpPacket, which returns what follows the first zero byte. BuildXmpBlock puts the whole
 * namespace, with its zero byte, in front of the record's packet.
 */
#include "imaging/formats/jpeg/jpeg_xmp.h"

#include <cstring>

#include "imaging/core/params.h"
#include "imaging/formats/jpeg/jpeg.h"

namespace vardelo {

namespace {
constexpr size_t kXmpPrefixLength = 24; // "http://ns.adobe.com/xap/", shared by the versions
// One byte more than the 29-byte namespace, so a match must carry at least one byte after it.
constexpr size_t kXmpMinimumPayload = 30;
} // namespace

bool IsXmpMarker(const uint8_t* data, size_t length) {
    return data && length >= kXmpMinimumPayload &&
           std::memcmp(data, kXmpNamespace.data(), kXmpPrefixLength) == 0;
}

bool ExtractXmpPacket(const uint8_t* data, size_t length, std::string& packet) {
    if (!IsXmpMarker(data, length)) return false;
    const void* zero = std::memchr(data, 0, length);
    if (!zero) return false;
    // The packet begins one past the zero byte, so it is empty when that zero is the payload's
    // last byte.
    const size_t begin = size_t(static_cast<const uint8_t*>(zero) - data) + 1;
    packet.assign(reinterpret_cast<const char*>(data) + begin, length - begin);
    return true;
}

std::vector<uint8_t> BuildXmpBlock(const TIOParamsVals& params) {
    std::vector<uint8_t> block(kXmpNamespace.size() + params.XmpPacket.size());
    std::memcpy(block.data(), kXmpNamespace.data(), kXmpNamespace.size());
    std::memcpy(block.data() + kXmpNamespace.size(), params.XmpPacket.data(),
                params.XmpPacket.size());
    return block;
}

} // namespace vardelo
