// The drawing program vardelo-draw, run for one metafile at a time. The rendering libraries
// (libwmf, libemf2svg, librsvg, cairo, pango) live in that program only: a crash, a hang or a
// lock they leave behind costs one picture, never the engine's process, and no thread of the
// engine's process ever runs them.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "imaging/formats/meta/draw_protocol.h"
#include "imaging/formats/meta/metafile_layout.h"

namespace vardelo {

// Gets each drawn row's premultiplied ARGB pixels (native-endian 32-bit words), from the top.
using TDrawnRow = std::function<void(int y, const uint32_t* argb)>;

// The program's file: $VARDELO_DRAW when set (and "" when nothing runnable is there); else
// vardelo-draw beside the running program (the build tree puts every program there); else in
// the install's libexec folder, found from the program's own folder. "" when none is there;
// `looked` then names the places.
std::string DrawProgramPath(std::string& looked);
// Whether the program is there (the metafile module's word on being installed).
bool DrawProgramInstalled();

// Runs the program on a draw job: `row` gets every row of request.width x request.height.
bool DrawInProgram(const draw::TRequest& request, const TMetafileBytes& bytes, const TDrawnRow& row,
                   std::string& why);
// Runs the program on a measure job: the drawing's own size as libwmf measures it.
bool MeasureInProgram(const TMetafileBytes& bytes, int& width, int& height, std::string& why);

} // namespace vardelo
