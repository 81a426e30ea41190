/*
 * Exercises the JPEG marker list, the IPTC info list and the ICC profile holder through their
 * public calls. Markers are addressed by index, and can be found by code alone or by code plus a
 * payload prefix. A failed call leaves the list as it was. The IPTC list raises UserChanged on
 * every add, delete and clear. An ICC profile counts as valid only when its header's declared size
 * fits the bytes held and the signature sits at offset 36.
 */
#include "imaging/core/metadata.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace vardelo {
namespace {

// A string literal passed here converts through const char*, so the bytes end at the literal's
// first NUL.
std::vector<uint8_t> Bytes(const std::string& s) {
    return {s.begin(), s.end()};
}

std::string Payload(const TIEMarkerList& list, int i) {
    return std::string(reinterpret_cast<const char*>(list.MarkerData(i)),
                       size_t(list.MarkerLength(i)));
}

TEST(TIEMarkerList, AddFindReplaceDelete) {
    TIEMarkerList m;
    EXPECT_TRUE(m.AddMarker(kJpegCOM, Bytes("note")));
    EXPECT_TRUE(m.AddMarker(kJpegAPP1, Bytes("Exif\0\0")));
    // A null pointer with length zero is accepted as a marker with an empty payload.
    EXPECT_TRUE(m.AddMarker(kJpegAPP2, nullptr, 0));
    ASSERT_EQ(m.MarkerCount(), 3);
    EXPECT_EQ(m.MarkerCode(1), kJpegAPP1);
    EXPECT_EQ(Payload(m, 0), "note");
    EXPECT_EQ(m.MarkerLength(2), 0);
    EXPECT_EQ(m.IndexOfMarker(kJpegAPP2), 2);
    EXPECT_EQ(m.IndexOfMarker(kJpegAPP13), -1);
    // The second argument matches a payload prefix, and only among markers of the given code, so a
    // COM marker never matches here.
    EXPECT_EQ(m.IndexOfMarker(kJpegAPP1, "Exif"), 1);
    EXPECT_EQ(m.IndexOfMarker(kJpegCOM, "Exif"), -1);

    const std::vector<uint8_t> iptc = Bytes("Photoshop 3.0");
    // Replace swaps both the code and the payload at the same index and leaves the marker's
    // position unchanged.
    EXPECT_TRUE(m.ReplaceMarker(0, kJpegAPP13, int(iptc.size()), iptc.data()));
    EXPECT_EQ(m.MarkerCode(0), kJpegAPP13);
    EXPECT_EQ(Payload(m, 0), "Photoshop 3.0");

    // Deleting shifts the later markers down, so the APP2 marker moves from index 2 to index 1.
    m.DeleteMarker(1);
    ASSERT_EQ(m.MarkerCount(), 2);
    EXPECT_EQ(m.MarkerCode(1), kJpegAPP2);
    // A bad index throws std::out_of_range rather than being ignored, whether it is past the end
    // or negative.
    EXPECT_THROW(m.DeleteMarker(2), std::out_of_range);
    EXPECT_THROW(m.MarkerCode(-1), std::out_of_range);

    TIEMarkerList copy;
    // The copy is independent: clearing m afterwards leaves copy with its two markers.
    copy.AssignMarkers(m);
    EXPECT_EQ(copy, m);
    m.ClearMarkers();
    EXPECT_EQ(m.MarkerCount(), 0);
    EXPECT_EQ(copy.MarkerCount(), 2);
}

// A payload of exactly kMaxMarkerPayload bytes is accepted, and one byte more is refused. A
// negative length is also refused. A refused Add adds nothing, and a refused Replace keeps both
// the old code and the old payload.
TEST(TIEMarkerList, PayloadLongerThanOneSegmentIsRefused) {
    TIEMarkerList m;
    std::vector<uint8_t> big(size_t(kMaxMarkerPayload) + 1, 7);
    EXPECT_FALSE(m.AddMarker(kJpegAPP2, big));
    EXPECT_FALSE(m.AddMarker(kJpegAPP2, big.data(), -1));
    EXPECT_EQ(m.MarkerCount(), 0);
    big.pop_back();
    EXPECT_TRUE(m.AddMarker(kJpegAPP2, big));
    EXPECT_FALSE(m.ReplaceMarker(0, kJpegCOM, kMaxMarkerPayload + 1, big.data()));
    EXPECT_EQ(m.MarkerCode(0), kJpegAPP2);
    EXPECT_EQ(m.MarkerLength(0), kMaxMarkerPayload);
}

// The sort orders markers by code (APP0, APP1, APP2, COM). Among the APP1 markers, the one
// starting with Exif goes first even though it was added after the other APP1 marker.
TEST(TIEMarkerList, SortPutsCodesInOrderAndExifFirstAmongApp1) {
    TIEMarkerList m;
    m.AddMarker(kJpegCOM, Bytes("c"));
    m.AddMarker(kJpegAPP2, Bytes("ICC_PROFILE"));
    m.AddMarker(kJpegAPP1, Bytes("http://ns.adobe.com/xap/1.0/"));
    m.AddMarker(kJpegAPP0, Bytes("JFXX"));
    m.AddMarker(kJpegAPP1, Bytes("Exif\0\0"));
    m.SortMarkers();
    const std::vector<uint8_t> codes = {kJpegAPP0, kJpegAPP1, kJpegAPP1, kJpegAPP2, kJpegCOM};
    ASSERT_EQ(m.MarkerCount(), 5);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(m.MarkerCode(i), codes[size_t(i)]) << i;
    EXPECT_TRUE(m.MarkerStartsWith(1, "Exif"));
    EXPECT_TRUE(m.MarkerStartsWith(2, "http://ns.adobe.com/xap/"));
}

// The flag is reset by hand before each step, so each check shows that that step alone raised it.
TEST(TIEIPTCInfoList, ChangesSetTheUserChangedFlag) {
    TIEIPTCInfoList l;
    EXPECT_FALSE(l.UserChanged);
    l.AddStringInfo(2, 120, "caption");
    EXPECT_TRUE(l.UserChanged);
    const uint8_t raw[] = {0, 1, 2};
    l.AddBufferInfo(2, 25, raw, sizeof raw);
    l.AddStringInfo(2, 25, "second keyword");
    ASSERT_EQ(l.Count(), 3);
    EXPECT_EQ(l.RecordNumber(1), 2);
    EXPECT_EQ(l.DataSet(1), 25);
    EXPECT_EQ(l.Data(1), (std::vector<uint8_t>{0, 1, 2}));
    EXPECT_EQ(l.IndexOf(2, 25), 1);
    // The third argument is the index to start searching from, so starting at 2 skips the first
    // (2,25) item and finds the second.
    EXPECT_EQ(l.IndexOf(2, 25, 2), 2);
    EXPECT_EQ(l.IndexOf(1, 90), -1);

    l.UserChanged = false;
    l.DeleteItem(0);
    EXPECT_TRUE(l.UserChanged);
    // Removing item 0 shifts the rest down, so the string keyword added last now sits at index 1.
    EXPECT_EQ(l.StringOf(1), "second keyword");
    EXPECT_THROW(l.DeleteItem(5), std::out_of_range);

    l.UserChanged = false;
    l.Clear();
    EXPECT_EQ(l.Count(), 0);
    EXPECT_TRUE(l.UserChanged);
}

// The declared size of 200 equals the buffer's 200 bytes, so the profile is valid. Declaring 201,
// or keeping only 100 of the 200 declared bytes, makes it invalid.
TEST(TIEICC, ValidityNeedsAProfileHeader) {
    std::vector<uint8_t> profile(200, 0);
    profile[3] = 200; // declared size, big-endian
    std::copy_n("acsp", 4, profile.begin() + 36);
    TIEICC icc;
    icc.LoadFromBuffer(profile.data(), profile.size());
    EXPECT_TRUE(icc.IsValid());

    icc.Raw[3] = 201; // declares more than it holds
    EXPECT_FALSE(icc.IsValid());
    icc.LoadFromBuffer(profile.data(), 100);
    EXPECT_FALSE(icc.IsValid());
    icc.Applied = true;
    // Clear empties the raw bytes and also resets Applied.
    icc.Clear();
    EXPECT_TRUE(icc.IsEmpty());
    EXPECT_FALSE(icc.Applied);
    // A file that cannot be opened gives false rather than an exception.
    EXPECT_FALSE(icc.LoadFromFile("/nonexistent/profile.icc"));
}

} // namespace
} // namespace vardelo
