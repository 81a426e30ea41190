// TIEBitmap: creation, release and the base operations that report size, format and palette.
#include "imaging/core/bitmap.h"

#include "imaging/core/temp_file_store.h"

namespace vardelo {

namespace {

// Used only when no override is set and the platform reports no available memory.
constexpr int64_t kDefaultFileThreshold = 33554432; // when the platform reports no memory

// An override other than -1 is returned as is, so an override of 0 is honoured. Otherwise the
// threshold is half the memory reported available, e.g. 8 GiB available gives 4 GiB; a report of 0
// falls back to the default constant.
int64_t ComputeFileThreshold() {
    const int64_t forced = IEFileThresholdOverride();
    if (forced != -1) return forced;
    const int64_t avail = IEAvailablePhysicalMemory();
    return avail > 0 ? avail / 2 : kDefaultFileThreshold;
}

} // namespace

// ---------------------------------------------------------------- lifetime

TIEBitmap::TIEBitmap() {
    Init();
}

TIEBitmap::TIEBitmap(int width, int height, TIEPixelFormat format) {
    Init();
    Reallocate(width, height, format);
}

TIEBitmap::~TIEBitmap() {
    try {
        Release(true);
    } catch (...) {
        // A destructor cannot report a failing write-back of a temporary file row.
    }
}

// Every constructor runs Init, so fileStore_ is never null; Release dereferences it without a
// check. The threshold is computed once per bitmap here, so changing the override later does not
// affect bitmaps that already exist.
void TIEBitmap::Init() {
    fileStore_ = std::make_unique<TIEFileBuffer>();
    fileThreshold_ = ComputeFileThreshold();
}

// A borrowed platform bitmap (from EncapsulateVclBitmap) is only forgotten, never destroyed.
// location_, rowAlign_ and the access mode are kept, so the next Reallocate uses the same kind of
// store.
void TIEBitmap::Release(bool withAlpha) {
    currentRow_ = -1;
    pinned_.clear();
    currentRowBuf_.clear();
    currentRowBuf_.shrink_to_fit();
    palette_.clear();
    raw_.reset();
    base_ = nullptr;
    if (!platformBorrowed_) ownedPlatform_.reset();
    platform_ = nullptr;
    platformBorrowed_ = false;
    fileStore_->Close();
    if (withAlpha) alpha_.reset();
    width_ = height_ = bpp_ = channels_ = 0;
    rowLength_ = 0;
    format_ = ieUndefined;
}

// Each getter refreshes from the platform bitmap first, so emptiness reflects that bitmap's
// current size and depth.
bool TIEBitmap::IsEmpty() {
    return Width() == 0 || Height() == 0 || RowLength() == 0 || BitsPerPixel() == 0;
}

// ---------------------------------------------------------------- base operations

int TIEBitmap::Width() {
    RefreshFromPlatform();
    return width_;
}
int TIEBitmap::Height() {
    RefreshFromPlatform();
    return height_;
}
int TIEBitmap::BitsPerPixel() {
    RefreshFromPlatform();
    return bpp_;
}
TIEPixelFormat TIEBitmap::PixelFormat() {
    RefreshFromPlatform();
    return format_;
}
int TIEBitmap::RowLength() {
    RefreshFromPlatform();
    return int(rowLength_);
}
int TIEBitmap::ChannelCount() {
    RefreshFromPlatform();
    return channels_;
}
// Only ie8p has a palette, always 256 entries. The palette getter and setter also check
// palette_.size(), so until the palette is allocated a read gives a default TRGB and a write is
// ignored.
int TIEBitmap::PaletteLength() {
    return PixelFormat() == ie8p ? 256 : 0;
}

TRGB TIEBitmap::GetPaletteColor(int index) {
    if (index < 0 || index >= PaletteLength() || size_t(index) >= palette_.size()) return TRGB{};
    return palette_[size_t(index)];
}

void TIEBitmap::SetPaletteColor(int index, TRGB color) {
    if (index < 0 || index >= PaletteLength() || size_t(index) >= palette_.size()) return;
    palette_[size_t(index)] = color;
    // The platform colour table is updated too because RefreshFromPlatform recopies it into
    // palette_ for ie8p; without this write the next refresh would undo the change.
    if (location_ == ieTBitmap && platform_ && platform_->ColorTable().size() == 256)
        platform_->ColorTable()[size_t(index)] = color;
}

} // namespace vardelo
