/*
 * Exercises the file and memory streams. Byte writes, little- and big-endian integers and seeks
 * are mixed in one open file, then read back after reopening, and the test checks the exception
 * type and message for failed opens. A memory stream is shown to grow when written past its end,
 * return short reads, and copy from another stream's position.
 */
#include "imaging/core/stream.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "imaging/core/errors.h"

namespace vardelo {
namespace {

// The process id in the name keeps concurrent runs from sharing a file.
std::string TempPath(const char* name) {
    return (std::filesystem::temp_directory_path() / (std::string(name) + std::to_string(getpid())))
        .string();
}

TEST(Stream, FileStreamMixesSmallReadsWritesAndSeeks) {
    const std::string path = TempPath("vardelo-stream-");
    {
        TFileStream f(path, TFileMode::Create);
        // Byte k holds k mod 256, so any later check can name its expected value.
        for (int i = 0; i < 100000; ++i) f.WriteByte(uint8_t(i));
        f.WriteU32LE(0xA1B2C3D4);
        f.Seek(10, TSeekOrigin::Begin);
        // Overwrites bytes 10 and 11 with 0xBE and 0xEF, which leaves the position at 12.
        f.WriteU16BE(0xBEEF);
        EXPECT_EQ(f.Position(), 12);
        // A read right after a write returns the byte already stored at 12.
        EXPECT_EQ(f.ReadByte(), 12);
        f.Seek(-4, TSeekOrigin::End);
        EXPECT_EQ(f.ReadU32LE(), 0xA1B2C3D4u);
        // 100000 bytes plus the 4-byte integer.
        EXPECT_EQ(f.Size(), 100004);
    }
    TFileStream f(path, TFileMode::Read);
    std::vector<uint8_t> all(size_t(f.Size()));
    f.ReadBuffer(all.data(), all.size());
    EXPECT_EQ(all[9], 9);
    EXPECT_EQ(all[10], 0xBE);
    EXPECT_EQ(all[11], 0xEF);
    EXPECT_EQ(all[99999], uint8_t(99999));
    uint8_t extra;
    // ReadBuffer throws when fewer bytes remain than were asked for, unlike the memory stream's
    // Read, which returns a count.
    EXPECT_THROW(f.ReadBuffer(&extra, 1), EStreamError);
    f.Seek(5, TSeekOrigin::Begin);
    EXPECT_EQ(f.ReadByte(), 5);
    std::remove(path.c_str());
}

TEST(Stream, OpenErrorsNameTheFileAndTheReason) {
    try {
        TFileStream f("/nonexistent-folder/x.jpg", TFileMode::Read);
        FAIL();
    } catch (const EFOpenError& e) {
        EXPECT_STREQ(e.what(),
                     "Cannot open file '/nonexistent-folder/x.jpg': No such file or directory");
    }
    EXPECT_THROW(TFileStream("/nonexistent-folder/x.jpg", TFileMode::Create), EFCreateError);
}

TEST(Stream, MemoryStreamGrowsAndReadsShortAtTheEnd) {
    TMemoryStream m;
    m.WriteU32BE(0x01020304);
    // Seeking past the end and writing one byte at 8 grows the stream to 9 bytes.
    m.Seek(8, TSeekOrigin::Begin);
    m.WriteByte(9);
    EXPECT_EQ(m.Size(), 9);
    m.SetPosition(0);
    // Bytes 01 02 read little-endian give 0x0201, leaving the position at 2.
    EXPECT_EQ(m.ReadU16LE(), 0x0201);
    uint8_t buf[20];
    // 20 bytes are asked for, but only 7 remain from position 2 to the end at 9. buf[6] is byte 8.
    EXPECT_EQ(m.Read(buf, sizeof buf), 7u);
    EXPECT_EQ(buf[6], 9);
    TMemoryStream copy;
    m.SetPosition(1);
    // Copies 3 bytes starting at the source's position 1: 02 03 04.
    EXPECT_EQ(copy.CopyFrom(m, 3), 3);
    EXPECT_EQ(copy.Data()[0], 2);
}

} // namespace
} // namespace vardelo
