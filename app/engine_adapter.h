// The real IImageEngine: a non-visual view owning the working image, with the engine's
// input/output and processing objects bound to it. The only file of the shell that names the
// engine's classes.
#pragma once

#include <memory>
#include <string>

#include "app/image_engine.h"

namespace vardelo {

class TIEView;

// A new working image with its own input/output and processing objects (undo off). Each
// thread that converts files needs its own.
std::unique_ptr<IImageEngine> MakeImageEngine();
// The same over the preview's view, which keeps the image and is told to repaint; the view must
// outlive the result.
std::unique_ptr<IImageEngine> MakeImageEngine(TIEView& view);

// Takes away what saves of an earlier run that was killed left in an output folder (hidden
// temporary files of processes no longer running). Returns how many files went.
int RemoveStaleTemporaryFiles(const std::string& folder);

} // namespace vardelo
