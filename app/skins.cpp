#include "app/skins.h"

namespace vardelo {

std::string SkinFileName(const TfrmCommon& common, int number) {
    // All 18 paths are built on every call, so a data folder fixed at start-up is all it needs.
    std::array<std::string, kSkinCount> paths;
    for (int i = 0; i < kSkinCount; ++i)
        paths[i] = common.DataPath + "skins/" + std::string(kSkinFiles[i]);
    const bool known = number >= 1 && number <= kSkinCount;
    return paths[(known ? number : kDefaultSkin) - 1];
}

} // namespace vardelo
