// Run-length packets of TGA rows: runs of two or more equal pixels, raw packets of the
// pixels between them. Packets never span rows.
#include <cstring>

#include "imaging/formats/tga/tga_layout.h"

namespace vardelo {

void EncodeTgaRleRow(const uint8_t* pixels, int count, int pixelBytes, std::vector<uint8_t>& out) {
    const size_t pb = size_t(pixelBytes);
    auto same = [&](int a, int b) {
        return std::memcmp(pixels + size_t(a) * pb, pixels + size_t(b) * pb, pb) == 0;
    };
    int i = 0;
    while (i < count) {
        int run = 1;
        while (i + run < count && run < 128 && same(i + run, i)) ++run;
        if (run >= 2) {
            out.push_back(uint8_t(0x80 | (run - 1)));
            out.insert(out.end(), pixels + size_t(i) * pb, pixels + size_t(i + 1) * pb);
            i += run;
            continue;
        }
        int taken = 0, j = i;
        while (j < count - 1 && taken < 127 && !same(j, j + 1)) {
            ++j;
            ++taken;
        }
        // The last pixel of the row has no successor to pair with: the packet takes it.
        if (j == count - 1) ++taken;
        out.push_back(uint8_t(taken - 1));
        out.insert(out.end(), pixels + size_t(i) * pb, pixels + size_t(i + taken) * pb);
        i += taken;
    }
}

} // namespace vardelo
