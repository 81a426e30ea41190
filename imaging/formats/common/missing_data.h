// One wording for image data a file does not hold. A reader that keeps an image whose end is
// missing warns with it; one that refuses such a file fails with it. Either way the user learns
// how much of the picture is real: "BMP run-length data ends after 37 of 100 rows".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vardelo {

// "<what> ends after <done> of <total> <unit>".
std::string EndsAfter(std::string_view what, int64_t done, int64_t total,
                      std::string_view unit = "rows");

// Pixels whose index lies beyond the palette show black:
// "<what> pixels use colour <highest> but the palette holds <count>".
std::string BeyondPalette(std::string_view what, int highest, int64_t count);

} // namespace vardelo
