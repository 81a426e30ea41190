// Helpers shared by the JPEG tests: synthetic images, PNM files for the command-line tools,
// a marker walker independent of the codec, and load/save through the codec's entry points.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "imaging/core/bitmap.h"
#include "imaging/core/params.h"
#include "imaging/core/progress.h"
#include "imaging/core/stream.h"
#include "imaging/formats/jpeg/jpeg.h"

namespace vardelo::jpegtest {

using Bytes = std::vector<uint8_t>;

inline bool HaveTool(const std::string& name) {
    return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

#define REQUIRE_TOOL(name)                                                                         \
    do {                                                                                           \
        if (!::vardelo::jpegtest::HaveTool(name)) GTEST_SKIP() << name << " is not installed";     \
    } while (0)

inline int Shell(const std::string& command) {
    return std::system(command.c_str());
}

// A folder of its own for one test, removed afterwards.
class TTempDir {
public:
    TTempDir() {
        std::string tmpl =
            (std::filesystem::temp_directory_path() / "vardelo-jpeg-XXXXXX").string();
        path_ = ::mkdtemp(tmpl.data()) ? tmpl : std::string();
    }
    ~TTempDir() {
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

inline Bytes ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteFileBytes(const std::string& path, const Bytes& data) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
}

inline Bytes Concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A smooth picture with some edges: gradients in each channel and a bright square.
inline void FillPattern(TIEBitmap& bitmap, int width, int height) {
    bitmap.Reallocate(width, height, ie24RGB);
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<TRGB*>(bitmap.RowPointer(y));
        for (int x = 0; x < width; ++x) {
            const bool square = x > width / 4 && x < width / 2 && y > height / 4 && y < height / 2;
            row[x] = square ? MakeRGB(250, 240, 40)
                            : MakeRGB(uint8_t(x * 255 / std::max(width - 1, 1)),
                                      uint8_t(y * 255 / std::max(height - 1, 1)),
                                      uint8_t((x + y) * 127 / std::max(width + height - 2, 1)));
        }
    }
}

// Binary PPM (red, green, blue) of an ie24RGB bitmap.
inline Bytes PpmOf(TIEBitmap& bitmap) {
    const std::string header =
        "P6\n" + std::to_string(bitmap.Width()) + " " + std::to_string(bitmap.Height()) + "\n255\n";
    Bytes out(header.begin(), header.end());
    for (int y = 0; y < bitmap.Height(); ++y) {
        const auto* row = reinterpret_cast<const TRGB*>(bitmap.RowPointer(y));
        for (int x = 0; x < bitmap.Width(); ++x) {
            out.push_back(row[x].r);
            out.push_back(row[x].g);
            out.push_back(row[x].b);
        }
    }
    return out;
}

// A decoded PNM (P5 gray or P6 colour) as samples in file order.
struct TPnm {
    int width = 0, height = 0, channels = 0;
    Bytes samples;
    uint8_t At(int x, int y, int c) const {
        return samples[(size_t(y) * size_t(width) + size_t(x)) * size_t(channels) + size_t(c)];
    }
};

inline bool ParsePnm(const Bytes& data, TPnm& pnm) {
    size_t p = 0;
    auto token = [&]() {
        std::string t;
        while (p < data.size()) {
            if (data[p] == '#') {
                while (p < data.size() && data[p] != '\n') ++p;
            } else if (isspace(data[p])) {
                if (!t.empty()) break;
                ++p;
            } else {
                t += char(data[p++]);
            }
        }
        return t;
    };
    const std::string magic = token();
    if (magic != "P5" && magic != "P6") return false;
    pnm.channels = magic == "P5" ? 1 : 3;
    pnm.width = std::stoi(token());
    pnm.height = std::stoi(token());
    if (std::stoi(token()) != 255) return false;
    ++p; // the single whitespace after the maximum
    const size_t size = size_t(pnm.width) * size_t(pnm.height) * size_t(pnm.channels);
    if (data.size() < p + size) return false;
    pnm.samples.assign(data.begin() + long(p), data.begin() + long(p + size));
    return true;
}

// Largest difference of any sample between an ie24RGB bitmap and a colour or gray PNM.
inline int MaxDifference(TIEBitmap& bitmap, const TPnm& pnm) {
    if (bitmap.Width() != pnm.width || bitmap.Height() != pnm.height) return 256;
    int worst = 0;
    for (int y = 0; y < pnm.height; ++y) {
        const auto* row = reinterpret_cast<const TRGB*>(bitmap.RowPointer(y));
        for (int x = 0; x < pnm.width; ++x) {
            const uint8_t rgb[3] = {row[x].r, row[x].g, row[x].b};
            for (int c = 0; c < 3; ++c)
                worst = std::max(
                    worst, std::abs(int(rgb[c]) - int(pnm.At(x, y, pnm.channels == 1 ? 0 : c))));
        }
    }
    return worst;
}

// Mean absolute difference between two ie24RGB bitmaps of the same size.
inline double MeanDifference(TIEBitmap& a, TIEBitmap& b) {
    if (a.Width() != b.Width() || a.Height() != b.Height()) return 1e9;
    double sum = 0;
    for (int y = 0; y < a.Height(); ++y) {
        const uint8_t* ra = a.RowPointer(y);
        Bytes copy(ra, ra + size_t(a.Width()) * 3);
        const uint8_t* rb = b.RowPointer(y);
        for (size_t i = 0; i < copy.size(); ++i) sum += std::abs(int(copy[i]) - int(rb[i]));
    }
    return sum / (double(a.Width()) * a.Height() * 3);
}

// One marker segment of a JPEG file, walked without the codec.
struct TSegment {
    uint8_t code = 0;
    Bytes payload;
};

// The segments from SOI up to and including the first SOS (its header only).
inline std::vector<TSegment> SegmentsOf(const Bytes& jpeg) {
    std::vector<TSegment> out;
    size_t p = 2;
    while (p + 4 <= jpeg.size() && jpeg[p] == 0xFF) {
        const uint8_t code = jpeg[p + 1];
        const size_t length = (size_t(jpeg[p + 2]) << 8) | jpeg[p + 3];
        if (length < 2 || p + 2 + length > jpeg.size()) break;
        out.push_back(
            {code, Bytes(jpeg.begin() + long(p + 4), jpeg.begin() + long(p + 2 + length))});
        if (code == 0xDA) break;
        p += 2 + length;
    }
    return out;
}

inline bool PayloadStarts(const TSegment& s, const std::string& prefix) {
    return s.payload.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), s.payload.begin());
}

