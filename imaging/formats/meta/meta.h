// Windows metafiles: content tests used by format detection.
#pragma once

#include "imaging/core/bitmap.h"
#include "imaging/core/codec_module.h"
#include "imaging/core/format_descriptor.h"
#include "imaging/core/params.h"
#include "imaging/core/progress.h"
#include "imaging/core/stream.h"
#include "imaging/formats/meta/metafile_layout.h"

namespace vardelo {

// A Windows metafile, with or without the 22-byte placeable header. Restores the position.
bool IsWmf(TStream& stream);
// An enhanced metafile: header record type 1 with the " EMF" signature. Restores the position.
bool IsEmf(TStream& stream);

// A metafile read whole and checked (CheckWmf, CheckEmf).
struct TMetafile {
    bool enhanced = false;
    TMetafileBytes bytes;
    TWmfLayout wmf;
    TEmfLayout emf;
};

// The picture's own size in pixels at 96 per inch: a placeable WMF's box at its units per
// inch, a plain WMF's window extent (or the drawing's extent), an EMF's frame.
bool MetafileOwnSize(TMetafile& m, int& width, int& height, std::string& why);

// Draws `m` into `bitmap` as ie24RGB over `background`. width x height: 0 or more, that size;
// one side negative, that side from the other by the picture's aspect; both negative, the own
// size. The longer side is at most 16000 pixels. `withAlpha`: pixels the drawing leaves
// untouched get alpha 0, all others 255. Size 0 fails.
void ImportMetafile(TMetafile& m, int width, int height, bool withAlpha, TRGB background,
                    TIEBitmap& bitmap, TIOParamsVals& params, TProgressRecord& progress);

// The readers: the picture at its own size, with transparency; `preview`: the record only.
void ReadWmf(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, TProgressRecord& progress,
             bool preview, TIEMask* maskOut);
void ReadEmf(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, TProgressRecord& progress,
             bool preview, TIEMask* maskOut);
// Before a read: the component's background, which the picture is drawn on.
void KeepMetafileBackground(TIOParamsVals& params, TRGB background);

// The descriptors the format table lists.
extern const TIEFormatDescriptor kWmfFormat;
extern const TIEFormatDescriptor kEmfFormat;

} // namespace vardelo
