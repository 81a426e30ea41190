// libemf2svg glue: the metafile turned into an SVG document in memory.
#include <cstdlib>
#include <memory>
#include <vector>

#include <emf2svg.h>

#include "imaging/formats/meta/draw/metafile_svg.h"

namespace vardelo {

bool EmfToSvg(const TMetafileBytes& bytes, double svgWidth, std::string& svg, std::string& why) {
    generatorOptions options{};
    char noNamespace[] = "";
    options.nameSpace = noNamespace;
    options.verbose = false;
    // EMF+ records ride in comments that files also draw as plain records; the plain ones are
    // drawn, which leaves the library's EMF+ reader, a second parser of untrusted data, unused.
    options.emfplus = false;
    options.svgDelimiter = true;
    options.imgWidth = svgWidth;
    options.imgHeight = 0;
    // The library takes a mutable buffer but only reads it.
    std::vector<char> copy(bytes.begin(), bytes.end());
    char* out = nullptr;
    size_t length = 0;
    const int ok = emf2svg(copy.data(), copy.size(), &out, &length, &options);
    std::unique_ptr<char, decltype(&std::free)> owned(out, &std::free);
    if (!ok || !out || length == 0) return why = "libemf2svg cannot convert the metafile", false;
    svg.assign(out, length);
    return true;
}

} // namespace vardelo
