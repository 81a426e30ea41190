#include "app/convert_file.h"

#include <algorithm>
#include <cstdint>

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

TFileOutcome ConvertOneFile(IImageEngine& engine, const TFileJob& job,
                            const std::function<void()>& step) {
    auto Step = [&] {
        if (step) step();
    };
    // Scaled decoding needs a size on both sides; an automatic side is covered by the other
    // one (1 never limits the scale), a kept side (0) rules scaling out.
    TLoadScale scale;
    const bool scaled =
        job.Fast && job.Width != 0 && job.Height != 0 && !(job.Width < 0 && job.Height < 0);
    if (scaled) {
        scale.Width = job.Width < 0 ? 1 : job.Width;
        scale.Height = job.Height < 0 ? 1 : job.Height;
    }
    TLoadResult loaded;
    try {
        loaded = engine.Load(job.Source, scaled ? &scale : nullptr);
    } catch (...) {
        return {TFileResult::LoadFailed, IECurrentExceptionText()};
    }
    Step();
    if (!loaded.Ok)
        return {TFileResult::LoadFailed,
                loaded.Reason.empty() ? "the file holds no image" : loaded.Reason};

    engine.SetJpegQuality(job.Quality);
    int width = job.Width, height = job.Height;
    if (loaded.ScaleUsed > 1) {
        // Sizes come from the image as it is in the file, so a scaled decode gives the same
        // output size as a full one.
        ResolveTargetSize(loaded.FullWidth, loaded.FullHeight, job.Width, job.Height, width,
                          height);
    }
    engine.Resample(width, height, job.Filter);
    Step();

    TSaveOutcome saved;
    try {
        saved = engine.Save(job.Target);
    } catch (...) {
        return {TFileResult::SaveFailed, IECurrentExceptionText()};
    }
    Step();
    switch (saved.Result) {
    case TSaveResult::Written:
        return {TFileResult::Converted, {}, loaded.ImageCount - 1};
    case TSaveResult::NoWriter:
        return {TFileResult::NoWriter, {}};
    case TSaveResult::Failed:
        break;
    }
    return {TFileResult::SaveFailed,
            saved.Reason.empty() ? "the image could not be written" : saved.Reason};
}

} // namespace vardelo
