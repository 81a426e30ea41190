// ImageMagick as the independent judge of the codecs: it makes files for the readers and reads
// back the files the writers make. Tests skip when `convert` is not installed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "imaging/core/bitmap.h"

namespace vardelo::test {

bool HaveConvert();

// The standard output of a shell command ("" when it cannot be run).
std::string RunCapture(const std::string& command);

// A fresh folder for one test's files, removed by the destructor.
class TTempDir {
public:
    TTempDir();
    ~TTempDir();
    TTempDir(const TTempDir&) = delete;
    TTempDir& operator=(const TTempDir&) = delete;
    std::string Path(const std::string& name) const { return dir_ + "/" + name; }

private:
    std::string dir_;
};

// Runs `convert` with the arguments (a shell command tail); true on exit code 0.
bool Convert(const std::string& args);

// The pixels of `file` as ImageMagick sees them: 8-bit red, green, blue (and alpha when
// `withAlpha`) per pixel, rows from the top. `extra` goes before the output (e.g. "[1]").
std::vector<uint8_t> ToolPixels(const std::string& file, bool withAlpha = false,
                                const std::string& extra = "");

// The comment exiftool finds in `file` ("" when exiftool is missing or finds none).
bool HaveExiftool();
std::string ExiftoolComment(const std::string& file);

// Output of `identify -format`.
std::string Identify(const std::string& format, const std::string& file);

// The bitmap's pixels in the same layout (alpha from its alpha channel, 255 without one).
std::vector<uint8_t> BitmapPixels(TIEBitmap& bitmap, bool withAlpha = false);

std::vector<uint8_t> ReadFileBytes(const std::string& file);
void WriteFileBytes(const std::string& file, const std::vector<uint8_t>& bytes);

} // namespace vardelo::test
