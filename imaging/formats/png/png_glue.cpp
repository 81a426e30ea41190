#include "imaging/formats/png/png_glue.h"

#include <cstdlib>
#include <cstring>
#include <string_view>

namespace vardelo {

namespace {

TPngIO& IOOf(png_structp png) {
    return *static_cast<TPngIO*>(png_get_io_ptr(png));
}

// libpng calls this for any fatal error. It must not return: jump back to the PngGuarded
// frame that is running.
[[noreturn]] void ErrorFn(png_structp png, png_const_charp message) {
    auto* io = static_cast<TPngIO*>(png_get_error_ptr(png));
    if (io && message) {
        std::strncpy(io->message, message, sizeof(io->message) - 1);
        io->message[sizeof(io->message) - 1] = '\0';
    }
    png_longjmp(png, 1);
}

void WarningFn(png_structp, png_const_charp) {}

// libpng's remarks on colour chunks it keeps and uses as they are: common in files saved by
// well-known editors, and nothing of the picture or its metadata is lost, so they are not the
// user's concern.
bool ColourAdvisory(std::string_view message) {
    for (std::string_view advisory :
         {"known incorrect sRGB profile", "cHRM chunk does not match sRGB",
          "gamma value does not match sRGB"})
        if (message.find(advisory) != std::string_view::npos) return true;
    return false;
}

// While reading, libpng warns of what it passes over or makes up (a chunk with a bad CRC, image
// data that is short or extra): the user hears it in libpng's words. Nothing may unwind
// through libpng.
void ReadWarningFn(png_structp png, png_const_charp message) {
    auto* io = static_cast<TPngIO*>(png_get_error_ptr(png));
    if (!io || !io->progress || !message || ColourAdvisory(message)) return;
    try {
        io->progress->Warn(std::string("PNG: ") + message);
    } catch (...) {
    }
}

void ReadFn(png_structp png, png_bytep data, size_t length) {
    TPngIO& io = IOOf(png);
    size_t got = 0;
    try {
        got = io.stream->Read(data, length);
    } catch (...) {
        got = 0; // a failing stream is a short read; nothing may unwind through libpng
    }
    if (got < length) {
        io.shortTransfer = true;
        png_error(png, "Read Error");
    }
}

void WriteFn(png_structp png, png_bytep data, size_t length) {
    TPngIO& io = IOOf(png);
    size_t put = 0;
    try {
        put = io.stream->Write(data, length);
    } catch (...) {
        put = 0;
    }
    if (put < length) {
        io.shortTransfer = true;
        if (io.progress) io.progress->Abort("the disk took fewer bytes than written");
    }
}

void FlushFn(png_structp) {}

png_voidp MallocFn(png_structp png, png_alloc_size_t size) {
    const auto* io = static_cast<const TPngIO*>(png_get_mem_ptr(png));
    if (io && io->maxAllocation && size > io->maxAllocation) return nullptr;
    return std::malloc(size);
}

void FreeFn(png_structp, png_voidp p) {
    std::free(p);
}

} // namespace

TPngReadHandle::TPngReadHandle(TStream& stream, TProgressRecord& progress, size_t maxAllocation) {
    io_.stream = &stream;
    io_.progress = &progress;
    io_.maxAllocation = maxAllocation;
    png_ = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, &io_, ErrorFn, ReadWarningFn, &io_,
                                    MallocFn, FreeFn);
    if (!png_) return;
    info_ = png_create_info_struct(png_);
    if (!info_) return;
    png_set_read_fn(png_, &io_, ReadFn);
}

TPngReadHandle::~TPngReadHandle() {
    if (png_) png_destroy_read_struct(&png_, info_ ? &info_ : nullptr, nullptr);
}

TPngWriteHandle::TPngWriteHandle(TStream& stream, TProgressRecord& progress) {
    io_.stream = &stream;
    io_.progress = &progress;
    png_ = png_create_write_struct(PNG_LIBPNG_VER_STRING, &io_, ErrorFn, WarningFn);
    if (!png_) return;
    info_ = png_create_info_struct(png_);
    if (!info_) return;
    png_set_write_fn(png_, &io_, WriteFn, FlushFn);
}

TPngWriteHandle::~TPngWriteHandle() {
    if (png_) png_destroy_write_struct(&png_, info_ ? &info_ : nullptr);
}

bool PngSignatureMatches(const unsigned char* bytes, size_t count) {
    return png_sig_cmp(bytes, 0, count) == 0;
}

} // namespace vardelo
