/*
 * Holds the parts of TImageIO shared by loads and saves: which bitmap, view and descriptors it
 * uses, how failures are recorded, and the pixel squaring after a load. Once SetCodecs has run,
 * descriptor lookups go through its copies, otherwise through the global table. MakeProgress hands
 * readers and writers pointers to this object's aborting flag, reason and warnings, so their
 * failures land here. An attached view takes over the bitmap and background and receives
 * resolution changes.
 */
#include "imaging/io/image_io.h"

#include "imaging/core/bitmap.h"
#include "imaging/core/registry.h"
#include "imaging/core/view.h"
#include "imaging/io/dpi_adjust.h"

namespace vardelo {

TImageIO::TImageIO()
    : ownBitmap_(std::make_unique<TIEBitmap>()), bitmap_(ownBitmap_.get()),
      params_([this] { return BitmapSize(); }) {}

TImageIO::TImageIO(TIEBitmap* bitmap) : bitmap_(bitmap), params_([this] { return BitmapSize(); }) {}

void TImageIO::SetCodecs(TIECodecTable codecs) {
    // A second call replaces the earlier table.
    standIns_.clear();
    for (const TIEFormatDescriptor* d : IEBuiltInFormats()) {
        TIEFormatDescriptor copy = *d;
        copy.Reader = nullptr;
        copy.Writer = nullptr;
        // The first row for a format wins; later rows for it are ignored.
        for (const TIECodecRow& row : codecs) {
            if (row.Format != d->Format) continue;
            copy.Reader = row.Reader;
            copy.Writer = row.Writer;
            break;
        }
        standIns_.push_back(copy);
    }
}

const TIEFormatDescriptor* TImageIO::Descriptor(TIEFileFormat format) const {
    // After SetCodecs only built-in formats are found here, so any other code gives null.
    if (standIns_.empty()) return IEFindDescriptor(format);
    for (const TIEFormatDescriptor& d : standIns_)
        if (d.Format == format) return &d;
    return nullptr;
}

bool TImageIO::HasReader(TIEFileFormat format) const {
    const TIEFormatDescriptor* d = Descriptor(format);
    return d && d->Reader;
}

bool TImageIO::HasWriter(TIEFileFormat format) const {
    const TIEFormatDescriptor* d = Descriptor(format);
    return d && d->Writer;
}

void TImageIO::RefuseFormat(TIEFileFormat format, bool writing) {
    // As for a registered format without a reader: nothing of an earlier file stays to be taken
    // for this one's.
    if (!writing) {
        // Only loads clear the record, so a failed save keeps describing the loaded file.
        params_.FileName.clear();
        params_.FileType = iffUnknown;
        params_.ResetInfo();
    }
    const TIEFormatDescriptor* d = Descriptor(format);
    // A built-in format taken out of the registry is refused as such, not as damage.
    if (d && d->Registered && !FindFormatByType(format))
        Abort(IENotRegisteredReason(*d, writing));
    else if (d)
        Abort(IENotSupportedReason(*d, writing));
    else
        Abort(writing ? "no writer for this format" : "no reader for this format");
    // Refusals still report 100 % and raise OnFinishWork.
    FinishWork();
}

// The record's default Width and Height: the size of a platform-backed working bitmap.
std::pair<int, int> TImageIO::BitmapSize() {
    TIEBitmap* bitmap = IEBitmap();
    // A bitmap that is not platform-backed gives 0 x 0.
    if (!bitmap || bitmap->Location() != ieTBitmap) return {0, 0};
    return {bitmap->Width(), bitmap->Height()};
}

TImageIO::~TImageIO() {
    params_.OnDpiChanged = nullptr;
}

TIEBitmap* TImageIO::IEBitmap() {
    // The view's bitmap wins even when this object owns one.
    return view_ ? &view_->IEBitmap() : bitmap_;
}

void TImageIO::SetAttachedView(TIEView* view) {
    view_ = view;
    if (view) {
        // Resolution set on the record reaches the view, as after a load.
        params_.OnDpiChanged = [view](int dpiX, int dpiY) { view->SetDpi(dpiX, dpiY); };
    } else {
        params_.OnDpiChanged = nullptr;
    }
}

TColor TImageIO::Background() const {
    return view_ ? view_->Background() : background_;
}

void TImageIO::SetBackground(TColor color) {
    if (view_)
        view_->SetBackground(color);
    else
        background_ = color;
}

void TImageIO::FinishWork() {
    if (OnProgress) OnProgress(this, 100);
    if (OnFinishWork) OnFinishWork(this);
}

void TImageIO::Abort(std::string_view why) {
    aborting_ = true;
    // Later calls only keep the flag set, until SetAborting(false) clears the reason.
    if (reason_.empty()) reason_.assign(why);
}

TProgressRecord TImageIO::MakeProgress() {
    TProgressRecord p;
    // Null when no handler is set, so a reader can tell.
    p.OnProgressHandler = OnProgress ? &OnProgress : nullptr;
    p.Sender = this;
    p.RowsDone = 0;
    p.PercentPerRow = 0;
    // These point into this object, so the record must not outlive it.
    p.Aborting = &aborting_;
    p.Reason = &reason_;
    p.Warnings = &warnings_;
    return p;
}

void TImageIO::NotifyView() {
    if (!view_) return;
    view_->SetDpi(params_.DpiX(), params_.DpiY());
    view_->Update();
}

void TImageIO::ApplyAutoAdjustDpi(TIEBitmap& bitmap) {
    const int dpiX = params_.DpiX(), dpiY = params_.DpiY();
    // Nothing happens when either resolution is unknown or both already agree.
    if (dpiX <= 0 || dpiY <= 0 || dpiX == dpiY || bitmap.IsEmpty()) return;
    int width = bitmap.Width(), height = bitmap.Height();
    // Stretch the axis with fewer dots per inch; the other keeps its pixels.
    if (height < width) {
        // 200 x 100 pixels at 100 x 200 dpi: height becomes int(100 / 200 * 100) = 50, DpiY
        // becomes 100.
        height = int(double(height) / dpiY * dpiX);
        // On a refused size the resolutions stay unequal, matching the untouched image.
        if (!IEAdjustDpiResample(bitmap, width, height, FilteredAdjustDPI)) return;
        params_.SetDpiY(dpiX);
    } else {
        // 100 x 200 pixels at 100 x 200 dpi: width becomes int(100 / 100 * 200) = 200, DpiX
        // becomes 200.
        width = int(double(width) / dpiX * dpiY);
        if (!IEAdjustDpiResample(bitmap, width, height, FilteredAdjustDPI)) return;
        params_.SetDpiX(dpiY);
    }
}

} // namespace vardelo
