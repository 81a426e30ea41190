// The resampling filters by the names vardelo-batch's --filter, presets and config.ini use.
#pragma once

#include <string>

#include "app/image_engine.h"

namespace vardelo {

// The filter's ordinal for a name, or -1.
TFilterOrdinal FilterByName(const std::string& name);
// The name of a filter ordinal ("none" for one out of range).
std::string FilterName(TFilterOrdinal filter);
// Every name, separated by "|", in ordinal order.
std::string FilterNames();

} // namespace vardelo
