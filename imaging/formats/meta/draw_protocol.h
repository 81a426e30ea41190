// What the engine and its drawing program vardelo-draw say to each other. The engine hands
// the program a request on its standard input (this header, then the metafile's bytes) and
// reads the answer from its standard output: one row of pixels after another, the drawing's
// size, or a reason. Both sides are built from the same tree, so the header travels as it lies
// in memory; every length in it is checked on read all the same.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <type_traits>

namespace vardelo::draw {

constexpr uint32_t kRequestMagic = 0x57524456; // "VDRW"

enum class TJob : uint32_t {
    DrawWmf = 1,    // the WMF drawn at width x height
    DrawEmf = 2,    // the EMF drawn at width x height, placed as `placement` says
    MeasureWmf = 3, // the WMF's own size at 96 pixels per inch, as libwmf measures the drawing
};

// The longest side the program draws, and the largest metafile it takes (the engine's 256 MiB
// plus the end record it may add).
constexpr int32_t kMaxSide = 16000;
constexpr uint64_t kMaxMetafileBytes = (uint64_t(256) << 20) + 64;
// The longest a drawing may take, on the clock (the engine kills the program then) and in
// processor time (the program's own limit).
constexpr int kDrawSeconds = 120;
// The longest reason the engine reads; the program cuts longer ones.
constexpr uint32_t kMaxReasonBytes = 1024;

struct TRequest {
    uint32_t magic = kRequestMagic;
    TJob job = TJob::DrawWmf;
    int32_t width = 0, height = 0;
    // WMF: the picture the file names, in libwmf's units; without one the drawing's extent.
    uint32_t hasPicture = 0;
    uint32_t unused = 0; // spelled out, so that no byte of the header is left unset
    double left = 0, top = 0, right = 0, bottom = 0;
    // EMF: where the SVG document's user space lands: picture = user * scale + offset.
    double scaleX = 1, scaleY = 1, offsetX = 0, offsetY = 0;
    uint64_t metafileBytes = 0; // that many bytes follow the header
};

static_assert(std::is_trivially_copyable_v<TRequest> && sizeof(TRequest) == 5 * 4 + 4 + 8 * 8 + 8,
              "the request travels as it lies in memory, without gaps");

// The answers, each a tag byte and what follows it:
//   kRow    width * 4 bytes: one row of premultiplied ARGB words (native order), from the top
//   kSize   two int32: the drawing's width and height in pixels
//   kError  a uint32 length (at most kMaxReasonBytes) and that many bytes of reason
constexpr char kRow = 'R';
constexpr char kSize = 'S';
constexpr char kError = 'E';

// Everything the program relies on before it allocates: the magic, a known job, a drawable
// size and a metafile of sane length. False with what is wrong.
inline bool CheckRequest(const TRequest& r, std::string& why) {
    if (r.magic != kRequestMagic) return why = "the request is not a drawing request", false;
    if (r.job != TJob::DrawWmf && r.job != TJob::DrawEmf && r.job != TJob::MeasureWmf)
        return why = "the request names an unknown job", false;
    if (r.job != TJob::MeasureWmf &&
        (r.width < 1 || r.height < 1 || r.width > kMaxSide || r.height > kMaxSide))
        return why = "the request's size is out of range", false;
    if (r.metafileBytes == 0 || r.metafileBytes > kMaxMetafileBytes)
        return why = "the request's metafile length is out of range", false;
    return true;
}

// Reads all of `size` bytes, through interruptions; false at the end of the data or an error.
inline bool ReadAll(int fd, void* data, size_t size) {
    auto* p = static_cast<uint8_t*>(data);
    while (size > 0) {
        const ssize_t n = ::read(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= size_t(n);
    }
    return true;
}

// Writes all of `size` bytes, through interruptions; false when the descriptor refuses.
inline bool WriteAll(int fd, const void* data, size_t size) {
    const auto* p = static_cast<const uint8_t*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= size_t(n);
    }
    return true;
}

} // namespace vardelo::draw
