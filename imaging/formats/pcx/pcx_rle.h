// PCX run-length coding: a byte with its two high bits set counts (low 6 bits) the byte after
// it; any other byte stands for itself. Runs may carry on from one plane line into the next.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace vardelo {

// Hands out the plane lines of an image's data, run-length decoded or raw.
class TPcxLineDecoder {
public:
    TPcxLineDecoder(std::span<const uint8_t> data, bool rle) : data_(data), rle_(rle) {}

    // Fills `count` bytes of the next line; bytes the data does not hold are 0. Returns false
    // when any of the first `needed` bytes (those that carry pixels) was not in the data.
    bool Line(uint8_t* out, size_t count, size_t needed);

private:
    std::span<const uint8_t> data_;
    bool rle_;
    size_t pos_ = 0;
    size_t runLeft_ = 0; // bytes of the current run still to hand out
    uint8_t runValue_ = 0;
};

// Appends the run-length code of one line to `out`: runs of up to 63 equal bytes; a run
// longer than 1, or a lone byte of 192 or more, as (192 + count, byte). A line of odd length
// gets a 0 byte after it, so that every line fills an even number of bytes.
void EncodePcxLine(const uint8_t* line, size_t count, std::vector<uint8_t>& out);

} // namespace vardelo
