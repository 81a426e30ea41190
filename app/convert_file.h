// The steps one file goes through in a conversion run, shared by the window and the batch
// program so both write the same bytes for the same settings.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/image_engine.h"

namespace vardelo {

// How every file of a run is converted: the settings of the window's controls and of
// vardelo-batch's options, shared so both write the same bytes for the same settings.
struct TConvertOptions {
    int Width = 1024; // as GetPhotoWidth gives it: -1 automatic, 0 the source's side
    int Height = -1;
    int Quality = 80;
    TFilterOrdinal Filter = kFilterNone;
    bool Fast = false; // JPEG: decode at a reduced scale that still covers the target

    bool Fit = false;        // Width x Height is a box the image fits inside (-1: no limit)
    bool Fill = false;       // Width x Height is a box the image covers, then its centre is cut out
    bool ShrinkOnly = false; // an image the size would enlarge keeps its own size
    bool AutoRotate = false; // turn upright by the file's orientation before sizing
    uint32_t Background = 0xFFFFFF; // a format change: what transparency is flattened onto
    TStripLevel Strip = TStripLevel::None;
    // A file its reader decoded with warnings (data ending early, corrupt segments) fails with
    // nothing written, instead of being written and reported with its warnings.
    bool Strict = false;
    // Lossy outputs: the largest quality up to the run's whose file has at most this many bytes
    // (0: no limit).
    int64_t MaxBytes = 0;
    // A source written in its own format at its own size whose new file would be larger is
    // copied instead.
    bool KeepSmaller = false;
    bool KeepDates = false; // the output takes its source's modification time
    // Pixels converted from their ICC profile to sRGB, which they then carry.
    bool Srgb = false;
    // Format options the user set by name, written into the record just before the save, so
    // they win over the source's options and a format change's defaults.
    std::vector<TFormatSetting> FormatSettings;
};

struct TFileJob : TConvertOptions {
    std::string Source;
    std::string Target;        // already decided by the existing-file policy
    bool ChangeFormat = false; // the target's format may differ from the source's
};

// ProcessFailed: a step between the load and the save (turning upright, resampling, a format
// change, stripping) failed, out of memory or over the pixel limit, say.
enum class TFileResult { Converted, LoadFailed, NoWriter, SaveFailed, ProcessFailed };

struct TFileOutcome {
    TFileResult Result = TFileResult::Converted;
    std::string Reason; // the failures: why, in the engine's (or the system's) words
    // What the reader passed over or made up, in its own words: a Converted file with warnings
    // is a damaged source written as far as it could be read.
    std::vector<std::string> Warnings{};
    // Converted from a file of several pages or frames, of which the output keeps one: how
    // many were left out (0 otherwise).
    int FramesLeftOut = 0;
    int SourceWidth = 0, SourceHeight = 0;    // once loaded: the image as seen (after any turn)
    int OutputWidth = 0, OutputHeight = 0;    // once resampled
    int64_t SourceBytes = 0, OutputBytes = 0; // the files' sizes, once written
    bool KeptOriginal = false;                // KeepSmaller: the source's bytes were copied
    int QualityUsed = -1;                     // MaxBytes: the quality the file was written at
};

// A file's warnings as one line of text: "Premature end of JPEG file; Corrupt JPEG data: ...".
std::string WarningsText(const std::vector<std::string>& warnings);

// Target size for a source by the resampler's rule: -1 derives a side from the other one keeping
// the aspect ratio, 0 keeps the source's side, at least 1; both -1 give the source size.
void ResolveTargetSize(int sourceWidth, int sourceHeight, int width, int height, int& outWidth,
                       int& outHeight);

// The Width and Height to resample a `sourceWidth` x `sourceHeight` image to (as seen, after any
// turn) for the job's size, box and shrink rules, in the resampler's terms (-1 automatic, 0 the
// source's side). Without Fit and ShrinkOnly: the job's own Width and Height.
void PlanResample(const TFileJob& job, int sourceWidth, int sourceHeight, int& width, int& height);

// Load, quality, resample, save. `step` runs after the load, the resample and the save (a window
// processes pending events there). A load that fails (the aborting flag, no image, or a file
// that cannot be opened) skips the resample and the save. Every step is guarded: whatever any
// of them raises or flags becomes this file's outcome with its reason, never an exception, so
// a run (on any thread) goes on with the next file.
TFileOutcome ConvertOneFile(IImageEngine& engine, const TFileJob& job,
                            const std::function<void()>& step = {});

} // namespace vardelo
