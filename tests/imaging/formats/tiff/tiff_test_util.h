// Fixtures for the TIFF tests: running the independent tools, reading their output, loading a
// file through ReadTiff.
#pragma once

#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "imaging/core/bitmap.h"
#include "imaging/core/params.h"
#include "imaging/core/stream.h"
#include "imaging/formats/tiff/tiff.h"

namespace vardelo::testing {

inline bool HaveTool(const std::string& name) {
    return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

inline bool RunTool(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// A fresh folder for one test's files, of this process only: two runs of the suite at once
// (two checkouts, say) must not share it.
inline std::string ScratchDir() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "_" + info->name();
    for (char& c : name)
        if (c == '/') c = '_';
    const std::filesystem::path dir = std::filesystem::path(::testing::TempDir()) /
                                      ("vardelo_tiff_" + name + "_" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir.string() + "/";
}

inline std::vector<uint8_t> FileBytes(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

// ImageMagick's own decode of the first page as 8-bit R, G, B.
inline std::vector<uint8_t> MagickRgb(const std::string& path, const std::string& dir) {
    const std::string out = dir + "magick.rgb";
    if (!RunTool("convert '" + path + "[0]' -alpha off -depth 8 rgb:'" + out + "'")) return {};
    return FileBytes(out);
}

struct TLoaded {
    TIEBitmap bitmap;
    TIOParamsVals params;
    bool aborting = false;
    std::string reason;
    std::vector<std::string> warnings;
    int pages = 0;
};

inline void LoadTiff(TStream& s, TLoaded& l, TTiffReadOptions opt = {}, TIEMask* mask = nullptr) {
    TProgressRecord progress;
    progress.Aborting = &l.aborting;
    progress.Reason = &l.reason;
    progress.Warnings = &l.warnings;
    ReadTiff(&l.bitmap, s, l.pages, l.params, progress, opt, mask);
}

inline void LoadTiffFile(const std::string& path, TLoaded& l, TTiffReadOptions opt = {}) {
    TFileStream s(path, TFileMode::Read);
    LoadTiff(s, l, opt);
}

// Largest channel difference between the bitmap and R, G, B bytes.
inline int MaxDifference(TIEBitmap& b, const std::vector<uint8_t>& rgb) {
    if (rgb.size() != size_t(b.Width()) * size_t(b.Height()) * 3) return 1000;
    int worst = 0;
    for (int y = 0; y < b.Height(); ++y)
        for (int x = 0; x < b.Width(); ++x) {
            const TRGB p = b.GetPixelRGB(x, y);
            const uint8_t* q = rgb.data() + (size_t(y) * size_t(b.Width()) + size_t(x)) * 3;
            worst =
                std::max({worst, std::abs(p.r - q[0]), std::abs(p.g - q[1]), std::abs(p.b - q[2])});
        }
    return worst;
}

} // namespace vardelo::testing
