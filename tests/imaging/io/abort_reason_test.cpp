// The reason beside the aborting flag: every failed load says why, in the reader's or the
// library's own words, and a reader that ends without an image fails. New outputs appear under
// their name only complete and never over a file that appeared meanwhile.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "imaging/core/bitmap.h"
#include "imaging/core/errors.h"
#include "imaging/core/safe_file.h"
#include "imaging/io/image_io.h"
#include "tests/app/damaged_files.h"
#include "tests/imaging/formats/tiff/tiff_builder.h"
#include "tests/imaging/io/io_test_support.h"

namespace vardelo::testing {
namespace {

std::vector<uint8_t> Bytes(const std::string& s) {
    return {s.begin(), s.end()};
}

// A 4 x 4 grey TIFF of one strip, with the tags given on top.
TTiffBuilder GreyTiff() {
    TTiffBuilder b;
    b.Tag(256, 3, {4}).Tag(257, 3, {4}).Tag(258, 3, {8}).Tag(262, 3, {1}).Tag(277, 3, {1});
    return b;
}

TEST(AbortReason, EveryFailedLoadSaysWhy) {
    TTempDir dir;
    const std::vector<uint8_t> png = [] {
        // Signature and an IHDR whose CRC is wrong.
        std::string s = "\x89PNG\r\n\x1a\n";
        s += std::string("\0\0\0\x0dIHDR\0\0\0\x04\0\0\0\x04\x08\x00\x00\x00\x00", 21);
        s += std::string("\x12\x34\x56\x78", 4);
        return Bytes(s);
    }();
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* reason;
    } cases[] = {
        {"screen-only.gif", Bytes(test::GifWithoutImage()), "GIF holds no image"},
        {"c.tif", Bytes(test::TiffWithCompression(34712)), "unsupported TIFF compression 34712"},
        {"nodir.tif", Bytes(std::string("II*\0\0\0\0\0", 8)), "TIFF has no first directory"},
        {"chain.tif", Bytes(std::string("II*\0\x40\0\0\0", 8)),
         "TIFF first directory cannot be read (offset 64)"},
        {"nostrips.tif", GreyTiff().Tag(259, 3, {1}).Build(), "TIFF has no strips"},
        {"planes.tif",
         [] {
             TTiffBuilder b;
             b.Tag(256, 3, {4}).Tag(257, 3, {4}).Tag(258, 3, {8}).Tag(262, 3, {1});
             return b.Tag(277, 3, {17}).Tag(284, 3, {2}).Strip({1}).Build();
         }(),
         "unsupported TIFF layout: 17 samples of 8 bits"},
        {"png.png", png, "PNG: IHDR: CRC error"},
        {"garbage.jpg", Bytes(std::string("\xff\xd8\xff\xe0 garbage", 12)), ""},
        {"none.xyz", Bytes("x"), "no reader for files of type .xyz"},
    };
    for (const Case& c : cases) {
        WriteBytes(dir / c.name, c.bytes);
        TImageIO io;
        io.LoadFile(dir / c.name);
        EXPECT_TRUE(io.Aborting()) << c.name;
        EXPECT_FALSE(io.AbortReason().empty()) << c.name;
        if (*c.reason) {
            EXPECT_EQ(io.AbortReason(), c.reason) << c.name;
        }
    }
}

TEST(AbortReason, TruncatedStripKeepsTheImageAndNamesTheStrip) {
    TTempDir dir;
    // The one strip moved to 8 bytes before the end of the file while it still claims 16.
    std::vector<uint8_t> bytes = Bytes(test::TiffWithCompression(1));
    const uint32_t offset = uint32_t(bytes.size() - 8);
    const size_t value = 8 + 16 + 2 + 5 * 12 + 8; // tag 273 is the sixth entry
    for (int i = 0; i < 4; ++i) bytes[value + size_t(i)] = uint8_t(offset >> (8 * i));
    WriteBytes(dir / "cut.tif", bytes);
    TImageIO io;
    io.LoadFile(dir / "cut.tif");
    EXPECT_TRUE(io.Aborting());
    EXPECT_EQ(io.AbortReason(), "truncated TIFF strip 1 of 1");
    EXPECT_EQ(io.IEBitmap()->Width(), 4); // the rows read so far stay
}

TEST(AbortReason, ClearingTheFlagClearsTheReasonAndTheFirstReasonWins) {
    TImageIO io;
    io.Abort("first");
    io.Abort("second");
    EXPECT_EQ(io.AbortReason(), "first");
    io.SetAborting(false);
    EXPECT_TRUE(io.AbortReason().empty());
    EXPECT_FALSE(io.Aborting());
}

TEST(SafeFile, NewTargetIsNeverPutOverAFileThatAppearedMeanwhile) {
    TTempDir dir;
    const std::string target = dir / "out.bin";
    TIESafeFile out(target);
    out.Stream().WriteBuffer("new", 3);
    // Nothing stands under the final name while the bytes are written.
    EXPECT_EQ(dir.Names().size(), 1u);
    EXPECT_NE(dir.Names()[0].find(".vardelo-" + std::to_string(::getpid()) + "-"),
              std::string::npos);
    WriteBytes(target, Bytes("theirs"));
    EXPECT_THROW(out.Commit(), EFCreateError);
    std::ifstream in(target);
    std::string kept((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(kept, "theirs");
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"out.bin"}); // the temporary file is gone
}

TEST(SafeFile, CommitPutsANewTargetInPlaceAndReplacesAnExistingOne) {
    TTempDir dir;
    for (int round = 0; round < 2; ++round) {
        TIESafeFile out(dir / "out.bin");
        out.Stream().WriteBuffer(round == 0 ? "one" : "two", 3);
        out.Commit();
        std::ifstream in(dir / "out.bin");
        EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}),
                  round == 0 ? "one" : "two");
        EXPECT_EQ(dir.Names(), std::vector<std::string>{"out.bin"});
    }
}

} // namespace
} // namespace vardelo::testing
