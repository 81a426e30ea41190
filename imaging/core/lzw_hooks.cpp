/*
 * Keeps the default TIFF and GIF LZW coders in four atomic function pointers, each null until set.
 * Every setter stores into its pointer and every getter loads from it, with sequentially
 * consistent ordering. A caller that gets null has no default coder installed yet.
 */
#include "imaging/core/lzw_hooks.h"

#include <atomic>

namespace vardelo {

namespace {
std::atomic<TTiffLzwDecoder> gTiffDecoder{nullptr};
std::atomic<TTiffLzwEncoder> gTiffEncoder{nullptr};
std::atomic<TGifLzwDecoder> gGifDecoder{nullptr};
std::atomic<TGifLzwEncoder> gGifEncoder{nullptr};
} // namespace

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
