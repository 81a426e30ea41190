// The rendering libraries' glue: a checked metafile turned into an SVG document, and an SVG
// document drawn by librsvg. Nothing here knows the bitmap or the parameter record.
#pragma once

#include <functional>
#include <string>

#include "imaging/formats/meta/metafile_layout.h"

namespace vardelo {

// A WMF through libwmf's SVG device, drawn on `width` x `height` with the picture `layout` gives
// (or the drawing's own extent) filling it. `ownWidth`/`ownHeight` of a layout without a picture
// are filled from libwmf's measure of the drawing.
bool WmfToSvg(const TMetafileBytes& bytes, TWmfLayout& layout, int width, int height,
              std::string& svg, std::string& why);
// The drawing's own size in pixels, as libwmf measures it (for files that do not say).
bool WmfDrawingSize(const TMetafileBytes& bytes, int& width, int& height, std::string& why);

// An EMF through libemf2svg; `svgWidth` is the width the document is drawn at.
bool EmfToSvg(const TMetafileBytes& bytes, double svgWidth, std::string& svg, std::string& why);

// Where an SVG document's user space lands in the picture: picture = user * scale + offset.
struct TSvgPlacement {
    double scaleX = 1, scaleY = 1, offsetX = 0, offsetY = 0;
};

// Draws `svg` on a transparent `width` x `height` canvas, a band of rows at a time; `row` gets
// each row's premultiplied ARGB pixels (native-endian 32-bit words) from the top.
bool RenderSvg(const std::string& svg, const TSvgPlacement& placement, int width, int height,
               const std::function<void(int y, const uint32_t* argb)>& row, std::string& why);

} // namespace vardelo
