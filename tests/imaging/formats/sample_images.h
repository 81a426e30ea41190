// Source pictures and sample comparisons the codec tests share: a test picture written as PAM
// for the reference encoders, the samples of the PGM, PPM and PAM files reference decoders write,
// a bitmap's samples in the same layout, and the peak signal-to-noise ratio between them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "imaging/core/bitmap.h"
#include "tests/imaging/formats/image_tool.h"
#include "tests/psnr.h"

namespace vardelo::test {

// Runs a shell command quietly; true on exit code 0.
bool Shell(const std::string& command);

// A source picture for the reference encoders and for our writers, written as PAM ("rgb", "rgba",
// "gray", "graya"; 8 bits, or 16 with `deep`), 61x43 pixels of smooth gradients and a few edges.
std::string MakeSource(const TTempDir& dir, const std::string& kind, bool deep = false);

// Samples of a binary PGM, PPM or PAM, rows from the top, each scaled to its top 8 bits.
struct TSamples {
    int width = 0, height = 0, channels = 0, maxval = 0;
    std::vector<uint8_t> values; // top 8 bits of each sample
};
TSamples ReadNetpbm(const std::string& file);

// An RGB ICC profile of the system's (Adobe RGB from colord's set, or Ghostscript's), or ""
// when none.
std::string IccFile();
// An sRGB profile of the system's (colord's or Ghostscript's), or "" when none.
std::string SrgbIccFile();

// The bitmap as samples of `channels` channels (1 gray, 2 gray and alpha, 3 RGB, 4 RGBA).
std::vector<uint8_t> BitmapSamples(TIEBitmap& bitmap, int channels);

} // namespace vardelo::test
