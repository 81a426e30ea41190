/*
 * Encodes one row with PackBits. Runs of four or more equal bytes become a two-byte run packet of
 * up to 128 repeats. All other bytes collect into literal packets of up to 128 bytes, each headed
 * by its length minus one.
 */
#include "imaging/formats/tiff/tiff_packbits.h"

namespace vardelo {

namespace {

constexpr int kMaxPacket = 128;
constexpr int kMinRun = 4; // shorter runs cost less inside a literal

void PutLiteral(const uint8_t* start, int length, std::vector<uint8_t>& out) {
    if (length == 0) return;
    out.push_back(uint8_t(length - 1));
    out.insert(out.end(), start, start + length);
}

} // namespace

void PackBitsEncodeRow(const uint8_t* row, int rowLength, std::vector<uint8_t>& out) {
    int literalStart = 0, literalLength = 0;
    int i = 0;
    while (i < rowLength) {
        int run = 1;
        while (i + run < rowLength && run < kMaxPacket && row[i + run] == row[i]) ++run;
        if (run < kMinRun) {
            for (int k = 0; k < run; ++k) {
                if (literalLength == kMaxPacket) {
                    PutLiteral(row + literalStart, literalLength, out);
                    literalLength = 0;
                }
                if (literalLength == 0) literalStart = i + k;
                ++literalLength;
            }
        } else {
            // A run first closes any open literal, so packets leave in the row's order.
            PutLiteral(row + literalStart, literalLength, out);
            literalLength = 0;
            // The header 1 - run is negative: a run of 4 gives -3 (0xFD), and a run of 128 gives
            // -127 (0x81).
            out.push_back(uint8_t(1 - run));
            out.push_back(row[i]);
        }
        i += run;
    }
    PutLiteral(row + literalStart, literalLength, out);
}

} // namespace vardelo
