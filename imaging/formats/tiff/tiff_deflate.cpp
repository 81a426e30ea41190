#include "imaging/formats/tiff/tiff_deflate.h"

#include <algorithm>
#include <climits>
#include <zlib.h>

namespace vardelo {

std::vector<uint8_t> TiffInflateStrip(const uint8_t* src, size_t srcLength, size_t maxOutput) {
    // The buffer grows with what the data really produces, so a forged strip size alone cannot
    // make it large.
    std::vector<uint8_t> out(std::min<size_t>(maxOutput, srcLength * 4 + 65536));
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return {};
    size_t produced = 0;
    size_t consumed = 0;
    int rc = Z_OK;
    while (rc == Z_OK && produced < maxOutput) {
        if (produced == out.size()) out.resize(std::min(maxOutput, out.size() * 2));
        // zlib counts in 32 bits; feed it in slices so huge strips stay correct.
        const size_t inChunk = std::min<size_t>(srcLength - consumed, UINT_MAX);
        const size_t outChunk = std::min<size_t>(out.size() - produced, UINT_MAX);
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
