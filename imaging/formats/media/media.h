// Video files, of which one frame is read: the content test and the descriptor.
#pragma once

#include "imaging/core/format_descriptor.h"
#include "imaging/core/stream.h"

namespace vardelo {

// A RIFF file of form type "AVI ". Restores the position.
bool IsAvi(TStream& stream);

// Frame ImageIndex of the first video stream, as ie24RGB (ie1g for 1-bit frames); `preview`:
// the record only.
void ReadAvi(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, TProgressRecord& progress,
             bool preview, TIEMask* maskOut);

// Not in the registry: a video is reached by its ".avi" extension or by content.
extern const TIEFormatDescriptor kAviFormat;

} // namespace vardelo
