// Adaptation of libjpeg to the engine: an error manager that never lets libjpeg print or exit,
// and a data source and destination on our byte streams. Nothing here knows the parameter
// record; the reader and writer decide what to do with what libjpeg says.
#pragma once

#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio> // jpeglib.h needs FILE and size_t declared first
#include <memory>

#include <jerror.h>
#include <jpeglib.h>

#include "imaging/core/stream.h"
#include "imaging/formats/jpeg/jpeg.h"

namespace vardelo {

// libjpeg's error manager with every routine replaced. error_exit records the message, sets
// the aborting flag and longjmps back to the innermost JpegCall; warnings are counted and the
// first few different ones kept in libjpeg's words (fixed buffers: nothing may allocate or
// throw inside a libjpeg callback).
struct TJpegErrorMgr {
    jpeg_error_mgr pub; // first, so libjpeg's pointer to it is a pointer to the whole
    bool* aborting = nullptr;
    std::jmp_buf jump;
    bool armed = false;  // a JpegCall is active and can take the longjmp (calls do not nest)
    int lastWarning = 0; // message code of the last warning
    char message[JMSG_LENGTH_MAX] = {};
    static constexpr int kKeptWarnings = 4;
    char warnings[kKeptWarnings][JMSG_LENGTH_MAX] = {};
    int keptWarnings = 0;
    void (*standardFormat)(j_common_ptr, char*) = nullptr;
};

// Fills `err` and returns the pointer to store in cinfo.err. `aborting` may be null.
jpeg_error_mgr* InitJpegErrorMgr(TJpegErrorMgr& err, bool* aborting);

// Ends the libjpeg call in progress with an error of our own, as libjpeg's error exit would.
// Only for callbacks that libjpeg invokes (they own nothing a longjmp could skip).
[[noreturn]] void JpegFail(j_common_ptr cinfo, const char* text);

// Number of warnings (corrupt data libjpeg worked around) since the last reset.
inline long JpegWarnings(const TJpegErrorMgr& err) {
    return err.pub.num_warnings;
}
// The code of the last warning; libjpeg's own msg_code also changes with trace messages.
inline int JpegLastWarningCode(const TJpegErrorMgr& err) {
    return err.lastWarning;
}

// The warnings kept since the last reset, in libjpeg's words, for each of which `say` is called.
template <class F> void ForEachJpegWarning(const TJpegErrorMgr& err, F&& say) {
    for (int i = 0; i < err.keptWarnings; ++i) say(static_cast<const char*>(err.warnings[i]));
}

// Runs `call`, which may call into libjpeg. When libjpeg reports an error its longjmp lands
// here, outside every libjpeg frame, and the error becomes an EIEJpegException carrying the
// libjpeg message. `call` must not own objects with destructors: a longjmp skips them.
template <class F> void JpegCall(TJpegErrorMgr& err, F&& call) {
    if (setjmp(err.jump)) {
        err.armed = false;
        throw EIEJpegException(err.message);
    }
    err.armed = true;
    try {
        call();
    } catch (...) {
        err.armed = false; // our own code inside `call` failed; libjpeg is not on the stack
        throw;
    }
    err.armed = false;
}

// libjpeg's DCT method for the record's code: 0 accurate integer, 1 fast integer, 2 float.
inline J_DCT_METHOD JpegDctMethodOf(int code) {
    return code == 1 ? JDCT_IFAST : code == 2 ? JDCT_FLOAT : JDCT_ISLOW;
}

// Size of the blocks the source reads and the destination writes.
constexpr size_t kJpegStreamBuffer = 65536;

// Data source on a TStream. An exhausted stream yields an end-of-image marker so that libjpeg
// ends cleanly (it warns about the missing data); an empty first read sets the aborting flag.
struct TJpegStreamSource {
    jpeg_source_mgr pub; // first
    TStream* stream = nullptr;
    bool* aborting = nullptr;
    bool startOfFile = true;
    std::unique_ptr<JOCTET[]> buffer;
};

// Installs `src` as the data source of `cinfo` reading from `stream`.
void JpegStreamSource(j_decompress_ptr cinfo, TJpegStreamSource& src, TStream& stream,
                      bool* aborting);

// Data destination on a TStream. A short write sets the aborting flag and the bytes are
// dropped; libjpeg keeps going until the writer notices the flag.
struct TJpegStreamDest {
    jpeg_destination_mgr pub; // first
    TStream* stream = nullptr;
    bool* aborting = nullptr;
    std::unique_ptr<JOCTET[]> buffer;
};

void JpegStreamDest(j_compress_ptr cinfo, TJpegStreamDest& dest, TStream& stream, bool* aborting);

// Owners that destroy the libjpeg objects on every exit path.
struct TJpegDecompress {
    jpeg_decompress_struct cinfo{};
    bool created = false;
    ~TJpegDecompress() {
        if (created) jpeg_destroy_decompress(&cinfo);
    }
};

struct TJpegCompress {
    jpeg_compress_struct cinfo{};
    bool created = false;
    ~TJpegCompress() {
        if (created) jpeg_destroy_compress(&cinfo);
    }
};

} // namespace vardelo
