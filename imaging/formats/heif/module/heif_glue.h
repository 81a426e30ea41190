// libheif adaptation: handles that free themselves, the library's one-time set-up, the reader
// that hands libheif our byte stream, and libheif's errors as words. Nothing here knows about
// the parameter record or the bitmap; the reader and the writer decide what to do.
//
// libheif reports errors through returned heif_error values; it never jumps, and the stream
// callbacks below catch whatever our streams throw, so no C++ exception unwinds through its
// frames.
#pragma once

#include <libheif/heif.h>

#include <cstdint>
#include <memory>
#include <string>

#include "imaging/core/stream.h"

namespace vardelo {

struct THeifDeleter {
    void operator()(heif_context* p) const { heif_context_free(p); }
    void operator()(heif_image_handle* p) const { heif_image_handle_release(p); }
    void operator()(heif_image* p) const { heif_image_release(p); }
    void operator()(heif_encoder* p) const { heif_encoder_release(p); }
    void operator()(heif_decoding_options* p) const { heif_decoding_options_free(p); }
    void operator()(heif_encoding_options* p) const { heif_encoding_options_free(p); }
    void operator()(heif_color_profile_nclx* p) const { heif_nclx_color_profile_free(p); }
};
template <typename T> using THeifPtr = std::unique_ptr<T, THeifDeleter>;

// libheif's plugins registered, once per process (never undone: other threads may be using
// them). False when that failed; `why` then says how.
bool HeifLibraryReady(std::string& why);

// Whether a libheif call went well; `what` gets the library's own message when it did not.
bool HeifOk(const heif_error& error, std::string& what);

// Hands libheif the stream's bytes from the position it had when made, with seeks relative to
// it. Keep it alive as long as the context that reads through it.
class THeifStreamReader {
public:
    explicit THeifStreamReader(TStream& stream);
    static const heif_reader* Functions();
    // Bytes from the start position to the stream's end.
    int64_t Size() const { return size_; }

private:
    static int64_t Position(void* self);
    static int Read(void* data, size_t size, void* self);
    static int Seek(int64_t position, void* self);
    static heif_reader_grow_status WaitForSize(int64_t target, void* self);

    TStream& stream_;
    int64_t start_;
    int64_t size_;
};

} // namespace vardelo
