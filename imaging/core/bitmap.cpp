#include "imaging/core/bitmap.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "imaging/core/errors.h"
#include "imaging/core/temp_file_store.h"

namespace vardelo {

namespace {

constexpr int64_t kDefaultFileThreshold = 33554432; // when the platform reports no memory
constexpr size_t kGlobalMemoryFrom = 1 << 20;       // zero-filled allocation from 1 MiB up

int64_t ComputeFileThreshold() {
    const int64_t forced = IEFileThresholdOverride();
    if (forced != -1) return forced;
    const int64_t avail = IEAvailablePhysicalMemory();
    return avail > 0 ? avail / 2 : kDefaultFileThreshold;
}

int TruncToInt(double v) {
    return int(std::trunc(v));
}

std::string PlatformFormatError(TIEPixelFormat f) {
    static const char* names[kPixelFormatCount] = {"ieUndefined", "ie1g",    "ie8p",  "ie8g",
                                                   "ie16gray",    "ie24RGB", "ie32f", "ieCMYK",
                                                   "ieRGB48",     "ieCIELab"};
    return std::string(names[f]) + " pixel format not allowed when Location=ieTBitmap";
}

bool PlatformCanHold(TIEPixelFormat f) {
    return f != ie32f && f != ieCMYK && f != ieRGB48 && f != ieCIELab;
}

uint16_t LoadU16(const uint8_t* p) {
    return uint16_t(p[0] | (p[1] << 8));
}
void StoreU16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

// Fills `count` pixels of `bytes` each from the first one already stored at `row`.
void ReplicatePixel(uint8_t* row, int bytes, int count) {
    for (int i = 1; i < count; ++i) std::memcpy(row + size_t(i) * bytes, row, size_t(bytes));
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

void TIEBitmap::Init() {
    fileStore_ = std::make_unique<TIEFileBuffer>();
    fileThreshold_ = ComputeFileThreshold();
}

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

bool TIEBitmap::IsEmpty() {
    return Width() == 0 || Height() == 0 || RowLength() == 0 || BitsPerPixel() == 0;
}

// ---------------------------------------------------------------- allocation

void TIEBitmap::Reallocate(int width, int height, TIEPixelFormat format) {
    if (!reallocateAlways_ && width == width_ && height == height_ && format == format_ &&
        !IsEmpty())
        return;
    // A borrowed platform bitmap is reused: only the alpha channel goes.
    if (location_ == ieTBitmap && platformBorrowed_ && platform_) {
        alpha_.reset();
    } else {
        Release(true);
    }
    width_ = width;
    height_ = height;
    format_ = format;
    if (width <= 0 || height <= 0 || format == ieUndefined || format >= kPixelFormatCount) {
        width_ = std::max(width, 0);
        height_ = std::max(height, 0);
        bpp_ = channels_ = 0;
        rowLength_ = 0;
        reallocateAlways_ = false;
        return;
    }
    AllocateStore();
}

void TIEBitmap::AllocateStore() {
    if (format_ == ie8p) palette_.assign(256, TRGB{});
    bpp_ = kBitsPerPixel[format_];
    channels_ = kChannelsPerPixel[format_];
    rowLength_ = IERowLength(width_, bpp_, rowAlign_);
    if (rowLength_ > INT32_MAX)
        throw EOutOfMemory("Out of memory: an image row of " + std::to_string(rowLength_) +
                           " bytes is too long");
    const int64_t size = rowLength_ * height_;

    if (location_ == ieTempFile && size < fileThreshold_)
        location_ = ieHeapMemory;
    else if (location_ == ieHeapMemory && size > fileThreshold_)
        location_ = ieTempFile;
    if (location_ == ieTempFile) {
        try {
            fileStore_->Create(IETempDirectory(), size);
        } catch (const EIEException&) {
            location_ = ieHeapMemory; // no temporary file: keep the image in memory
        }
    }

    if (location_ == ieHeapMemory) {
        const size_t bytes = size_t(size) + 32;
        void* p = nullptr;
        if (bytes >= kGlobalMemoryFrom) {
            p = std::calloc(bytes, 1);
        } else {
            p = std::malloc(bytes);
            if (!p) p = std::calloc(bytes, 1);
        }
        if (!p) {
            const int w = width_, h = height_;
            Release(false);
            throw EOutOfMemory("Out of memory: cannot allocate " + std::to_string(size) +
                               " bytes for a " + std::to_string(w) + "x" + std::to_string(h) +
                               " image");
        }
        raw_ = std::unique_ptr<uint8_t, void (*)(void*)>(static_cast<uint8_t*>(p), std::free);
        base_ = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(p) + 31) & ~uintptr_t(31));
    } else if (location_ == ieTBitmap) {
        BuildPlatformBitmap();
    }
    full_ = false;
    reallocateAlways_ = false;
}

void TIEBitmap::BuildPlatformBitmap() {
    if (!PlatformCanHold(format_)) {
        const TIEPixelFormat bad = format_;
        width_ = height_ = bpp_ = channels_ = 0;
        rowLength_ = 0;
        format_ = ieUndefined;
        throw EIEException(PlatformFormatError(bad));
    }
    if (!platform_) {
        ownedPlatform_ = std::make_unique<TPlatformBitmap>();
        platform_ = ownedPlatform_.get();
    }
    platform_->SetSize(1, 1);
    if (format_ == ie16gray) format_ = ie8g; // the platform holds at most 8 bits of gray
    switch (format_) {
    case ie1g:
        platform_->SetBitsPerPixel(1);
        break;
    case ie8p:
    case ie8g:
        platform_->SetBitsPerPixel(8);
        break;
    default:
        platform_->SetBitsPerPixel(24);
        break;
    }
    if (format_ == ie8g)
        for (int i = 0; i < 256; ++i)
            platform_->ColorTable()[i] = TRGB{uint8_t(i), uint8_t(i), uint8_t(i)};
    if (format_ == ie1g) {
        platform_->ColorTable()[0] = TRGB{0, 0, 0};
        platform_->ColorTable()[1] = TRGB{255, 255, 255};
    }
    platform_->alphaMarked = isAlpha_;
    platform_->SetSize(width_, height_);
    bpp_ = kBitsPerPixel[format_];
    channels_ = kChannelsPerPixel[format_];
    rowLength_ = platform_->RowLength();
    if (format_ == ie8p) {
        palette_.assign(256, TRGB{});
        std::copy(palette_.begin(), palette_.end(), platform_->ColorTable().begin());
    } else {
        palette_.clear();
    }
}

void TIEBitmap::RefreshFromPlatform() {
    if (location_ != ieTBitmap || !platform_) return;
    TIEPixelFormat f;
    switch (platform_->BitsPerPixel()) {
    case 1:
        f = ie1g;
        break;
    case 8:
        f = (platform_->alphaMarked || platform_->IsGrayRamp()) ? ie8g : ie8p;
        break;
    default:
        f = ie24RGB;
        break;
    }
    if (platform_->Width() != width_ || platform_->Height() != height_ || f != format_) {
        width_ = platform_->Width();
        height_ = platform_->Height();
        format_ = f;
        bpp_ = kBitsPerPixel[f];
        channels_ = kChannelsPerPixel[f];
        rowLength_ = platform_->RowLength();
        if (alpha_ && (alpha_->width_ != width_ || alpha_->height_ != height_))
            alpha_->Reallocate(width_, height_, ie8g);
    }
    if (f == ie8p) {
        const auto& table = platform_->ColorTable();
        palette_.assign(256, TRGB{});
        std::copy_n(table.begin(), std::min<size_t>(256, table.size()), palette_.begin());
    }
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
    if (location_ == ieTBitmap && platform_ && platform_->ColorTable().size() == 256)
        platform_->ColorTable()[size_t(index)] = color;
}

uint8_t* TIEBitmap::RowPointer(int row) {
    switch (location_) {
    case ieHeapMemory:
        return base_ + rowLength_ * (height_ - row - 1);
    case ieTBitmap:
        return platform_ ? platform_->ScanLine(row) : nullptr;
    case ieTempFile:
        break;
    }
    if (!fileStore_->IsAllocated()) return nullptr;
    ReleaseCurrentRow();
    if (currentRowBuf_.size() != size_t(rowLength_)) currentRowBuf_.resize(size_t(rowLength_));
    if (access_ & iebaRead)
        fileStore_->ReadAt(int64_t(row) * rowLength_, currentRowBuf_.data(), rowLength_);
    currentRow_ = row;
    return currentRowBuf_.data();
}

void TIEBitmap::ReleaseCurrentRow() {
    if (currentRow_ < 0) return;
    if (access_ & iebaWrite)
        fileStore_->WriteAt(int64_t(currentRow_) * rowLength_, currentRowBuf_.data(), rowLength_);
    currentRow_ = -1;
}

uint8_t* TIEBitmap::PinnedRowPointer(int row) {
    if (location_ != ieTempFile) return RowPointer(row);
    if (!fileStore_->IsAllocated()) return nullptr;
    for (auto& p : pinned_)
        if (p.row == row) return p.buf.data();
    PinnedRow pin{row, std::vector<uint8_t>(size_t(rowLength_))};
    if (access_ & iebaRead)
        fileStore_->ReadAt(int64_t(row) * rowLength_, pin.buf.data(), rowLength_);
    pinned_.push_back(std::move(pin));
    return pinned_.back().buf.data();
}

void TIEBitmap::UnpinRow(int row) {
    for (size_t i = 0; i < pinned_.size(); ++i) {
        if (pinned_[i].row != row) continue;
        if (access_ & iebaWrite)
            fileStore_->WriteAt(int64_t(row) * rowLength_, pinned_[i].buf.data(), rowLength_);
        pinned_.erase(pinned_.begin() + long(i));
        return;
    }
}

void TIEBitmap::FlushRows() {
    if (location_ != ieTempFile) return;
    ReleaseCurrentRow();
    while (!pinned_.empty()) UnpinRow(pinned_.back().row);
}

// ---------------------------------------------------------------- copying

void TIEBitmap::CopyRowsFrom(TIEBitmap& source) {
    if (location_ == ieTempFile && source.location_ == ieTempFile && fileStore_->IsAllocated() &&
        source.fileStore_->IsAllocated() && rowLength_ == source.rowLength_) {
        FlushRows();
        source.FlushRows();
        fileStore_->CopyFrom(*source.fileStore_);
        return;
    }
    const uint8_t srcAccess = source.access_, dstAccess = access_;
    source.access_ = iebaRead;
    access_ = iebaWrite;
    const size_t n = size_t(std::min(RowLength(), source.RowLength()));
    const int rows = std::min(Height(), source.Height());
    for (int y = 0; y < rows; ++y) std::memcpy(RowPointer(y), source.RowPointer(y), n);
    FlushRows();
    source.FlushRows();
    source.access_ = srcAccess;
    access_ = dstAccess;
}

void TIEBitmap::AssignFrom(TIEBaseBitmap& baseSource) {
    reallocateAlways_ = true;
    auto* sourcePtr = dynamic_cast<TIEBitmap*>(&baseSource);
    if (!sourcePtr || sourcePtr == this) return;
    TIEBitmap& source = *sourcePtr;
    if (location_ == ieTBitmap) {
        if (source.IsEmpty()) return;
        Release(false);
        width_ = source.Width();
        height_ = source.Height();
        format_ = source.PixelFormat();
        rowAlign_ = source.rowAlign_;
        if (format_ == ie16gray) {
            // The platform bitmap holds 8 bits of gray: take the high byte of each sample.
            BuildPlatformBitmap();
            const uint8_t acc = source.access_;
            source.access_ = iebaRead;
            for (int y = 0; y < height_; ++y) {
                const uint8_t* s = source.RowPointer(y);
                uint8_t* d = RowPointer(y);
                for (int x = 0; x < width_; ++x) d[x] = s[2 * x + 1];
            }
            source.FlushRows();
            source.access_ = acc;
        } else {
            BuildPlatformBitmap();
            CopyRowsFrom(source);
        }
    } else {
        Release(true);
        width_ = source.Width();
        height_ = source.Height();
        format_ = source.PixelFormat();
        rowAlign_ = source.rowAlign_;
        if (width_ > 0 && height_ > 0 && format_ != ieUndefined) {
            AllocateStore();
            CopyRowsFrom(source);
        }
    }
    full_ = source.full_;
    if (!isAlpha_) {
        if (source.alpha_) {
            AlphaBitmap()->AssignFrom(*source.alpha_);
        } else {
            DropAlpha(false);
        }
    }
    for (int i = 0; i < PaletteLength(); ++i) SetPaletteColor(i, source.GetPaletteColor(i));
    BWReductionMethod = source.BWReductionMethod;
    reallocateAlways_ = true;
}

void TIEBitmap::CopyImageFrom(TIEBitmap& source) {
    if (source.IsEmpty() || &source == this) return;
    std::unique_ptr<TIEBitmap> keep = std::move(alpha_);
    const bool wasAlpha = isAlpha_;
    isAlpha_ = true; // keeps AssignFrom away from the alpha channel
    AssignFrom(source);
    isAlpha_ = wasAlpha;
    if (location_ == ieTBitmap && platform_) platform_->alphaMarked = wasAlpha;
    alpha_ = std::move(keep);
}

void TIEBitmap::SwapStore(TIEBitmap& other) {
    std::swap(fileStore_, other.fileStore_);
    std::swap(palette_, other.palette_);
    std::swap(alpha_, other.alpha_);
    std::swap(raw_, other.raw_);
    std::swap(base_, other.base_);
    std::swap(ownedPlatform_, other.ownedPlatform_);
    std::swap(platform_, other.platform_);
    std::swap(platformBorrowed_, other.platformBorrowed_);
    std::swap(currentRow_, other.currentRow_);
    std::swap(currentRowBuf_, other.currentRowBuf_);
    std::swap(pinned_, other.pinned_);
    std::swap(width_, other.width_);
    std::swap(height_, other.height_);
    std::swap(bpp_, other.bpp_);
    std::swap(channels_, other.channels_);
    std::swap(rowLength_, other.rowLength_);
    std::swap(format_, other.format_);
    std::swap(location_, other.location_);
    std::swap(full_, other.full_);
    std::swap(rowAlign_, other.rowAlign_);
}

void TIEBitmap::MoveImageTo(TIEBitmap& target) {
    if (&target == this) return;
    target.Release(true);
    SwapStore(target);
    // This bitmap keeps the kind of store it had, empty, with a fresh file store.
    location_ = target.location_;
    rowAlign_ = target.rowAlign_;
    reallocateAlways_ = true;
    target.reallocateAlways_ = true;
}

void TIEBitmap::CopyRectTo(TIEBitmap& target, int srcX, int srcY, int dstX, int dstY, int width,
                           int height) {
    // Clip against both bitmaps.
    if (srcX < 0) {
        width += srcX;
        dstX -= srcX;
        srcX = 0;
    }
    if (srcY < 0) {
        height += srcY;
        dstY -= srcY;
        srcY = 0;
    }
    if (dstX < 0) {
        width += dstX;
        srcX -= dstX;
        dstX = 0;
    }
    if (dstY < 0) {
        height += dstY;
        srcY -= dstY;
        dstY = 0;
    }
    width = std::min({width, Width() - srcX, target.Width() - dstX});
    height = std::min({height, Height() - srcY, target.Height() - dstY});
    if (width <= 0 || height <= 0) return;
    const TIEPixelFormat sf = PixelFormat(), tf = target.PixelFormat();
    const uint8_t srcAccess = access_;
    access_ = iebaRead;
    for (int y = 0; y < height; ++y) {
        const uint8_t* s = RowPointer(srcY + y);
        uint8_t* d = target.RowPointer(dstY + y);
        if (sf == ie1g && tf == ie1g) {
            for (int x = 0; x < width; ++x) {
                const int sx = srcX + x, dx = dstX + x;
                const bool bit = (s[sx >> 3] >> (7 - (sx & 7))) & 1;
                const uint8_t mask = uint8_t(0x80 >> (dx & 7));
                d[dx >> 3] = bit ? (d[dx >> 3] | mask) : (d[dx >> 3] & uint8_t(~mask));
            }
        } else if (sf == ie1g && tf == ie24RGB) {
            for (int x = 0; x < width; ++x) {
                const int sx = srcX + x;
                const uint8_t v = ((s[sx >> 3] >> (7 - (sx & 7))) & 1) ? 255 : 0;
                std::memset(d + size_t(dstX + x) * 3, v, 3);
            }
        } else {
            const int bytes = std::max(1, bpp_ / 8);
            std::memcpy(d + size_t(dstX) * bytes, s + size_t(srcX) * bytes, size_t(width) * bytes);
        }
    }
    FlushRows();
    target.FlushRows();
    access_ = srcAccess;
    target.full_ = false;
}

void TIEBitmap::CopyRectToWithAlpha(TIEBitmap& target, int srcX, int srcY, int dstX, int dstY,
                                    int width, int height) {
    CopyRectTo(target, srcX, srcY, dstX, dstY, width, height);
    if (alpha_) alpha_->CopyRectTo(*target.AlphaBitmap(), srcX, srcY, dstX, dstY, width, height);
}

// ---------------------------------------------------------------- size changes

void TIEBitmap::SetWidthKeep(int width) {
    TIEBitmap old;
    MoveImageTo(old);
    Reallocate(width, old.height_, old.format_);
    CopyRowsFrom(old);
    for (int i = 0; i < PaletteLength(); ++i) SetPaletteColor(i, old.GetPaletteColor(i));
    BWReductionMethod = old.BWReductionMethod;
    if (old.alpha_) {
        alpha_ = std::move(old.alpha_);
        alpha_->SetWidthKeep(width);
    }
}

void TIEBitmap::SetHeightKeep(int height) {
    TIEBitmap old;
    MoveImageTo(old);
    Reallocate(old.width_, height, old.format_);
    CopyRowsFrom(old);
    for (int i = 0; i < PaletteLength(); ++i) SetPaletteColor(i, old.GetPaletteColor(i));
    BWReductionMethod = old.BWReductionMethod;
    if (old.alpha_) {
        alpha_ = std::move(old.alpha_);
        alpha_->SetHeightKeep(height);
    }
}

void TIEBitmap::ResizeCanvas(int width, int height, double fillValue, double alphaFillValue,
                             int horizontalPlacement, int verticalPlacement) {
    TIEBitmap old;
    MoveImageTo(old);
    const int ow = old.width_, oh = old.height_;
    Reallocate(width, height, old.format_);
    for (int i = 0; i < PaletteLength(); ++i) SetPaletteColor(i, old.GetPaletteColor(i));
    BWReductionMethod = old.BWReductionMethod;
    FillAll(fillValue);
    auto offset = [](int placement, int room) {
        return placement == 1 ? room / 2 : placement == 2 ? room : 0;
    };
    const int dx = offset(horizontalPlacement, width - ow),
              dy = offset(verticalPlacement, height - oh);
    old.CopyRectTo(*this, 0, 0, dx, dy, ow, oh);
    if (old.alpha_) {
        TIEBitmap* a = AlphaBitmap();
        a->Reallocate(width, height, old.alpha_->format_);
        a->FillAll(alphaFillValue);
        old.alpha_->CopyRectTo(*a, 0, 0, dx, dy, ow, oh);
    }
}

void TIEBitmap::SetRowAlignment(int bits) {
    if (location_ != ieHeapMemory || bits <= 0 || bits == rowAlign_) {
        if (location_ == ieHeapMemory && bits > 0) rowAlign_ = bits;
        return;
    }
    TIEBitmap old;
    MoveImageTo(old);
    rowAlign_ = bits;
    if (old.format_ != ieUndefined) {
        Reallocate(old.width_, old.height_, old.format_);
        CopyRowsFrom(old);
        for (int i = 0; i < PaletteLength(); ++i) SetPaletteColor(i, old.GetPaletteColor(i));
        full_ = old.full_;
    }
    alpha_ = std::move(old.alpha_);
}

void TIEBitmap::SetStorageLocation(TIEBitmapLocation location) {
    if (location == location_) return;
    TIEBitmap old;
    MoveImageTo(old);
    location_ = location;
    if (old.format_ != ieUndefined && old.width_ > 0 && old.height_ > 0) {
        Reallocate(old.width_, old.height_, old.format_);
        CopyRowsFrom(old);
        for (int i = 0; i < PaletteLength(); ++i) SetPaletteColor(i, old.GetPaletteColor(i));
        full_ = old.full_;
    }
    alpha_ = std::move(old.alpha_);
}

// ---------------------------------------------------------------- alpha channel

TIEBitmap* TIEBitmap::AlphaBitmap() {
    if (isAlpha_) return nullptr;
    if (!alpha_) {
        auto a = std::make_unique<TIEBitmap>();
        a->isAlpha_ = true;
        a->location_ = location_ == ieTBitmap ? ieHeapMemory : location_;
        a->Reallocate(Width(), Height(), ie8g);
        a->FillAll(255);
        alpha_ = std::move(a);
    }
    return alpha_.get();
}

void TIEBitmap::AttachAlpha(std::unique_ptr<TIEBitmap> alpha) {
    if (isAlpha_) return;
    alpha_ = std::move(alpha);
    if (alpha_) alpha_->isAlpha_ = true;
}

void TIEBitmap::DropAlpha(bool blend, TColor background) {
    if (isAlpha_ || !alpha_) return;
    if (blend && PixelFormat() == ie24RGB) {
        const TRGB bg = TColor2TRGB(background);
        TIEBitmap& a = *alpha_;
        const bool oneBit = a.PixelFormat() == ie1g;
        const int w = Width(), h = Height();
        const uint8_t alphaAccess = a.access_;
        a.access_ = iebaRead;
        std::vector<uint8_t> alphaRow(static_cast<size_t>(w));
        for (int y = 0; y < h; ++y) {
            const uint8_t* ar = a.RowPointer(y);
            for (int x = 0; x < w; ++x)
                alphaRow[size_t(x)] =
                    oneBit ? (((ar[x >> 3] >> (7 - (x & 7))) & 1) ? 255 : 0) : ar[x];
            auto* px = reinterpret_cast<TRGB*>(RowPointer(y));
            for (int x = 0; x < w; ++x) {
                const int f = alphaRow[size_t(x)] * 1024;
                // Arithmetic (flooring) shift of a possibly negative product.
                px[x].b = uint8_t(bg.b + ((int(px[x].b) - bg.b) * f >> 18));
                px[x].g = uint8_t(bg.g + ((int(px[x].g) - bg.g) * f >> 18));
                px[x].r = uint8_t(bg.r + ((int(px[x].r) - bg.r) * f >> 18));
            }
        }
        FlushRows();
        a.access_ = alphaAccess;
    }
    alpha_.reset();
}

// ---------------------------------------------------------------- pixel access

void TIEBitmap::SetPixel_ie1g(int x, int y, bool white) {
    uint8_t* row = RowPointer(y);
    const uint8_t mask = uint8_t(0x80 >> (x & 7));
    row[x >> 3] = white ? uint8_t(row[x >> 3] | mask) : uint8_t(row[x >> 3] & ~mask);
    AfterWrite(!white);
}

TRGB TIEBitmap::GetPixelRGB(int x, int y) {
    const uint8_t* row = RowPointer(y);
    switch (PixelFormat()) {
    case ie1g: {
        const uint8_t v = ((row[x >> 3] >> (7 - (x & 7))) & 1) ? 255 : 0;
        return TRGB{v, v, v};
    }
    case ie8p:
        return GetPaletteColor(row[x]);
    case ie8g:
        return TRGB{row[x], row[x], row[x]};
    case ie16gray: {
        const uint8_t v = row[2 * x + 1];
        return TRGB{v, v, v};
    }
    case ie24RGB:
        return reinterpret_cast<const TRGB*>(row)[x];
    case ie32f: {
        float f;
        std::memcpy(&f, row + 4 * size_t(x), 4);
        const int v = std::clamp(TruncToInt(double(f) * 255), 0, 255);
        return TRGB{uint8_t(v), uint8_t(v), uint8_t(v)};
    }
    case ieCMYK: {
        TCMYK c;
        std::memcpy(&c, row + 4 * size_t(x), 4);
        return CMYK2RGB(c);
    }
    case ieRGB48: {
        const uint8_t* p = row + 6 * size_t(x);
        return MakeRGB(p[1], p[3], p[5]);
    }
    case ieCIELab: {
        TCIELab lab;
        std::memcpy(&lab, row + 3 * size_t(x), 3);
        return CIELAB2RGB(lab);
    }
    default:
        return TRGB{};
    }
}

uint16_t TIEBitmap::GetPixel16(int x, int y) {
    return LoadU16(RowPointer(y) + 2 * size_t(x));
}
float TIEBitmap::GetPixel32f(int x, int y) {
    float f;
    std::memcpy(&f, RowPointer(y) + 4 * size_t(x), 4);
    return f;
}
TCMYK TIEBitmap::GetPixelCMYK(int x, int y) {
    TCMYK c;
    std::memcpy(&c, RowPointer(y) + 4 * size_t(x), 4);
    return c;
}
void TIEBitmap::GetPixel48(int x, int y, uint16_t& r, uint16_t& g, uint16_t& b) {
    const uint8_t* p = RowPointer(y) + 6 * size_t(x);
    r = LoadU16(p);
    g = LoadU16(p + 2);
    b = LoadU16(p + 4);
}
void TIEBitmap::SetPixelByte(int x, int y, uint8_t v) {
    RowPointer(y)[x] = v;
    AfterWrite(v < 255);
}
void TIEBitmap::SetPixel16(int x, int y, uint16_t v) {
    StoreU16(RowPointer(y) + 2 * size_t(x), v);
    AfterWrite(v < 65535);
}
void TIEBitmap::SetPixel32f(int x, int y, float v) {
    std::memcpy(RowPointer(y) + 4 * size_t(x), &v, 4);
    AfterWrite(v < 1.0f);
}
void TIEBitmap::SetPixelCMYK(int x, int y, TCMYK v) {
    std::memcpy(RowPointer(y) + 4 * size_t(x), &v, 4);
}
void TIEBitmap::SetPixel48(int x, int y, uint16_t r, uint16_t g, uint16_t b) {
    uint8_t* p = RowPointer(y) + 6 * size_t(x);
    StoreU16(p, r);
    StoreU16(p + 2, g);
    StoreU16(p + 4, b);
    AfterWrite(r < 65535 || g < 65535 || b < 65535);
}
void TIEBitmap::SetPixelRGB(int x, int y, TRGB v) {
    reinterpret_cast<TRGB*>(RowPointer(y))[x] = v;
}

// ---------------------------------------------------------------- fills

void TIEBitmap::FillAll(double value) {
    if (IsEmpty()) return;
    FillArea(0, 0, Width() - 1, Height() - 1, value);
}

void TIEBitmap::FillArea(int x1, int y1, int x2, int y2, double value) {
    if (IsEmpty()) return;
    if (x1 > x2) std::swap(x1, x2);
    if (y1 > y2) std::swap(y1, y2);
    x1 = std::max(x1, 0);
    y1 = std::max(y1, 0);
    x2 = std::min(x2, Width() - 1);
    y2 = std::min(y2, Height() - 1);
    if (x1 > x2 || y1 > y2) return;
    const int count = x2 - x1 + 1;
    const TIEPixelFormat f = PixelFormat();
    const TColor colour = TColor(int64_t(std::trunc(value)) & 0xFFFFFF);
    // One prepared pixel, replicated along the first row, then copied to the others.
    uint8_t pixel[6] = {};
    int bytes = 0;
    bool isMax = false;
    switch (f) {
    case ie8p:
    case ie8g: {
        const int v = std::clamp(TruncToInt(value), 0, 255);
        pixel[0] = uint8_t(v);
        bytes = 1;
        isMax = v == 255;
        break;
    }
    case ie16gray: {
        const int v = std::clamp(TruncToInt(value), 0, 65535);
        StoreU16(pixel, uint16_t(v));
        bytes = 2;
        isMax = v == 65535;
        break;
    }
    case ie24RGB: {
        const TRGB c = TColor2TRGB(colour);
        std::memcpy(pixel, &c, 3);
        bytes = 3;
        isMax = colour == clWhite;
        break;
    }
    case ie32f: {
        const float v = float(value);
        std::memcpy(pixel, &v, 4);
        bytes = 4;
        isMax = v >= 1.0f;
        break;
    }
    case ieCMYK: {
        const TCMYK c = RGB2CMYK(TColor2TRGB(colour));
        std::memcpy(pixel, &c, 4);
        bytes = 4;
        isMax = colour == clWhite;
        break;
    }
    case ieRGB48: {
        const TRGB c = TColor2TRGB(colour);
        StoreU16(pixel, uint16_t(c.r * 257));
        StoreU16(pixel + 2, uint16_t(c.g * 257));
        StoreU16(pixel + 4, uint16_t(c.b * 257));
        bytes = 6;
        isMax = colour == clWhite;
        break;
    }
    case ieCIELab: {
        const TCIELab c = RGB2CIELAB(TColor2TRGB(colour));
        std::memcpy(pixel, &c, 3);
        bytes = 3;
        isMax = colour == clWhite;
        break;
    }
    case ie1g:
        isMax = value != 0;
        break;
    default:
        return;
    }

    std::vector<uint8_t> first;
    for (int y = y1; y <= y2; ++y) {
        uint8_t* row = RowPointer(y);
        if (f == ie1g) {
            for (int x = x1; x <= x2; ++x) {
                const uint8_t mask = uint8_t(0x80 >> (x & 7));
                row[x >> 3] = isMax ? uint8_t(row[x >> 3] | mask) : uint8_t(row[x >> 3] & ~mask);
            }
            continue;
        }
        uint8_t* start = row + size_t(x1) * bytes;
        if (y == y1) {
            std::memcpy(start, pixel, size_t(bytes));
            ReplicatePixel(start, bytes, count);
            if (location_ == ieTempFile) first.assign(start, start + size_t(count) * bytes);
        } else if (location_ == ieTempFile) {
            std::memcpy(start, first.data(), first.size());
        } else {
            std::memcpy(start, RowPointer(y1) + size_t(x1) * bytes, size_t(count) * bytes);
        }
    }
    FlushRows();
    if (isMax && x1 == 0 && y1 == 0 && x2 == Width() - 1 && y2 == Height() - 1)
        full_ = true;
    else if (!isMax)
        full_ = false;
}

// ---------------------------------------------------------------- platform bitmap

void TIEBitmap::EncapsulateVclBitmap(TPlatformBitmap* bitmap, bool releaseFirst) {
    if (releaseFirst)
        Release(true);
    else {
        if (!platformBorrowed_) ownedPlatform_.reset();
    }
    location_ = ieTBitmap;
    platform_ = bitmap;
    platformBorrowed_ = true;
    width_ = bitmap->Width();
    height_ = bitmap->Height();
    if (bitmap->BitsPerPixel() == 1)
        format_ = ie1g;
    else if (bitmap->BitsPerPixel() == 24)
        format_ = ie24RGB;
    RefreshFromPlatform();
    bpp_ = kBitsPerPixel[format_];
    channels_ = kChannelsPerPixel[format_];
    rowLength_ = bitmap->RowLength();
}

void TIEBitmap::CopyFromVclBitmap(const TPlatformBitmap& src) {
    reallocateAlways_ = true;
    const int w = src.Width(), h = src.Height(), depth = src.BitsPerPixel();
    const auto& table = src.ColorTable();
    if (location_ == ieTBitmap) {
        if (depth == 32) {
            Reallocate(w, h, ie24RGB);
            bool anyAlpha = false;
            TIEBitmap* a = AlphaBitmap();
            for (int y = 0; y < h; ++y) {
                const uint8_t* s = src.ScanLine(y);
                uint8_t* d = RowPointer(y);
                uint8_t* ar = a->RowPointer(y);
                for (int x = 0; x < w; ++x) {
                    std::memcpy(d + 3 * size_t(x), s + 4 * size_t(x), 3);
                    ar[x] = s[4 * size_t(x) + 3];
                    anyAlpha |= ar[x] != 0;
                }
            }
            a->full_ = false;
            if (!anyAlpha) DropAlpha(false);
            return;
        }
        Release(true);
        ownedPlatform_ = std::make_unique<TPlatformBitmap>(src);
        platform_ = ownedPlatform_.get();
        width_ = height_ = 0;
        format_ = ieUndefined;
        RefreshFromPlatform();
        return;
    }
    // Heap or temporary file: bring every depth to ie1g, ie8p or ie24RGB.
    TIEPixelFormat f = ie24RGB;
    if (depth == 1 && table.size() == 2 && table[0] == TRGB{0, 0, 0} &&
        table[1] == TRGB{255, 255, 255})
        f = ie1g;
    else if (depth == 1 || depth == 4 || depth == 8)
        f = ie8p;
    Reallocate(w, h, f);
    if (f == ie8p)
        for (size_t i = 0; i < table.size() && i < 256; ++i) SetPaletteColor(int(i), table[i]);
    for (int y = 0; y < h; ++y) {
        const uint8_t* s = src.ScanLine(y);
        uint8_t* d = RowPointer(y);
        switch (depth) {
        case 1:
            if (f == ie1g)
                std::memcpy(d, s, size_t((w + 7) / 8));
            else
                for (int x = 0; x < w; ++x) d[x] = (s[x >> 3] >> (7 - (x & 7))) & 1;
            break;
        case 4:
            for (int x = 0; x < w; ++x) d[x] = (x & 1) ? (s[x >> 1] & 0x0F) : (s[x >> 1] >> 4);
            break;
        case 8:
            std::memcpy(d, s, size_t(w));
            break;
        case 15:
        case 16:
            for (int x = 0; x < w; ++x) {
                const unsigned v = LoadU16(s + 2 * size_t(x));
                TRGB& p = reinterpret_cast<TRGB*>(d)[x];
                if (depth == 15) {
                    p = MakeRGB(uint8_t(((v >> 10) & 31) << 3), uint8_t(((v >> 5) & 31) << 3),
                                uint8_t((v & 31) << 3));
                } else {
                    p = MakeRGB(uint8_t(((v >> 11) & 31) << 3), uint8_t(((v >> 5) & 63) << 2),
                                uint8_t((v & 31) << 3));
                }
            }
            break;
        case 24:
            std::memcpy(d, s, size_t(w) * 3);
            break;
        case 32:
            for (int x = 0; x < w; ++x) std::memcpy(d + 3 * size_t(x), s + 4 * size_t(x), 3);
            break;
        default:
            break;
        }
    }
    FlushRows();
}

TPlatformBitmap* TIEBitmap::VclBitmap() {
    SetStorageLocation(ieTBitmap);
    if (!platform_) {
        ownedPlatform_ = std::make_unique<TPlatformBitmap>();
        platform_ = ownedPlatform_.get();
    }
    return platform_;
}

// ---------------------------------------------------------------- masks

void TIEMask::Allocate(int w, int h, int bpp) {
    width = w;
    height = h;
    bitsPerPixel = bpp;
    rowLength = int(IERowLength(w, bpp, 32));
    bits.assign(size_t(rowLength) * size_t(std::max(h, 0)), 0);
    x1 = y1 = 0;
    x2 = y2 = -1;
    full = false;
}

void MaskToAlpha(TIEBitmap& alpha, const TIEMask* mask) {
    if (!mask) {
        alpha.FillAll(255);
        return;
    }
    alpha.Reallocate(mask->width, mask->height, mask->bitsPerPixel == 1 ? ie1g : ie8g);
    const size_t n = size_t(std::min(alpha.RowLength(), mask->rowLength));
    for (int y = 0; y < mask->height; ++y)
        std::memcpy(alpha.RowPointer(y),
                    mask->bits.data() + size_t(mask->rowLength) * size_t(mask->height - y - 1), n);
    alpha.FlushRows();
    alpha.SetFull(mask->full);
}

void AlphaToMask(TIEBitmap& bitmap, TIEMask& mask) {
    TIEBitmap* alpha = bitmap.ExistingAlpha();
    if (!alpha) return;
    const int bpp = alpha->PixelFormat() == ie1g ? 1 : 8;
    mask.Allocate(alpha->Width(), alpha->Height(), bpp);
    const size_t n = size_t(std::min(alpha->RowLength(), mask.rowLength));
    int minX = mask.width, minY = mask.height, maxX = -1, maxY = -1;
    bool full = true;
    for (int y = 0; y < mask.height; ++y) {
        const uint8_t* s = alpha->RowPointer(y);
        uint8_t* d = mask.ScanLine(y);
        std::memcpy(d, s, n);
        for (int x = 0; x < mask.width; ++x) {
            const int v = bpp == 1 ? ((d[x >> 3] >> (7 - (x & 7))) & 1) : d[x];
            if (v == 0) {
                full = false;
                continue;
            }
            if (bpp == 8 && v != 255) full = false;
            minX = std::min(minX, x);
            maxX = std::max(maxX, x);
            minY = std::min(minY, y);
            maxY = std::max(maxY, y);
        }
    }
    mask.x1 = maxX < 0 ? 0 : minX;
    mask.y1 = maxY < 0 ? 0 : minY;
    mask.x2 = maxX;
    mask.y2 = maxY;
    mask.full = full;
}

} // namespace vardelo
