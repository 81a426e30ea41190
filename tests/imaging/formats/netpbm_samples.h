// The samples of a binary PGM, PPM or PAM file, as the reference decoders (opj_decompress, djxl,
// dwebp) write their output: the judge's pixels, read without our own codecs.
#pragma once

#include <string>
#include <vector>

namespace vardelo::test {

struct TNetpbmSamples {
    int width = 0, height = 0, channels = 0, maxval = 0;
    std::vector<int> values; // as stored, rows from the top; 16-bit samples big-endian decoded
};

// Empty (width 0) when the file is not such a file or holds fewer samples than its header says.
TNetpbmSamples ReadNetpbmSamples(const std::string& file);

} // namespace vardelo::test
