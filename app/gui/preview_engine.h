// The conversion run's image operations on the preview's working image: the shell's engine
// bound to the preview's view, repainting the preview after every operation so that it shows
// each file while the run loads and resamples it, and goes blank at the end.
#pragma once

#include <memory>

#include "app/image_engine.h"

namespace vardelo {

class TImageView;

class TPreviewEngine final : public IImageEngine {
public:
    explicit TPreviewEngine(TImageView& view);
    ~TPreviewEngine() override;

    TLoadResult Load(const std::string& path, const TLoadScale* scale) override;
    void SetJpegQuality(int quality) override;
    void Resample(int width, int height, TFilterOrdinal filter) override;
    TSaveOutcome Save(const std::string& path) override;
    void Clear() override;
    void ShowImage(std::unique_ptr<TEngineImage> image) override;

private:
    TImageView& view_;
    std::unique_ptr<IImageEngine> engine_;
};

} // namespace vardelo
