/*
 * Builds the addresses the help and tools menus open: a product page as the start-up language's
 * home page plus "products/" and a fixed page name, and the updater's path beside the executable.
 */
#include "app/links.h"

#include <array>
#include <string_view>

namespace vardelo {

std::string ProductAddress(const TfrmCommon& common, int number) {
    static constexpr std::array<std::string_view, kProductCount> kPages = {
        "photo-viewer", "album-maker", "screen-capture",  "format-converter",
        "photo-frames", "watermark",   "slide-show",      "icon-editor",
        "photo-print",  "compressor",  "duplicate-finder"};
    // Number 1 maps to kPages[0]; 0, 12 or any negative number gives an empty text, so no address
    // is built.
    if (number < 1 || number > kProductCount) return {};
    // The home page of the language's site ends with "/".
    return common.HomePageAddress + "products/" + std::string(kPages[number - 1]);
}

std::string UpdaterFile(const TfrmCommon& common) {
    return common.ExePath + "update";
}

} // namespace vardelo
