// Shared pieces of the JPEG 2000 tests: loads and saves through the codec with their reason,
// source images for opj_compress, and opj_decompress as the judge of pixels.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "imaging/core/bitmap.h"
#include "imaging/core/params.h"
#include "imaging/core/progress.h"
#include "imaging/core/stream.h"
#include "tests/imaging/formats/image_tool.h"

namespace vardelo::j2ktest {

using TBytes = std::vector<uint8_t>;

struct TLoad {
    TIOParamsVals params;
    TIEBitmap bitmap;
    bool aborting = false;
    std::string reason;
    TProgressRecord progress;
    TLoad() {
        progress.Aborting = &aborting;
        progress.Reason = &reason;
    }
    void Read(const TBytes& bytes, bool paramsOnly = false);
};

struct TSave {
    TIOParamsVals params;
    bool aborting = false;
    std::string reason;
    TProgressRecord progress;
    TSave() {
        progress.Aborting = &aborting;
        progress.Reason = &reason;
    }
    // format: kJ2kFormatJp2 or kJ2kFormatCodeStream
    TBytes Write(TIEBitmap& bitmap, int format);
};

// Runs a shell command quietly; true on exit code 0.
bool Shell(const std::string& command);
bool HaveOpjTools();

// A source image in `dir` for opj_compress, by name: "gray" (67x45), "rgb" (67x45), "odd"
// (37x23 RGB), "gray12" (53x41, 12 bits), "rgb4" (31x19, 4 bits), "ycc420" (64x48 YCbCr with
// Cb and Cr subsampled by 2, luma flat over each 2x2 block). Returns opj_compress's input
// arguments (a file name, and the raw format's description where one is needed).
std::string MakeSource(const test::TTempDir& dir, const std::string& name);

// Samples of a binary PGM or PPM, rows from the top.
struct TSamples {
    int width = 0, height = 0, channels = 0, maxval = 0;
    std::vector<int> values;
};
TSamples ReadPnm(const std::string& file);
// Decodes `file` with opj_decompress.
TSamples OpjDecompress(const test::TTempDir& dir, const std::string& file);

// Each sample's top 8 bits (shifted up below 8 bits) against the bitmap, channel by channel.
void ExpectPixelsNear(TIEBitmap& bitmap, const TSamples& expected, int tolerance);

// A test bitmap: a colour pattern (or the gray levels 0..255 when `gray`).
void FillPattern(TIEBitmap& bitmap, int width, int height, bool gray = false);

// Peak signal-to-noise ratio of `b` against `a` over all channels, in dB.
double Psnr(TIEBitmap& a, TIEBitmap& b);

} // namespace vardelo::j2ktest
