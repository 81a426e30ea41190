// Damaged copies of the fuzz seeds (fax, LZW, tiled, planar and more): every one must load or
// abort without a sanitizer report, and every abort must say why.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>

#include "tests/imaging/formats/tiff/tiff_test_util.h"

namespace vardelo::testing {
namespace {

TEST(TiffMutation, DamagedSeedsNeverCrash) {
    const std::filesystem::path corpus =
        std::filesystem::path(VARDELO_TEST_DATA).parent_path().parent_path() / "fuzz" / "seeds" /
        "tiff";
    ASSERT_TRUE(std::filesystem::is_directory(corpus)) << corpus;
    std::mt19937 rng(12345);
    int seeds = 0;
    // In name order, so every machine mutates the same seeds the same way.
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(corpus))
        files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    for (const std::filesystem::path& file : files) {
        std::vector<uint8_t> seed = FileBytes(file.string());
        if (seed.size() < 2) continue;
        ++seeds;
        for (int round = 0; round < 200; ++round) {
            std::vector<uint8_t> f = seed;
            const int flips = 1 + int(rng() % 8);
            for (int i = 0; i < flips; ++i) {
                const size_t at = rng() % f.size();
                f[at] = (rng() & 1) ? uint8_t(rng()) : uint8_t(f[at] ^ (1u << (rng() % 8)));
            }
            if (round % 5 == 0) f.resize(rng() % f.size());
            TMemoryStream s(f);
            TLoaded l;
            l.params.NativePixelFormat = round % 2;
            LoadTiff(s, l);
            if (l.aborting) {
                EXPECT_FALSE(l.reason.empty()) << file << " round " << round;
            }
        }
    }
    EXPECT_GT(seeds, 0);
}

} // namespace
} // namespace vardelo::testing
