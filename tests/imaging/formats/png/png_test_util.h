// Helpers of the PNG tests: ImageMagick as an independent oracle, and hand-made PNG files for
// the damaged cases no tool writes.
#pragma once

#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "imaging/core/pixel_format.h"
#include "imaging/core/stream.h"

namespace vardelo::pngtest {

// Runs `command -v` through the shell, which exits 0 only when the name resolves to a command, so
// tests can skip instead of failing when a tool is absent.
inline bool HaveTool(const std::string& name) {
    return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

// Output and errors are discarded; only the exit status of the whole command line counts, 0
// meaning success.
inline bool Shell(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// A fresh folder for one test's files.
inline std::filesystem::path TempFolder(const std::string& name) {
    // The pid suffix keeps concurrent test processes apart, and remove_all first clears a leftover
    // folder from an earlier run with the same pid and name.
    auto dir = std::filesystem::temp_directory_path() /
               ("vardelo_png_" + name + "_" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

// Single quotes keep spaces and shell metacharacters in the path from splitting the command.
inline std::string Quote(const std::filesystem::path& p) {
    return "'" + p.string() + "'";
}

// The pixels ImageMagick sees in `png`, as 8-bit red, green, blue, alpha.
inline std::vector<uint8_t> MagickRgba(const std::filesystem::path& png) {
    // Conversion goes through a raw rgba file: 4 bytes per pixel, rows top to bottom, so a 13x7
    // picture gives 364 bytes; a failed convert returns an empty vector, which the callers' size
    // checks catch.
    const auto raw = std::filesystem::temp_directory_path() /
                     ("vardelo_png_" + std::to_string(::getpid()) + ".rgba");
    if (!Shell("convert " + Quote(png) + " -depth 8 " + Quote("rgba:" + raw.string()))) return {};
    auto pixels = ReadWholeFile(raw.string());
    std::filesystem::remove(raw);
    return pixels;
}

// ---- files made by ImageMagick, one per colour type and depth

struct TMagickCase {
    const char* name;
    const char* source;  // convert arguments making the picture
    const char* options; // convert arguments choosing the PNG layout
    // The PNG bit depth and channel count the options ask for.
    int bits, samples;
    TIEPixelFormat format;
    bool alpha;
    int tolerance; // 16-bit files: ImageMagick rounds where the reader takes the high byte
    const char* prefix = ""; // ImageMagick's output format, when the options cannot say it
};

// Every source is 13x7, keeping the files small.
inline const char* const kColour = "-size 13x7 gradient:red-blue";
inline const char* const kAlpha =
    "-size 13x7 gradient:red-blue \\( -size 13x7 gradient:white-black \\) "
    "-alpha off -compose copy_opacity -composite";
inline const char* const kGray = "-size 13x7 gradient:black-white";
inline const char* const kGrayAlpha =
    "-size 13x7 gradient:black-white \\( -size 13x7 "
    "gradient:white-black \\) -alpha off -compose copy_opacity -composite";
// Reduces the gradient to 5 colours, then makes the 4x4 region at offset (2,1) fully transparent,
// giving a palette picture that needs a tRNS chunk.
inline const char* const kHoles =
    "-size 13x7 gradient:red-blue -colors 5 -alpha set -region 4x4+2+1 "
    "-alpha transparent +region";

// Each entry pairs a picture with -define options fixing the PNG colour type (0 gray, 2 RGB, 3
// palette, 4 gray and alpha, 6 RGBA, as the PNG standard numbers them) and the bit depth; only the
// 16-bit entries allow a difference of 1 per 8-bit sample.
inline const TMagickCase kMagickCases[] = {
    {"Gray1", "-size 13x7 pattern:gray50", "-define png:color-type=0 -define png:bit-depth=1", 1, 1,
     ie1g, false, 0},
    {"Gray2", kGray, "-define png:color-type=0 -define png:bit-depth=2", 2, 1, ie24RGB, false, 0},
    {"Gray4", kGray, "-define png:color-type=0 -define png:bit-depth=4", 4, 1, ie24RGB, false, 0},
    {"Gray8", kGray, "-define png:color-type=0 -define png:bit-depth=8", 8, 1, ie24RGB, false, 0},
    {"Gray16", kGray, "-define png:color-type=0 -define png:bit-depth=16", 16, 1, ie24RGB, false,
     1},
    {"Palette1", "-size 13x7 pattern:gray50 +level-colors navy,orange",
     "-define png:color-type=3 -define png:bit-depth=1 -define png:exclude-chunk=bKGD", 1, 1,
     ie24RGB, false, 0},
    {"Palette2", kColour, "-colors 4 -define png:color-type=3 -define png:bit-depth=2", 2, 1,
     ie24RGB, false, 0},
    {"Palette4", kColour, "-colors 16 -define png:color-type=3 -define png:bit-depth=4", 4, 1,
     ie24RGB, false, 0},
    {"Palette8", kColour, "-colors 40 -define png:color-type=3 -define png:bit-depth=8", 8, 1,
     ie24RGB, false, 0},
    {"PaletteTrns", kHoles, "", 8, 1, ie24RGB, true, 0, "PNG8:"},
    {"Rgb8", kColour, "-define png:color-type=2 -define png:bit-depth=8", 8, 3, ie24RGB, false, 0},
    {"Rgb16", kColour, "-define png:color-type=2 -define png:bit-depth=16", 16, 3, ie24RGB, false,
     1},
    {"GrayAlpha8", kGrayAlpha, "-define png:color-type=4 -define png:bit-depth=8", 8, 2, ie24RGB,
     true, 0},
    {"GrayAlpha16", kGrayAlpha, "-define png:color-type=4 -define png:bit-depth=16", 16, 2, ie24RGB,
     true, 1},
    {"Rgba8", kAlpha, "-define png:color-type=6 -define png:bit-depth=8", 8, 4, ie24RGB, true, 0},
    {"Rgba16", kAlpha, "-define png:color-type=6 -define png:bit-depth=16", 16, 4, ie24RGB, true,
     1},
};

// Interlacing is chosen per call, so one case can yield a plain or an Adam7 file; the prefix sits
// inside the quotes right before the path, where convert reads it as the output format.
inline bool MakeMagickFile(const TMagickCase& c, bool interlaced,
                           const std::filesystem::path& file) {
    return Shell(std::string("convert ") + c.source + " " + c.options +
                 (interlaced ? " -interlace PNG " : " -interlace none ") +
                 Quote(c.prefix + file.string()));
}

// ---- hand-made files

inline void PutU32(std::vector<uint8_t>& out, uint32_t v) {
    // Big-endian, most significant byte first, as every PNG integer is stored; 13 becomes 00 00 00
    // 0D.
    for (int s = 24; s >= 0; s -= 8) out.push_back(uint8_t(v >> s));
}

// A chunk is its 4-byte data length, 4-byte type, the data, then a CRC-32.
inline void AppendChunk(std::vector<uint8_t>& out, const char* type,
                        const std::vector<uint8_t>& data) {
    PutU32(out, uint32_t(data.size()));
    const size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    // The CRC covers type and data but not the length, which is why it starts at `start`, just
    // past the length field.
    PutU32(out, uint32_t(crc32(0, out.data() + start, uInt(out.size() - start))));
}

// Builds the 13 IHDR data bytes: width, height, depth, colour type, compression and filter method
// 0 (the only ones PNG defines), then interlace method, 0 for none or 1 for Adam7.
inline std::vector<uint8_t> Ihdr(uint32_t w, uint32_t h, int depth, int colorType,
                                 int interlace = 0) {
    std::vector<uint8_t> d;
    PutU32(d, w);
    PutU32(d, h);
    d.push_back(uint8_t(depth));
    d.push_back(uint8_t(colorType));
    d.push_back(0);
    d.push_back(0);
    d.push_back(uint8_t(interlace));
    return d;
}

inline std::vector<uint8_t> Deflate(const std::vector<uint8_t>& raw) {
    // compressBound gives the worst-case output size so compress cannot run out of room; the
    // buffer is then shrunk to the length compress reports, and the output is a zlib stream, the
    // format IDAT holds.
    uLongf size = compressBound(uLong(raw.size()));
    std::vector<uint8_t> out(size);
    compress(out.data(), &size, raw.data(), uLong(raw.size()));
    out.resize(size);
    return out;
}

struct TChunk {
    std::string type;
    std::vector<uint8_t> data;
};

// A PNG of the given header whose rows (each with its filter byte) are `raw`; `before` chunks
// go between IHDR and IDAT.
inline std::vector<uint8_t> MakePng(const std::vector<uint8_t>& ihdr,
                                    const std::vector<uint8_t>& raw,
                                    const std::vector<TChunk>& before = {}) {
    // The eight-byte PNG signature.
    std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    AppendChunk(out, "IHDR", ihdr);
    for (const auto& c : before) AppendChunk(out, c.type.c_str(), c.data);
    // All pixel data goes in one IDAT; chunks in `before` are written exactly as given.
    AppendChunk(out, "IDAT", Deflate(raw));
    AppendChunk(out, "IEND", {});
    return out;
}

inline uint32_t GetU32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// The data of every chunk of `type`, concatenated in file order.
inline std::vector<uint8_t> ChunkData(const std::vector<uint8_t>& png, const char* type) {
    std::vector<uint8_t> out;
    // Starts after the signature; 12 is a chunk's overhead (length, type, CRC), so the walk stops
    // once fewer bytes than an empty chunk remain.
    for (size_t i = 8; i + 12 <= png.size();) {
        const uint32_t len = GetU32(&png[i]);
        // A length running past the end stops the walk, so a truncated last chunk contributes
        // nothing.
        if (i + 12 + len > png.size()) break;
        if (std::equal(type, type + 4, &png[i + 4]))
            out.insert(out.end(), png.begin() + long(i + 8), png.begin() + long(i + 8 + len));
        i += 12 + len;
    }
    return out;
}

// The same chunk walk as ChunkData, returning true at the first chunk of the type.
inline bool HasChunk(const std::vector<uint8_t>& png, const char* type) {
    for (size_t i = 8; i + 12 <= png.size(); i += 12 + GetU32(&png[i]))
        if (std::equal(type, type + 4, &png[i + 4])) return true;
    return false;
}

// `size` must be at least the unpacked size: uncompress returns something other than Z_OK when the
// buffer is too small or the stream is damaged, and the result is then empty rather than partial.
inline std::vector<uint8_t> Inflate(const std::vector<uint8_t>& packed, size_t size) {
    std::vector<uint8_t> out(size);
    uLongf n = uLongf(size);
    if (uncompress(out.data(), &n, packed.data(), uLong(packed.size())) != Z_OK) return {};
    out.resize(n);
    return out;
}

} // namespace vardelo::pngtest
