/*
 * Checks the building and parsing of IPTC blocks. BuildIptcBlock writes a list either wrapped in a
 * Photoshop resource (true) or as plain datasets led by a record version. ParseIptcBlock finds the
 * datasets in either form and replaces the list's contents. B, Concat and L assemble the expected
 * and input bytes, and L keeps the embedded zeros of string literals.
 */
#include "imaging/formats/common/iptc.h"

#include <gtest/gtest.h>

#include <string>

#include "imaging/core/metadata.h"

namespace vardelo {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes B(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

// The bytes of a literal, embedded zeros included, without the terminating zero.
Bytes Concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

template <size_t N> Bytes L(const char (&s)[N]) {
    return Bytes(s, s + N - 1);
}

TEST(Iptc, PhotoshopBlockHasHeaderLengthAndEvenSize) {
    TIEIPTCInfoList list;
    const uint8_t version[2] = {0, 2};
    list.AddBufferInfo(2, 0, version, 2); // record version: not written in this form
    list.AddStringInfo(2, 5, "Name");
    list.AddStringInfo(2, 25, ""); // empty: skipped
    list.AddStringInfo(2, 120, "abc");
    const Bytes block = BuildIptcBlock(list, true);
    // The resource size field holds 0x11, the 17 dataset bytes without the pad. The zero after
    // 'abc' brings the 43 bytes to 44.
    const Bytes expected = L("Photoshop 3.0\0"
                             "8BIM\x04\x04\0\0\0\0\0\x11"
                             "\x1C\x02\x05\0\x04Name\x1C\x02\x78\0\x03"
                             "abc\0");
    EXPECT_EQ(block, expected); // 26 + 17 data bytes, padded to an even size
}

TEST(Iptc, PlainBlockStartsWithTheRecordVersion) {
    TIEIPTCInfoList list;
    list.AddStringInfo(2, 80, "By");
    // In the plain form the record version dataset comes first, although the list never held one.
    const Bytes block = BuildIptcBlock(list, false);
    EXPECT_EQ(block, L("\x1C\x02\0\0\x02\0\x02\x1C\x02\x50\0\x02"
                       "By"));
    // An empty list builds nothing in either form, not even a header.
    EXPECT_TRUE(BuildIptcBlock(TIEIPTCInfoList{}, true).empty());
    EXPECT_TRUE(BuildIptcBlock(TIEIPTCInfoList{}, false).empty());
}

TEST(Iptc, LongRecordUsesTheExtendedLengthAndParsesBack) {
    TIEIPTCInfoList list;
    const std::string big(40000, 'q');
    list.AddStringInfo(2, 120, big);
    list.AddStringInfo(2, 25, "k");
    const Bytes block = BuildIptcBlock(list, true);
    // Byte 26 is the first one after the 14-byte signature and the 12-byte resource header.
    EXPECT_EQ(block[26], 0x1C);
    // 0x80 sets the top bit of the length for the extended form, and 0x04 says four length bytes
    // follow. Those bytes, 0x00009C40, are 40000, the length of big.
    EXPECT_EQ(block[29], 0x80);
    EXPECT_EQ(block[30], 0x04);
    EXPECT_EQ(block[31], 0x00);
    EXPECT_EQ(block[32], 0x00);
    EXPECT_EQ(block[33], 0x9C);
    EXPECT_EQ(block[34], 0x40);
    TIEIPTCInfoList parsed;
    // Set beforehand so the check below shows the parse clears it.
    parsed.UserChanged = true;
    ParseIptcBlock(block.data(), block.size(), parsed);
    EXPECT_FALSE(parsed.UserChanged);
    ASSERT_EQ(parsed.Count(), 2);
    // The 40000-byte value comes back whole, and the short dataset after it is still found.
    EXPECT_EQ(parsed.StringOf(0), big);
    EXPECT_EQ(parsed.RecordNumber(1), 2);
    EXPECT_EQ(parsed.DataSet(1), 25);
}

TEST(Iptc, ParsesPlainDatasetsAfterARunOfTagMarkers) {
    // The leading junk and the repeated 0x1C bytes are skipped. Parsing starts at the marker
    // directly before the record number.
    const Bytes data = L("xx\x1C\x1C\x1C\x02\x05\0\x02hi\x1C\x02\x19\0\x01k");
    TIEIPTCInfoList list;
    ParseIptcBlock(data.data(), data.size(), list);
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list.StringOf(0), "hi");
    EXPECT_EQ(list.StringOf(1), "k");
}

TEST(Iptc, StopsAtADatasetRunningPastTheEnd) {
    const Bytes data = L("\x1C\x02\x05\0\x02hi\x1C\x02\x19\0\x09k");
    TIEIPTCInfoList list;
    // The second dataset declares 9 bytes but only 1 remains, so parsing stops and keeps the
    // complete first dataset.
    ParseIptcBlock(data.data(), data.size(), list);
    ASSERT_EQ(list.Count(), 1);
    const Bytes cut = L("\x1C\x02\x05\x80\x04\0\0");
    // The list from the first parse is emptied. This block announces four extended length bytes
    // but holds two, so it adds nothing.
    ParseIptcBlock(cut.data(), cut.size(), list);
    EXPECT_EQ(list.Count(), 0);
}

TEST(Iptc, ResourceSizeHoldingTheTagByteIsNotMistakenForData) {
    // A resource of 0x1C05 bytes: its size field holds 0x1C, which a plain scan for the first
    // tag marker would take for the start of the datasets.
    std::string data(0x1C05, '\0');
    // Inside the resource is one dataset 2:120 whose two length bytes are 0x1C and 0x00, that is
    // 0x1C00.
    data[0] = '\x1C';
    data[1] = '\x02';
    data[2] = '\x78';
    data[3] = '\x1C';
    data[4] = '\x00';
    data.replace(5, 0x1C00, std::string(0x1C00, 'c'));
    data.resize(0x1C05);
    const Bytes block = Concat(L("Photoshop 3.0\0"
                                 "8BIM\x04\x04\0\0\0\0\x1C\x05"),
                               B(data));
    TIEIPTCInfoList list;
    ParseIptcBlock(block.data(), block.size(), list);
    ASSERT_EQ(list.Count(), 1);
    // Exactly one dataset of 0x1C00 bytes comes out, so the parser took the data start from the
    // resource header and not from a scan for 0x1C.
    EXPECT_EQ(list.Data(0).size(), 0x1C00u);
}

TEST(Iptc, PhotoshopBlockWithoutIptcResourceGivesNothing) {
    const Bytes block = L("Photoshop 3.0\0"
                          "8BIM\x04\x0C\0\0\0\0\0\x05\x1C\x02\x05\0\0");
    TIEIPTCInfoList list;
    list.AddStringInfo(2, 5, "old");
    // The one resource has a different id from the IPTC resource in the first test. The
    // dataset-shaped bytes inside it are ignored, and the list ends empty, "old" included.
    ParseIptcBlock(block.data(), block.size(), list);
    EXPECT_EQ(list.Count(), 0);
}

} // namespace
} // namespace vardelo
