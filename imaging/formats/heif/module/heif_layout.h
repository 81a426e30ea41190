// What a HEIF file's boxes say about its primary image before anything is decoded: the item
// type, the size its `ispe` property declares, and for a grid the tile layout and the tiles'
// sizes, with the bytes of coded data each stands on. The reader holds these against the pixel
// limit and the data before libheif allocates anything; libheif's own checks come after.
#pragma once

#include <cstdint>
#include <string>

#include "imaging/core/stream.h"

namespace vardelo {

struct THeifLayout {
    uint32_t PrimaryType = 0; // the item type's four characters, as a big-endian number
    int64_t Width = -1;       // the primary's `ispe`; -1 when it has none
    int64_t Height = -1;
    int64_t CodedBytes = 0; // the primary's coded data: its extents, or all its tiles'
    bool Grid = false;      // the primary is a grid of tiles
    int64_t GridRows = 0, GridColumns = 0;
    int64_t GridWidth = 0, GridHeight = 0; // the grid's output size
    int64_t Tiles = 0;                     // the tiles the grid names (its `dimg` references)
    int64_t TileWidth = 0, TileHeight = 0; // the largest tile `ispe`
};

// Reads the boxes from the stream's position (a `meta` box of at most a few MiB is read whole;
// the rest is skipped by its sizes). False with `why` set when the boxes contradict themselves
// or what they declare cannot fit in the file; fields the file does not give stay as they are.
// Leaves the stream's position anywhere.
bool ScanHeifLayout(TStream& stream, THeifLayout& layout, std::string& why);

} // namespace vardelo
