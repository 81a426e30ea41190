#include "app/cli/batch_options.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

#include "app/ini_file.h"
#include "imaging/core/pixel_format.h"
#include "imaging/proc/resample.h"

namespace vardelo {

const char* const kBatchUsage =
    R"(Usage: vardelo-batch -o OUTDIR [options] FILE|FOLDER...

Resizes and re-encodes image files into OUTDIR, each under its own name and in its own
format, exactly as the Vardelo window does with the same settings.

  -o OUTDIR            output folder (must exist and be writable)
  -W N|auto            target width in pixels, 0 keeps the source width (default 1024)
  -H N|auto            target height in pixels, 0 keeps the source height (default auto)
                       auto derives the side from the other one, keeping the aspect ratio
  -q 0..100            JPEG quality (default 80)
  --if-exists ask|skip|overwrite|rename
                       when the target exists (default: ask on a terminal, skip otherwise);
                       rename writes NAME.EXT(1).EXT
  -j N                 convert N files at once (default: number of processors)
  -r                   scan subfolders of FOLDER arguments (not hidden ones, not links)
  --ext EXT            only entries of FOLDER arguments matching *.EXT (default *), letter
                       case ignored; with -r this applies to subfolder names too, as in the
                       window's batch add
  --filter NAME        none|triangle|hermite|bell|bspline|lanczos3|mitchell|nearest|linear|
                       fastlinear|bilinear|bicubic|projectbw|projectwb (default none)
  --fast               decode JPEG sources at a reduced scale that still covers the target
  --max-pixels N       refuse sources of more than N pixels (default and most: 268435456)
  --quiet              no progress bar, notes or summary; failures are still reported
  -h, --help           show this help

Exit status: 0 all files done, 1 some file failed, 2 usage error.
)";

namespace {

constexpr std::array<std::string_view, 14> kFilterNames = {
    "none",    "triangle", "hermite",    "bell",     "bspline", "lanczos3",  "mitchell",
    "nearest", "linear",   "fastlinear", "bilinear", "bicubic", "projectbw", "projectwb"};

// The names stand in the order of the engine's filter ordinals.
static_assert(kFilterNames.size() == kResampleFilterCount);
static_assert(kFilterNone == rfNone);

// Sizes: auto, or 0..9999 as the window's four-digit custom edit.
bool ParseSize(const std::string& text, int& value) {
    if (text == "auto") {
        value = -1;
        return true;
    }
    if (text.empty() || text.size() > 4 ||
        text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    return TryParseInteger(text, value);
}

bool ParseRange(const std::string& text, int low, int high, int& value) {
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return false;
    return TryParseInteger(text, value) && value >= low && value <= high;
}

bool ParsePixelLimit(const std::string& text, int64_t& value) {
    if (text.empty() || text.size() > 18 ||
        text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    value = std::stoll(text);
    return value >= 1 && value <= kMaxImagePixels;
}

} // namespace

TFilterOrdinal FilterByName(const std::string& name) {
    for (size_t i = 0; i < kFilterNames.size(); ++i)
        if (kFilterNames[i] == name) return static_cast<TFilterOrdinal>(i);
    return -1;
}

std::string ParseBatchArguments(int argc, const char* const* argv, TBatchOptions& o) {
    bool onlyFiles = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (onlyFiles || arg.empty() || arg[0] != '-' || arg == "-") {
            o.Inputs.push_back(arg);
            continue;
        }
        if (arg == "--") {
            onlyFiles = true;
            continue;
        }
        std::string value;
        bool hasInlineValue = false;
        if (arg.rfind("--", 0) == 0) {
            if (size_t eq = arg.find('='); eq != std::string::npos) {
                value = arg.substr(eq + 1);
                arg.resize(eq);
                hasInlineValue = true;
            }
        }
        auto Value = [&](std::string& out) -> bool {
            if (hasInlineValue) {
                out = value;
                return true;
            }
            if (i + 1 >= argc) return false;
            out = argv[++i];
            return true;
        };
        auto Flag = [&](bool& flag) -> std::string {
            if (hasInlineValue) return "option " + arg + " takes no value";
            flag = true;
            return {};
        };
        std::string v;
        if (arg == "-h" || arg == "--help") {
            o.Help = true;
        } else if (arg == "-r") {
            if (auto e = Flag(o.Recursive); !e.empty()) return e;
        } else if (arg == "--fast") {
            if (auto e = Flag(o.Fast); !e.empty()) return e;
        } else if (arg == "--quiet") {
            if (auto e = Flag(o.Quiet); !e.empty()) return e;
        } else if (arg == "-o" || arg == "-W" || arg == "-H" || arg == "-q" || arg == "-j" ||
                   arg == "--ext" || arg == "--filter" || arg == "--if-exists" ||
                   arg == "--max-pixels") {
            if (!Value(v)) return "option " + arg + " needs a value";
            if (arg == "-o") {
                if (v.empty()) return "the output folder given with -o is empty";
                o.OutputFolder = v;
            } else if (arg == "-W" || arg == "-H") {
                int size = 0;
                if (!ParseSize(v, size))
                    return "bad size for " + arg + ": '" + v + "' (auto or 0 to 9999)";
                (arg == "-W" ? o.Width : o.Height) = size;
            } else if (arg == "-q") {
                if (!ParseRange(v, 0, 100, o.Quality))
                    return "bad JPEG quality: '" + v + "' (0 to 100)";
            } else if (arg == "-j") {
                if (!ParseRange(v, 1, 256, o.Jobs))
                    return "bad number of jobs: '" + v + "' (1 to 256)";
            } else if (arg == "--max-pixels") {
                if (!ParsePixelLimit(v, o.MaxPixels))
                    return "bad pixel limit: '" + v + "' (1 to " + std::to_string(kMaxImagePixels) +
                           ")";
            } else if (arg == "--ext") {
                o.Extension = v.empty() ? "*" : v;
            } else if (arg == "--filter") {
                o.Filter = FilterByName(v);
                if (o.Filter < 0) return "unknown filter: '" + v + "'";
            } else {
                static constexpr std::array<std::pair<std::string_view, TIfExists>, 4> kModes = {
                    {{"ask", TIfExists::Ask},
                     {"skip", TIfExists::Skip},
                     {"overwrite", TIfExists::Overwrite},
                     {"rename", TIfExists::Rename}}};
                bool found = false;
                for (const auto& [name, mode] : kModes)
                    if (name == v) {
                        o.IfExists = mode;
                        found = true;
                    }
                if (!found)
                    return "bad value for --if-exists: '" + v +
                           "' (ask, skip, overwrite or rename)";
                o.IfExistsGiven = true;
            }
        } else {
            return "unknown option: " + arg;
        }
    }
    if (o.Help) return {};
    if (o.OutputFolder.empty()) return "no output folder: give one with -o OUTDIR";
    if (o.Inputs.empty()) return "no files or folders to convert";
    return {};
}

std::string CheckOutputFolder(const std::string& folder) {
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0)
        return "output folder '" + folder + "': " + std::strerror(errno);
    if (!S_ISDIR(st.st_mode)) return "output folder '" + folder + "' is not a folder";
    if (::access(folder.c_str(), W_OK | X_OK) != 0)
        return "output folder '" + folder + "' is not writable: " + std::strerror(errno);
    return {};
}

} // namespace vardelo
