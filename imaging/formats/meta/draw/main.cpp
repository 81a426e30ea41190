// vardelo-draw: draws one metafile for the image engine. The request (draw_protocol.h) comes on
// standard input, the rows, the size or a reason go out on standard output. The rendering
// libraries run here only, single-threaded as far as this program goes, under limits of
// memory and processor time, so a crash, a hang or a runaway drawing costs one picture.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstring>
#include <string>
#include <vector>

#include "imaging/formats/meta/draw/metafile_svg.h"
#include "imaging/formats/meta/draw/sanitizer_build.h"
#include "imaging/formats/meta/draw_protocol.h"

namespace vardelo {
namespace {

// Enough for the bands of the largest picture, the largest metafile and its SVG document.
constexpr rlim_t kAddressSpace = rlim_t(4) << 30;

void Limit(int resource, rlim_t value) {
    const rlimit limit{value, value};
    ::setrlimit(resource, &limit);
}

void LimitResources() {
    // The processor limit ends the program with SIGXCPU, which the engine reports as such.
    const rlimit cpu{rlim_t(draw::kDrawSeconds), rlim_t(draw::kDrawSeconds) + 5};
    ::setrlimit(RLIMIT_CPU, &cpu);
    Limit(RLIMIT_CORE, 0);
#ifndef VARDELO_ASAN_BUILD
    // A sanitizer build reserves its shadow memory as address space far beyond any such limit.
    Limit(RLIMIT_AS, kAddressSpace);
#endif
}

int Fail(int answer, std::string why) {
    if (why.empty()) why = "the metafile cannot be drawn";
    if (why.size() > draw::kMaxReasonBytes) why.resize(draw::kMaxReasonBytes);
    const uint32_t length = uint32_t(why.size());
    draw::WriteAll(answer, &draw::kError, 1);
    draw::WriteAll(answer, &length, sizeof length);
    draw::WriteAll(answer, why.data(), why.size());
    return 1;
}

int Measure(int answer, const TMetafileBytes& bytes) {
    std::string why;
    int32_t size[2] = {0, 0};
    if (!WmfDrawingSize(bytes, size[0], size[1], why)) return Fail(answer, why);
    return draw::WriteAll(answer, &draw::kSize, 1) && draw::WriteAll(answer, size, sizeof size) ? 0
                                                                                                : 1;
}

int Draw(int answer, const draw::TRequest& r, const TMetafileBytes& bytes) {
    std::string svg, why;
    TSvgPlacement placement;
    if (r.job == draw::TJob::DrawEmf) {
        placement = {r.scaleX, r.scaleY, r.offsetX, r.offsetY};
        if (!EmfToSvg(bytes, r.width, svg, why)) return Fail(answer, why);
    } else {
        TWmfLayout layout;
        layout.hasPicture = r.hasPicture != 0;
        layout.picture = {r.left, r.top, r.right, r.bottom};
        if (!WmfToSvg(bytes, layout, r.width, r.height, svg, why)) return Fail(answer, why);
    }
    std::vector<uint8_t> line(1 + size_t(r.width) * 4);
    line[0] = uint8_t(draw::kRow);
    const auto row = [&](int, const uint32_t* argb) {
        std::memcpy(line.data() + 1, argb, line.size() - 1);
        return draw::WriteAll(answer, line.data(), line.size());
    };
    if (!RenderSvg(svg, placement, r.width, r.height, row, why)) return Fail(answer, why);
    return 0;
}

int Run() {
    // Numbers in the SVG documents are printed and parsed by the libraries with the C
    // library's locale-dependent functions: they must see a decimal point.
    std::setlocale(LC_ALL, "C");
    LimitResources();
    // The answer keeps the real standard output; whatever a library prints there goes to
    // standard error instead of into the answer.
    const int answer = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    if (answer < 0 || ::dup2(STDERR_FILENO, STDOUT_FILENO) < 0) return 2;

    draw::TRequest request;
    std::string why;
    if (!draw::ReadAll(STDIN_FILENO, &request, sizeof request))
        return Fail(answer, "the drawing request is cut short");
    if (!draw::CheckRequest(request, why)) return Fail(answer, why);
    TMetafileBytes bytes(request.metafileBytes);
    if (!draw::ReadAll(STDIN_FILENO, bytes.data(), bytes.size()))
        return Fail(answer, "the metafile in the drawing request is cut short");
    if (request.job == draw::TJob::MeasureWmf) return Measure(answer, bytes);
    return Draw(answer, request, bytes);
}

} // namespace
} // namespace vardelo

int main() {
    return vardelo::Run();
}
