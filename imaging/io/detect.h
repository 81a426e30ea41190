// Content detection: which format a stream or file holds, from its first bytes.
#pragma once

#include <string>

#include "imaging/core/file_format.h"

namespace vardelo {

class TStream;

// Runs the content tests in their fixed order from the current position; the first that
// matches decides. iffUnknown when none does. The position is unchanged afterwards.
TIEFileFormat DetectStreamFormat(TStream& stream);

// Detection on a file (an unreadable file counts as no match), combined with its extension:
// a camera-RAW extension turns TIFF content into iffRAW, an extension registered from outside
// wins over content, and with `verify` a content that contradicts the extension gives
// iffUnknown.
TIEFileFormat DetectFileFormat(const std::string& fileName, bool verify);

} // namespace vardelo
