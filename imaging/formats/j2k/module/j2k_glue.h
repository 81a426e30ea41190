// OpenJPEG adaptation: handles that free themselves, a stream object whose callbacks work on our
// byte streams, and message handlers that keep the library's words for the reason instead of
// printing them. Nothing here knows about the parameter record or the bitmap; the reader and the
// writer decide what to decode and encode.
//
// OpenJPEG reports errors through return values and its message handlers; it never jumps. Every
// callback it is given here catches whatever our streams raise, so that no C++ exception
// unwinds through its frames.
#pragma once

#include <openjpeg.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "imaging/core/stream.h"

namespace vardelo {

struct TJ2kCodecDeleter {
    void operator()(opj_codec_t* codec) const { opj_destroy_codec(codec); }
};
struct TJ2kStreamDeleter {
    void operator()(opj_stream_t* stream) const { opj_stream_destroy(stream); }
};
struct TJ2kImageDeleter {
    void operator()(opj_image_t* image) const { opj_image_destroy(image); }
};
using TJ2kCodec = std::unique_ptr<opj_codec_t, TJ2kCodecDeleter>;
using TJ2kStream = std::unique_ptr<opj_stream_t, TJ2kStreamDeleter>;
using TJ2kImage = std::unique_ptr<opj_image_t, TJ2kImageDeleter>;

// The library's messages of one decode or encode: its first error, its last warning, and its
// first few different warnings (what it passed over or made up in a picture it still gives).
struct TJ2kMessages {
    char error[160] = {};
    char warning[160] = {};
    std::vector<std::string> warnings;
};

// Points the codec's error and warning handlers at `messages` and silences its information.
void BindJ2kMessages(opj_codec_t* codec, TJ2kMessages& messages);

// What the stream callbacks work on. Offsets OpenJPEG gives are from `base`, the position of the
// stream when the binding was made.
struct TJ2kStreamIO {
    TStream* stream = nullptr;
    int64_t base = 0;
    bool reachedEnd = false; // a read found no bytes left
    bool failed = false;     // the stream raised an error or took fewer bytes than written
};

// A stream object reading from `io.stream` at its current position.
TJ2kStream MakeJ2kReadStream(TJ2kStreamIO& io);
// A stream object writing to `io.stream` at its current position.
TJ2kStream MakeJ2kWriteStream(TJ2kStreamIO& io);

// The thread count handed to OpenJPEG: the library-wide setting, and never more than one when
// the library was built without threads.
void SetJ2kThreads(opj_codec_t* codec);

} // namespace vardelo
