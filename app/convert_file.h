// The steps one file goes through in a conversion run, shared by the window and the batch
// program so both write the same bytes for the same settings.
#pragma once

#include <functional>
#include <string>

#include "app/image_engine.h"

namespace vardelo {

struct TFileJob {
    std::string Source;
    std::string Target; // already decided by the existing-file policy
    int Width = 1024;   // as GetPhotoWidth gives it: -1 automatic, 0 the source's side
    int Height = -1;
    int Quality = 80;
    TFilterOrdinal Filter = kFilterNone;
    bool Fast = false; // JPEG: decode at a reduced scale that still covers the target
};

enum class TFileResult { Converted, LoadFailed, NoWriter, SaveFailed };

struct TFileOutcome {
    TFileResult Result = TFileResult::Converted;
    std::string Reason; // LoadFailed, SaveFailed: why, in the engine's (or the system's) words
    // Converted from a file of several pages or frames, of which the output keeps one: how
    // many were left out (0 otherwise).
    int FramesLeftOut = 0;
};

// Target size for a source by the resampler's rule: -1 derives a side from the other one keeping
// the aspect ratio, 0 keeps the source's side, at least 1; both -1 give the source size.
void ResolveTargetSize(int sourceWidth, int sourceHeight, int width, int height, int& outWidth,
                       int& outHeight);

// Load, quality, resample, save. `step` runs after the load, the resample and the save (a window
// processes pending events there). A load that fails (the aborting flag, no image, or a file
// that cannot be opened) skips the resample and the save. Every failure of the engine, raised
// or flagged, becomes the outcome with its reason, so a run can go on with the next file.
TFileOutcome ConvertOneFile(IImageEngine& engine, const TFileJob& job,
                            const std::function<void()>& step = {});

} // namespace vardelo
