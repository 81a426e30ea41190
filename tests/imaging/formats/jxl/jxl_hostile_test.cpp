// Hostile JPEG XL files: signatures without a picture, garbage, sizes above the pixel limit and
// headers that claim far more than their bytes could hold. Each fails with a reason, before the
// claimed size is allocated.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "imaging/core/library_settings.h"
#include "tests/imaging/formats/image_tool.h"
#include "tests/imaging/formats/jxl/jxl_test_util.h"
#include "tests/imaging/formats/peak_memory.h"

namespace vardelo {
namespace {

using namespace jxltest;
using test::TTempDir;

TBytes Signature() {
    return {0, 0, 0, 12, 'J', 'X', 'L', ' ', 0x0D, 0x0A, 0x87, 0x0A};
}

TEST(JxlHostile, BrokenFilesFailWithAReason) {
    TBytes garbage{0xFF, 0x0A};
    for (int i = 0; i < 300; ++i) garbage.push_back(uint8_t(i * 37 + 11));
    TBytes container = Signature();
    // A box that claims four gigabytes of EXIF and ends at once.
    TBytes bigBox = Signature();
    bigBox.insert(bigBox.end(), {0xFF, 0xFF, 0xFF, 0xF0, 'E', 'x', 'i', 'f', 0, 0, 0, 0});
    const struct {
        const char* name;
        TBytes bytes;
        const char* reason; // a part of it
    } cases[] = {
        {"code stream signature only", {0xFF, 0x0A}, "JPEG XL"},
        {"container signature only", container, "JPEG XL"},
        {"garbage after the signature", garbage, "JPEG XL"},
        {"huge box", bigBox, "JPEG XL"},
        {"not JPEG XL", {'G', 'I', 'F', '8', '9', 'a'}, "not a JPEG XL file"},
    };
    for (const auto& c : cases) {
        TLoad load;
        EXPECT_FALSE(load.Read(c.bytes)) << c.name;
        EXPECT_NE(load.io.AbortReason().find(c.reason), std::string::npos)
            << c.name << ": " << load.io.AbortReason();
        TLoad header;
        EXPECT_FALSE(header.Read(c.bytes, true)) << c.name;
        EXPECT_FALSE(header.io.AbortReason().empty()) << c.name;
    }
}

// The pixel limit holds before the decoder sets anything up for the picture.
TEST(JxlHostile, PixelLimitRefusesLargerPictures) {
    if (!HaveJxlTools()) GTEST_SKIP() << "cjxl is not installed";
    TTempDir dir;
    const std::string file = dir.Path("l.jxl");
    ASSERT_TRUE(Shell("cjxl '" + MakeSource(dir, "rgb") + "' '" + file + "' -d 0"));
    IESetMaxImagePixels(2000); // the file has 61x43 = 2623
    TLoad load;
    const bool read = load.ReadFile(file);
    IESetMaxImagePixels(0);
    EXPECT_FALSE(read);
    EXPECT_NE(load.io.AbortReason().find("limit"), std::string::npos) << load.io.AbortReason();
    EXPECT_TRUE(load.bitmap.IsEmpty());
}

// The first bytes of a flat 4096x4096 picture claim 16.7 megapixels in 40 bytes: refused by the
// data check, without the memory such a picture would take.
TEST(JxlHostile, HeaderClaimingMoreThanItsBytesHold) {
    if (!HaveJxlTools()) GTEST_SKIP() << "cjxl is not installed";
    TTempDir dir;
    const int side = 4096;
    std::string pgm = "P5\n" + std::to_string(side) + " " + std::to_string(side) + "\n255\n";
    pgm.resize(pgm.size() + size_t(side) * side, '\0');
    test::WriteFileBytes(dir.Path("flat.pgm"), TBytes(pgm.begin(), pgm.end()));
    ASSERT_TRUE(Shell("cjxl '" + dir.Path("flat.pgm") + "' '" + dir.Path("f.jxl") + "' -d 0 -e 1"));
    TBytes head = test::ReadFileBytes(dir.Path("f.jxl"));
    ASSERT_GT(head.size(), 40u);
    head.resize(40);
    testing::TPeakMemory peak;
    TLoad load;
    EXPECT_FALSE(load.Read(head));
    EXPECT_LT(peak.PeakBytes(), int64_t(24) << 20);
    EXPECT_NE(load.io.AbortReason().find("claims 4096x4096"), std::string::npos)
        << load.io.AbortReason();
}

} // namespace
} // namespace vardelo
