// vardelo-batch --formats: the formats the engine knows, as a table for people and scripts.
#pragma once

#include <string>
#include <vector>

#include "app/engine_adapter.h"

namespace vardelo {

// One line per format (name, extensions, read, write, where it comes from) under a heading, in
// columns as wide as their longest entry.
std::string FormatsTable(const std::vector<TFormatInfo>& formats);

} // namespace vardelo
