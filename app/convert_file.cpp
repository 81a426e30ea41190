#include "app/convert_file.h"

#include <algorithm>
#include <cstdint>
#include <tuple>

#include "app/byte_sizes.h"
#include "app/engine_adapter.h"
#include "app/output_files.h"
#include "imaging/core/errors.h"
#include "imaging/core/stream.h"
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

bool FillsBox(const TConvertOptions& job) {
    return job.Fill && job.Width > 0 && job.Height > 0;
}

void PlanResample(const TFileJob& job, int sourceWidth, int sourceHeight, int& width, int& height) {
    width = job.Width;
    height = job.Height;
    if (FillsBox(job)) {
        // The side that limits the scale less is the one asked for: the other then reaches
        // past the box (rounding never brings it below), and the cut takes it back.
        (int64_t(job.Width) * sourceHeight >= int64_t(job.Height) * sourceWidth ? height : width) =
            -1;
    } else if (job.Fit) {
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
           job.Strip == TStripLevel::None && !job.Srgb && done.OutputWidth == loaded.FullWidth &&
           done.OutputHeight == loaded.FullHeight;
}

// Encodes at the largest quality up to the run's whose file has at most MaxBytes, in at most
// kMaxEncodes encodes: the run's quality first (most files fit), then the lowest, then halving
// the range between the best that fits and the least that does not. The best encode that fits
// is kept and written; when none fits, the lowest quality's with a warning.
TSaveOutcome SaveWithinLimit(IImageEngine& engine, const TFileJob& job, TFileOutcome& done) {
    constexpr int kMaxEncodes = 8;
    constexpr int kLowestQuality = 1;
    std::vector<uint8_t> best, bytes;
    int encodes = 0;
    auto Try = [&](int quality, TSaveOutcome& outcome) {
        ++encodes;
        outcome = engine.Encode(job.Target, quality, bytes);
        return outcome.Result == TSaveResult::Written && int64_t(bytes.size()) <= job.MaxBytes;
    };
    const int top = std::clamp(engine.LossyQuality(job.Target), kLowestQuality, 100);
    TSaveOutcome outcome;
    int fits = -1, tooLarge = top;
    if (Try(top, outcome)) {
        fits = top;
        best.swap(bytes);
    } else if (outcome.Result != TSaveResult::Written) {
        return outcome;
    } else if (top > kLowestQuality) {
        if (Try(kLowestQuality, outcome)) {
            fits = kLowestQuality;
            best.swap(bytes);
        } else if (outcome.Result != TSaveResult::Written) {
            return outcome;
        }
    }
    while (fits >= 0 && tooLarge - fits > 1 && encodes < kMaxEncodes) {
        const int middle = fits + (tooLarge - fits) / 2;
        if (Try(middle, outcome)) {
            fits = middle;
            best.swap(bytes);
        } else if (outcome.Result != TSaveResult::Written) {
            return outcome;
        } else {
            tooLarge = middle;
        }
    }
    if (fits < 0) {
        // Even the lowest quality is too large: written so, and said.
        done.Warnings.push_back("larger than the limit of " + ByteSizeText(job.MaxBytes) +
                                " even at quality " + std::to_string(kLowestQuality) + " (" +
                                ByteSizeText(int64_t(bytes.size())) + ")");
        best.swap(bytes);
        fits = top > kLowestQuality ? kLowestQuality : top;
    }
    done.QualityUsed = fits;
    WriteWholeFile(job.Target, best);
    return TSaveResult::Written;
}

// After the save: the source kept where it is smaller, its date, both sizes. `original` holds the
// source's bytes when the output replaced the source itself.
void FinishOutput(const TFileJob& job, const TLoadResult& loaded, TFileOutcome& done,
                  const std::vector<uint8_t>& original) {
    done.SourceBytes = original.empty() ? FileBytes(job.Source) : int64_t(original.size());
    done.OutputBytes = FileBytes(job.Target);
    // Only a picture the user gets back as it was: its own format and size, nothing stripped
    // or turned, read whole (a damaged source is better re-encoded than copied).
    const bool asSource =
        SameFileFormat(job.Source, job.Target) && done.OutputWidth == loaded.FullWidth &&
        done.OutputHeight == loaded.FullHeight && loaded.ImageCount == 1 && done.Warnings.empty() &&
        !job.AutoRotate && !job.Srgb && job.Strip == TStripLevel::None;
    if (job.KeepSmaller && asSource && done.SourceBytes > 0 &&
        done.OutputBytes > done.SourceBytes) {
        if (original.empty())
            CopyWholeFile(job.Source, job.Target);
        else
            WriteWholeFile(job.Target, original);
        done.KeptOriginal = true;
        done.QualityUsed = -1;
        done.OutputBytes = FileBytes(job.Target);
    } else if (job.MaxBytes > 0 && done.QualityUsed < 0 && done.OutputBytes > job.MaxBytes) {
        done.Warnings.push_back("larger than the limit of " + ByteSizeText(job.MaxBytes) + " (" +
                                ByteSizeText(done.OutputBytes) +
                                "): this format has no quality to lower");
    }
    if (job.KeepDates) CopyModificationTime(job.Source, job.Target);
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
    // one (1 never limits the scale), a kept side (0) rules scaling out. A smooth filter gets
    // twice the target (its kernel then still has pixels to weigh, as vipsthumbnail keeps), the
    // fast option just the target.
    TLoadScale scale;
    const bool scaled = (job.Fast || job.Filter != kFilterNone) && job.Width != 0 &&
                        job.Height != 0 && !(job.Width < 0 && job.Height < 0);
    if (scaled) {
        const int factor = job.Fast ? 1 : 2;
        scale.Width = job.Width < 0 ? 1 : factor * job.Width;
        scale.Height = job.Height < 0 ? 1 : factor * job.Height;
        // A box may be filled by either side, and a turn swaps them: cover the larger on both.
        // A filled box needs both sides covered, which the pair already says.
        if (job.AutoRotate || (job.Fit && !FillsBox(job)))
            scale.Width = scale.Height = std::max(scale.Width, scale.Height);
    }
    // Without a filter the resample keeps one pixel in several, so the load may decode only
    // those. That needs the target size to follow from the file's size alone: no turn, box or
    // shrink rule decided after the load.
    const bool sampled = !scaled && job.Filter == kFilterNone && !job.AutoRotate && !job.Fit &&
                         !job.Fill && !job.ShrinkOnly && !(job.Width < 0 && job.Height < 0);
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
    if (job.AutoRotate || job.Fit || FillsBox(job) || job.ShrinkOnly) {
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
    // A smooth filter mixes pixels, so their colours are converted first; nearest neighbour
    // keeps pixels as they are, so converting after it gives the same and costs less.
    auto ToSrgb = [&] {
        if (std::string why = engine.ConvertToSrgb(); !why.empty())
            done.Warnings.push_back(std::move(why));
    };
    if (job.Srgb && job.Filter != kFilterNone) ToSrgb();
    engine.Resample(width, height, job.Filter);
    if (FillsBox(job)) engine.CropCentre(job.Width, job.Height);
    Step();
    // A profile that is about to be dropped (a format without one, --strip all) is applied
    // first, so the colours stay as they were seen.
    if ((job.Srgb && job.Filter == kFilterNone) || job.Strip == TStripLevel::All ||
        (job.ChangeFormat && engine.DropsProfile(job.Target)))
        ToSrgb();
    if (job.ChangeFormat) {
        engine.PrepareFormatChange(job.Target, job.Background);
        engine.SetJpegQuality(job.Quality); // the one option of the target's that the run sets
    }
    if (!job.FormatSettings.empty()) engine.SetFormatOptions(job.FormatSettings);
    if (job.Strip != TStripLevel::None) engine.StripMetadata(job.Strip);
    std::tie(done.OutputWidth, done.OutputHeight) = engine.ImageSize();
    if (done.SourceWidth == 0) {
        done.SourceWidth = loaded.FullWidth;
        done.SourceHeight = loaded.FullHeight;
    }

    // A size limit encodes the picture anew at several qualities: no coded data is carried.
    if (job.MaxBytes <= 0 && PictureUnchanged(job, loaded, done)) engine.MarkUnchanged(job.Source);

    failing = TFileResult::SaveFailed;
    // Writing over the source itself: its bytes are kept in case they turn out smaller.
    const std::vector<uint8_t> original = job.KeepSmaller && SameFile(job.Source, job.Target)
                                              ? ReadWholeFile(job.Source)
                                              : std::vector<uint8_t>{};
    const TSaveOutcome saved = job.MaxBytes > 0 && engine.LossyQuality(job.Target) >= 0
                                   ? SaveWithinLimit(engine, job, done)
                                   : engine.Save(job.Target);
    Step();
    switch (saved.Result) {
    case TSaveResult::Written:
        break;
    case TSaveResult::NoWriter:
        done.Result = TFileResult::NoWriter;
        return;
    case TSaveResult::Failed:
        return Fail(TFileResult::SaveFailed,
                    saved.Reason.empty() ? "the image could not be written" : saved.Reason);
    }
    FinishOutput(job, loaded, done, original);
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
