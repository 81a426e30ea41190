// Stand-in codec modules for the loader's tests, one file built three ways: "probe" loads and its
// reader says it ran, "stale" was built for another Vardelo version, "noentry" lacks its entry.
#include <iterator>

#include "imaging/core/module_entry.h"
#include "imaging/core/progress.h"

namespace {

using namespace vardelo;

void ProbeRead(TStream&, TIEBitmap&, TIOParamsVals&, TProgressRecord& progress, bool, TIEMask*) {
    progress.Abort("read by the probe module");
}

constexpr TIEModuleCodec kCodecs[] = {{iffBMP, ProbeRead, nullptr}};

} // namespace

#if defined(VARDELO_PROBE_probe)
VARDELO_MODULE_ENTRY(probe) {
    static constexpr TIEModuleExports kExports{VARDELO_VERSION, kCodecs, std::size(kCodecs)};
    return &kExports;
}
#elif defined(VARDELO_PROBE_stale)
VARDELO_MODULE_ENTRY(stale) {
    static constexpr TIEModuleExports kExports{"0.0.0", kCodecs, std::size(kCodecs)};
    return &kExports;
}
#else
VARDELO_MODULE_ENTRY(other) {
    return nullptr;
}
#endif
