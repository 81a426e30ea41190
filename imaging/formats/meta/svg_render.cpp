// librsvg glue: an SVG document drawn through cairo in bands of rows, in a child process.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

#include <cairo.h>
#include <librsvg/rsvg.h>

#include "imaging/formats/meta/metafile_svg.h"

namespace vardelo {

namespace {

// Pixels drawn at once: the canvas is made a band at a time so that a tall picture needs no
// canvas of its full size.
constexpr int64_t kBandPixels = int64_t(1) << 22;

struct TGObjectFree {
    void operator()(void* object) const { g_object_unref(object); }
};
struct TSurfaceFree {
    void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
struct TCairoFree {
    void operator()(cairo_t* c) const { cairo_destroy(c); }
};
struct TErrorFree {
    void operator()(GError* e) const { g_error_free(e); }
};

std::string Message(GError* error, const char* fallback) {
    std::unique_ptr<GError, TErrorFree> owned(error);
    return std::string("librsvg: ") + (error && error->message ? error->message : fallback);
}

// The longest a drawing may take; a metafile that keeps the renderer busy longer fails.
constexpr int kRenderSeconds = 120;

bool RenderHere(const std::string& svg, const TSvgPlacement& placement, int width, int height,
                const std::function<void(int y, const uint32_t* argb)>& row, std::string& why) {
    GError* error = nullptr;
    std::unique_ptr<RsvgHandle, TGObjectFree> handle(
        rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(svg.data()), svg.size(), &error));
    if (!handle) return why = Message(error, "cannot read the drawing"), false;
    double docWidth = 0, docHeight = 0;
    if (!rsvg_handle_get_intrinsic_size_in_pixels(handle.get(), &docWidth, &docHeight) ||
        !(docWidth > 0) || !(docHeight > 0))
        return why = "the drawing has no size", false;

    const int band = int(std::clamp<int64_t>(kBandPixels / width, 1, height));
    for (int y0 = 0; y0 < height; y0 += band) {
        const int rows = std::min(band, height - y0);
        std::unique_ptr<cairo_surface_t, TSurfaceFree> surface(
            cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, rows));
        if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS)
            return why = "out of memory for the drawing", false;
        std::unique_ptr<cairo_t, TCairoFree> cr(cairo_create(surface.get()));
        cairo_translate(cr.get(), placement.offsetX, placement.offsetY - y0);
        cairo_scale(cr.get(), placement.scaleX, placement.scaleY);
        // The document's own size as the viewport: user units map one to one.
        const RsvgRectangle viewport{0, 0, docWidth, docHeight};
        if (!rsvg_handle_render_document(handle.get(), cr.get(), &viewport, &error))
            return why = Message(error, "cannot draw the picture"), false;
        cairo_surface_flush(surface.get());
        const uint8_t* data = cairo_image_surface_get_data(surface.get());
        const int stride = cairo_image_surface_get_stride(surface.get());
        for (int y = 0; y < rows; ++y)
            row(y0 + y, reinterpret_cast<const uint32_t*>(data + int64_t(y) * stride));
    }
    return true;
}

