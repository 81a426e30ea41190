// The record structure of WMF and EMF files, checked before a rendering library sees them: every
// record's size against the data, the header's counts made to agree with the records, the
// picture's own size taken from the header or the window.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vardelo {

using TMetafileBytes = std::vector<uint8_t>;

struct TMetafileRect {
    double left = 0, top = 0, right = 0, bottom = 0;
    double Width() const { return right - left; }
    double Height() const { return bottom - top; }
};

struct TWmfLayout {
    bool placeable = false;
    // The picture in the rendering library's units (points for placeable files, logical units
    // otherwise); `hasPicture` false: the file says nothing of its size.
    bool hasPicture = false;
    TMetafileRect picture;
    int ownWidth = 0, ownHeight = 0; // pixels at 96 per inch; 0 when unknown
    int records = 0;
};

struct TEmfLayout {
    TMetafileRect bounds;                            // device units, inclusive
    TMetafileRect frame;                             // 0.01 mm
    int deviceWidth = 0, deviceHeight = 0;           // the reference device in pixels
    int millimetresWidth = 0, millimetresHeight = 0; // and in millimetres
    int ownWidth = 0, ownHeight = 0;                 // the frame in pixels at 96 per inch
    int records = 0;
    bool emptyBounds = false; // nothing is drawn
};

constexpr int kMetafilePixelsPerInch = 96;

// Checks `bytes` and rewrites the copy into what the library may be handed safely: data after
// the end record dropped, an end record added when missing, header counts corrected. False
// with the reason otherwise.
bool CheckWmf(TMetafileBytes& bytes, TWmfLayout& layout, std::string& why);
bool CheckEmf(TMetafileBytes& bytes, TEmfLayout& layout, std::string& why);

// A bitmap's header (with its colour table, `headerBytes` in all) and `bitsBytes` of pixel
// data: a sane size and depth, and every row there. False with what is wrong.
bool CheckDib(const uint8_t* header, uint64_t headerBytes, uint64_t bitsBytes, std::string& why);
// Where the pixels of a packed bitmap (header, colour table, pixels) begin.
uint64_t DibHeaderBytes(const uint8_t* header, uint64_t bytes);

// The counts and offsets inside one EMF record of `type` (its whole `size` bytes from the type
// on) against that size. False with what is wrong.
bool CheckEmfRecord(uint32_t type, const uint8_t* record, uint64_t size, std::string& why);

} // namespace vardelo
