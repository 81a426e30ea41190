// Rows of one TIFF strip or tile, decompressed by the strip's compression.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "imaging/core/library_settings.h"
#include "imaging/formats/tiff/tiff_ccitt.h"

namespace vardelo {

struct TTiffStripCoding {
    int Compression = 1; // the TIFF code
    int T4Options = 0;
    int FillOrder = 1;
    TTiffLzwDecoder LzwDecoder = nullptr;
};

class TTiffRowSource {
public:
    // `data` must outlive the source. rows: the rows the strip holds; width: pixels per row.
    TTiffRowSource(const uint8_t* data, size_t length, int rowLength, int rows, int width,
                   const TTiffStripCoding& coding);
    ~TTiffRowSource();
    TTiffRowSource(const TTiffRowSource&) = delete;
    TTiffRowSource& operator=(const TTiffRowSource&) = delete;

    // The next packed row (rowLength bytes), or nullptr when the strip's data is used up or
    // damaged (then Failed() tells which).
    const uint8_t* Next();
    bool Failed() const { return failed_; }
    // Whether the row Next() last gave was completed with zeros: the data ended inside it.
    bool Padded() const { return padded_; }
    // Whether the fax data held bits that are no code (skipped, so the rows around are guesses).
    bool SawJunk() const { return ccitt_ && ccitt_->SawJunk(); }
    // Whether this compression can be decoded at all.
    static bool Supported(int compression);

private:
    const uint8_t* data_;
    size_t length_;
    int rowLength_, rows_;
    TTiffStripCoding coding_;
    int row_ = 0;
    size_t pos_ = 0;
    bool failed_ = false;
    bool padded_ = false;
    std::vector<uint8_t> buffer_;
    std::vector<uint8_t> inflated_;
    std::unique_ptr<TIELzwState> lzw_;
    std::optional<TCcittDecoder> ccitt_;
};

} // namespace vardelo
