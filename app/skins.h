// The skin table: the 18 skin files under the data folder's skins/ and the rule that picks one
// by its number. The number the user picked is stored in config.ini (LoadSkinIndex,
// SaveSkinIndex in common.h); nothing else about the current skin is kept.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "app/common.h"

namespace vardelo {

constexpr int kSkinCount = 18;

// File names in menu order: number N is entry N - 1.
constexpr std::array<std::string_view, kSkinCount> kSkinFiles = {
    "Calmness.ssk",    "DiamondBlue.ssk", "DiamondGreen.ssk", "GlassGreen.ssk", "Longhorn.ssk",
    "MacOS.ssk",       "MP10.ssk",        "MSN.ssk",          "OneBlue.ssk",    "Silver.ssk",
    "SportsBlack.ssk", "SportsBlue.ssk",  "Midsummer.ssk",    "Emerald.ssk",    "Warm.ssk",
    "XPBlue.ssk",      "XPGreen.ssk",     "XPSilver.ssk"};

// Full path of the skin file of `number`; a number outside 1..18 gives skin 10, the default.
std::string SkinFileName(const TfrmCommon& common, int number);

} // namespace vardelo
