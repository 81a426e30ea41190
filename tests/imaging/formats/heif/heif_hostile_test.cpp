// Files whose boxes promise more than they hold: refused with a reason before libheif allocates
// anything (grid tiles, sizes, item locations), and files libheif itself refuses.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/imaging/formats/heif/heif_test_util.h"

namespace vardelo {
namespace {

using namespace heiftest;

TBytes U16(uint32_t v) {
    return {uint8_t(v >> 8), uint8_t(v)};
}
TBytes U32(uint32_t v) {
    return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
}
TBytes Text(const char* s) {
    return TBytes(s, s + std::strlen(s));
}
TBytes Cat(std::initializer_list<TBytes> parts) {
    TBytes out;
    for (const TBytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}
TBytes Box(const char* type, const TBytes& body) {
    return Cat({U32(uint32_t(8 + body.size())), Text(type), body});
}
TBytes FullBox(const char* type, uint8_t version, const TBytes& body) {
    return Box(type, Cat({TBytes{version, 0, 0, 0}, body}));
}

struct TItem {
    uint16_t id;
    const char* type;
    uint32_t width, height; // its ispe
    uint32_t bytes;         // its data in the mdat
};

// A HEIC file of items, item 1 the primary; a grid (rows x columns, output size) when item 1
// is of type "grid", its tiles the other items. `extents` overrides item 1's extent count.
TBytes HeifFile(const std::vector<TItem>& items, uint8_t rows = 1, uint8_t columns = 1,
                uint16_t gridWidth = 0, uint16_t gridHeight = 0, uint16_t extents = 1) {
    TBytes infe, iloc, ispe, ipma, tiles, mdat;
    const uint32_t header = 4 * 1024; // the mdat's data starts beyond the meta box
    uint32_t at = header;
    for (size_t i = 0; i < items.size(); ++i) {
        const TItem& it = items[i];
        infe = Cat({infe, FullBox("infe", 2, Cat({U16(it.id), U16(0), Text(it.type), {0}}))});
        const bool grid = std::string(it.type) == "grid";
        iloc = Cat({iloc, U16(it.id), U16(grid ? 1 : 0), U16(0), U16(i == 0 ? extents : 1),
                    U32(grid ? 0 : at), U32(grid ? 8 : it.bytes)});
        ispe = Cat({ispe, FullBox("ispe", 0, Cat({U32(it.width), U32(it.height)}))});
        ipma = Cat({ipma, U16(it.id), {1, uint8_t(i + 1)}});
        if (i > 0) tiles = Cat({tiles, U16(it.id)});
        if (!grid) {
            at += it.bytes;
            mdat.resize(mdat.size() + it.bytes, 0x55);
        }
    }
    TBytes meta = FullBox(
        "meta", 0,
        Cat({FullBox("hdlr", 0, Cat({U32(0), Text("pict"), TBytes(13, 0)})),
             FullBox("pitm", 0, U16(1)),
             FullBox("iinf", 0, Cat({U16(uint32_t(items.size())), infe})),
             FullBox("iloc", 1, Cat({U16(0x4400), U16(uint32_t(items.size())), iloc})),
             FullBox("iref", 0, Box("dimg", Cat({U16(1), U16(uint32_t(items.size() - 1)), tiles}))),
             Box("iprp", Cat({Box("ipco", ispe),
                              FullBox("ipma", 0, Cat({U32(uint32_t(items.size())), ipma}))})),
             Box("idat", Cat({{0, 0, uint8_t(rows - 1), uint8_t(columns - 1)},
                              U16(gridWidth),
                              U16(gridHeight)}))}));
    TBytes out = Cat({Box("ftyp", Cat({Text("heic"), U32(0), Text("mif1heic")})), meta});
    // A free box fills the gap: the mdat's data starts at `header`.
    out = Cat({out, Box("free", TBytes(header - 8 - out.size() - 8, 0))});
    return Cat({out, Box("mdat", mdat)});
}

// A file whose item locations have fields of no size, item 1 listing `extents` extents: each
// would cost nothing to read and memory to keep.
TBytes ZeroSizedExtents(uint16_t extents) {
    TBytes meta =
        FullBox("meta", 0,
                Cat({FullBox("hdlr", 0, Cat({U32(0), Text("pict"), TBytes(13, 0)})),
                     FullBox("pitm", 0, U16(1)),
                     FullBox("iloc", 1,
                             Cat({U16(0x0000), U16(1), U16(1), U16(0), U16(0), U16(extents)}))}));
    return Cat({Box("ftyp", Cat({Text("heic"), U32(0), Text("mif1heic")})), meta});
}

TEST(HeifHostile, PromisesBeyondTheDataAreRefusedWithReasons) {
    const struct {
        const char* name;
        TBytes file;
        const char* reason; // the start of the reason
    } cases[] = {
        {"grid naming too few tiles",
         HeifFile({{1, "grid", 128, 128, 0},
                   {2, "hvc1", 64, 64, 100},
                   {3, "hvc1", 64, 64, 100},
                   {4, "hvc1", 64, 64, 100}},
                  2, 2, 128, 128),
         "HEIF file is damaged: its grid of 2x2 tiles names 3"},
        {"grid of a huge output",
         HeifFile({{1, "grid", 65535, 65535, 0}, {2, "hvc1", 64, 64, 100}}, 1, 1, 65535, 65535),
         "HEIF image of 65535x65535 pixels is above the limit"},
        {"grid of many large tiles on a few bytes",
         HeifFile({{1, "grid", 8192, 8192, 0},
                   {2, "hvc1", 8192, 8192, 10},
                   {3, "hvc1", 8192, 8192, 10},
                   {4, "hvc1", 8192, 8192, 10},
                   {5, "hvc1", 8192, 8192, 10}},
                  2, 2, 8192, 8192),
         "HEIF claims 8192x8192 pixels but holds 40 bytes"},
        {"grid showing little of many large tiles",
         HeifFile({{1, "grid", 128, 128, 0},
                   {2, "hvc1", 8192, 8192, 10},
                   {3, "hvc1", 8192, 8192, 10},
                   {4, "hvc1", 8192, 8192, 10},
                   {5, "hvc1", 8192, 8192, 10}},
                  2, 2, 128, 128),
         "HEIF grid of 4 tiles of 8192x8192 pixels holds 40 bytes of image data"},
        {"image far larger than its data", HeifFile({{1, "hvc1", 12000, 12000, 50}}),
         "HEIF claims 12000x12000 pixels but holds 50 bytes"},
        {"more extents than the box holds", HeifFile({{1, "hvc1", 64, 64, 100}}, 1, 1, 0, 0, 60000),
         "HEIF file is damaged: its item locations cannot be read"},
        {"many extents of no size", ZeroSizedExtents(60000),
         "HEIF file is damaged: its item locations cannot be read"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TLoad load;
        EXPECT_FALSE(load.Read(c.file, iffHEIF));
        EXPECT_EQ(load.io.AbortReason().rfind(c.reason, 0), 0u) << load.io.AbortReason();
    }
}

// What passes our look at the boxes still meets libheif's checks: a coded image that is no HEVC
// stream fails with libheif's own words, never as an empty success.
TEST(HeifHostile, LibheifsRefusalsCarryItsReason) {
    const TBytes garbage = HeifFile({{1, "hvc1", 64, 64, 3000}});
    TLoad load;
    EXPECT_FALSE(load.Read(garbage, iffHEIF));
    EXPECT_EQ(load.io.AbortReason().rfind("HEIF ", 0), 0u) << load.io.AbortReason();
    EXPECT_GT(load.io.AbortReason().size(), 30u) << load.io.AbortReason();

    const TBytes ftypOnly = Box("ftyp", Cat({Text("heic"), U32(0), Text("mif1heic")}));
    TLoad empty;
    EXPECT_FALSE(empty.Read(ftypOnly, iffHEIF));
    EXPECT_EQ(empty.io.AbortReason().rfind("HEIF file cannot be read: ", 0), 0u)
        << empty.io.AbortReason();
}

} // namespace
} // namespace vardelo
