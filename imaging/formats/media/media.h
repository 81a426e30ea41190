// Video files, of which one frame is read: the content test and the descriptor, built in.
#pragma once

#include "imaging/core/codec_module.h"
#include "imaging/core/format_descriptor.h"
#include "imaging/core/stream.h"

namespace vardelo {

// A RIFF file of form type "AVI ". Restores the position.
bool IsAvi(TStream& stream);

// FFmpeg reads the frames, in the media module (module/).
extern const TIECodecModule kMediaModule;

// Not in the registry: a video is reached by its ".avi" extension or by content.
extern const TIEFormatDescriptor kAviFormat;

} // namespace vardelo
