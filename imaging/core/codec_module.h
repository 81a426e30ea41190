// Codec modules: the formats whose codecs wrap a large library (video through FFmpeg, JPEG 2000
// through OpenJPEG, metafiles through the drawing program) live outside the programs, so a run
// that never meets such a file never loads that library. A shared module is loaded the first
// time a file of one of its formats is read or written, once per process, whichever thread asks
// first; it then stays loaded. A missing module is a failure like any other, with a reason that
// names the module and the package that brings it.
//
// The descriptor row stays the one place that names a format: its Module says where its codec
// lives, and its Reader and Writer are IEModuleReader<F> and IEModuleWriter<F>, which fetch the
// module's own functions on each call. Builds that link the modules in (sanitizer and fuzz
// builds) hand their entries over with IELinkModule before anything is loaded.
#pragma once

#include <cstddef>
#include <string>

#include "imaging/core/file_format.h"
#include "imaging/core/format_descriptor.h"

namespace vardelo {

struct TIECodecModule {
    const char* Name = "";    // "media": the file vardelo-media.so, the entry vardelo_media_module
    const char* Title = "";   // "media": "the Vardelo media module"
    const char* Package = ""; // the distribution package that installs it
    // A module that is a program of its own (the metafile drawing program) is not loaded here:
    // this says whether it is installed. Null for shared modules.
    bool (*ProgramInstalled)() = nullptr;
};

// What a module's entry hands the engine: the reader and writer of each of its formats.
struct TIEModuleCodec {
    TIEFileFormat Format = iffUnknown;
    TIEReader Reader = nullptr;
    TIEWriter Writer = nullptr;
};
struct TIEModuleExports {
    const char* Version = ""; // the Vardelo version it was built for: VARDELO_VERSION
    const TIEModuleCodec* Codecs = nullptr;
    size_t CodecCount = 0;
};
// The entry every module exports, as extern "C" vardelo_<Name>_module.
using TIEModuleEntry = const TIEModuleExports* (*)();

// Makes `entry` the module `name` for this process (builds with the modules linked in). Call
// before the first load; a later call for the same name changes nothing.
void IELinkModule(const char* name, TIEModuleEntry entry);

// Loads `module` (at most once) and returns its exports; null, with `why` the reason, when it
// cannot be had. `why` then reads "the Vardelo media module (package vardelo-codecs) is not
// installed" or names what failed.
const TIEModuleExports* IELoadModule(const TIECodecModule& module, std::string& why);

// Whether the module is there to be used: linked in, its file present in the module folder, or
// its program installed. Does not load it.
bool IEModuleInstalled(const TIECodecModule& module);

// "reading AVI files needs the Vardelo media module (package vardelo-codecs)" and its writing
// twin: the reason a load or save of `format` gives when its module is missing. `detail`, when
// not empty, follows after a colon (why an installed module would not load).
std::string IEModuleMissingReason(const TIEFormatDescriptor& format, bool writing,
                                  const std::string& detail = std::string());

// The folder shared modules are loaded from: VARDELO_MODULE_DIR when set, else "modules" beside
// the engine's own file.
std::string IEModuleDirectory();

// The codec of `format` from its module, loading the module on first use; null with the
// aborting flag and the reason set when the module is missing or lacks that codec.
const TIEModuleCodec* IEModuleCodec(TIEFileFormat format, bool writing, TProgressRecord& progress);

template <TIEFileFormat F>
void IEModuleReader(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params,
                    TProgressRecord& progress, bool preview, TIEMask* maskOut) {
    if (const TIEModuleCodec* codec = IEModuleCodec(F, false, progress))
        codec->Reader(stream, bitmap, params, progress, preview, maskOut);
}

template <TIEFileFormat F>
void IEModuleWriter(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params,
                    TProgressRecord& progress, const TIEMask* mask) {
    if (const TIEModuleCodec* codec = IEModuleCodec(F, true, progress))
        codec->Writer(stream, bitmap, params, progress, mask);
}

} // namespace vardelo
