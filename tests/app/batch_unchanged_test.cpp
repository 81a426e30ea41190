// vardelo-batch without any of its own options writes the same bytes as before they existed:
// the committed fixtures of every format, converted with the window's settings, hash as listed
// in data/unchanged_outputs.txt (written by the program as it was before those options).
#include <gtest/gtest.h>

#include <cinttypes>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "shell_test_util.h"

namespace vardelo {
namespace {

namespace fs = std::filesystem;

// 64-bit FNV-1a: enough to tell two outputs apart, and simple to compute anywhere.
uint64_t Fnv1a(const std::string& bytes) {
    uint64_t h = 0xcbf29ce484222325ull;
    for (unsigned char c : bytes) h = (h ^ c) * 0x100000001b3ull;
    return h;
}

// The fixture folders, relative to the source tree.
constexpr const char* kFolders[] = {
    "tests/data/bmp", "tests/data/gif",  "tests/data/jpeg", "tests/data/png",  "fuzz/seeds/bmp",
    "fuzz/seeds/gif", "fuzz/seeds/jpeg", "fuzz/seeds/pcx",  "fuzz/seeds/dcx",  "fuzz/seeds/pnm",
    "fuzz/seeds/ico", "fuzz/seeds/cur",  "fuzz/seeds/tga",  "fuzz/seeds/tiff", "fuzz/seeds/png"};

TEST(BatchUnchanged, OutputsWithoutOptionsKeepTheirBytes) {
    std::map<std::string, std::string> expected;
    std::ifstream table(std::string(VARDELO_SOURCE_DIR) + "/tests/app/data/unchanged_outputs.txt");
    for (std::string line; std::getline(table, line);)
        if (!line.empty() && line[0] != '#')
            expected[line.substr(0, line.rfind(' '))] = line.substr(line.rfind(' ') + 1);
    ASSERT_GT(expected.size(), 40u);

    test::TempDir dir;
    std::map<std::string, std::string> actual;
    for (const char* folder : kFolders) {
        const std::string out = dir / folder;
        fs::create_directories(out);
        // TGA files carry the day they were written: the table's day, whatever today is.
        std::string cmd = "SOURCE_DATE_EPOCH=1797120000 " + test::Quote(VARDELO_BATCH_EXE) +
                          " --quiet -W 24 -j 2 -o " + test::Quote(out);
        // The files the window's list takes (the others are new to the batch program).
        for (const auto& e : fs::directory_iterator(std::string(VARDELO_SOURCE_DIR) + "/" + folder))
            if (e.path().has_extension()) cmd += " " + test::Quote(e.path().string());
        test::Shell(cmd + " 2>/dev/null");
        for (const auto& e : fs::directory_iterator(out)) {
            char hex[17];
            std::snprintf(hex, sizeof hex, "%016" PRIx64, Fnv1a(test::ReadFile(e.path().string())));
            actual[std::string(folder) + "/" + e.path().filename().string()] = hex;
        }
    }
    EXPECT_EQ(actual, expected);
}

} // namespace
} // namespace vardelo
