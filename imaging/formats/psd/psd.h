// Photoshop PSD: content test, reader and writer of the merged image, its image resources and
// its layers.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "imaging/core/format_descriptor.h"

#include "imaging/core/bitmap.h"
#include "imaging/core/params.h"
#include "imaging/core/progress.h"
#include "imaging/core/stream.h"

namespace vardelo {

// "8BPS", version 1, 1..24 channels, depth 1..16, colour mode 0..9. Restores the position.
bool IsPsd(TStream& stream);

// One layer of a PSD file: its pixels (with their transparency as the alpha channel), where it
// sits on the canvas and how it is shown. A mask layer carries the layer mask of the layer
// before it, as 8-bit grey.
struct TIELayer {
    std::unique_ptr<TIEBitmap> Bitmap = std::make_unique<TIEBitmap>();
    int PosX = 0, PosY = 0;
    int Width = 0, Height = 0; // the layer's rectangle as the file states it
    int Opacity = 255;
    bool Visible = true;
    std::string Name;
    bool IsMask = false;
};
using TIELayerList = std::vector<TIELayer>;

// Reads the file at the stream's position. `bitmap` null: the record only. `layers` receives the
// layers (file order, mask layers after their layer) when the file has exactly one or when
// `loadLayers` is set; a file with several layers and `loadLayers` clear keeps none.
// `layersReplaceImage`: a caller that shows the layers itself takes them in place of the merged
// image, which is then not read. Failures set the aborting flag with a reason.
void ReadPsdFile(TStream& stream, TIEBitmap* bitmap, TIOParamsVals& params, TIELayerList* layers,
                 bool loadLayers, bool layersReplaceImage, TProgressRecord& progress);

// Writes `bitmap` (in its own pixel format) as the merged image, with the record's resources and
// one layer per entry of `layers`; an empty list gives one layer carrying the bitmap and its
// alpha channel. `bitmap` may be null when `layers` holds layers.
void WritePsdFile(TStream& stream, TIOParamsVals& params, TProgressRecord& progress,
                  TIELayerList& layers, TIEBitmap* bitmap);

// The loader's and saver's calls, in the shapes of the codec table. The reader delivers the
// merged image; a file of one layer lends that layer's transparency to the image's alpha channel.
void ReadPsd(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, TProgressRecord& progress,
             bool preview, TIEMask* maskOut);
void WritePsd(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, TProgressRecord& progress,
              const TIEMask* mask);

// The descriptor the format table lists.
extern const TIEFormatDescriptor kPsdFormat;

} // namespace vardelo
