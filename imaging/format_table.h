// The top of the engine: the one list of every format it knows, and the call that hands it to
// the registry. A program (or test) calls IERegisterBuiltInFormats once before it loads or
// saves anything; until then the engine knows no format.
#pragma once

#include "imaging/core/format_descriptor.h"

namespace vardelo {

// Every built-in format's descriptor, in registry order.
TIEFormatTable IEFormatTable();

// Installs IEFormatTable() into the registry; later calls change nothing. Thread-safe.
void IERegisterBuiltInFormats();

} // namespace vardelo
