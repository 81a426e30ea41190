#include "imaging/formats/tiff_deflate.h"

#include <algorithm>
#include <climits>
#include <zlib.h>

namespace vardelo {

std::vector<uint8_t> TiffInflateStrip(const uint8_t* src, size_t srcLength, size_t maxOutput) {
    std::vector<uint8_t> out(maxOutput);
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return {};
    size_t produced = 0;
    size_t consumed = 0;
    int rc = Z_OK;
    // zlib counts in 32 bits; feed it in slices so huge strips stay correct.
    while (rc == Z_OK && produced < maxOutput) {
        const size_t inChunk = std::min<size_t>(srcLength - consumed, UINT_MAX);
        const size_t outChunk = std::min<size_t>(maxOutput - produced, UINT_MAX);
        z.next_in = const_cast<Bytef*>(src + consumed);
        z.avail_in = uInt(inChunk);
        z.next_out = out.data() + produced;
        z.avail_out = uInt(outChunk);
        rc = inflate(&z, Z_NO_FLUSH);
        consumed += inChunk - z.avail_in;
        produced += outChunk - z.avail_out;
        // No progress: the data ran out (or only a slice boundary was reached).
        if (rc == Z_BUF_ERROR) rc = (inChunk - z.avail_in || outChunk - z.avail_out) ? Z_OK : rc;
    }
    inflateEnd(&z);
    out.resize(produced);
    return out;
}

} // namespace vardelo
