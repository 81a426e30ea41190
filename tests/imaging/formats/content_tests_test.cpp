/*
 * Checks the content tests that identify an image format from a stream's bytes, along with the PNM
 * token reader and number parser. Each test is given a stream, looks from its current position and
 * must leave the stream there whether or not it matches. A truncated input must give no match
 * rather than throw. The fixtures are built byte by byte, and cases marked exact have no spare
 * byte.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "imaging/core/stream.h"
#include "imaging/formats/heif/heif.h"
#include "imaging/formats/ico/ico.h"
#include "imaging/formats/j2k/j2k.h"
#include "imaging/formats/meta/meta.h"
#include "imaging/formats/pcx/pcx.h"
#include "imaging/formats/png/png.h"
#include "imaging/formats/pnm/pnm.h"
#include "imaging/formats/psd/psd.h"
#include "imaging/formats/tga/tga.h"
#include "imaging/formats/tiff/tiff.h"
#include "imaging/formats/webp/webp.h"

namespace vardelo {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes Text(const char* s) {
    return Bytes(s, s + std::strlen(s));
}

struct ContentCase {
    const char* name;
    bool (*test)(TStream&);
    Bytes bytes;
    bool exact = false; // every byte is needed: one fewer is no match
};

// Each test looks from the current position and puts the stream back there.
TEST(ContentTests, MatchFromTheCurrentPositionAndRestoreIt) {
    Bytes tiff{'I', 'I', 42, 0, 8, 0, 0, 0, 2, 0, 0, 1, 3, 0, 1, 0, 0, 0, 5,
               0,   0,   0,  1, 1, 3, 0, 1, 0, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0};
    // The DNG variant copies the TIFF, raises byte 8 from 2 to 3 and inserts 12 more bytes at
    // offset 34. The plain TIFF failing IsCameraRawTiff at the end shows these added bytes are
    // what that test needs.
    Bytes dng = tiff;
    dng[8] = 3;
    const Bytes dngTag{0x12, 0xC6, 1, 0, 4, 0, 0, 0, 1, 4, 0, 0};
    dng.insert(dng.begin() + 34, dngTag.begin(), dngTag.end());
    Bytes icon(40, 0);
    icon[2] = 1, icon[4] = 1, icon[14] = 1, icon[18] = 22;
    Bytes cursor = icon;
    cursor[2] = 2;
    Bytes tga(18, 0);
    tga[2] = 3, tga[12] = 1, tga[14] = 1, tga[16] = 8;
    Bytes dcx{0xB1, 0x68, 0xDE, 0x3A, 12, 0, 0, 0, 0, 0, 0, 0, 0x0A};
    Bytes psd = Text("8BPS");
    psd.resize(26, 0);
    psd[5] = 1, psd[13] = 1, psd[23] = 1;
    Bytes wmf(18, 0);
    wmf[0] = 1, wmf[2] = 9;
    Bytes emf(100, 0);
    emf[0] = 1;
    std::memcpy(emf.data() + 40, " EMF", 4);
    const ContentCase cases[] = {
        {"IsTiff", IsTiff, tiff},
        {"IsCameraRawTiff", IsCameraRawTiff, dng},
        {"IsPng", IsPng, Bytes{0x89, 'P', 'N', 'G', 13, 10, 26, 10}, true},
        {"IsIco", IsIco, icon},
        {"IsCur", IsCur, cursor},
        {"IsTga", IsTga, tga, true},
        {"IsPxm", IsPxm, Text("P6 1 1 255\n\x01\x02\x03")},
        {"IsJp2", IsJp2, Bytes{0, 0, 0, 12, 0x6A, 0x50, 0x20, 0x20, 0x0D, 0x0A, 0x87, 0x0A}, true},
        {"IsJ2k", IsJ2k, Bytes{0xFF, 0x4F, 0xFF, 0x51}, true},
        {"IsDcx", IsDcx, dcx},
        {"IsWmf", IsWmf, wmf, true},
        {"IsEmf", IsEmf, emf, true},
        {"IsPsd", IsPsd, psd, true},
        {"IsWebp", IsWebp, Bytes{'R', 'I', 'F', 'F', 0, 1, 0, 0, 'W', 'E', 'B', 'P'}, true},
        {"IsHeic", IsHeic, Bytes{0, 0, 0, 16, 'f', 't', 'y', 'p', 'h', 'e', 'i', 'c', 0, 0, 0, 0}},
        {"IsAvif", IsAvif, Bytes{0, 0, 0, 24, 'f', 't', 'y', 'p', 'm', 'i', 'f', '1',
                                 0, 0, 0, 0,  'm', 'i', 'f', '1', 'a', 'v', 'i', 'f'},
         true},
    };
    for (const auto& c : cases) {
        // Three junk bytes sit before each fixture, so a test that reads from offset 0 instead of
        // the current position fails.
        Bytes shifted = Text("xyz");
        shifted.insert(shifted.end(), c.bytes.begin(), c.bytes.end());
        TMemoryStream s(shifted);
        s.SetPosition(3);
        EXPECT_TRUE(c.test(s)) << c.name;
        EXPECT_EQ(s.Position(), 3) << c.name;
        // One byte short: no match, no exception.
        Bytes cut(c.bytes.begin(), c.bytes.end() - 1);
        TMemoryStream shortStream(cut);
        if (c.exact) {
            EXPECT_FALSE(c.test(shortStream)) << c.name;
        }
        EXPECT_EQ(shortStream.Position(), 0) << c.name;
    }
    TMemoryStream plainTiff(tiff);
    EXPECT_FALSE(IsCameraRawTiff(plainTiff));
}

TEST(ContentTests, IconEntriesMustBeComplete) {
    Bytes icon(40, 0);
    icon[2] = 1, icon[4] = 1, icon[14] = 1, icon[18] = 22;
    const struct {
        const char* name;
        size_t at;
        uint8_t value;
        bool expected;
    } cases[] = {
        {"as made", 0, 0, true},    {"reserved byte set", 9, 1, false},
        {"no data", 14, 0, false},  {"data inside the entry", 18, 21, false},
        {"no images", 4, 0, false}, {"other type", 2, 3, false},
    };
    for (const auto& c : cases) {
        Bytes b = icon;
        b[c.at] = c.value;
        TMemoryStream s(b);
        EXPECT_EQ(IsIco(s), c.expected) << c.name;
    }
    // The 22 bytes are one byte short of the 23 the test needs.
    Bytes small(icon.begin(), icon.begin() + 22);
    TMemoryStream s(small);
    EXPECT_FALSE(IsIco(s)) << "fewer than 23 bytes";
}

TEST(ContentTests, TiffByteOrderOffsetAndTheBigEndianExclusion) {
    Bytes mm{'M', 'M', 0, 42, 0, 0, 0, 8, 0, 2, 1, 0, 0, 3, 0, 0, 0, 1, 0,
             5,   0,   0, 1,  1, 0, 3, 0, 0, 0, 1, 0, 5, 0, 0, 0, 0, 0, 0};
    TMemoryStream good(mm);
    EXPECT_TRUE(IsTiff(good));
    Bytes excluded = mm;
    excluded[8] = 0xBA; // the byte after the header
    TMemoryStream bad(excluded);
    EXPECT_FALSE(IsTiff(bad));
    Bytes farOffset = mm;
    // Byte 7 is the last byte of the big-endian offset; 200 points far past the 38-byte buffer.
    farOffset[7] = 200;
    TMemoryStream far(farOffset);
    EXPECT_FALSE(IsTiff(far));
}

TEST(ContentTests, PxmTokensSkipSeparatorsAndKeepTrimmedComments) {
    TMemoryStream s(Text("P5\n#  a comment \r\n3 2\n# two\n255\nBIN"));
    {
        // Scoped so the reader is gone before the stream position is checked.
        TPxmTokenReader r(s);
        EXPECT_EQ(r.Next(), "P5");
        // A comment is returned as a token with its # kept: the spaces after # and the trailing
        // space are dropped, so "#  a comment " becomes "#a comment".
        EXPECT_EQ(r.Next(), "#a comment");
        // NextValue skips comments, so "# two" never comes back from it.
        EXPECT_EQ(r.NextValue(), "3");
        EXPECT_EQ(r.NextValue(), "2");
        EXPECT_EQ(r.NextValue(), "255");
    }
    // Exactly one separator after the last token is consumed: binary data starts here.
    EXPECT_EQ(s.Position(), 32);
    // 32 is 3 for "P5\n", 15 for the comment line, 4 for "3 2\n", 6 for "# two\n" and 4 for
    // "255\n".
    EXPECT_EQ(s.ReadByte(), 'B');
    // PxmNumber returns -1 for any non-digit, for an empty string and for a value too large, and
    // otherwise the number.
    EXPECT_EQ(PxmNumber("65535"), 65535);
    EXPECT_EQ(PxmNumber("12a"), -1);
    EXPECT_EQ(PxmNumber("99999999999"), -1);
    EXPECT_EQ(PxmNumber(""), -1);
}

TEST(ContentTests, PxmTestWantsAKnownMagicAndAPositiveSize) {
    const struct {
        const char* text;
        bool expected;
    } cases[] = {
        {"P3\n# comment\n2 2\n255\n", true},
        {"P7\n2 2\n", false},
        {"P1 3 1 101", true},
        {"P2 0 1 255", false},
        {"P2 x 1 255", false},
        {"# only a comment", false},
        {"p3 2 2 255", false},
        {"P6 2", false},
    };
    // A comment before the size is accepted. P7, a lowercase magic, a zero or non-numeric width
    // and a missing height all give no match.
    for (const auto& c : cases) {
        TMemoryStream s(Text(c.text));
        EXPECT_EQ(IsPxm(s), c.expected) << c.text;
    }
}

} // namespace
} // namespace vardelo
