/*
 * Implements the metadata containers. The marker list keeps JPEG APPn and COM payloads in
 * insertion order, finds them by code and payload prefix, and sorts them for writing. The IPTC
 * list records every edit in UserChanged. The ICC profile holds raw bytes, checks their header,
 * and clears Applied whenever new bytes arrive.
 */
#include "imaging/core/metadata.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace vardelo {

// ---------------------------------------------------------------- TIEMarkerList

int TIEMarkerList::IndexOfMarker(uint8_t code) const {
    // A linear scan, so the first entry with the code wins when several share it.
    for (size_t i = 0; i < markers_.size(); ++i)
        if (markers_[i].code == code) return int(i);
    return -1;
}

int TIEMarkerList::IndexOfMarker(uint8_t code, std::string_view prefix) const {
    for (size_t i = 0; i < markers_.size(); ++i)
        if (markers_[i].code == code && MarkerStartsWith(int(i), prefix)) return int(i);
    return -1;
}

bool TIEMarkerList::MarkerStartsWith(int index, std::string_view prefix) const {
    // at() throws std::out_of_range for a bad index, including a negative one, which wraps to a
    // huge size_t.
    const std::vector<uint8_t>& data = markers_.at(size_t(index)).data;
    // An empty prefix starts every payload (and memcmp must not see its null pointer).
    return prefix.empty() || (data.size() >= prefix.size() &&
                              std::memcmp(data.data(), prefix.data(), prefix.size()) == 0);
}

bool TIEMarkerList::AddMarker(uint8_t code, const uint8_t* data, int length) {
    // A zero length with null data is allowed and adds an empty payload; a positive length with
    // null data is rejected.
    if (length < 0 || length > kMaxMarkerPayload || (length > 0 && data == nullptr)) return false;
    TMarker m;
    m.code = code;
    if (length > 0) m.data.assign(data, data + length);
    markers_.push_back(std::move(m));
    return true;
}

bool TIEMarkerList::AddMarker(uint8_t code, std::span<const uint8_t> data) {
    // The size is checked before the cast to int, so a span too large for int cannot wrap into a
    // small or negative length.
    if (data.size() > size_t(kMaxMarkerPayload)) return false;
    return AddMarker(code, data.data(), int(data.size()));
}

bool TIEMarkerList::ReplaceMarker(int index, uint8_t code, int length, const uint8_t* data) {
    // The index is checked by at() before the payload, so a bad index throws even when the payload
    // would also be rejected. A rejected payload leaves the entry unchanged.
    TMarker& m = markers_.at(size_t(index));
    if (length < 0 || length > kMaxMarkerPayload || (length > 0 && data == nullptr)) return false;
    m.code = code;
    if (length > 0)
        m.data.assign(data, data + length);
    else
        m.data.clear();
    return true;
}

void TIEMarkerList::DeleteMarker(int index) {
    if (index < 0 || size_t(index) >= markers_.size())
        throw std::out_of_range("marker index out of range");
    markers_.erase(markers_.begin() + index);
}

void TIEMarkerList::SortMarkers() {
    // stable_sort keeps the file order among markers with the same code.
    std::stable_sort(markers_.begin(), markers_.end(),
                     [](const TMarker& a, const TMarker& b) { return a.code < b.code; });
    const int first = IndexOfMarker(kJpegAPP1);
    if (first < 0) return;
    // Each later APP1 that starts with "Exif" is swapped into the first APP1 slot. For example,
    // E0, E1 (XMP), E1 (Exif) becomes E0, E1 (Exif), E1 (XMP).
    for (int i = first + 1; i < MarkerCount(); ++i)
        if (markers_[size_t(i)].code == kJpegAPP1 && MarkerStartsWith(i, "Exif"))
            std::swap(markers_[size_t(i)], markers_[size_t(first)]);
}

// ---------------------------------------------------------------- TIEIPTCInfoList

std::string TIEIPTCInfoList::StringOf(int index) const {
    const std::vector<uint8_t>& d = Data(index);
    // The bytes are copied as they stand; no terminator or encoding is assumed.
    return std::string(d.begin(), d.end());
}

int TIEIPTCInfoList::IndexOf(uint8_t record, uint8_t dataSet, int start) const {
    // A negative start is treated as 0.
    for (size_t i = size_t(std::max(start, 0)); i < items_.size(); ++i)
        if (items_[i].Record == record && items_[i].DataSet == dataSet) return int(i);
    return -1;
}

void TIEIPTCInfoList::AddBufferInfo(uint8_t record, uint8_t dataSet, const uint8_t* data,
                                    size_t length) {
    TIEIPTCRecord r;
    r.Record = record;
    r.DataSet = dataSet;
    // A null pointer or zero length adds a record with empty data rather than failing.
    if (length > 0 && data != nullptr) r.Data.assign(data, data + length);
    items_.push_back(std::move(r));
    // Set on every add, even an empty one, so a save knows the stored IPTC block may no longer
    // match.
    UserChanged = true;
}

void TIEIPTCInfoList::AddStringInfo(uint8_t record, uint8_t dataSet, std::string_view text) {
    // Stores the text's bytes without a terminating null.
    AddBufferInfo(record, dataSet, reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

void TIEIPTCInfoList::DeleteItem(int index) {
    if (index < 0 || size_t(index) >= items_.size())
        throw std::out_of_range("IPTC index out of range");
    items_.erase(items_.begin() + index);
    UserChanged = true;
}

void TIEIPTCInfoList::Clear() {
    items_.clear();
    UserChanged = true;
}

// ---------------------------------------------------------------- TIEICC

bool TIEICC::IsValid() const {
    if (Raw.size() < 132) return false;
    // The signature is compared before the size, and offset 36 is inside the 132 bytes already
    // checked.
    if (std::memcmp(Raw.data() + 36, "acsp", 4) != 0) return false;
    // The first four bytes are read big-endian. A profile holding 3000 bytes that declares 3144 is
    // invalid; one that declares fewer than it holds is valid.
    const uint32_t declared =
        (uint32_t(Raw[0]) << 24) | (uint32_t(Raw[1]) << 16) | (uint32_t(Raw[2]) << 8) | Raw[3];
    return declared >= 132 && declared <= Raw.size();
}

void TIEICC::LoadFromBuffer(const uint8_t* data, size_t length) {
    if (length > 0 && data != nullptr)
        Raw.assign(data, data + length);
    else
        Raw.clear();
    // New bytes have not been applied to any pixels yet.
    Applied = false;
}

bool TIEICC::LoadFromFile(const std::string& path) {
    // Profiles are small; anything beyond this is not a profile worth holding.
    constexpr std::streamoff kMaxProfileBytes = 16 << 20;
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    // An empty file, a failed tellg (which returns -1) and an oversized file are all rejected
    // before anything is read.
    if (size <= 0 || size > kMaxProfileBytes) return false;
    in.seekg(0, std::ios::beg);
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    if (!in.read(reinterpret_cast<char*>(bytes.data()), size)) return false;
    // Raw is replaced only after the whole file has been read, so a failed load keeps the previous
    // profile.
    Raw = std::move(bytes);
    Applied = false;
    return true;
}

void TIEICC::Clear() {
    Raw.clear();
    Applied = false;
}

} // namespace vardelo
