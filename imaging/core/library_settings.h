// The engine's library-wide settings: the only mutable state the engine shares between all its
// components, besides the format registry (registry.h). Each is meant to be set once, at
// start-up, by a front end or a test, and read everywhere after; reads and writes are
// thread-safe. Nothing else in the engine is global: every other setting lives in a component
// (TImageIO, its parameter record, a bitmap).
#pragma once

#include <cstdint>
#include <string>

#include "imaging/core/lzw_coders.h"

namespace vardelo {

// --- resolution
// Default resolution in dots per inch (300 unless changed). Used for new records and for files
// that give no usable resolution.
int IEDefaultDpi();
void IESetDefaultDpi(int dpi);

// --- image size
// The pixel limit a reader may allocate: the engine's ceiling (kMaxImagePixels) unless a front
// end lowers it (vardelo-batch --max-pixels, the window's config key maxPixels).
int64_t IEMaxImagePixels();
// Lowers (or restores) the limit; values outside 1 .. kMaxImagePixels mean the engine's own.
void IESetMaxImagePixels(int64_t pixels);

// --- threads
// How many threads one decode or encode may use inside a codec library that can spread its work
// (JPEG 2000). 1 unless a front end allows more: a caller that runs several files at once keeps
// it at 1, so that its own count of workers is the count of busy threads.
int IECodecThreads();
// Values below 1 mean 1; above 64, 64.
void IESetCodecThreads(int threads);

// --- bitmap stores (read when a bitmap is created; tests force small thresholds)
void IESetFileThresholdOverride(int64_t bytes); // -1 = half of the available memory
int64_t IEFileThresholdOverride();
void IESetTempDirectory(const std::string& dir); // "" = the system temporary folder
std::string IETempDirectory();

// --- LZW coders
// The TIFF and GIF codecs' default LZW coders, installed by those codecs on first use; a
// parameter record may carry coders of its own instead.
void IESetDefaultTiffLzwDecoder(TTiffLzwDecoder decoder);
void IESetDefaultTiffLzwEncoder(TTiffLzwEncoder encoder);
void IESetDefaultGifLzwDecoder(TGifLzwDecoder decoder);
void IESetDefaultGifLzwEncoder(TGifLzwEncoder encoder);
TTiffLzwDecoder IEDefaultTiffLzwDecoder();
TTiffLzwEncoder IEDefaultTiffLzwEncoder();
TGifLzwDecoder IEDefaultGifLzwDecoder();
TGifLzwEncoder IEDefaultGifLzwEncoder();

} // namespace vardelo