// Inserts a segment right after SOI.
inline Bytes InsertSegment(const Bytes& jpeg, uint8_t code, const Bytes& payload) {
    Bytes seg = {0xFF, code, uint8_t((payload.size() + 2) >> 8),
                 uint8_t((payload.size() + 2) & 0xFF)};
    seg.insert(seg.end(), payload.begin(), payload.end());
    Bytes out(jpeg.begin(), jpeg.begin() + 2);
    out.insert(out.end(), seg.begin(), seg.end());
    out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
    return out;
}

inline Bytes Text(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

// Result of one call of a reader or writer.
struct TRun {
    bool aborted = false;
};

inline TRun Load(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params,
                 bool headerOnly = false) {
    bool aborting = false;
    TProgressRecord progress;
    progress.Aborting = &aborting;
    ReadJpeg(stream, bitmap, params, progress, headerOnly, nullptr);
    return {aborting};
}

inline TRun Load(const Bytes& data, TIEBitmap& bitmap, TIOParamsVals& params,
                 bool headerOnly = false) {
    TMemoryStream stream(data);
    return Load(stream, bitmap, params, headerOnly);
}

inline Bytes Save(TIEBitmap& bitmap, TIOParamsVals& params, bool* aborted = nullptr) {
    bool aborting = false;
    TProgressRecord progress;
    progress.Aborting = &aborting;
    TMemoryStream stream;
    WriteJpeg(stream, bitmap, params, progress, nullptr);
    if (aborted) *aborted = aborting;
    return stream.Data();
}

// A JPEG made by cjpeg from the pattern, with extra cjpeg options.
inline Bytes CjpegOf(TIEBitmap& bitmap, const std::string& options, const TTempDir& dir) {
    WriteFileBytes(dir / "in.ppm", PpmOf(bitmap));
    if (Shell("cjpeg " + options + " -outfile " + dir / "out.jpg" + " " + dir / "in.ppm") != 0)
        return {};
    return ReadFileBytes(dir / "out.jpg");
}

// djpeg's decoding of a JPEG as a PNM.
inline bool DjpegOf(const Bytes& jpeg, const TTempDir& dir, TPnm& pnm,
                    const std::string& options = "") {
    WriteFileBytes(dir / "dj.jpg", jpeg);
    if (Shell("djpeg -pnm " + options + " -outfile " + dir / "dj.pnm" + " " + dir / "dj.jpg") != 0)
        return false;
    return ParsePnm(ReadFileBytes(dir / "dj.pnm"), pnm);
}

} // namespace vardelo::jpegtest
