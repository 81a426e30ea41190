/*
 * Adapts a TStream to libheif's reader callbacks and turns libheif errors into messages. Offsets
 * libheif sees are relative to the stream position at construction, and the size is fixed then, so
 * libheif sees the rest of the stream as a whole file.
 */
#include "imaging/formats/heif/module/heif_glue.h"

namespace vardelo {

bool HeifLibraryReady(std::string& why) {
    // heif_init runs once per process, and its result, failure included, is reported on every
    // later call.
    static const heif_error init = heif_init(nullptr);
    return HeifOk(init, why);
}

bool HeifOk(const heif_error& error, std::string& what) {
    if (error.code == heif_error_Ok) return true;
    // A missing or empty message is replaced by a generic text.
    what = error.message && *error.message ? error.message : "libheif error";
    return false;
}

THeifStreamReader::THeifStreamReader(TStream& stream)
    : stream_(stream), start_(stream.Position()), size_(stream.Size() - start_) {}

const heif_reader* THeifStreamReader::Functions() {
    // Version 1 of the reader table. Each callback receives the THeifStreamReader as its user
    // data.
    static const heif_reader functions{1, Position, Read, Seek, WaitForSize};
    return &functions;
}

int64_t THeifStreamReader::Position(void* self) {
    auto& r = *static_cast<THeifStreamReader*>(self);
    // Exceptions must not cross into libheif, so each callback maps them to its error value.
    try {
        return r.stream_.Position() - r.start_;
    } catch (...) {
        return -1;
    }
}

int THeifStreamReader::Read(void* data, size_t size, void* self) {
    auto& r = *static_cast<THeifStreamReader*>(self);
    try {
        // A short read counts as an error: success means exactly `size` bytes.
        return r.stream_.Read(data, size) == size ? 0 : 1;
    } catch (...) {
        return 1;
    }
}

int THeifStreamReader::Seek(int64_t position, void* self) {
    auto& r = *static_cast<THeifStreamReader*>(self);
    // Seeking to exactly the end is allowed. Positions before the start offset or past the end
    // fail.
    if (position < 0 || position > r.size_) return 1;
    try {
        r.stream_.SetPosition(r.start_ + position);
        return 0;
    } catch (...) {
        return 1;
    }
}

heif_reader_grow_status THeifStreamReader::WaitForSize(int64_t target, void* self) {
    const auto& r = *static_cast<const THeifStreamReader*>(self);
    // The whole stream is already present, so any size up to its end is reported as reached at
    // once.
    return target <= r.size_ ? heif_reader_grow_status_size_reached
                             : heif_reader_grow_status_size_beyond_eof;
}

} // namespace vardelo
