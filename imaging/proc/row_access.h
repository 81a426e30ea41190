// Access mode of a bitmap for the length of one pass. A file-backed image then reads only
// the rows it is asked for and writes back only rows that were written.
#pragma once

#include "imaging/core/bitmap.h"

namespace vardelo {

class TIEAccessScope {
public:
    TIEAccessScope(TIEBitmap& bitmap, uint8_t mode) : bitmap_(bitmap), saved_(bitmap.AccessMode()) {
        bitmap_.SetAccessMode(mode);
    }
    ~TIEAccessScope() {
        // Rows still mapped are released under the pass's mode. A failed write-back of a
        // file-backed row cannot be reported from here; the store keeps what it had.
        try {
            bitmap_.FlushRows();
        } catch (...) {
        }
        bitmap_.SetAccessMode(saved_);
    }
    TIEAccessScope(const TIEAccessScope&) = delete;
    TIEAccessScope& operator=(const TIEAccessScope&) = delete;

private:
    TIEBitmap& bitmap_;
    uint8_t saved_;
};

} // namespace vardelo
