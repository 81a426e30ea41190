// Texts for the reason beside the aborting flag that several readers share, so that one kind
// of failure reads the same whatever the format.
#pragma once

#include <cstdint>
#include <string>

namespace vardelo {

// "<what> of 70000 x 70000 pixels is beyond the size limit"; a side of 0 or less reads as an
// empty image.
inline std::string IETooLarge(const std::string& what, int64_t width, int64_t height) {
    if (width <= 0 || height <= 0)
        return what + " is empty (" + std::to_string(width) + " x " + std::to_string(height) +
               " pixels)";
    return what + " of " + std::to_string(width) + " x " + std::to_string(height) +
           " pixels is beyond the size limit";
}

} // namespace vardelo
