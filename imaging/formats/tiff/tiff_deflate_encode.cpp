/*
 * Wraps one zlib deflate stream per strip: the constructor opens it at a level, Add feeds rows and
 * Finish closes it. Both go through Run, which drains output through a 16 KiB buffer into the
 * caller's vector. If the stream failed to open, Add and Finish return false without calling zlib.
 * TiffZipLevel maps the record's 0..2 setting to a zlib level.
 */
#include "imaging/formats/tiff/tiff_deflate_encode.h"

#include <zlib.h>

#include <array>

namespace vardelo {

struct TTiffDeflater::TState {
    z_stream z{};
    bool ready = false;
    ~TState() {
        if (ready) deflateEnd(&z);
    }
};

TTiffDeflater::TTiffDeflater(int level) : state_(std::make_unique<TState>()) {
    state_->ready = deflateInit(&state_->z, level) == Z_OK;
}

TTiffDeflater::~TTiffDeflater() = default;

bool TTiffDeflater::Run(int flush, std::vector<uint8_t>& out) {
    std::array<uint8_t, 16384> chunk;
    z_stream& z = state_->z;
    for (;;) {
        z.next_out = chunk.data();
        z.avail_out = uInt(chunk.size());
        const int rc = deflate(&z, flush);
        if (rc == Z_STREAM_ERROR) return false;
        out.insert(out.end(), chunk.data(), chunk.data() + (chunk.size() - z.avail_out));
        // Without Z_FINISH, a pass that used all input and left buffer space is done. With
        // Z_FINISH, only Z_STREAM_END ends the loop.
        if (flush == Z_FINISH ? rc == Z_STREAM_END : (z.avail_in == 0 && z.avail_out != 0))
            return true;
        // Z_BUF_ERROR with space left means zlib could make no progress. That is harmless
        // mid-stream but a failure when finishing.
        if (rc == Z_BUF_ERROR && z.avail_out != 0) return flush != Z_FINISH;
    }
}

bool TTiffDeflater::Add(const uint8_t* data, size_t length, std::vector<uint8_t>& out) {
    if (!state_->ready) return false;
    z_stream& z = state_->z;
    z.next_in = const_cast<Bytef*>(data);
    z.avail_in = uInt(length);
    return Run(Z_NO_FLUSH, out);
}

bool TTiffDeflater::Finish(std::vector<uint8_t>& out) {
    if (!state_->ready) return false;
    state_->z.next_in = nullptr;
    state_->z.avail_in = 0;
    return Run(Z_FINISH, out);
}

int TiffZipLevel(int zipCompression) {
    switch (zipCompression) {
    case 0:
        return 1;
    case 2:
        return 9;
    default:
        return Z_DEFAULT_COMPRESSION;
    }
}

} // namespace vardelo
