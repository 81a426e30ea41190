/*
 * Wraps the engine that MakeImageEngine builds on the view's own image and forwards each call to
 * it. Every call that can change the picture repaints the view when it finishes. SetJpegQuality
 * and Save pass straight through without a repaint.
 */
#include "app/gui/preview_engine.h"

#include "app/engine_adapter.h"
#include "app/gui/image_view.h"

namespace vardelo {
namespace {

// Repaints the preview however the operation ends.
struct Repaint {
    TImageView& view;
    ~Repaint() { view.Redraw(); }
};

} // namespace

TPreviewEngine::TPreviewEngine(TImageView& view)
    : view_(view), engine_(MakeImageEngine(view.View())) {}

TPreviewEngine::~TPreviewEngine() = default;

TLoadResult TPreviewEngine::Load(const std::string& path, const TLoadScale* scale) {
    Repaint repaint{view_};
    // The repaint runs after Load has produced its result, so the view shows the newly loaded
    // file.
    return engine_->Load(path, scale);
}

void TPreviewEngine::SetJpegQuality(int quality) {
    engine_->SetJpegQuality(quality);
}

void TPreviewEngine::Resample(int width, int height, TFilterOrdinal filter) {
    Repaint repaint{view_};
    engine_->Resample(width, height, filter);
}

TSaveOutcome TPreviewEngine::Save(const std::string& path) {
    return engine_->Save(path);
}

void TPreviewEngine::ShowImage(std::unique_ptr<TEngineImage> image) {
    Repaint repaint{view_};
    engine_->ShowImage(std::move(image));
}

bool TPreviewEngine::AutoRotate() {
    Repaint repaint{view_};
    return engine_->AutoRotate();
}

void TPreviewEngine::PrepareFormatChange(const std::string& path, uint32_t background) {
    Repaint repaint{view_};
    engine_->PrepareFormatChange(path, background);
}

void TPreviewEngine::CropCentre(int width, int height) {
    Repaint repaint{view_};
    engine_->CropCentre(width, height);
}

std::string TPreviewEngine::ConvertToSrgb() {
    Repaint repaint{view_};
    return engine_->ConvertToSrgb();
}

void TPreviewEngine::Clear() {
    Repaint repaint{view_};
    engine_->Clear();
}

} // namespace vardelo
