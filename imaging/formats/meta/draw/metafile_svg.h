// The drawing program's rendering: a checked metafile turned into an SVG document (libwmf,
// libemf2svg), and an SVG document drawn by librsvg. Nothing here knows the engine's bitmap.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "imaging/formats/meta/metafile_layout.h"

namespace vardelo {

// A WMF through libwmf's SVG device, drawn on `width` x `height` with the picture `layout` gives
// (or the drawing's own extent) filling it, every colour as the file gives it.
bool WmfToSvg(const TMetafileBytes& bytes, const TWmfLayout& layout, int width, int height,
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
// each row's premultiplied ARGB pixels (native-endian 32-bit words) from the top, and says
// false when the row cannot be passed on, which ends the drawing.
bool RenderSvg(const std::string& svg, const TSvgPlacement& placement, int width, int height,
               const std::function<bool(int y, const uint32_t* argb)>& row, std::string& why);

} // namespace vardelo
