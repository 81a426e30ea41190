/*
 * Holds the engine-wide settings as file-local globals behind getter and setter pairs. Integer
 * settings and LZW coder pointers are std::atomic, so any thread can read or write them without a
 * lock. The temporary directory is a std::string and cannot be atomic, so a mutex guards it. Some
 * setters clamp their input before storing it.
 */
#include "imaging/core/library_settings.h"

#include <atomic>
#include <mutex>

#include "imaging/core/pixel_format.h"

namespace vardelo {

namespace {

// Relaxed ordering is enough because each setting stands alone; no other memory is published
// through it.
std::atomic<int> gDefaultDpi{300};
std::atomic<int64_t> gMaxPixels{kMaxImagePixels};
std::atomic<int> gCodecThreads{1};
// -1 means that no override is set.
std::atomic<int64_t> gFileThresholdOverride{-1};
std::mutex gTempDirMutex;
std::string gTempDir; // guarded by gTempDirMutex
// Null until a codec installs a default coder, so a caller must handle null.
std::atomic<TTiffLzwDecoder> gTiffDecoder{nullptr};
std::atomic<TTiffLzwEncoder> gTiffEncoder{nullptr};
std::atomic<TGifLzwDecoder> gGifDecoder{nullptr};
std::atomic<TGifLzwEncoder> gGifEncoder{nullptr};

} // namespace

int IEDefaultDpi() {
    return gDefaultDpi.load(std::memory_order_relaxed);
}
void IESetDefaultDpi(int dpi) {
    gDefaultDpi.store(dpi, std::memory_order_relaxed);
}

int64_t IEMaxImagePixels() {
    return gMaxPixels.load(std::memory_order_relaxed);
}
void IESetMaxImagePixels(int64_t pixels) {
    // Out-of-range values restore the ceiling: 0 or -5 becomes kMaxImagePixels, and so does
    // anything above it.
    if (pixels < 1 || pixels > kMaxImagePixels) pixels = kMaxImagePixels;
    gMaxPixels.store(pixels, std::memory_order_relaxed);
}

int IECodecThreads() {
    return gCodecThreads.load(std::memory_order_relaxed);
}
void IESetCodecThreads(int threads) {
    // Clamped to the range 1..64: 0 gives 1 and 100 gives 64.
    gCodecThreads.store(threads < 1 ? 1 : threads > 64 ? 64 : threads, std::memory_order_relaxed);
}

void IESetFileThresholdOverride(int64_t bytes) {
    // Plain assignment on the atomic uses sequentially consistent ordering, unlike the relaxed
    // setters above.
    gFileThresholdOverride = bytes;
}
int64_t IEFileThresholdOverride() {
    return gFileThresholdOverride;
}
void IESetTempDirectory(const std::string& dir) {
    std::lock_guard lock(gTempDirMutex);
    gTempDir = dir;
}
std::string IETempDirectory() {
    std::lock_guard lock(gTempDirMutex);
    // Returns a copy made under the lock, so the caller never sees a string while another thread
    // changes it.
    return gTempDir;
}

void IESetDefaultTiffLzwDecoder(TTiffLzwDecoder decoder) {
    gTiffDecoder.store(decoder);
}
void IESetDefaultTiffLzwEncoder(TTiffLzwEncoder encoder) {
    gTiffEncoder.store(encoder);
}
void IESetDefaultGifLzwDecoder(TGifLzwDecoder decoder) {
    gGifDecoder.store(decoder);
}
void IESetDefaultGifLzwEncoder(TGifLzwEncoder encoder) {
    gGifEncoder.store(encoder);
}
TTiffLzwDecoder IEDefaultTiffLzwDecoder() {
    return gTiffDecoder.load();
}
TTiffLzwEncoder IEDefaultTiffLzwEncoder() {
    return gTiffEncoder.load();
}
TGifLzwDecoder IEDefaultGifLzwDecoder() {
    return gGifDecoder.load();
}
TGifLzwEncoder IEDefaultGifLzwEncoder() {
    return gGifEncoder.load();
}

} // namespace vardelo
