// Metadata carried in the parameter record between a load and a save: the JPEG marker list,
// the IPTC records, an ICC profile, TIFF imaging annotations and the EXIF maker-note store.
// All are plain copyable values, so copying a record copies them deeply.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vardelo {

// JPEG marker codes kept in the list.
constexpr uint8_t kJpegAPP0 = 0xE0;
constexpr uint8_t kJpegAPP1 = 0xE1;
constexpr uint8_t kJpegAPP2 = 0xE2;
constexpr uint8_t kJpegAPP13 = 0xED;
constexpr uint8_t kJpegAPP14 = 0xEE;
constexpr uint8_t kJpegCOM = 0xFE;

// The largest payload a marker segment can carry: 65,535 minus the two length bytes.
constexpr int kMaxMarkerPayload = 65533;

// APPn and COM markers of a JPEG file in file order, each its code and its payload (the bytes
// after the two length bytes). Index arguments out of range raise std::out_of_range.
class TIEMarkerList {
public:
    int MarkerCount() const { return int(markers_.size()); }
    uint8_t MarkerCode(int index) const { return markers_.at(size_t(index)).code; }
    const uint8_t* MarkerData(int index) const { return markers_.at(size_t(index)).data.data(); }
    int MarkerLength(int index) const { return int(markers_.at(size_t(index)).data.size()); }
    std::span<const uint8_t> MarkerBytes(int index) const {
        return markers_.at(size_t(index)).data;
    }

    // First index with that code, or -1.
    int IndexOfMarker(uint8_t code) const;
    // First index with that code whose payload starts with `prefix` (e.g. "Exif"), or -1.
    int IndexOfMarker(uint8_t code, std::string_view prefix) const;
    bool MarkerStartsWith(int index, std::string_view prefix) const;

    // Appends a copy. A payload longer than kMaxMarkerPayload (or a negative length) cannot be
    // written as one segment: nothing is added and false is returned.
    bool AddMarker(uint8_t code, const uint8_t* data, int length);
    bool AddMarker(uint8_t code, std::span<const uint8_t> data);
    // Replaces code and payload of an existing entry; same length rule as AddMarker.
    bool ReplaceMarker(int index, uint8_t code, int length, const uint8_t* data);
    void DeleteMarker(int index);
    void ClearMarkers() { markers_.clear(); }
    void AssignMarkers(const TIEMarkerList& other) { markers_ = other.markers_; }

    // Orders the list for writing: by code ascending, then the EXIF APP1 block moved to the
    // first APP1 position, so a reader finds EXIF right after JFIF.
    void SortMarkers();

    friend bool operator==(const TIEMarkerList&, const TIEMarkerList&) = default;

private:
    struct TMarker {
        uint8_t code = 0;
        std::vector<uint8_t> data;
        friend bool operator==(const TMarker&, const TMarker&) = default;
    };
    std::vector<TMarker> markers_;
};

// One IPTC dataset: record number, dataset number and its bytes.
struct TIEIPTCRecord {
    uint8_t Record = 0;
    uint8_t DataSet = 0;
    std::vector<uint8_t> Data;
    friend bool operator==(const TIEIPTCRecord&, const TIEIPTCRecord&) = default;
};

// The IPTC datasets of an image in file order. Every change through the list's operations sets
// UserChanged; a reader that has just filled the list clears it, so a save can tell whether the
// stored IPTC block still matches the list.
class TIEIPTCInfoList {
public:
    bool UserChanged = false;

    int Count() const { return int(items_.size()); }
    const TIEIPTCRecord& Item(int index) const { return items_.at(size_t(index)); }
    uint8_t RecordNumber(int index) const { return Item(index).Record; }
    uint8_t DataSet(int index) const { return Item(index).DataSet; }
    const std::vector<uint8_t>& Data(int index) const { return Item(index).Data; }
    std::string StringOf(int index) const;

    // First index at or after `start` with that record and dataset number, or -1.
    int IndexOf(uint8_t record, uint8_t dataSet, int start = 0) const;

    void AddBufferInfo(uint8_t record, uint8_t dataSet, const uint8_t* data, size_t length);
    void AddStringInfo(uint8_t record, uint8_t dataSet, std::string_view text);
    void DeleteItem(int index);
    void Clear();

    friend bool operator==(const TIEIPTCInfoList&, const TIEIPTCInfoList&) = default;

private:
    std::vector<TIEIPTCRecord> items_;
};

// An ICC profile as raw bytes. Applied is set when the pixels were already converted through it
// (then a writer must not embed it again).
struct TIEICC {
    std::vector<uint8_t> Raw;
    bool Applied = false;

    bool IsEmpty() const { return Raw.empty(); }
    // A profile header is there: at least 132 bytes, "acsp" at offset 36, and the declared size
    // within the bytes held.
    bool IsValid() const;
    void LoadFromBuffer(const uint8_t* data, size_t length);
    bool LoadFromFile(const std::string& path);
    void Clear();

    friend bool operator==(const TIEICC&, const TIEICC&) = default;
};

// TIFF imaging annotations (tag 32932), kept as the raw bytes of the tag.
struct TIEImagingAnnot {
    std::vector<uint8_t> Data;

    bool HasData() const { return !Data.empty(); }
    void Clear() { Data.clear(); }

    friend bool operator==(const TIEImagingAnnot&, const TIEImagingAnnot&) = default;
};

// A directory of TIFF-style entries kept by value (the EXIF maker note): each entry's data is
// its count x type-size bytes, whether the file stored it inline or at an offset.
struct TIETagEntry {
    uint16_t Tag = 0;
    uint16_t Type = 0;
    uint32_t Count = 0;
    std::vector<uint8_t> Data;
    friend bool operator==(const TIETagEntry&, const TIETagEntry&) = default;
};

struct TIETagsHandler {
    std::vector<TIETagEntry> Entries;
    bool LittleEndian = true; // byte order of the values in Data

    int Count() const { return int(Entries.size()); }
    void Clear() { Entries.clear(); }

    friend bool operator==(const TIETagsHandler&, const TIETagsHandler&) = default;
};

} // namespace vardelo
