// TImageProc: resampling in place and into another bitmap, canvas resize, undo snapshots.
#include "imaging/proc/image_proc.h"

#include <string>

#include "imaging/core/errors.h"
#include "imaging/proc/format_gate.h"

namespace vardelo {
namespace {

void CheckTargetSize(int64_t width, int64_t height) {
    if (!IESizeAllowed(width, height))
        throw EIEException("Cannot resize the image to " + std::to_string(width) + "x" +
                           std::to_string(height) + " pixels: the size is too large");
}

} // namespace

TImageProc::TImageProc() : own_(std::make_unique<TIEBitmap>()), image_(own_.get()) {}

TImageProc::TImageProc(TIEBitmap& image) : image_(&image) {}

TImageProc::~TImageProc() = default;

void TImageProc::AttachBitmap(TIEBitmap* image) {
    if (image) {
        image_ = image;
        return;
    }
    if (!own_) own_ = std::make_unique<TIEBitmap>();
    image_ = own_.get();
}

void TImageProc::FinishWork() {
    if (OnProgress) OnProgress(this, 100);
    if (OnFinishWork) OnFinishWork(this);
}

void TImageProc::Changed() {
    if (OnImageChanged) OnImageChanged();
}

void TImageProc::SaveUndo(const std::string& caption) {
    TIEBitmap& image = *image_;
    if (image.Width() < 2 || image.Height() < 2) return;
    auto copy = std::make_unique<TIEBitmap>();
    copy->AssignFrom(image);
    while (!undo_.empty() && int(undo_.size()) >= undoLimit_) undo_.pop_front();
    undo_.push_back(TUndoEntry{caption, std::move(copy)});
    if (OnSaveUndo) OnSaveUndo(this);
}

bool TImageProc::Undo() {
    if (undo_.empty()) return false;
    image_->AssignFrom(*undo_.back().image);
    undo_.pop_back();
    Changed();
    return true;
}

void TImageProc::Resample(int newWidth, int newHeight, TResampleFilter filter) {
    TIEBitmap& image = *image_;
    // Resampling takes every pixel format: the gate only checks that there is an image.
    if (!IEGatePixelFormat(image, {}) || image.IsEmpty()) return;
    int64_t width, height;
    if (!IEResolveResampleSize(image.Width(), image.Height(), newWidth, newHeight, width, height))
        return;
    CheckTargetSize(width, height);
    if (autoUndo_)
        SaveUndo("Resample " + std::to_string(newWidth) + "," + std::to_string(newHeight));
    // The nearest-neighbour map at the image's own size takes every pixel where it stands: a
    // colour image without alpha is already its result (re-encoding a photo at its size would
    // otherwise copy it twice).
    if (filter == rfNone && width == image.Width() && height == image.Height() &&
        image.PixelFormat() == ie24RGB && !image.HasAlpha()) {
        Changed();
        FinishWork();
        return;
    }
    {
        // The image changes only in this last copy, so a failure leaves it as it was.
        TIEBitmap resampled;
        ResampleInto(resampled, newWidth, newHeight, filter);
        image.AssignFrom(resampled);
    }
    Changed();
    FinishWork();
}

void TImageProc::ResampleInto(TIEBitmap& target, int newWidth, int newHeight,
                              TResampleFilter filter) {
    TIEBitmap& image = *image_;
    // Resampling takes every pixel format: the gate only checks that there is an image.
    if (!IEGatePixelFormat(image, {}) || image.IsEmpty()) return;
    int64_t width, height;
    if (!IEResolveResampleSize(image.Width(), image.Height(), newWidth, newHeight, width, height))
        return;
    CheckTargetSize(width, height);
    if (&target == &image) {
        // Source and target must differ; go through a copy.
        TIEBitmap resampled(int(width), int(height), image.PixelFormat());
        IEResampleBitmap(image, resampled, filter, &OnProgress, this);
        image.AssignFrom(resampled);
    } else {
        target.Reallocate(int(width), int(height), image.PixelFormat());
        IEResampleBitmap(image, target, filter, &OnProgress, this);
    }
    FinishWork();
}

void TImageProc::ImageResize(int newWidth, int newHeight, int horizontalPlacement,
                             int verticalPlacement) {
    TIEBitmap& image = *image_;
    if (image.IsEmpty() || newWidth <= 0 || newHeight <= 0) return;
    CheckTargetSize(newWidth, newHeight);
    if (autoUndo_)
        SaveUndo("ImageResize " + std::to_string(newWidth) + "," + std::to_string(newHeight));
    image.ResizeCanvas(newWidth, newHeight, double(Background), 255, horizontalPlacement,
                       verticalPlacement);
    Changed();
    FinishWork();
}

} // namespace vardelo
