// Finding vardelo-draw: the environment's word first (the tests point it elsewhere), then
// beside the running program, then where an install puts it relative to the programs.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "imaging/formats/meta/draw_client.h"

#ifndef VARDELO_DRAW_FROM_BINDIR
#define VARDELO_DRAW_FROM_BINDIR "../libexec/vardelo"
#endif

namespace vardelo {

std::string DrawProgramPath(std::string& looked) {
    if (const char* named = std::getenv("VARDELO_DRAW"); named && *named) {
        if (::access(named, X_OK) == 0) return named;
        return looked = named, std::string();
    }
    std::error_code ec;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return looked = "the running program's folder is unknown", std::string();
    const std::filesystem::path folder = exe.parent_path();
    const std::filesystem::path places[] = {
        folder / "vardelo-draw",
        (folder / VARDELO_DRAW_FROM_BINDIR / "vardelo-draw").lexically_normal(),
    };
    looked.clear();
    for (const auto& place : places) {
        if (::access(place.c_str(), X_OK) == 0) return place.string();
        looked += (looked.empty() ? "" : ", ") + place.string();
    }
    return std::string();
}

bool DrawProgramInstalled() {
    std::string looked;
    return !DrawProgramPath(looked).empty();
}

} // namespace vardelo
