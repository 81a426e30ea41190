/*
 * Reads and writes IPTC datasets, each a 0x1C marker, a record and a dataset number, a length and
 * the data. ParseIptcBlock first narrows a "Photoshop 3.0" payload to the 0x0404 resource with
 * FindIptcResource. It then reads datasets until the bytes stop forming one, keeping those already
 * read. BuildIptcBlock writes the same layout and patches the resource size after the datasets are
 * appended. A length field with its top bit set is the extended form, whose real length follows in
 * four bytes.
 */
#include "imaging/formats/common/iptc.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "imaging/core/metadata.h"

namespace vardelo {

namespace {

constexpr std::string_view kPhotoshopHeader{"Photoshop 3.0", 13};
// The "8BIM" signature followed by the resource id 0x0404, high byte first.
constexpr uint8_t kIptcResource[6] = {'8', 'B', 'I', 'M', 0x04, 0x04};
constexpr uint8_t kTagMarker = 0x1C;
// A standard length has 15 usable bits, the top bit marking the extended form.
constexpr size_t kShortLengthLimit = 32768;

uint32_t BigEndian(const uint8_t* p, int bytes) {
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) v = (v << 8) | p[i];
    return v;
}

void Append(std::vector<uint8_t>& out, const void* data, size_t size) {
    if (size == 0) return;
    const size_t at = out.size();
    out.resize(at + size);
    std::memcpy(out.data() + at, data, size);
}

void PutBigEndian(std::vector<uint8_t>& out, uint32_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) out.push_back(uint8_t(v >> (8 * i)));
}

// Where the datasets of the 0x0404 resource begin and end inside a Photoshop block. The
// resource is "8BIM", its id, a padded Pascal name and a 4-byte size; when that structure
// holds together the datasets are exactly its data. Otherwise the datasets are looked for
// right after the id, as older writers leave them.
void FindIptcResource(const uint8_t* data, size_t length, size_t& begin, size_t& end) {
    // No resource: begin equals end, so no datasets are read.
    begin = end = length;
    const uint8_t* hit =
        std::search(data, data + length, std::begin(kIptcResource), std::end(kIptcResource));
    if (hit == data + length) return;
    const size_t afterId = size_t(hit - data) + sizeof(kIptcResource);
    begin = afterId;
    end = length;
    if (afterId >= length) return;
    // The name is a length byte plus its characters, padded to an even total: an empty name takes
    // 2 bytes, a 3-character one 4.
    size_t nameField = size_t(data[afterId]) + 1;
    if (nameField & 1) ++nameField;
    const size_t sizeAt = afterId + nameField;
    if (sizeAt + 4 > length) return;
    const size_t size = BigEndian(data + sizeAt, 4);
    // A size beyond the block keeps the fallback, which runs from afterId to the end.
    if (size > length - (sizeAt + 4)) return;
    begin = sizeAt + 4;
    end = begin + size;
}

} // namespace

void ParseIptcBlock(const uint8_t* data, size_t length, TIEIPTCInfoList& list) {
    list.Clear();
    size_t p = 0, end = length;
    if (data && length >= kPhotoshopHeader.size() &&
        std::memcmp(data, kPhotoshopHeader.data(), kPhotoshopHeader.size()) == 0)
        FindIptcResource(data, length, p, end);
    if (!data) end = 0;

    while (p < end && data[p] != kTagMarker) ++p;
    while (p + 1 < end && data[p + 1] == kTagMarker) ++p;

    while (p + 5 <= end && data[p] == kTagMarker) {
        const uint8_t record = data[p + 1];
        const uint8_t dataSet = data[p + 2];
        size_t header = 5;
        size_t size = BigEndian(data + p + 3, 2);
        // Extended form: the dataset header grows to 9 bytes and the length is read from the four
        // bytes after the 2-byte field, so 80 04 00 00 9C 40 means 40000.
        if (data[p + 3] & 0x80) {
            header = 9;
            if (p + header > end) break;
            size = BigEndian(data + p + 5, 4);
        }
        // Compared by subtraction so a huge size cannot wrap the sum; a dataset running past the
        // end stops the parse.
        if (size > end - p - header) break;
        list.AddBufferInfo(record, dataSet, data + p + header, size);
        p += header + size;
    }
    list.UserChanged = false;
}

std::vector<uint8_t> BuildIptcBlock(const TIEIPTCInfoList& list, bool photoshopHeader) {
    std::vector<uint8_t> out;
    if (list.Count() == 0) return out;
    // Estimate: room for the Photoshop header, plus 9 header bytes per dataset (the longest form)
    // and its data.
    size_t total = 32;
    for (int i = 0; i < list.Count(); ++i) total += 9 + list.Item(i).Data.size();
    out.reserve(total);
    if (photoshopHeader) {
        Append(out, kPhotoshopHeader.data(), kPhotoshopHeader.size());
        out.push_back(0);
        Append(out, kIptcResource, sizeof(kIptcResource));
        out.push_back(0); // empty name, padded to two bytes
        out.push_back(0);
        PutBigEndian(out, 0, 4); // patched below
    } else {
        // Dataset 2:0 with length 2 and value 2.
        static constexpr uint8_t kRecordVersion[7] = {kTagMarker, 2, 0, 0, 2, 0, 2};
        Append(out, kRecordVersion, sizeof(kRecordVersion));
    }
    const size_t dataStart = out.size();
    for (int i = 0; i < list.Count(); ++i) {
        const TIEIPTCRecord& item = list.Item(i);
        if ((item.Record == 2 && item.DataSet == 0) || item.Data.empty()) continue;
        out.push_back(kTagMarker);
        out.push_back(item.Record);
        out.push_back(item.DataSet);
        if (item.Data.size() < kShortLengthLimit) {
            PutBigEndian(out, uint32_t(item.Data.size()), 2);
        } else {
            out.push_back(0x80);
            out.push_back(0x04);
            PutBigEndian(out, uint32_t(item.Data.size()), 4);
        }
        Append(out, item.Data.data(), item.Data.size());
    }
    if (photoshopHeader) {
        const uint32_t size = uint32_t(out.size() - dataStart);
        for (int i = 0; i < 4; ++i) out[dataStart - 4 + i] = uint8_t(size >> (8 * (3 - i)));
        // The header part is 13 + 1 + 6 + 2 + 4 = 26 bytes, so the block is odd exactly when the
        // resource data is, and one zero pads both.
        if (out.size() & 1) out.push_back(0);
    }
    return out;
}

} // namespace vardelo
