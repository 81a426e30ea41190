// The DCX page table: the identifier, then up to 1024 page offsets ended by a 0.
#include <algorithm>

#include "imaging/core/stream_peek.h"
#include "imaging/formats/pcx/pcx.h"

namespace vardelo {

// Offsets are checked against the bytes from the starting position. A table of 1024 non-zero
// offsets is accepted without reading a closing 0.
std::optional<std::vector<uint32_t>> ReadDcxTable(TStream& stream, std::string& why) {
    TIEPositionGuard guard(stream);
    const int64_t size = stream.Size() - guard.Start();
    uint8_t word[4];
    if (stream.Read(word, 4) != 4 || GetU32LE(word) != kDcxIdentifier) {
        why = "not a DCX file";
        return std::nullopt;
    }
    std::vector<uint32_t> offsets;
    for (int page = 0; page < kDcxMaxPages; ++page) {
        if (stream.Read(word, 4) != 4) {
            why = "DCX page table ends too soon";
            return std::nullopt;
        }
        const uint32_t offset = GetU32LE(word);
        if (offset == 0) break;
        // An offset equal to the size is rejected as well, since its page would have no bytes.
        if (int64_t(offset) >= size) {
            why = "DCX page " + std::to_string(page + 1) + " lies past the end of the file";
            return std::nullopt;
        }
        offsets.push_back(offset);
    }
    return offsets;
}

// Pages need not be in table order. With offsets 500, 100 and 300 and a size of 900, page 0 has
// 400 bytes and page 1 has 200.
int64_t DcxPageSize(const std::vector<uint32_t>& offsets, size_t page, int64_t streamSize) {
    int64_t end = streamSize;
    for (uint32_t other : offsets)
        if (other > offsets[page]) end = std::min<int64_t>(end, other);
    return end - offsets[page];
}

bool IsDcx(TStream& stream) {
    std::string why;
    // The reason is dropped; only success matters.
    return ReadDcxTable(stream, why).has_value();
}

} // namespace vardelo
