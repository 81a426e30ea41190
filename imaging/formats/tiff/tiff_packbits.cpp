/*
 * Decodes PackBits packets into one fixed-length row, advancing a caller-held position so that
 * successive calls walk through a strip row by row.
 */
#include "imaging/formats/tiff/tiff_packbits.h"

#include <algorithm>
#include <cstring>

namespace vardelo {

int PackBitsDecodeRow(const uint8_t* src, size_t srcLength, size_t& pos, uint8_t* row,
                      int rowLength) {
    int done = 0;
    while (done < rowLength && pos < srcLength) {
        // The header byte is signed: 0 to 127 gives a literal of n+1 bytes, -1 to -127 gives 1-n
        // copies of the next byte, and -128 is skipped.
        const int n = int8_t(src[pos++]);
        if (n >= 0) {
            // A literal is cut to the source left; `pos` still passes any excess beyond the row.
            const size_t count = std::min<size_t>(size_t(n) + 1, srcLength - pos);
            const size_t kept = std::min<size_t>(count, size_t(rowLength - done));
            std::memcpy(row + done, src + pos, kept);
            done += int(kept);
            pos += count;
        } else if (n != -128) {
            // A repeat header without its value byte ends decoding.
            if (pos >= srcLength) break;
            const uint8_t value = src[pos++];
            const int count = std::min(1 - n, rowLength - done);
            std::memset(row + done, value, size_t(count));
            done += count;
        }
    }
    if (done < rowLength) std::memset(row + done, 0, size_t(rowLength - done));
    return done;
}

} // namespace vardelo
