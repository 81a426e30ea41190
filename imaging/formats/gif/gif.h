// GIF files (87a and 89a): one frame read into the bitmap, animated files composed up to the
// wanted frame, and a still single-frame writer with a global colour table, a graphic control
// extension and a comment extension.
#pragma once

#include "imaging/core/format_descriptor.h"

#include <string>

#include "imaging/core/bitmap.h"
#include "imaging/core/params.h"
#include "imaging/core/progress.h"
#include "imaging/core/stream.h"

namespace vardelo {

// Content test: more than 13 bytes starting with "GIF". The stream position is kept.
bool IsGif(TStream& stream);

// Reads frame `ImageIndex` of the stream into `bitmap` (ie1g for a black-and-white frame,
// ie8p with NativePixelFormat, else ie24RGB) and fills the GIF fields of `params`.
// `frameCount` receives the number of image blocks in the file. With `wantAlpha` and a frame
// that has transparent pixels, `alphaOut` receives an 8-bit mask with 0 where they are.
// With `headerOnly` only the parameters are filled. Failures set the aborting flag.
void GifReadFrame(TStream& stream, TIEBitmap& bitmap, int& frameCount, bool wantAlpha,
                  TIEMask* alphaOut, bool headerOnly, TProgressRecord& progress,
                  TIOParamsVals& params);

// The GIF loader: frame `ImageIndex` as it appears on screen, that is composed over the
// frames before it when the file is animated (the result then reads as a full frame:
// GifDisposal 2 at 0, 0). The transparency of the result goes to `maskOut` when given, else
// to the bitmap's alpha channel. `preview` reads the parameters only. Returns the file's frame
// count. The caller's background colour for the image is GifTransparentColor when
// GifTransparent is set, else GifBackground.
int GifLoad(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, TProgressRecord& progress,
            bool preview, TIEMask* maskOut);

// Reader entry of the codec table.
void GifReader(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, TProgressRecord& progress,
               bool preview, TIEMask* maskOut);

// Writes `bitmap` as a still GIF at the stream position with BitsPerSample bits per pixel.
// Transparency comes from the bitmap's alpha channel, or from `mask` when the bitmap has none.
void GifWriteStream(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params,
                    TProgressRecord& progress, const TIEMask* mask = nullptr);

// Writer entry of the codec table.
void GifWriter(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, TProgressRecord& progress,
               const TIEMask* mask);

// Writes the file `fileName` through a temporary file beside it that replaces the target only
// when the write succeeded. Platform errors propagate; a failed write sets the aborting flag.
void GifWriteFile(const std::string& fileName, TIEBitmap& bitmap, TIOParamsVals& params,
                  TProgressRecord& progress);

// The descriptor the format table lists.
extern const TIEFormatDescriptor kGifFormat;

} // namespace vardelo
