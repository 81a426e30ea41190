// Shared pieces of the JPEG XL tests: loads and saves through the engine with their reasons,
// libjxl's own cjxl and djxl as the makers and judges of files, and a reader of the PNM and PAM
// files djxl writes.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "imaging/core/bitmap.h"
#include "imaging/io/image_io.h"
#include "tests/imaging/formats/image_tool.h"

namespace vardelo::jxltest {

using TBytes = std::vector<uint8_t>;

// Runs a shell command quietly; true on exit code 0.
bool Shell(const std::string& command);
bool HaveJxlTools();

// A load through the engine's dispatch (the JPEG XL module's reader).
struct TLoad {
    TIEBitmap bitmap;
    TImageIO io{&bitmap};
    // True when the load gave an image without failing.
    bool Read(const TBytes& bytes, bool headerOnly = false);
    bool ReadFile(const std::string& file) { return Read(test::ReadFileBytes(file)); }
};

// A source picture for cjxl and for our writer, written as PAM ("rgb", "rgba", "gray",
// "graya"; 8 bits, or 16 with `deep`), 61x43 pixels of smooth gradients and a few edges.
std::string MakeSource(const test::TTempDir& dir, const std::string& kind, bool deep = false);

// Samples of a binary PGM, PPM or PAM, rows from the top, each scaled to its top 8 bits.
struct TSamples {
    int width = 0, height = 0, channels = 0, maxval = 0;
    std::vector<uint8_t> values; // top 8 bits of each sample
};
TSamples ReadNetpbm(const std::string& file);
// Decodes `file` with djxl into a PAM (alpha kept).
TSamples Djxl(const test::TTempDir& dir, const std::string& file);

// An RGB ICC profile of the system's (A98 RGB from Ghostscript's set), or "" when none.
std::string IccFile();
// Gives a JPEG EXIF (orientation 6, artist "Vardelo"), an XMP title and the ICC profile of
// IccFile() when there is one, through exiftool.
bool AddJpegMetadata(const std::string& jpeg, const std::string& title);

// The bitmap as samples of `channels` channels (1 gray, 2 gray and alpha, 3 RGB, 4 RGBA).
std::vector<uint8_t> BitmapSamples(TIEBitmap& bitmap, int channels);
// Peak signal-to-noise ratio of two sample lists of one size, in dB (99 when equal).
double Psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b);

} // namespace vardelo::jxltest
