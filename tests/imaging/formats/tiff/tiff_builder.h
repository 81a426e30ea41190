// Builds small TIFF files in memory for the reader tests, in either byte order.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace vardelo::testing {

// Collects tags and strips; Build then lays out a file with a single IFD. The order is the 8-byte
// header, the strips, the IFD sorted by tag, and then the values too long to fit in their entry.
// Every multi-byte field follows the byte order chosen here.
class TTiffBuilder {
public:
    explicit TTiffBuilder(bool littleEndian = true) : le_(littleEndian) {}

    // A tag of type SHORT (3), LONG (4), BYTE (1), ASCII (2), RATIONAL (5, pairs), UNDEFINED (7).
    TTiffBuilder& Tag(uint16_t tag, uint16_t type, std::vector<uint32_t> values) {
        // Build packs the values by type and counts RATIONAL values as pairs, so they are given as
        // numerator, denominator, numerator, and so on.
        entries_.push_back({tag, type, std::move(values), {}});
        return *this;
    }
    TTiffBuilder& Ascii(uint16_t tag, const std::string& s) {
        std::vector<uint8_t> b(s.begin(), s.end());
        // The terminating 0 is part of the bytes and so counts toward the tag's count.
        b.push_back(0);
        entries_.push_back({tag, 2, {}, b});
        return *this;
    }
    TTiffBuilder& Raw(uint16_t tag, uint16_t type, std::vector<uint8_t> bytes) {
        // The bytes go in as given, and the count is their length whatever the type. Empty bytes
        // fall through to the values path and give a count of 0.
        entries_.push_back({tag, type, {}, std::move(bytes)});
        return *this;
    }
    // One strip of data; offsets and counts are filled in by Build.
    TTiffBuilder& Strip(std::vector<uint8_t> bytes) {
        strips_.push_back(std::move(bytes));
        return *this;
    }
    // Leaves out StripByteCounts.
    TTiffBuilder& NoByteCounts() {
        noCounts_ = true;
        return *this;
    }

    std::vector<uint8_t> Build() const {
        std::vector<uint8_t> out;
        out.push_back(le_ ? 'I' : 'M');
        out.push_back(le_ ? 'I' : 'M');
        // 42 follows the byte-order mark. The IFD offset at byte 4 is patched once the strips are
        // placed.
        Put16(out, 42);
        Put32(out, 0); // patched below
        std::vector<uint32_t> offsets, counts;
        for (const auto& s : strips_) {
            offsets.push_back(uint32_t(out.size()));
            counts.push_back(uint32_t(s.size()));
            out.insert(out.end(), s.begin(), s.end());
            // Each strip is padded to an even offset, so the next strip and the IFD start on a
            // word boundary.
            if (out.size() & 1) out.push_back(0);
        }
        std::vector<TEntry> all = entries_;
        if (!strips_.empty()) {
            // 273 is StripOffsets and 279 is StripByteCounts. They are added only when strips
            // exist, and the offsets point into the strip area written above.
            all.push_back({273, 4, offsets, {}});
            if (!noCounts_) all.push_back({279, 4, counts, {}});
        }
        // TIFF expects IFD entries in ascending tag order, whatever order the tags were added in.
        std::sort(all.begin(), all.end(), [](auto& a, auto& b) { return a.tag < b.tag; });
        const uint32_t ifd = uint32_t(out.size());
        Patch32(out, 4, ifd);
        Put16(out, uint16_t(all.size()));
        // Gives the first byte after the IFD: a 2-byte entry count, 12 bytes per entry, and a
        // 4-byte next-IFD offset. For example, an IFD at 8 with 3 entries gives 8 + 2 + 36 + 4 =
        // 50.
        size_t extra = ifd + 2 + all.size() * 12 + 4;
        std::vector<uint8_t> tail;
        for (const TEntry& e : all) {
            std::vector<uint8_t> data = e.bytes;
            uint32_t count = uint32_t(data.size());
            if (e.bytes.empty()) {
                count = uint32_t(e.type == 5 ? e.values.size() / 2 : e.values.size());
                for (uint32_t v : e.values) {
                    // SHORT packs 2 bytes per value, BYTE packs 1, and every other type packs 4.
                    if (e.type == 3)
                        Put16(data, uint16_t(v));
                    else if (e.type == 1)
                        data.push_back(uint8_t(v));
                    else
                        Put32(data, v);
                }
            }
            Put16(out, e.tag);
            Put16(out, e.type);
            Put32(out, count);
            // Data of up to 4 bytes goes in the entry itself, zero-padded after the value, so a
            // single SHORT sits in the first two bytes in both byte orders. Longer data goes to
            // the tail at extra plus its place there, and the tail is kept even.
            if (data.size() <= 4) {
                data.resize(4, 0);
                out.insert(out.end(), data.begin(), data.end());
            } else {
                Put32(out, uint32_t(extra + tail.size()));
                tail.insert(tail.end(), data.begin(), data.end());
                if (tail.size() & 1) tail.push_back(0);
            }
        }
        // A next-IFD offset of 0 means there is no further image.
        Put32(out, 0);
        out.insert(out.end(), tail.begin(), tail.end());
        return out;
    }

    void Put16(std::vector<uint8_t>& o, uint16_t v) const {
        if (le_) {
            o.push_back(uint8_t(v)), o.push_back(uint8_t(v >> 8));
        } else {
            o.push_back(uint8_t(v >> 8)), o.push_back(uint8_t(v));
        }
    }
    void Put32(std::vector<uint8_t>& o, uint32_t v) const {
        if (le_) {
            Put16(o, uint16_t(v)), Put16(o, uint16_t(v >> 16));
        } else {
            Put16(o, uint16_t(v >> 16)), Put16(o, uint16_t(v));
        }
    }
    void Patch32(std::vector<uint8_t>& o, size_t at, uint32_t v) const {
        std::vector<uint8_t> b;
        Put32(b, v);
        // Overwrites four bytes at `at`, which must already exist in o.
        std::copy(b.begin(), b.end(), o.begin() + long(at));
    }

private:
    struct TEntry {
        uint16_t tag;
        uint16_t type;
        std::vector<uint32_t> values;
        std::vector<uint8_t> bytes;
    };
    bool le_;
    std::vector<TEntry> entries_;
    std::vector<std::vector<uint8_t>> strips_;
    bool noCounts_ = false;
};

} // namespace vardelo::testing
