// Row access: heap and platform rows in place, temporary-file rows through buffered copies.
#include "imaging/core/bitmap.h"

#include "imaging/core/temp_file_store.h"

namespace vardelo {

// Heap rows are stored bottom-up: with height 4, row 0 is at base_ + 3 * rowLength_.
// Temporary-file rows share one buffer, so a returned pointer is valid only until the next call or
// ReleaseCurrentRow.
uint8_t* TIEBitmap::RowPointer(int row) {
    switch (location_) {
    case ieHeapMemory:
        return base_ + rowLength_ * (height_ - row - 1);
    case ieTBitmap:
        return platform_ ? platform_->ScanLine(row) : nullptr;
    case ieTempFile:
        break;
    }
    if (!fileStore_->IsAllocated()) return nullptr;
    // The previous row is written back before the shared buffer is reused.
    ReleaseCurrentRow();
    if (currentRowBuf_.size() != size_t(rowLength_)) currentRowBuf_.resize(size_t(rowLength_));
    // Without read access the buffer keeps whatever bytes it held before.
    if (access_ & iebaRead)
        fileStore_->ReadAt(int64_t(row) * rowLength_, currentRowBuf_.data(), rowLength_);
    currentRow_ = row;
    return currentRowBuf_.data();
}

// File rows are stored top-down, at row * rowLength_; currentRow_ of -1 means no row is held.
void TIEBitmap::ReleaseCurrentRow() {
    if (currentRow_ < 0) return;
    if (access_ & iebaWrite)
        fileStore_->WriteAt(int64_t(currentRow_) * rowLength_, currentRowBuf_.data(), rowLength_);
    currentRow_ = -1;
}

// Each pinned row owns its buffer until UnpinRow, so several rows can be held at once. Asking for
// a row twice returns the same buffer.
uint8_t* TIEBitmap::PinnedRowPointer(int row) {
    if (location_ != ieTempFile) return RowPointer(row);
    if (!fileStore_->IsAllocated()) return nullptr;
    for (auto& p : pinned_)
        if (p.row == row) return p.buf.data();
    PinnedRow pin{row, std::vector<uint8_t>(size_t(rowLength_))};
    if (access_ & iebaRead)
        fileStore_->ReadAt(int64_t(row) * rowLength_, pin.buf.data(), rowLength_);
    pinned_.push_back(std::move(pin));
    return pinned_.back().buf.data();
}

// A row that is not pinned is ignored.
void TIEBitmap::UnpinRow(int row) {
    for (size_t i = 0; i < pinned_.size(); ++i) {
        if (pinned_[i].row != row) continue;
        if (access_ & iebaWrite)
            fileStore_->WriteAt(int64_t(row) * rowLength_, pinned_[i].buf.data(), rowLength_);
        pinned_.erase(pinned_.begin() + long(i));
        return;
    }
}

// Writes back the current row and every pinned row; heap and platform stores need nothing.
void TIEBitmap::FlushRows() {
    if (location_ != ieTempFile) return;
    ReleaseCurrentRow();
    while (!pinned_.empty()) UnpinRow(pinned_.back().row);
}

} // namespace vardelo
