// The fuzz seeds of a reader family read through the load dispatch in the sanitized test
// build: each ends as an image or as a failure with a reason, never as a crash.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "imaging/core/file_format.h"
#include "imaging/core/stream.h"
#include "imaging/io/image_io.h"

namespace vardelo {
namespace {

struct TSeedFamily {
    const char* folder;
    TIEFileFormat format;
};

const TSeedFamily kFamilies[] = {{"ico", iffICO}, {"cur", iffCUR}, {"tga", iffTGA}};

class SeedReplay : public testing::TestWithParam<TSeedFamily> {};

TEST_P(SeedReplay, EveryFileReadsOrFailsWithAReason) {
    const std::filesystem::path folder = std::filesystem::path(VARDELO_TEST_DATA) / ".." / ".." /
                                         "fuzz" / "seeds" / GetParam().folder;
    ASSERT_TRUE(std::filesystem::is_directory(folder)) << folder;
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::vector<uint8_t> bytes = ReadWholeFile(entry.path().string());
        TImageIO io;
        TMemoryStream stream(bytes.data(), bytes.size());
        io.LoadStreamAs(stream, GetParam().format);
        if (io.Aborting()) EXPECT_FALSE(io.AbortReason().empty()) << entry.path();
        ++files;
    }
    EXPECT_GT(files, 0);
}

INSTANTIATE_TEST_SUITE_P(Families, SeedReplay, testing::ValuesIn(kFamilies),
                         [](const auto& info) { return std::string(info.param.folder); });

} // namespace
} // namespace vardelo
