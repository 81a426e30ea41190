// Windows metafiles: content tests used by format detection.
#pragma once

#include "imaging/core/format_descriptor.h"
#include "imaging/core/stream.h"

namespace vardelo {

// A Windows metafile, with or without the 22-byte placeable header. Restores the position.
bool IsWmf(TStream& stream);
// An enhanced metafile: header record type 1 with the " EMF" signature. Restores the position.
bool IsEmf(TStream& stream);

// The descriptors the format table lists.
extern const TIEFormatDescriptor kWmfFormat;
extern const TIEFormatDescriptor kEmfFormat;

} // namespace vardelo
