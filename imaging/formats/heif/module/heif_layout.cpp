/*
 * Walks the top-level boxes from the stream's current position, reads the first meta box whole
 * into memory and parses its item tables into a TItems record keyed by item id. ReadMeta hands the
 * pitm, iinf, iloc, iref, iprp and idat children to one helper each, and ScanHeifLayout then
 * copies what the primary item has into THeifLayout. For a plain image that is its type, its ispe
 * size and its coded byte count; for a grid it is the grid header and the summed tile bytes. All
 * parsing goes through TBytes, which turns any overrun into a lasting bad flag and zero values
 * instead of a read past the buffer.
 */
#include "imaging/formats/heif/module/heif_layout.h"

#include <algorithm>
#include <map>
#include <vector>

#include "imaging/formats/heif/heif.h"

namespace vardelo {

namespace {

// A meta box holds item tables and properties: photos have a few KiB of them, a grid of a
// thousand tiles some tens of KiB. More than this is no picture's metadata.
constexpr int64_t kMaxMetaBytes = int64_t(16) << 20;
// Caps the top-level walk in ScanHeifLayout: after this many boxes the loop stops and whatever has
// been gathered is used.
constexpr int kMaxTopLevelBoxes = 100000;

// Big-endian reads from a span of bytes; reading past its end marks it bad and gives 0.
class TBytes {
public:
    TBytes(const uint8_t* data, size_t size) : p_(data), end_(data + size) {}
    bool Good() const { return good_; }
    size_t Left() const { return size_t(end_ - p_); }
    const uint8_t* At() const { return p_; }
    // Big-endian assembly: the bytes 0x01 0x02 give 0x0102 = 258. A request beyond what is left
    // moves to the end, so every later read also fails. Get(0) returns 0 and consumes nothing,
    // which is how iloc fields of size zero read.
    uint64_t Get(int bytes) {
        if (bytes < 0 || size_t(bytes) > Left()) {
            good_ = false;
            p_ = end_;
            return 0;
        }
        uint64_t v = 0;
        for (int i = 0; i < bytes; ++i) v = (v << 8) | *p_++;
        return v;
    }
    uint32_t U8() { return uint32_t(Get(1)); }
    uint32_t U16() { return uint32_t(Get(2)); }
    uint32_t U32() { return uint32_t(Get(4)); }
    // Clamped, so p_ never passes end_ even when the skip is refused.
    void Skip(size_t n) {
        if (n > Left()) good_ = false;
        p_ += std::min(n, Left());
    }

private:
    const uint8_t* p_;
    const uint8_t* end_;
    bool good_ = true;
};

// body spans only the payload, without the header. It is a separate TBytes, so reading it never
// moves the parent.
struct TBox {
    uint32_t type = 0;
    TBytes body{nullptr, 0};
};

// The next child box of `parent`; false at its end or on a box that overruns it.
bool NextBox(TBytes& parent, TBox& box) {
    // A size of 1 means a 64-bit size follows (16-byte header); a size of 0 means the box runs to
    // the parent's end. For example, a size of 24 with an 8-byte header gives a 16-byte body.
    if (parent.Left() < 8) return false;
    uint64_t size = parent.U32();
    box.type = parent.U32();
    size_t header = 8;
    if (size == 1) {
        size = parent.Get(8);
        header = 16;
    } else if (size == 0) {
        size = parent.Left() + header;
    }
    // Refuses sizes smaller than their own header (2 to 7, or a 64-bit size below 16) as well as
    // bodies longer than what the parent has left.
    if (!parent.Good() || size < header || size - header > parent.Left()) return false;
    box.body = TBytes(parent.At(), size_t(size - header));
    parent.Skip(size_t(size - header));
    return true;
}

struct TExtent {
    uint64_t offset = 0, length = 0;
};

struct TItemPlace {
    int method = 0; // 0: in the file, 1: in the meta box's idat
    std::vector<TExtent> extents;
};

struct TItems {
    uint32_t primary = 0;
    std::map<uint32_t, uint32_t> types;
    std::map<uint32_t, TItemPlace> places;
    std::map<uint32_t, std::vector<uint32_t>> tiles; // dimg references
    std::map<uint32_t, std::pair<uint32_t, uint32_t>> ispe;
    std::vector<uint8_t> idat;
};

void ReadItemInfo(TBytes b, TItems& items) {
    const uint32_t version = b.U8();
    b.Skip(3);
    b.Get(version == 0 ? 2 : 4); // entry count: the boxes themselves say how many
    TBox infe;
    while (NextBox(b, infe)) {
        if (infe.type != HeifFourCC("infe")) continue;
        const uint32_t v = infe.body.U8();
        infe.body.Skip(3);
        // Versions 2 and 3 differ only in the id width: 16 bits for 2, 32 bits for 3. A later infe
        // with the same id replaces the earlier type.
        if (v < 2) continue; // no item type before version 2
        const uint32_t id = uint32_t(infe.body.Get(v == 2 ? 2 : 4));
        infe.body.U16(); // protection index
        const uint32_t type = infe.body.U32();
        if (infe.body.Good()) items.types[id] = type;
    }
}

// The 16-bit sizes field holds four nibbles: offset, length, base and index, the last only from
// version 1. For example, 0x4400 gives 4-byte offsets and lengths with no base and no index. Any
// width other than 0, 4 or 8 fails the whole scan.
bool ReadItemLocations(TBytes b, TItems& items) {
    const uint32_t version = b.U8();
    b.Skip(3);
    const uint32_t sizes = b.U16();
    const int offsetSize = int(sizes >> 12), lengthSize = int((sizes >> 8) & 15);
    const int baseSize = int((sizes >> 4) & 15);
    const int indexSize = version >= 1 ? int(sizes & 15) : 0;
    for (int s : {offsetSize, lengthSize, baseSize, indexSize})
        if (s != 0 && s != 4 && s != 8) return false;
    // The item count and the ids are 16 bits wide before version 2 and 32 bits from it.
    const uint32_t count = uint32_t(b.Get(version < 2 ? 2 : 4));
    for (uint32_t i = 0; i < count && b.Good(); ++i) {
        const uint32_t id = uint32_t(b.Get(version < 2 ? 2 : 4));
        TItemPlace place;
        // The construction method is the low nibble; version 0 has no field and stays 0, meaning
        // in the file.
        if (version >= 1) place.method = int(b.U16() & 15);
        b.U16(); // data reference
        const uint64_t base = b.Get(baseSize);
        const uint32_t extents = b.U16();
        // Each extent takes its offset and length: a count the box cannot hold is refused before
        // anything is reserved for it. With fields of no size every extent would be free, and
        // the one extent they can describe (the whole file) needs no second.
        const size_t each = size_t(offsetSize + lengthSize + indexSize);
        if (each == 0 ? extents > 1 : size_t(extents) * each > b.Left()) return false;
        for (uint32_t e = 0; e < extents; ++e) {
            b.Get(indexSize);
            TExtent x;
            x.offset = base + b.Get(offsetSize);
            x.length = b.Get(lengthSize);
            place.extents.push_back(x);
        }
        // A repeated id replaces the earlier entry.
        items.places[id] = std::move(place);
    }
    return b.Good();
}

void ReadReferences(TBytes b, TItems& items) {
    const uint32_t version = b.U8();
    b.Skip(3);
    const int idSize = version == 0 ? 2 : 4;
    TBox ref;
    while (NextBox(b, ref)) {
        // Every reference box starts with the from-id and a count. Only dimg lists are kept, in
        // order, as the grid's tiles; a second dimg box for the same item appends to the same
        // list.
        const uint32_t from = uint32_t(ref.body.Get(idSize));
        const uint32_t count = ref.body.U16();
        if (ref.type != HeifFourCC("dimg")) continue;
        std::vector<uint32_t>& to = items.tiles[from];
        for (uint32_t i = 0; i < count && ref.body.Good(); ++i)
            to.push_back(uint32_t(ref.body.Get(idSize)));
        // A truncated list is emptied, so the grid check in ScanHeifLayout sees zero tiles and
        // fails.
        if (!ref.body.Good()) to.clear();
    }
}

void ReadProperties(TBytes b, TItems& items) {
    // ipma indices count ipco children from 1, in order. Because this vector fills as the boxes
    // come, an ipma placed before its ipco resolves nothing.
    std::vector<std::pair<uint32_t, uint32_t>> sizes; // by property index; (0, 0) for others
    std::vector<bool> isIspe;
    TBox box;
    while (NextBox(b, box)) {
        if (box.type == HeifFourCC("ipco")) {
            TBox prop;
            while (NextBox(box.body, prop)) {
                const bool ispe = prop.type == HeifFourCC("ispe");
                std::pair<uint32_t, uint32_t> wh{0, 0};
                if (ispe) {
                    prop.body.Skip(4);
                    wh.first = prop.body.U32();
                    wh.second = prop.body.U32();
                }
                sizes.push_back(wh);
                // A truncated ispe is never associated, so its (0, 0) is never used.
                isIspe.push_back(ispe && prop.body.Good());
            }
        } else if (box.type == HeifFourCC("ipma")) {
            const uint32_t version = box.body.U8();
            const uint32_t flags = uint32_t(box.body.Get(3));
            const uint32_t entries = box.body.U32();
            for (uint32_t i = 0; i < entries && box.body.Good(); ++i) {
                const uint32_t id = uint32_t(box.body.Get(version < 1 ? 2 : 4));
                const uint32_t count = box.body.U8();
                for (uint32_t k = 0; k < count && box.body.Good(); ++k) {
                    // With flag bit 0 set, each association takes 15 bits; otherwise 7. The high
                    // bit is the essential marker, masked off. An index of 0 means no property.
                    const uint32_t a =
                        (flags & 1) ? (box.body.U16() & 0x7FFF) : (box.body.U8() & 0x7F);
                    // Only the first ispe associated with an item is kept.
                    if (a >= 1 && a <= sizes.size() && isIspe[a - 1] && !items.ispe.count(id))
                        items.ispe[id] = sizes[a - 1];
                }
            }
        }
    }
}

bool ReadMeta(TBytes meta, TItems& items) {
    // When a box appears twice, the later one wins for pitm and idat; iloc entries merge by id.
    meta.Skip(4); // version and flags
    TBox box;
    while (NextBox(meta, box)) {
        if (box.type == HeifFourCC("pitm")) {
            const uint32_t version = box.body.U8();
            box.body.Skip(3);
            items.primary = uint32_t(box.body.Get(version == 0 ? 2 : 4));
        } else if (box.type == HeifFourCC("iinf")) {
            ReadItemInfo(box.body, items);
        } else if (box.type == HeifFourCC("iloc")) {
            // Only an unreadable iloc fails the meta; the other boxes yield whatever parsed.
            if (!ReadItemLocations(box.body, items)) return false;
        } else if (box.type == HeifFourCC("iref")) {
            ReadReferences(box.body, items);
        } else if (box.type == HeifFourCC("iprp")) {
            ReadProperties(box.body, items);
        } else if (box.type == HeifFourCC("idat")) {
            // The bytes are copied because the meta buffer is freed before ItemBytes and ReadGrid
            // look at idat.
            items.idat.assign(box.body.At(), box.body.At() + box.body.Left());
        }
    }
    return true;
}

// The item's coded bytes, each extent cut to what the file (or the idat box) holds; an
// extent of length 0 runs to the end.
int64_t ItemBytes(const TItems& items, uint32_t id, int64_t fileSize) {
    const auto it = items.places.find(id);
    if (it == items.places.end()) return 0;
    // Method 1 measures against the idat bytes; any other method measures against the file from
    // the start position.
    const int64_t room = it->second.method == 1 ? int64_t(items.idat.size()) : fileSize;
    int64_t total = 0;
    for (const TExtent& e : it->second.extents) {
        if (e.offset >= uint64_t(room)) continue;
        const int64_t left = room - int64_t(e.offset);
        // For example, with room 1000, an extent at 900 counts 100 bytes whether its length is 0
        // or 500.
        const int64_t part = e.length == 0 ? left : int64_t(std::min<uint64_t>(left, e.length));
        // Extents may overlap; the sum is only ever a bound, kept from overflowing.
        total = std::min(total + part, int64_t(1) << 62);
    }
    return total;
}

// The grid item's own data: version, flags, rows - 1, columns - 1, output width and height.
bool ReadGrid(TStream& stream, int64_t start, const TItems& items, THeifLayout& layout) {
    const auto it = items.places.find(items.primary);
    // Only the first extent is read. An unknown item, or a method other than 0 or 1, leaves got at
    // 0, so the reads below fail.
    if (it == items.places.end() || it->second.extents.empty()) return false;
    const TExtent& e = it->second.extents.front();
    uint8_t data[12] = {};
    size_t got = 0;
    // 12 bytes is the largest grid header: 4 bytes of version, flags and counts, plus two 32-bit
    // sides.
    const size_t want = size_t(std::min<uint64_t>(e.length == 0 ? 12 : e.length, 12));
    if (it->second.method == 1) {
        if (e.offset < items.idat.size()) {
            got = std::min<size_t>(want, items.idat.size() - size_t(e.offset));
            std::copy_n(items.idat.begin() + std::ptrdiff_t(e.offset), got, data);
        }
    } else if (it->second.method == 0) {
        // The offset is clamped so the sum cannot overflow. A short read leaves got small, and the
        // TBytes reads then fail.
        stream.SetPosition(start + int64_t(std::min<uint64_t>(e.offset, uint64_t(1) << 62)));
        got = stream.Read(data, want);
    }
    TBytes b(data, got);
    b.U8();
    const uint32_t flags = b.U8();
    // The file stores each count minus one, so a stored 0 gives one row; at most 256 rows.
    layout.GridRows = int64_t(b.U8()) + 1;
    layout.GridColumns = int64_t(b.U8()) + 1;
    // Flag bit 0 selects 32-bit output sides; otherwise they are 16-bit.
    const int side = (flags & 1) ? 4 : 2;
    layout.GridWidth = int64_t(b.Get(side));
    layout.GridHeight = int64_t(b.Get(side));
    return b.Good();
}

} // namespace

bool ScanHeifLayout(TStream& stream, THeifLayout& layout, std::string& why) {
    const int64_t start = stream.Position();
    // Every size and offset below is measured from start, not from the stream's origin.
    const int64_t fileSize = stream.Size() - start;
    TItems items;
    bool metaSeen = false;
    int64_t at = 0;
    for (int n = 0; n < kMaxTopLevelBoxes && at + 8 <= fileSize; ++n) {
        stream.SetPosition(start + at);
        // 16 bytes so a 64-bit size can follow the 8-byte header.
        uint8_t head[16];
        if (stream.Read(head, 8) != 8) break;
        TBytes h(head, 8);
        uint64_t size = h.U32();
        const uint32_t type = h.U32();
        int64_t header = 8;
        if (size == 1) {
            if (stream.Read(head + 8, 8) != 8) break;
            TBytes big(head + 8, 8);
            size = big.Get(8);
            header = 16;
        } else if (size == 0) {
            size = uint64_t(fileSize - at);
        }
        // For example, with 100 bytes left, a box claiming 120 bytes is refused unless it is an
        // mdat.
        if (size < uint64_t(header) || size > uint64_t(fileSize - at)) {
            if (type == HeifFourCC("mdat"))
                break; // a cut-off mdat: the decoder says what is missing
            why = "a box runs past the end of the file";
            return false;
        }
        // Only the first meta box is parsed; later ones are skipped by their size.
        if (type == HeifFourCC("meta") && !metaSeen) {
            metaSeen = true;
            // The limit includes the header; the buffer below holds only the body.
            if (int64_t(size) > kMaxMetaBytes) {
                why = "its meta box of " + std::to_string(size) + " bytes is too large";
                return false;
            }
            std::vector<uint8_t> meta(size_t(size - uint64_t(header)));
            if (stream.Read(meta.data(), meta.size()) != meta.size() ||
                !ReadMeta(TBytes(meta.data(), meta.size()), items)) {
                why = "its item locations cannot be read";
                return false;
            }
        }
        at += int64_t(size);
    }
    if (!metaSeen) return true; // libheif names what is missing

    // With no pitm, primary stays 0, and the lookups find item 0 only if the file uses that id.
    const auto type = items.types.find(items.primary);
    if (type != items.types.end()) layout.PrimaryType = type->second;
    if (const auto s = items.ispe.find(items.primary); s != items.ispe.end()) {
        layout.Width = s->second.first;
        layout.Height = s->second.second;
    }
    layout.Grid = layout.PrimaryType == HeifFourCC("grid");
    if (!layout.Grid) {
        layout.CodedBytes = ItemBytes(items, items.primary, fileSize);
        return true;
    }
    if (!ReadGrid(stream, start, items, layout)) {
        why = "its grid description cannot be read";
        return false;
    }
    const auto tiles = items.tiles.find(items.primary);
    layout.Tiles = tiles == items.tiles.end() ? 0 : int64_t(tiles->second.size());
    // For example, a 2x3 grid must name exactly 6 tiles. Because rows and columns are each at
    // least 1, a match means the lookup above found a list.
    if (layout.Tiles != layout.GridRows * layout.GridColumns) {
        why = "its grid of " + std::to_string(layout.GridRows) + "x" +
              std::to_string(layout.GridColumns) + " tiles names " + std::to_string(layout.Tiles);
        return false;
    }
    for (uint32_t id : tiles->second) {
        // Capped at 2^62 so many large extents cannot overflow the sum.
        layout.CodedBytes =
            std::min(layout.CodedBytes + ItemBytes(items, id, fileSize), int64_t(1) << 62);
        if (const auto s = items.ispe.find(id); s != items.ispe.end()) {
            // The largest declared tile size over all tiles; tiles without ispe leave it
            // unchanged.
            layout.TileWidth = std::max<int64_t>(layout.TileWidth, s->second.first);
            layout.TileHeight = std::max<int64_t>(layout.TileHeight, s->second.second);
        }
    }
    return true;
}

} // namespace vardelo
