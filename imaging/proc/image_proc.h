// TImageProc: the processing object bound to one image. It resamples that image (in place or
// into another bitmap), resizes its canvas, and keeps undo snapshots of it.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <string>

#include "imaging/core/bitmap.h"
#include "imaging/core/progress.h"
#include "imaging/core/rgb.h"
#include "imaging/proc/resample.h"

namespace vardelo {

using TIENotifyEvent = std::function<void(void* sender)>;

class TImageProc {
public:
    // Works on an image of its own.
    TImageProc();
    // Works on `image`, which the caller keeps alive while this object uses it.
    explicit TImageProc(TIEBitmap& image);
    TImageProc(const TImageProc&) = delete;
    TImageProc& operator=(const TImageProc&) = delete;
    ~TImageProc();

    // The image worked on; `image` null goes back to the object's own image.
    TIEBitmap& Bitmap() { return *image_; }
    void AttachBitmap(TIEBitmap* image);

    // Resamples the image in place. -1 derives a side from the other one, 0 keeps a side;
    // both negative leaves the image alone. Saves an undo snapshot when AutoUndo is on.
    void Resample(int newWidth, int newHeight, TResampleFilter filter = rfNone);
    // Resamples the image into `target` (reallocated to the resolved size); the image itself
    // only loses the colour of its fully transparent pixels.
    void ResampleInto(TIEBitmap& target, int newWidth, int newHeight,
                      TResampleFilter filter = rfNone);
    // Changes the canvas size without scaling; exposed parts take Background and alpha 255.
    // placement: 0 top/left, 1 centre, 2 bottom/right. Nothing happens when a side is 0.
    void ImageResize(int newWidth, int newHeight, int horizontalPlacement = 0,
                     int verticalPlacement = 0);

    // --- undo
    bool AutoUndo() const { return autoUndo_; }
    void SetAutoUndo(bool on) { autoUndo_ = on; }
    int UndoLimit() const { return undoLimit_; }
    void SetUndoLimit(int limit) { undoLimit_ = limit; }
    // Appends a copy of the image (when it is at least 2x2), dropping the oldest snapshots
    // so that no more than UndoLimit remain.
    void SaveUndo(const std::string& caption);
    // Restores the latest snapshot and forgets it; false when there is none.
    bool Undo();
    void ClearUndo() { undo_.clear(); }
    int UndoCount() const { return int(undo_.size()); }
    std::string UndoCaption() const { return undo_.empty() ? std::string() : undo_.back().caption; }

    TColor Background = clBlack;
    TIEProgressEvent OnProgress;          // (sender, percent 0..100)
    TIENotifyEvent OnFinishWork;          // end of every operation
    TIENotifyEvent OnSaveUndo;            // after a snapshot was stored
    std::function<void()> OnImageChanged; // the attached view redraws here

private:
    struct TUndoEntry {
        std::string caption;
        std::unique_ptr<TIEBitmap> image;
    };
    void FinishWork();
    void Changed();

    std::unique_ptr<TIEBitmap> own_;
    TIEBitmap* image_;
    bool autoUndo_ = true;
    int undoLimit_ = 1;
    std::deque<TUndoEntry> undo_;
};

} // namespace vardelo
