// PNG reader and writer over libpng, and the content test of format detection.
#pragma once

#include "imaging/core/format_descriptor.h"

#include <string>

#include "imaging/core/bitmap.h"
#include "imaging/core/errors.h"
#include "imaging/core/params.h"
#include "imaging/core/progress.h"
#include "imaging/core/stream.h"

namespace vardelo {

// The one error a PNG save raises instead of setting the aborting flag: libpng refused what
// it was asked to write.
inline constexpr const char* kPngWriteErrorText = "Error on creating PNG";
struct EPngError : EIEException {
    EPngError() : EIEException(kPngWriteErrorText) {}
};

// Reads the PNG at the stream position into `bitmap` and `params`. With `paramsOnly` only the
// parameter record is filled. Damage, truncation and refused sizes set the aborting flag; the
// rows decoded before stay in the bitmap. Alpha goes straight into the bitmap's alpha channel,
// so `maskOut` is never filled.
void ReadPng(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, TProgressRecord& progress,
             bool paramsOnly, TIEMask* maskOut = nullptr);

// Writes `bitmap` as PNG with the options of `params`; alpha comes from `mask` when it is given
// and not fully opaque. A short write sets the aborting flag; libpng's refusal raises EPngError.
void WritePng(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, TProgressRecord& progress,
              const TIEMask* mask);

// The first four bytes of the PNG signature. Restores the position.
bool IsPng(TStream& stream);

// The descriptor the format table lists.
extern const TIEFormatDescriptor kPngFormat;

} // namespace vardelo
