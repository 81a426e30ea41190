// Every test runs with the program's formats, as the programs do: they are installed
// before main.
#include "imaging/format_table.h"

namespace {

const bool kRegistered = (vardelo::IERegisterBuiltInFormats(), true);

} // namespace
