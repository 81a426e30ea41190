// Copying between bitmaps: whole images with their store, alpha and palette, moves, and rectangles.
#include "imaging/core/bitmap.h"

#include <algorithm>
#include <cstring>

#include "imaging/core/temp_file_store.h"

namespace vardelo {

// When both bitmaps use allocated temporary files with equal row lengths, the file is copied whole
// after each side flushes its handed-out rows, so pending rows reach the file first. Otherwise
// rows go one by one through RowPointer, limited to the smaller row length and height.
void TIEBitmap::CopyRowsFrom(TIEBitmap& source) {
    if (location_ == ieTempFile && source.location_ == ieTempFile && fileStore_->IsAllocated() &&
        source.fileStore_->IsAllocated() && rowLength_ == source.rowLength_) {
        FlushRows();
        source.FlushRows();
        fileStore_->CopyFrom(*source.fileStore_);
        return;
    }
    const uint8_t srcAccess = source.access_, dstAccess = access_;
    // Read-only source and write-only target keep the temporary-file store from writing source
    // rows back and from reading target rows that are about to be overwritten.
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
    // A source that is not a TIEBitmap, or is this bitmap itself, leaves everything unchanged.
    if (!sourcePtr || sourcePtr == this) return;
    TIEBitmap& source = *sourcePtr;
    // A platform-store target ignores an empty source and keeps its alpha through the release.
    // BuildPlatformBitmap throws for ie32f, ieCMYK, ieRGB48 and ieCIELab sources.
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
                // BuildPlatformBitmap has already turned format_ into ie8g. Byte 2x+1 is the high
                // byte of the little-endian sample, e.g. 0x1234 stored as 34 12 gives 0x12.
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
        // Heap and temporary-file targets release everything, alpha included. A source without
        // size or format leaves the target empty.
        if (width_ > 0 && height_ > 0 && format_ != ieUndefined) {
            AllocateStore();
            CopyRowsFrom(source);
        }
    }
    full_ = source.full_;
    // Copying into an alpha bitmap, or through CopyImageFrom, never creates or drops a channel.
    // Otherwise the target's alpha becomes a copy of the source's or is removed.
    if (!isAlpha_) {
        if (source.alpha_) {
            AlphaBitmap()->AssignFrom(*source.alpha_);
        } else {
            DropAlpha(false);
        }
    }
    // Copies 256 entries for ie8p; for other formats PaletteLength is 0 and the loop does nothing.
    for (int i = 0; i < PaletteLength(); ++i) SetPaletteColor(i, source.GetPaletteColor(i));
    BWReductionMethod = source.BWReductionMethod;
    reallocateAlways_ = true;
}

// Copies pixels only. This bitmap's own alpha channel is set aside and put back afterwards, so it
// survives the copy unchanged.
void TIEBitmap::CopyImageFrom(TIEBitmap& source) {
    if (source.IsEmpty() || &source == this) return;
    std::unique_ptr<TIEBitmap> keep = std::move(alpha_);
    const bool wasAlpha = isAlpha_;
    isAlpha_ = true; // keeps AssignFrom away from the alpha channel
    AssignFrom(source);
    isAlpha_ = wasAlpha;
    // The platform bitmap was built while isAlpha_ was forced true, so alphaMarked is set back to
    // the real value. RefreshFromPlatform reads that flag to choose ie8g over ie8p.
    if (location_ == ieTBitmap && platform_) platform_->alphaMarked = wasAlpha;
    alpha_ = std::move(keep);
}

// isAlpha_, access_, fileThreshold_, reallocateAlways_, BWReductionMethod and ColorCount are not
// swapped and stay with each object.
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
    // The target is emptied first, so the swap hands this bitmap only empty stores, including the
    // target's closed file store. The alpha channel moves with the pixels to the target.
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
        // E.g. srcX -3, width 10, dstX 5 becomes srcX 0, width 7, dstX 8. A negative destination
        // shifts the source the other way. Then width and height shrink to what fits in both
        // bitmaps.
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
        // Only ie1g to ie1g and ie1g to ie24RGB are handled bit by bit. Every other pair copies
        // raw bytes sized by the source's bits per pixel, at least 1 byte per pixel.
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
    // The target's opaque hint is cleared because the copied pixels may lie below the maximum.
    target.full_ = false;
}

void TIEBitmap::CopyRectToWithAlpha(TIEBitmap& target, int srcX, int srcY, int dstX, int dstY,
                                    int width, int height) {
    CopyRectTo(target, srcX, srcY, dstX, dstY, width, height);
    // The rectangle is repeated on the target's alpha, which AlphaBitmap creates opaque if
    // missing. Without a source alpha, the target's alpha is left as it was.
    if (alpha_) alpha_->CopyRectTo(*target.AlphaBitmap(), srcX, srcY, dstX, dstY, width, height);
}

} // namespace vardelo
