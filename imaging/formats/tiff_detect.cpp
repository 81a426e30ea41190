/*
 * Recognises TIFF and camera-raw TIFF streams, and each check puts the stream position back
 * through a guard whose destructor runs on every return. Any exception is caught, the check
 * returns false, and the guard still runs. IsTiff wants II or MM byte order, a first-directory
 * offset below the stream size, and tags 256 and 257 in that directory.
 */
#include <cstdint>

#include "imaging/formats/tiff.h"
#include "imaging/formats/tiff_directory.h"

namespace vardelo {

namespace {

// Restores the stream position on every exit.
struct TPositionGuard {
    TStream& s;
    int64_t pos;
    ~TPositionGuard() { s.SetPosition(pos); }
};

// Loads the first directory of the TIFF structure at the stream position.
bool LoadFirstDirectory(TStream& s, TiffDirectory*& out, TiffDirectory& storage) {
    uint8_t h[8];
    if (s.Read(h, 8) != 8) return false;
    const bool le = h[0] == 'I' && h[1] == 'I';
    if (!le && !(h[0] == 'M' && h[1] == 'M')) return false;
    storage = TiffDirectory(s, le, 0);
    const uint32_t first = storage.U32(h + 4);
    if (!storage.Load(first)) return false;
    out = &storage;
    return true;
}

} // namespace

bool IsTiff(TStream& s) {
    TPositionGuard guard{s, s.Position()};
    try {
        const int64_t size = s.Size();
        // At least nine bytes must remain after the start position, because the header read below
        // takes nine.
        if (size - guard.pos <= 8) return false;
        uint8_t h[9];
        if (s.Read(h, 9) != 9) return false;
        TiffDirectory dir(s, h[0] == 'I', 0);
        if (h[0] == 'I' && h[1] == 'I') {
            if (int64_t(dir.U32(h + 4)) >= size) return false;
        } else if (h[0] == 'M' && h[1] == 'M') {
            if (int64_t(dir.U32(h + 4)) >= size || h[8] == 0xBA) return false;
        } else {
            return false;
        }
        if (!dir.Load(dir.U32(h + 4))) return false;
        return dir.Has(256) && dir.Has(257);
    } catch (...) {
        return false;
    }
}

bool IsCameraRawTiff(TStream& s) {
    TPositionGuard guard{s, s.Position()};
    try {
        TiffDirectory storage(s, true, 0);
        TiffDirectory* dir = nullptr;
        // The byte order given to the storage here is replaced inside LoadFirstDirectory by the
        // one the header names.
        if (!LoadFirstDirectory(s, dir, storage)) return false;
        const TiffDirEntry* dng = dir->Find(50706);
        if (dng && dng->Type == ttByte && dng->Count == 4) return true;
        const TiffDirEntry* ph = dir->Find(262);
        if (ph && ph->Type == ttShort && ph->Count == 1) {
            const int64_t v = dir->Integer(262, 0);
            if (v == 32803 || v == 34892) return true;
        }
        // Failing those, tags 330 and 37398 must both exist and tags 256 and 257 must stay under
        // 200; a missing size tag reads as 0 and passes.
        return dir->Has(330) && dir->Has(37398) && dir->Integer(256, 0) < 200 &&
               dir->Integer(257, 0) < 200;
    } catch (...) {
        return false;
    }
}

} // namespace vardelo
