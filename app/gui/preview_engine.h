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
    // The steps of the window's further settings, passed on as they are; those that change the
    // picture repaint the preview.
    std::pair<int, int> ImageSize() override { return engine_->ImageSize(); }
    bool AutoRotate() override;
    void PrepareFormatChange(const std::string& path, uint32_t background) override;
    void SetFormatOptions(const std::vector<TFormatSetting>& settings) override {
        engine_->SetFormatOptions(settings);
    }
    void StripMetadata(TStripLevel level) override { engine_->StripMetadata(level); }
    void MarkUnchanged(const std::string& source) override { engine_->MarkUnchanged(source); }
    void CropCentre(int width, int height) override;
    std::string ConvertToSrgb() override;
    bool DropsProfile(const std::string& path) override { return engine_->DropsProfile(path); }
    int LossyQuality(const std::string& path) override { return engine_->LossyQuality(path); }
    TSaveOutcome Encode(const std::string& path, int quality,
                        std::vector<uint8_t>& bytes) override {
        return engine_->Encode(path, quality, bytes);
    }

private:
    TImageView& view_;
    std::unique_ptr<IImageEngine> engine_;
};

} // namespace vardelo
