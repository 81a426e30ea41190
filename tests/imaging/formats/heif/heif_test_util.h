// Shared pieces of the HEIF and AVIF tests: loads and saves through the engine with their
// reasons, and the reference tools (heif-enc and heif-convert from libheif, avifenc and avifdec
// from libavif, another AV1 stack) as makers and judges of files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "imaging/core/bitmap.h"
#include "imaging/io/image_io.h"
#include "tests/imaging/formats/image_tool.h"
#include "tests/imaging/formats/sample_images.h"

namespace vardelo::heiftest {

using TBytes = std::vector<uint8_t>;

// heif-enc, heif-convert, avifenc, avifdec, exiftool and ImageMagick are installed.
bool HaveHeifTools();

// The source picture of MakeSource ("rgb", "rgba"; 16 bits with `deep`) as a PNG for the
// encoders, 61x43 pixels: odd on both sides.
std::string SourcePng(const test::TTempDir& dir, const std::string& kind, bool deep = false);

// The pixels a reference decoder ("heif-convert" or "avifdec") gives for `file`, as 8-bit RGB or
// RGBA samples (ImageMagick rounding a 16-bit PNG); empty when it fails. `size` gets
// "WIDTHxHEIGHT".
std::vector<uint8_t> ToolDecode(const test::TTempDir& dir, const std::string& tool,
                                const std::string& file, bool alpha, std::string* size = nullptr);

// A load through the engine's dispatch (the HEIF module's reader) of a file's bytes.
struct TLoad {
    TIEBitmap bitmap;
    TImageIO io{&bitmap};
    bool Read(const TBytes& bytes, TIEFileFormat format, int index = 0, bool headerOnly = false);
    bool ReadFile(const std::string& file, TIEFileFormat format, int index = 0) {
        return Read(test::ReadFileBytes(file), format, index);
    }
};

// The bitmap read from a PNG through the engine (our PNG reader), for the writers.
bool LoadPng(const std::string& file, TIEBitmap& bitmap, TImageIO& io);

} // namespace vardelo::heiftest
