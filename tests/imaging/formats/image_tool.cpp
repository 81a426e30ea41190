/*
 * Helpers for the format tests: they run ImageMagick and exiftool through the shell and capture
 * their output, dump bitmaps as raw bytes, and move bytes to and from files. TTempDir makes a
 * unique scratch directory and removes it with all its contents when destroyed. BitmapPixels and
 * ToolPixels produce the same row-major RGB or RGBA byte layout, so a decoded bitmap can be
 * compared byte for byte with ImageMagick's view of a file.
 */
#include "tests/imaging/formats/image_tool.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

namespace vardelo::test {

// Reads all of the command's standard output, or returns an empty string if popen fails.
std::string RunCapture(const std::string& command) {
    std::string out;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe) return out;
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, pipe.get())) > 0) out.append(buf, n);
    return out;
}

bool HaveConvert() {
    // The tool is probed once per process, and the result is cached in the static.
    static const bool have = std::system("convert -version >/dev/null 2>&1") == 0;
    return have;
}

TTempDir::TTempDir() {
    std::string templ = (std::filesystem::temp_directory_path() / "vardelo-fmt-XXXXXX").string();
    // mkdtemp replaces the XXXXXX with a unique suffix. On failure dir_ stays empty, so the
    // destructor removes nothing.
    if (mkdtemp(templ.data())) dir_ = templ;
}

TTempDir::~TTempDir() {
    std::error_code ec;
    // The error_code overload keeps a failed cleanup from throwing out of the destructor.
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
}

bool Convert(const std::string& args) {
    return std::system(("convert " + args + " >/dev/null 2>&1").c_str()) == 0;
}

std::vector<uint8_t> ToolPixels(const std::string& file, bool withAlpha, const std::string& extra) {
    // extra is inserted after the input file name. -depth 8 with rgb:- or rgba:- writes raw 8-bit
    // samples to standard output; stderr is discarded, so a failure shows up as empty output.
    const std::string s = RunCapture("convert '" + file + "'" + extra + " -depth 8 " +
                                     (withAlpha ? "rgba:-" : "rgb:-") + " 2>/dev/null");
    return std::vector<uint8_t>(s.begin(), s.end());
}

bool HaveExiftool() {
    static const bool have = std::system("exiftool -ver >/dev/null 2>&1") == 0;
    return have;
}

std::string ExiftoolComment(const std::string& file) {
    std::string s = RunCapture("exiftool -s3 -Comment '" + file + "' 2>/dev/null");
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    return s;
}

std::string Identify(const std::string& format, const std::string& file) {
    return RunCapture("identify -format '" + format + "' '" + file + "' 2>/dev/null");
}

std::vector<uint8_t> BitmapPixels(TIEBitmap& bitmap, bool withAlpha) {
    std::vector<uint8_t> out;
    TIEBitmap* alpha = bitmap.ExistingAlpha();
    for (int y = 0; y < bitmap.Height(); ++y)
        for (int x = 0; x < bitmap.Width(); ++x) {
            const TRGB c = bitmap.GetPixelRGB(x, y);
            out.push_back(c.r);
            out.push_back(c.g);
            out.push_back(c.b);
            // Alpha is taken from the red channel of the alpha bitmap, or 255 when the bitmap has
            // no alpha.
            if (withAlpha) out.push_back(alpha ? alpha->GetPixelRGB(x, y).r : 255);
        }
    return out;
}

std::vector<uint8_t> ReadFileBytes(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    // Returns an empty vector if the file cannot be opened.
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void WriteFileBytes(const std::string& file, const std::vector<uint8_t>& bytes) {
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

} // namespace vardelo::test
