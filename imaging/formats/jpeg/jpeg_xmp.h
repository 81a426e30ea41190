// The XMP packet as JPEG carries it: an APP1 payload that starts with the XMP namespace
// identifier and its zero byte, followed by the packet text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vardelo {

// The namespace identifier with its terminating zero byte (29 bytes).
constexpr std::string_view kXmpNamespace{"http://ns.adobe.com/xap/1.0/\0", 29};

// An APP1 payload of at least 30 bytes that begins with "http://ns.adobe.com/xap/".
bool IsXmpMarker(const uint8_t* data, size_t length);

// The packet of an XMP APP1 payload: the bytes after the zero-terminated namespace string.
// False when the payload is not XMP.
bool ExtractXmpPacket(const uint8_t* data, size_t length, std::string& packet);

} // namespace vardelo
