// What the help and tools menus hand to the desktop: the pages about the maker's other
// products and the updater program. The help page and the home, support and feedback
// addresses are fields of TfrmCommon, fixed by the language at start-up.
#pragma once

#include <string>

#include "app/common.h"

namespace vardelo {

constexpr int kProductCount = 11;

// The web page of product `number` (1..11, the items N_Product1..N_Product11) for the start-up
// language; empty for any other number.
std::string ProductAddress(const TfrmCommon& common, int number);

// The updater: a program named "update" next to the executable (not shipped with Vardelo).
std::string UpdaterFile(const TfrmCommon& common);

} // namespace vardelo
