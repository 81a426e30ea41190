// Pages inserted into an existing little-endian TIFF file: where the new directory is linked
// into the chain, and the safe replacement of the file.
#include <algorithm>
#include <filesystem>
#include <vector>

#include "imaging/core/safe_file.h"
#include "imaging/formats/common/tiff_directory.h"
#include "imaging/formats/tiff/tiff.h"
#include "imaging/formats/tiff/tiff_writer_internal.h"

namespace vardelo {

bool FindTiffInsertPoint(TStream& s, int index, TTiffInsertPoint& at) {
    const int64_t size = s.Size();
    uint8_t header[8];
    s.SetPosition(0);
    if (s.Read(header, 8) != 8 || header[0] != 'I' || header[1] != 'I') return false;
    index = std::max(index, 0);
    int64_t location = 4;
    std::vector<uint32_t> visited;
    for (int count = 0;; ++count) {
        if (count > kMaxTiffDirectories) return false;
        uint8_t b[4];
        s.SetPosition(location);
        if (s.Read(b, 4) != 4) return false;
        const uint32_t value =
            uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
        if (count == index || (value == 0 && count < index)) {
            at.Location = location;
            at.Next = value;
        }
        if (value == 0) {
            at.Pages = count;
            return at.Location >= 0;
        }
        // A damaged chain (outside the file, or looping) is not extended: the new page could
        // not be linked without cutting pages off.
        if (int64_t(value) + 2 > size ||
            std::find(visited.begin(), visited.end(), value) != visited.end())
            return false;
        visited.push_back(value);
        s.SetPosition(value);
        uint8_t n[2];
        if (s.Read(n, 2) != 2) return false;
        location = int64_t(value) + 2 + int64_t(n[0] | n[1] << 8) * 12;
    }
}

int InsertTiffPage(const std::string& fileName, TIEBitmap& bitmap, TIOParamsVals& params,
                   TProgressRecord& progress) {
    std::error_code ec;
    const bool exists = std::filesystem::exists(fileName, ec);
    TIESafeFile out(fileName);
    if (exists) {
        // The new file starts as a copy of the old one; the old one stays until the commit.
        TFileStream old(fileName, TFileMode::Read);
        out.Stream().CopyFrom(old);
    }
    const int pages = WriteTiff(out.Stream(), exists, &bitmap, progress, params);
    if (pages > 0 && !progress.Aborted()) {
        out.Commit();
        return pages;
    }
    out.Discard();
    return 0;
}

} // namespace vardelo
