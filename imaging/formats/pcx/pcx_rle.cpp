/*
 * Decodes and encodes the run-length bytes of PCX plane lines. The decoder keeps its read position
 * and any unfinished run between calls to Line, so lines must be asked for in file order, and a
 * run split across two lines carries on into the second.
 */
#include "imaging/formats/pcx/pcx_rle.h"

namespace vardelo {

namespace {

constexpr uint8_t kRunFlag = 0xC0;
constexpr size_t kMaxRun = 63;

} // namespace

bool TPcxLineDecoder::Line(uint8_t* out, size_t count, size_t needed) {
    bool complete = true;
    for (size_t i = 0; i < count; ++i) {
        if (runLeft_ == 0) {
            while (runLeft_ == 0 && pos_ < data_.size()) {
                const uint8_t b = data_[pos_++];
                if (!rle_ || b < kRunFlag) {
                    runValue_ = b;
                    runLeft_ = 1;
                } else if (pos_ < data_.size()) {
                    runLeft_ = b & 0x3F; // a count of 0 stands for nothing
                    runValue_ = data_[pos_++];
                } else {
                    break; // a count with no byte after it
                }
            }
            // Reached only when the data is used up or ends on a count byte; from here on, every
            // byte handed out is 0.
            if (runLeft_ == 0) { // the data has ended
                out[i] = 0;
                if (i < needed) complete = false;
                continue;
            }
        }
        out[i] = runValue_;
        --runLeft_;
    }
    return complete;
}

void EncodePcxLine(const uint8_t* line, size_t count, std::vector<uint8_t>& out) {
    for (size_t i = 0; i < count;) {
        size_t run = 1;
        while (i + run < count && run < kMaxRun && line[i + run] == line[i]) ++run;
        // Example: 5,5,5,200 gives 0xC3,5 and then 0xC1,200, because a lone byte of 192 or more
        // would otherwise be read as a count.
        if (run > 1 || line[i] >= kRunFlag) out.push_back(uint8_t(kRunFlag + run));
        out.push_back(line[i]);
        i += run;
    }
    if (count % 2) out.push_back(0);
}

} // namespace vardelo
