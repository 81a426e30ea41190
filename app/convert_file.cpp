#include "app/convert_file.h"

#include <algorithm>
#include <cstdint>
#include <tuple>

#include "imaging/core/errors.h"
#include "imaging/proc/resample.h"

namespace vardelo {

void ResolveTargetSize(int sourceWidth, int sourceHeight, int width, int height, int& outWidth,
                       int& outHeight) {
    // The resampler's own rule, so a scaled decode ends at the size a full one gives.
    int64_t w = sourceWidth, h = sourceHeight;
    IEResolveResampleSize(sourceWidth, sourceHeight, width, height, w, h);
    outWidth = int(std::clamp<int64_t>(w, 1, INT32_MAX));
    outHeight = int(std::clamp<int64_t>(h, 1, INT32_MAX));
}

void PlanResample(const TFileJob& job, int sourceWidth, int sourceHeight, int& width, int& height) {
    width = job.Width;
    height = job.Height;
    if (job.Fit) {
        // The side that limits the scale more is the one asked for; the other follows.
        const bool w = job.Width > 0, h = job.Height > 0;
        if (w && h)
            (int64_t(job.Width) * sourceHeight <= int64_t(job.Height) * sourceWidth ? height
                                                                                    : width) = -1;
        else if (!w && !h)
            width = height = 0;
    }
    if (job.ShrinkOnly) {
        int w = 0, h = 0;
        ResolveTargetSize(sourceWidth, sourceHeight, width, height, w, h);
        if (w >= sourceWidth && h >= sourceHeight) {
            width = height = 0; // already inside: its own size
        } else if (w > sourceWidth || h > sourceHeight) {
            // One side shrinks, the other would grow: that one keeps the source's size.
            width = std::min(w, sourceWidth);
            height = std::min(h, sourceHeight);
        }
    }
}

std::string WarningsText(const std::vector<std::string>& warnings) {
    std::string text;
    for (const std::string& w : warnings) text += (text.empty() ? "" : "; ") + w;
    return text;
}

namespace {

// Whether the picture about to be saved is the source file's own: whole (no warnings, no frame
// left out, not decoded at a reduced scale), at its size without a filter, not turned, nothing
// stripped. Only then may a writer copy the source's coded data instead of the pixels.
bool PictureUnchanged(const TFileJob& job, const TLoadResult& loaded, const TFileOutcome& done) {
    return done.Warnings.empty() && loaded.ImageCount == 1 && loaded.ScaleUsed == 1 &&
           !loaded.Sampled && job.Filter == kFilterNone && !job.AutoRotate &&
           job.Strip == TStripLevel::None && done.OutputWidth == loaded.FullWidth &&
           done.OutputHeight == loaded.FullHeight;
}

// The steps of one file. Failures the engine flags end here with `done` saying so; a step that
// raises leaves `failing` naming the kind of failure that step is.
void RunSteps(IImageEngine& engine, const TFileJob& job, const std::function<void()>& step,
              TFileOutcome& done, TFileResult& failing) {
    auto Step = [&] {
        if (step) step();
    };
    auto Fail = [&](TFileResult result, std::string reason) {
        done.Result = result;
        done.Reason = std::move(reason);
    };
    // Scaled decoding needs a size on both sides; an automatic side is covered by the other
    // one (1 never limits the scale), a kept side (0) rules scaling out.
    TLoadScale scale;
    const bool scaled =
        job.Fast && job.Width != 0 && job.Height != 0 && !(job.Width < 0 && job.Height < 0);
    if (scaled) {
        scale.Width = job.Width < 0 ? 1 : job.Width;
        scale.Height = job.Height < 0 ? 1 : job.Height;
        // A box may be filled by either side, and a turn swaps them: cover the larger on both.
        if (job.AutoRotate || job.Fit)
            scale.Width = scale.Height = std::max(scale.Width, scale.Height);
    }
    // Without a filter the resample keeps one pixel in several, so the load may decode only
    // those. That needs the target size to follow from the file's size alone: no turn, box or
    // shrink rule decided after the load.
    const bool sampled = !scaled && job.Filter == kFilterNone && !job.AutoRotate && !job.Fit &&
                         !job.ShrinkOnly && !(job.Width < 0 && job.Height < 0);
    if (sampled) {
        scale.SampleWidth = job.Width;
        scale.SampleHeight = job.Height;
    }
    failing = TFileResult::LoadFailed;
    TLoadResult loaded = engine.Load(job.Source, scaled || sampled ? &scale : nullptr);
    Step();
    if (!loaded.Ok)
        return Fail(TFileResult::LoadFailed,
                    loaded.Reason.empty() ? "the file holds no image" : loaded.Reason);
    done.Warnings = std::move(loaded.Warnings);
    if (job.Strict && !done.Warnings.empty()) {
        // The user asked for whole pictures only: the reader's own words say what was wrong.
        return Fail(TFileResult::LoadFailed, WarningsText(done.Warnings));
    }

    failing = TFileResult::ProcessFailed;
    engine.SetJpegQuality(job.Quality);
    done.FramesLeftOut = loaded.ImageCount - 1;
    int width = job.Width, height = job.Height;
    if (job.AutoRotate || job.Fit || job.ShrinkOnly) {
        const bool swapped = job.AutoRotate && engine.AutoRotate();
        done.SourceWidth = swapped ? loaded.FullHeight : loaded.FullWidth;
        done.SourceHeight = swapped ? loaded.FullWidth : loaded.FullHeight;
        PlanResample(job, done.SourceWidth, done.SourceHeight, width, height);
        // Sizes come from the image as it is in the file, as below.
        if (loaded.ScaleUsed > 1 || width == 0 || height == 0) {
            const int w = width, h = height;
            ResolveTargetSize(done.SourceWidth, done.SourceHeight, w, h, width, height);
        }
    } else if (loaded.ScaleUsed > 1 || loaded.Sampled) {
        // Sizes come from the image as it is in the file, so a scaled decode gives the same
        // output size as a full one; after a sampled decode that size is the image's own, and
        // the resample leaves it as it is.
        ResolveTargetSize(loaded.FullWidth, loaded.FullHeight, job.Width, job.Height, width,
                          height);
    }
    engine.Resample(width, height, job.Filter);
    Step();
    if (job.ChangeFormat) {
        engine.PrepareFormatChange(job.Target, job.Background);
        engine.SetJpegQuality(job.Quality); // the one option of the target's that the run sets
    }
    if (!job.FormatSettings.empty()) engine.SetFormatOptions(job.FormatSettings);
    if (job.Strip != TStripLevel::None) engine.StripMetadata(job.Strip == TStripLevel::All);
    std::tie(done.OutputWidth, done.OutputHeight) = engine.ImageSize();
    if (done.SourceWidth == 0) {
        done.SourceWidth = loaded.FullWidth;
        done.SourceHeight = loaded.FullHeight;
    }

    if (PictureUnchanged(job, loaded, done)) engine.MarkUnchanged(job.Source);

    failing = TFileResult::SaveFailed;
    const TSaveOutcome saved = engine.Save(job.Target);
    Step();
    switch (saved.Result) {
    case TSaveResult::Written:
        return;
    case TSaveResult::NoWriter:
        done.Result = TFileResult::NoWriter;
        return;
    case TSaveResult::Failed:
        break;
    }
    Fail(TFileResult::SaveFailed,
         saved.Reason.empty() ? "the image could not be written" : saved.Reason);
}

} // namespace

TFileOutcome ConvertOneFile(IImageEngine& engine, const TFileJob& job,
                            const std::function<void()>& step) {
    TFileOutcome done;
    TFileResult failing = TFileResult::LoadFailed;
    try {
        RunSteps(engine, job, step, done, failing);
    } catch (...) {
        done.Result = failing;
        done.Reason = IECurrentExceptionText();
    }
    if (done.Result == TFileResult::Converted || done.Result == TFileResult::NoWriter) return done;
    // A failed file reports its reason and what its reader said, and no sizes of its own.
    TFileOutcome failed{done.Result, std::move(done.Reason)};
    failed.Warnings = std::move(done.Warnings);
    return failed;
}

} // namespace vardelo
