/*
 * Hands out the rows of one strip one at a time, decoding each by the TIFF compression code in the
 * coding record. The constructor sets up the fax decoder for codes 2 to 4. Next then takes a
 * per-code path: uncompressed and PackBits rows advance pos_ through the data, LZW keeps its state
 * in lzw_ through the decoder callback, and Deflate inflates the whole strip on the first row and
 * slices it afterwards. Rows cut short by the end of the data are completed with zeros in buffer_
 * and flagged through padded_.
 */
#include "imaging/formats/tiff/tiff_row_source.h"

#include <algorithm>
#include <cstring>

#include "imaging/formats/tiff/tiff_deflate.h"
#include "imaging/formats/tiff/tiff_lzw.h"
#include "imaging/formats/tiff/tiff_packbits.h"

namespace vardelo {

bool TTiffRowSource::Supported(int c) {
    // Codes 8 and 32946 share the inflate path in Next, and 32773 is PackBits.
    return c == 1 || c == 2 || c == 3 || c == 4 || c == 5 || c == 8 || c == 32946 || c == 32773;
}

TTiffRowSource::TTiffRowSource(const uint8_t* data, size_t length, int rowLength, int rows,
                               int width, const TTiffStripCoding& coding)
    : data_(data), length_(length), rowLength_(std::max(rowLength, 0)), rows_(std::max(rows, 0)),
      coding_(coding), buffer_(size_t(rowLength_) + 8, 0) {
    const bool reversed = coding.FillOrder == 2;
    switch (coding.Compression) {
    case 2:
        ccitt_.emplace(data, length, width, TCcittMode::ModifiedHuffman, reversed, false, false);
        break;
    case 3:
        // Group 3 passes bit 0 of T4Options and a fixed true; Group 4 passes bit 2 of the same
        // field as its last argument.
        ccitt_.emplace(data, length, width, TCcittMode::Group3, reversed, coding.T4Options & 1,
                       true);
        break;
    case 4:
        ccitt_.emplace(data, length, width, TCcittMode::Group4, reversed, false,
                       (coding.T4Options & 4) != 0);
        break;
    default:
        break;
    }
}

TTiffRowSource::~TTiffRowSource() {
    // Calling the decoder with no data and zero lengths is how the state held in lzw_ is released.
    if (lzw_ && coding_.LzwDecoder) coding_.LzwDecoder(nullptr, 0, 0, lzw_);
}

const uint8_t* TTiffRowSource::Next() {
    if (failed_ || row_ >= rows_ || rowLength_ == 0) return nullptr;
    const size_t rowLen = size_t(rowLength_);
    const uint8_t* out = nullptr;
    padded_ = false;
    switch (coding_.Compression) {
    case 1: {
        if (pos_ >= length_) return nullptr;
        // Example: with length 10 and a row length of 4, the third row starts at pos_ 8, so it
        // gets 2 real bytes and 2 zeros, and Padded is set.
        if (length_ - pos_ >= rowLen) {
            out = data_ + pos_; // in place
        } else {
            std::memset(buffer_.data(), 0, rowLen);
            std::memcpy(buffer_.data(), data_ + pos_, length_ - pos_);
            out = buffer_.data();
            padded_ = true;
        }
        pos_ += rowLen;
        break;
    }
    case 2:
    case 3:
    case 4:
        if (!ccitt_->DecodeRow(buffer_.data())) return nullptr;
        out = buffer_.data();
        break;
    case 5: {
        if (!coding_.LzwDecoder) {
            failed_ = true;
            return nullptr;
        }
        out = coding_.LzwDecoder(data_, length_, rowLength_, lzw_);
        if (!out) {
            // Our own decoder tells a damaged strip from one that simply ended.
            failed_ = coding_.LzwDecoder != &TiffLzwDecode || TiffLzwFailed(lzw_.get());
            return nullptr;
        }
        padded_ = coding_.LzwDecoder == &TiffLzwDecode && TiffLzwPadded(lzw_.get());
        break;
    }
    case 8:
    case 32946: {
        // Inflated once on row 0, asking for exactly the bytes the rows should fill; later rows
        // index into it.
        if (row_ == 0) inflated_ = TiffInflateStrip(data_, length_, rowLen * size_t(rows_));
        const size_t at = size_t(row_) * rowLen;
        if (at >= inflated_.size()) return nullptr;
        if (inflated_.size() - at >= rowLen) {
            out = inflated_.data() + at;
        } else {
            std::memset(buffer_.data(), 0, rowLen);
            std::memcpy(buffer_.data(), inflated_.data() + at, inflated_.size() - at);
            out = buffer_.data();
            padded_ = true;
        }
        break;
    }
    case 32773:
        if (pos_ >= length_) return nullptr;
        // PackBitsDecodeRow advances pos_ itself and returns the bytes it produced, so fewer than
        // a row means the data ended mid-row.
        padded_ = PackBitsDecodeRow(data_, length_, pos_, buffer_.data(), rowLength_) < rowLength_;
        out = buffer_.data();
        break;
    default:
        return nullptr;
    }
    ++row_;
    return out;
}

} // namespace vardelo
