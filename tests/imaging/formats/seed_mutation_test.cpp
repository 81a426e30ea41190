// Damaged copies of the fuzz seeds of the families read through the load dispatch: every one
// must load or abort with a reason, without a sanitizer report.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "imaging/core/file_format.h"
#include "imaging/core/stream.h"
#include "imaging/io/image_io.h"
#include "tests/imaging/formats/image_tool.h"

namespace vardelo {
namespace {

struct TSeedFamily {
    const char* folder;
    TIEFileFormat format;
    // False: the seeds named odd_* are made by hand and some are damaged on purpose. Seeds a
    // tool made must load either way.
    bool oddSeedsValid;
    // Formats read from files only (videos, metafiles): loaded from a file with this extension.
    const char* fileExt = nullptr;
};

// Loads `bytes` as the family's format, through a file when the format is read from files only.
void LoadAs(TImageIO& io, const std::vector<uint8_t>& bytes, const TSeedFamily& family,
            const test::TTempDir& dir) {
    if (family.fileExt) {
        const std::string file = dir.Path(std::string("seed.") + family.fileExt);
        test::WriteFileBytes(file, bytes);
        io.LoadFile(file);
        return;
    }
    TMemoryStream s(bytes);
    io.LoadStreamAs(s, family.format);
}

class SeedMutation : public ::testing::TestWithParam<TSeedFamily> {};

TEST_P(SeedMutation, DamagedSeedsLoadOrFailWithAReason) {
    const std::filesystem::path corpus =
        std::filesystem::path(VARDELO_TEST_DATA).parent_path().parent_path() / "fuzz" / "seeds" /
        GetParam().folder;
    ASSERT_TRUE(std::filesystem::is_directory(corpus)) << corpus;
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(corpus))
        files.push_back(entry.path());
    std::sort(files.begin(), files.end()); // every machine mutates the same seeds the same way
    std::mt19937 rng(4242);
    const test::TTempDir dir;
    int seeds = 0, madeByTools = 0;
    for (const std::filesystem::path& file : files) {
        const std::vector<uint8_t> seed = test::ReadFileBytes(file.string());
        if (seed.size() < 2) continue;
        ++seeds;
        {
            TImageIO io;
            LoadAs(io, seed, GetParam(), dir);
            const bool odd = file.filename().string().rfind("odd_", 0) == 0;
            madeByTools += !odd;
            if (!odd || GetParam().oddSeedsValid)
                EXPECT_FALSE(io.Aborting()) << file << ": " << io.AbortReason();
            else if (io.Aborting())
                EXPECT_FALSE(io.AbortReason().empty()) << file;
        }
        for (int round = 0; round < 100; ++round) {
            std::vector<uint8_t> f = seed;
            const int flips = 1 + int(rng() % 8);
            for (int i = 0; i < flips; ++i) {
                const size_t at = rng() % f.size();
                f[at] = (rng() & 1) ? uint8_t(rng()) : uint8_t(f[at] ^ (1u << (rng() % 8)));
            }
            if (round % 5 == 0) f.resize(rng() % f.size());
            TImageIO io;
            io.SetNativePixelFormat(round % 2);
            LoadAs(io, f, GetParam(), dir);
            if (io.Aborting()) EXPECT_FALSE(io.AbortReason().empty()) << file << " round " << round;
        }
    }
    EXPECT_GT(seeds, 0);
    EXPECT_GT(madeByTools, 0) << "every family has seeds a well-known tool made";
}

INSTANTIATE_TEST_SUITE_P(
    Families, SeedMutation,
    ::testing::Values(TSeedFamily{"pcx", iffPCX, true}, TSeedFamily{"dcx", iffDCX, true},
                      TSeedFamily{"pnm", iffPXM, true}, TSeedFamily{"ico", iffICO, false},
                      TSeedFamily{"cur", iffCUR, false}, TSeedFamily{"tga", iffTGA, false},
                      TSeedFamily{"psd", iffPSD, false}, TSeedFamily{"j2k", iffJ2K, false},
                      TSeedFamily{"webp", iffWEBP, true}, TSeedFamily{"jxl", iffJXL, false},
                      TSeedFamily{"heic", iffHEIF, false}, TSeedFamily{"avif", iffAVIF, false},
                      TSeedFamily{"avi", iffAVI, true, "avi"},
                      TSeedFamily{"wmf", iffWMF, true, "wmf"},
                      TSeedFamily{"emf", iffEMF, true, "emf"}),
    [](const auto& info) { return std::string(info.param.folder); });

} // namespace
} // namespace vardelo
