// Formats this program names but does not build: they keep their registry entries, so their
// files are recognised by name and a load or save of them says "not supported".
#pragma once

#include "imaging/core/format_descriptor.h"

namespace vardelo {

extern const TIEFormatDescriptor kWbmpFormat;
extern const TIEFormatDescriptor kPostScriptFormat;
extern const TIEFormatDescriptor kPdfFormat;
extern const TIEFormatDescriptor kVectorObjectsFormat;
extern const TIEFormatDescriptor kLayersFormat;
extern const TIEFormatDescriptor kLayersAndObjectsFormat;

} // namespace vardelo
