// Deflate (zlib) compression of one TIFF strip: every row goes through one zlib stream that is
// finished at the end of the strip.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace vardelo {

class TTiffDeflater {
public:
    // level: zlib's 0..9, or -1 for its default.
    explicit TTiffDeflater(int level);
    ~TTiffDeflater();
    TTiffDeflater(const TTiffDeflater&) = delete;
    TTiffDeflater& operator=(const TTiffDeflater&) = delete;

    // Appends the compressed bytes produced so far to `out`. False when zlib fails.
    bool Add(const uint8_t* data, size_t length, std::vector<uint8_t>& out);
    // Ends the stream, appending the rest.
    bool Finish(std::vector<uint8_t>& out);

private:
    bool Run(int flush, std::vector<uint8_t>& out);
    struct TState;
    std::unique_ptr<TState> state_;
};

// zlib level for TiffZipCompression: 0 fastest (1), 1 zlib's default (-1), 2 best (9).
int TiffZipLevel(int zipCompression);

} // namespace vardelo
