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
#include "tests/imaging/formats/sample_images.h"

namespace vardelo::jxltest {

using test::BitmapSamples;
using test::IccFile;
using test::MakeSource;
using test::Psnr;
using test::ReadNetpbm;
using test::Shell;
using test::TSamples;

using TBytes = std::vector<uint8_t>;

bool HaveJxlTools();

// A load through the engine's dispatch (the JPEG XL module's reader).
struct TLoad {
    TIEBitmap bitmap;
    TImageIO io{&bitmap};
    // True when the load gave an image without failing.
    bool Read(const TBytes& bytes, bool headerOnly = false);
    bool ReadFile(const std::string& file) { return Read(test::ReadFileBytes(file)); }
};

// Decodes `file` with djxl into a PAM (alpha kept).
TSamples Djxl(const test::TTempDir& dir, const std::string& file);

// Gives a JPEG EXIF (orientation 6, artist "Vardelo"), an XMP title and the ICC profile of
// IccFile() when there is one, through exiftool.
bool AddJpegMetadata(const std::string& jpeg, const std::string& title);

} // namespace vardelo::jxltest
