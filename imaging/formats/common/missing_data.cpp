/*
 * Builds the two warning texts from their parts with std::to_string, so counts print as plain
 * decimals; EndsAfter puts the unit last, and BeyondPalette names the highest index used.
 */
#include "imaging/formats/common/missing_data.h"

namespace vardelo {

std::string EndsAfter(std::string_view what, int64_t done, int64_t total, std::string_view unit) {
    std::string text(what);
    text += " ends after " + std::to_string(done) + " of " + std::to_string(total) + " ";
    text += unit;
    return text;
}

std::string BeyondPalette(std::string_view what, int highest, int64_t count) {
    return std::string(what) + " pixels use colour " + std::to_string(highest) +
           " but the palette holds " + std::to_string(count);
}

} // namespace vardelo