bool WriteAll(int fd, const void* data, size_t size) {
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

// Reads exactly `size` bytes before `deadline`; false on end of data, error or time out (then
// `timedOut` is set).
bool ReadAll(int fd, void* data, size_t size, std::chrono::steady_clock::time_point deadline,
             bool& timedOut) {
    auto* p = static_cast<uint8_t*>(data);
    while (size > 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return timedOut = true, false;
        pollfd pfd{fd, POLLIN, 0};
        const int ready = ::poll(&pfd, 1, int(std::min<int64_t>(left.count(), 1000)));
        if (ready < 0 && errno != EINTR) return false;
        if (ready <= 0) continue;
        const ssize_t n = ::read(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= size_t(n);
    }
    return true;
}

// The child's side: each row as 'R' and its pixels, or 'E', a length and the reason.
[[noreturn]] void RenderInChild(int fd, const std::string& svg, const TSvgPlacement& placement,
                                int width, int height) {
    // A crash here must end this process quietly, not run the parent's crash handlers.
    for (int signal : {SIGABRT, SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGPIPE})
        ::signal(signal, SIG_DFL);
    const size_t rowBytes = size_t(width) * 4;
    bool written = true;
    std::string why;
    const bool ok = RenderHere(
        svg, placement, width, height,
        [&](int, const uint32_t* argb) {
            written = written && WriteAll(fd, "R", 1) && WriteAll(fd, argb, rowBytes);
        },
        why);
    if (!ok) {
        const uint32_t length = uint32_t(why.size());
        WriteAll(fd, "E", 1);
        WriteAll(fd, &length, sizeof length);
        WriteAll(fd, why.data(), why.size());
    }
    ::_exit(ok && written ? 0 : 3);
}

struct TFd {
    int fd = -1;
    ~TFd() {
        if (fd >= 0) ::close(fd);
    }
};

} // namespace

// librsvg is written in Rust, and a panic inside it (absurd font sizes have caused one) ends
// the whole process; no check of the metafile can rule that out for every drawing. So the
// drawing runs in a child process, with a time limit: a crash or a hang there costs this
// picture, with a reason, never the program.
bool RenderSvg(const std::string& svg, const TSvgPlacement& placement, int width, int height,
               const std::function<void(int y, const uint32_t* argb)>& row, std::string& why) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return why = std::string("cannot start the drawing: ") + std::strerror(errno), false;
    TFd readEnd{fds[0]}, writeEnd{fds[1]};
    const pid_t child = ::fork();
    if (child < 0)
        return why = std::string("cannot start the drawing: ") + std::strerror(errno), false;
    if (child == 0) {
        ::close(fds[0]);
        RenderInChild(fds[1], svg, placement, width, height);
    }
    ::close(writeEnd.fd);
    writeEnd.fd = -1;

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kRenderSeconds);
    std::vector<uint32_t> pixels(static_cast<size_t>(width), 0);
    bool timedOut = false, ok = false;
    for (int y = 0;; ++y) {
        char tag = 0;
        if (!ReadAll(readEnd.fd, &tag, 1, deadline, timedOut)) {
            ok = y == height;
            break;
        }
        if (tag == 'E') {
            uint32_t length = 0;
            std::string message(256, '\0');
            if (ReadAll(readEnd.fd, &length, sizeof length, deadline, timedOut)) {
                message.resize(std::min<uint32_t>(length, 256));
                ReadAll(readEnd.fd, message.data(), message.size(), deadline, timedOut);
                why = message;
            }
            break;
        }
        if (tag != 'R' || y >= height ||
            !ReadAll(readEnd.fd, pixels.data(), pixels.size() * 4, deadline, timedOut))
            break;
        row(y, pixels.data());
    }
    if (timedOut) ::kill(child, SIGKILL);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (timedOut)
        return why = "drawing the picture took longer than " + std::to_string(kRenderSeconds) +
                     " seconds",
               false;
    if (WIFSIGNALED(status))
        return why = "the renderer crashed drawing the picture (signal " +
                     std::to_string(WTERMSIG(status)) + ")",
               false;
    if (!ok || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        if (why.empty()) why = "the renderer stopped before the picture was drawn";
        return false;
    }
    return true;
}

} // namespace vardelo

// The font caches pango, fontconfig and cairo keep for the life of the process are not leaks;
// leak checking builds are told so (the sanitizer runtime calls this when it exists). Without
// full stacks a cache entry of pango's is seen in cairo's frames only.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VARDELO_LEAK_CHECKS 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define VARDELO_LEAK_CHECKS 1
#endif
#ifdef VARDELO_LEAK_CHECKS
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n"
           "leak:libcairo.so\n"
           "leak:libpango-1.0.so\n"
           "leak:libpangoft2-1.0.so\n"
           "leak:libpangocairo-1.0.so\n";
}
#endif
