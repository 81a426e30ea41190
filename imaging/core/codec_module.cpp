#include "imaging/core/codec_module.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <string_view>

#include "imaging/core/progress.h"
#include "imaging/core/registry.h"

#ifndef VARDELO_VERSION
#define VARDELO_VERSION "unknown"
#endif

namespace vardelo {

namespace {

struct TModuleState {
    TIEModuleEntry Linked = nullptr;
    bool Tried = false;
    const TIEModuleExports* Exports = nullptr;
    bool Absent = false; // its file is not there
    std::string Why;     // what went wrong, once tried: "is not installed", "cannot be loaded: …"
};

// Every module this process has linked in or tried, by name. Loading happens under the lock, so
// two threads that meet a video at once load the module once; the states are never removed.
std::mutex& ModulesLock() {
    static std::mutex lock;
    return lock;
}
std::map<std::string, TModuleState, std::less<>>& Modules() {
    static std::map<std::string, TModuleState, std::less<>> modules;
    return modules;
}

std::string ModuleFile(const TIECodecModule& module) {
    return IEModuleDirectory() + "/vardelo-" + module.Name + ".so";
}

std::string Named(const TIECodecModule& module) {
    return std::string("the Vardelo ") + module.Title + " module (package " + module.Package + ")";
}

// Checks what the entry handed over; a module of another Vardelo build could read our records
// with another layout, so it is refused rather than trusted.
const TIEModuleExports* Checked(const TIECodecModule& module, const TIEModuleExports* exports,
                                std::string& why) {
    if (!exports || (exports->CodecCount && !exports->Codecs))
        return why = "gave no codecs", nullptr;
    if (std::string_view(exports->Version) != VARDELO_VERSION)
        return why =
                   std::string("is from Vardelo ") + exports->Version + ", not " + VARDELO_VERSION,
               nullptr;
    return exports;
}

const TIEModuleExports* Open(const TIECodecModule& module, bool& absent, std::string& why) {
    const std::string file = ModuleFile(module);
    absent = ::access(file.c_str(), F_OK) != 0;
    if (absent) return why = "is not installed", nullptr;
    // RTLD_NOW: a module whose libraries are missing fails here, with the loader's own words,
    // not later in the middle of a file. RTLD_LOCAL: its libraries stay out of everyone else's
    // way.
    void* handle = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* error = ::dlerror();
        return why = std::string("cannot be loaded: ") + (error ? error : file), nullptr;
    }
    const std::string symbol = std::string("vardelo_") + module.Name + "_module";
    auto entry = reinterpret_cast<TIEModuleEntry>(::dlsym(handle, symbol.c_str()));
    if (!entry) {
        ::dlclose(handle);
        return why = "has no entry " + symbol + " (" + file + ")", nullptr;
    }
    const TIEModuleExports* exports = Checked(module, entry(), why);
    if (!exports) ::dlclose(handle);
    return exports;
}

} // namespace

void IELinkModule(const char* name, TIEModuleEntry entry) {
    std::lock_guard guard(ModulesLock());
    TModuleState& state = Modules()[name];
    if (!state.Linked && !state.Tried) state.Linked = entry;
}

namespace {

// The module's state after its one load.
TModuleState Loaded(const TIECodecModule& module) {
    std::lock_guard guard(ModulesLock());
    TModuleState& state = Modules()[module.Name];
    if (!state.Tried) {
        state.Tried = true;
        state.Exports = state.Linked ? Checked(module, state.Linked(), state.Why)
                                     : Open(module, state.Absent, state.Why);
    }
    return state;
}

} // namespace

const TIEModuleExports* IELoadModule(const TIECodecModule& module, std::string& why) {
    const TModuleState state = Loaded(module);
    if (!state.Exports) why = Named(module) + " " + state.Why;
    return state.Exports;
}

bool IEModuleInstalled(const TIECodecModule& module) {
    if (module.ProgramInstalled) return module.ProgramInstalled();
    {
        std::lock_guard guard(ModulesLock());
        auto found = Modules().find(module.Name);
        if (found != Modules().end()) {
            if (found->second.Linked) return true;
            if (found->second.Tried) return found->second.Exports != nullptr;
        }
    }
    return ::access(ModuleFile(module).c_str(), R_OK) == 0;
}

std::string IEModuleMissingReason(const TIEFormatDescriptor& format, bool writing,
                                  const std::string& detail) {
    const std::string_view extensions = format.Extensions;
    std::string reason = std::string(writing ? "writing " : "reading ") +
                         std::string(extensions.substr(0, extensions.find(';'))) + " files needs ";
    if (format.Module) reason += Named(*format.Module);
    return detail.empty() ? reason : reason + ": " + detail;
}

std::string IEModuleDirectory() {
    if (const char* dir = std::getenv("VARDELO_MODULE_DIR"); dir && *dir) return dir;
    // The engine's own file: the shared engine library in a modular build, else the program.
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(&IEModuleDirectory), &info) && info.dli_fname)
        return (std::filesystem::path(info.dli_fname).parent_path() / "modules").string();
    return "modules";
}

const TIEModuleCodec* IEModuleCodec(TIEFileFormat format, bool writing, TProgressRecord& progress) {
    const TIEFormatDescriptor* descriptor = IEFindDescriptor(format);
    if (!descriptor || !descriptor->Module) {
        progress.Abort("no codec module is named for this format");
        return nullptr;
    }
    const TModuleState state = Loaded(*descriptor->Module);
    if (const TIEModuleExports* exports = state.Exports) {
        for (size_t i = 0; i < exports->CodecCount; ++i) {
            const TIEModuleCodec& codec = exports->Codecs[i];
            if (codec.Format == format &&
                (writing ? codec.Writer != nullptr : codec.Reader != nullptr))
                return &codec;
        }
        progress.Abort(IEModuleMissingReason(*descriptor, writing, "the module has no such codec"));
        return nullptr;
    }
    // A plain absence needs no more words; a module that is there but failed says why.
    progress.Abort(IEModuleMissingReason(*descriptor, writing,
                                         state.Absent ? std::string() : "the module " + state.Why));
    return nullptr;
}

} // namespace vardelo
