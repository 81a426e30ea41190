// One open video: its first video stream, the frame count, and frames decoded on request.
#pragma once

#include <string>

#include "imaging/core/bitmap.h"
#include "imaging/core/params.h"
#include "imaging/core/progress.h"
#include "imaging/core/stream.h"
#include "imaging/formats/media/module/ffmpeg_glue.h"

namespace vardelo {

struct TAviFile {
    TStream* Stream = nullptr;
    int64_t Start = 0; // where the file begins in the stream
    ffmpeg::TDemuxer Demuxer;
    int StreamIndex = -1; // the first video stream; -1: nothing open
    int Length = 0;       // frames
};

// Closes what `avi` still holds, opens the video of `stream` and its first video stream and
// counts its frames (by demuxing when the container does not say). `ImageCount` := the count,
// `AviFrameDelay` := 0. Returns the count; 0 with the aborting flag set on failure.
int OpenAviFile(TAviFile& avi, TStream& stream, TIOParamsVals& params, TProgressRecord& progress);

// Decodes frame `index` into `bitmap` (ie24RGB, or ie1g for 1-bit frames) and fills the record:
// size, bits per sample, samples per pixel, frame count and delay. A frame at or past the end,
// or one that cannot be decoded, loads nothing and sets the aborting flag with the reason.
void LoadAviFrame(TAviFile& avi, int index, TIEBitmap& bitmap, TIOParamsVals& params,
                  TProgressRecord& progress);

// The record's fields of the open video that need no decoding (header-only reads).
void AviStreamParams(const TAviFile& avi, TIOParamsVals& params);

void CloseAviFile(TAviFile& avi);

// The module's reader: frame ImageIndex of the first video stream, as ie24RGB (ie1g for 1-bit
// frames); `preview`: the record only.
void ReadAvi(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, TProgressRecord& progress,
             bool preview, TIEMask* maskOut);

} // namespace vardelo
