// The JPEG 2000 module's reader and writers, through OpenJPEG.
#pragma once

#include "imaging/core/bitmap.h"
#include "imaging/core/params.h"
#include "imaging/core/progress.h"
#include "imaging/core/stream.h"

namespace vardelo {

// Reads a JP2 file or a code stream into ie1g (gray of precision 1) or ie24RGB, each sample's
// top 8 bits, YCbCr turned into RGB, subsampled components repeated over their area. With
// `paramsOnly` only the record is filled. Sizes are checked against the pixel limit and the data
// before anything is decoded; a stream that ends too soon keeps what was decoded and sets the
// aborting flag.
void ReadJ2k(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, TProgressRecord& progress,
             bool paramsOnly, TIEMask* maskOut);

// What WriteJ2k writes.
constexpr int kJ2kFormatJp2 = 0;        // a JP2 file
constexpr int kJ2kFormatCodeStream = 1; // a bare code stream

// Writes an ie24RGB or ie1g bitmap as gray (J2kColorSpace 0, and every ie1g bitmap) or RGB, at
// the precision BitsPerSample gives, lossless for J2kRate 1.0 or more, else at a compression
// ratio of 1/J2kRate, in the progression order J2kProgression names.
void WriteJ2k(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, int format,
              TProgressRecord& progress);
// The writers the descriptors name.
void WriteJp2(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, TProgressRecord& progress,
              const TIEMask* mask);
void WriteJ2kCodeStream(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params,
                        TProgressRecord& progress, const TIEMask* mask);

} // namespace vardelo
