// Windows icons and cursors: content tests used by format detection.
#pragma once

#include "imaging/core/format_descriptor.h"
#include "imaging/core/stream.h"

namespace vardelo {

// A directory of type 1 (icon) or 2 (cursor) whose every entry has a zero reserved byte, a
// non-empty image and data that starts after the entry. Restore the position.
bool IsIco(TStream& stream);
bool IsCur(TStream& stream);

// The descriptors the format table lists.
extern const TIEFormatDescriptor kIcoFormat;
extern const TIEFormatDescriptor kCurFormat;

} // namespace vardelo
