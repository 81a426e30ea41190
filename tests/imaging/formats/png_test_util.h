// Helpers of the PNG tests: ImageMagick as an independent oracle, and hand-made PNG files for
// the damaged cases no tool writes.
#pragma once

#include <unistd.h>
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "imaging/core/stream.h"

namespace vardelo::pngtest {

inline bool HaveTool(const std::string& name) {
    return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

inline bool Shell(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// A fresh folder for one test's files.
inline std::filesystem::path TempFolder(const std::string& name) {
    auto dir = std::filesystem::temp_directory_path() /
               ("vardelo_png_" + name + "_" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

inline std::string Quote(const std::filesystem::path& p) {
    return "'" + p.string() + "'";
}

// The pixels ImageMagick sees in `png`, as 8-bit red, green, blue, alpha.
inline std::vector<uint8_t> MagickRgba(const std::filesystem::path& png) {
    const auto raw = png.string() + ".rgba";
    if (!Shell("convert " + Quote(png) + " -depth 8 " + Quote("rgba:" + raw))) return {};
    return ReadWholeFile(raw);
}

// ---- hand-made files

inline void PutU32(std::vector<uint8_t>& out, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out.push_back(uint8_t(v >> s));
}

inline void AppendChunk(std::vector<uint8_t>& out, const char* type,
                        const std::vector<uint8_t>& data) {
    PutU32(out, uint32_t(data.size()));
    const size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    PutU32(out, uint32_t(crc32(0, out.data() + start, uInt(out.size() - start))));
}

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
    std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    AppendChunk(out, "IHDR", ihdr);
    for (const auto& c : before) AppendChunk(out, c.type.c_str(), c.data);
    AppendChunk(out, "IDAT", Deflate(raw));
    AppendChunk(out, "IEND", {});
    return out;
}

} // namespace vardelo::pngtest
