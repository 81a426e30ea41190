// libpng adaptation: the read and write callbacks on our byte streams, the error function that
// jumps back into our code and the warning functions (a read's warnings go to the progress
// record, a write's are not needed). Nothing here knows about the parameter record or the
// bitmap; png.cpp and png_write.cpp decide what to read and write.
//
// libpng reports errors by longjmp. No C++ object with a destructor may live in a frame that such
// a jump skips, so every libpng call that can fail runs inside PngGuarded, whose body must hold
// plain data only (pointers, integers) and call libpng.
#pragma once

#include <png.h>

#include <csetjmp>
#include <string>

#include "imaging/core/progress.h"
#include "imaging/core/stream.h"

namespace vardelo {

// What the callbacks need: the stream, the progress record (a short write sets its aborting
// flag) and the last error libpng reported.
struct TPngIO {
    TStream* stream = nullptr;
    TProgressRecord* progress = nullptr;
    bool shortTransfer = false; // a read or write moved fewer bytes than asked
    char message[128] = {};     // libpng's last error message
    size_t maxAllocation = 0;   // 0: no limit of our own
};

// Owns a libpng read structure and its info structure, bound to a stream.
class TPngReadHandle {
public:
    // Creation failures leave Ok() false. libpng gets no single block larger than
    // `maxAllocation` bytes: a chunk that claims more is skipped (or fails) instead of being
    // allocated, whatever length the file declares.
    TPngReadHandle(TStream& stream, TProgressRecord& progress, size_t maxAllocation);
    ~TPngReadHandle();
    TPngReadHandle(const TPngReadHandle&) = delete;
    TPngReadHandle& operator=(const TPngReadHandle&) = delete;

    bool Ok() const { return png_ && info_; }
    png_structp Png() const { return png_; }
    png_infop Info() const { return info_; }
    const TPngIO& IO() const { return io_; }

private:
    TPngIO io_;
    png_structp png_ = nullptr;
    png_infop info_ = nullptr;
};

// Owns a libpng write structure and its info structure, bound to a stream.
class TPngWriteHandle {
public:
    TPngWriteHandle(TStream& stream, TProgressRecord& progress);
    ~TPngWriteHandle();
    TPngWriteHandle(const TPngWriteHandle&) = delete;
    TPngWriteHandle& operator=(const TPngWriteHandle&) = delete;

    bool Ok() const { return png_ && info_; }
    png_structp Png() const { return png_; }
    png_infop Info() const { return info_; }
    const TPngIO& IO() const { return io_; }

private:
    TPngIO io_;
    png_structp png_ = nullptr;
    png_infop info_ = nullptr;
};

// Runs `body` with libpng's error jump pointed here. Returns false when libpng raised an error
// inside it. The body must not create objects with destructors (see above).
template <class Body> [[gnu::noinline]] bool PngGuarded(png_structp png, Body&& body) {
    if (setjmp(png_jmpbuf(png))) return false;
    body();
    return true;
}

// Compares the first `count` bytes of `bytes` with the PNG signature.
bool PngSignatureMatches(const unsigned char* bytes, size_t count);

} // namespace vardelo
