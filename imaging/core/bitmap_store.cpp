// Allocation of the pixels: heap memory, temporary file or platform bitmap, chosen by size.
#include "imaging/core/bitmap.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "imaging/core/errors.h"
#include "imaging/core/temp_file_store.h"

namespace vardelo {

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
        // Zeroed, whatever the size: a reader or writer that leaves row padding (or a whole row
        // of a cut file) unwritten must put zeros into files, never old heap bytes.
        const size_t bytes = size_t(size) + 32;
        void* p = std::calloc(bytes, 1);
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

} // namespace vardelo
