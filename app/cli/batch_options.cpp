/*
 * Turns vardelo-batch's command line into TBatchOptions. PresetOptions first scans the whole line
 * for --preset and --config and loads that preset into the options. ParseBatchArguments then reads
 * every argument in order, so the command line applies over the preset, and at the end checks the
 * combinations and required options. The anonymous-namespace checkers test each value's text
 * before it is stored. CheckOutputFolder tests the chosen folder on disk on its own.
 */
#include "app/cli/batch_options.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

#include "app/byte_sizes.h"
#include "app/common.h"
#include "app/filter_names.h"
#include "app/ini_file.h"
#include "app/presets.h"
#include "imaging/core/pixel_format.h"
#include "imaging/proc/resample.h"

namespace vardelo {

namespace {

// Sizes: auto, or 0..9999 as the window's four-digit custom edit.
bool ParseSize(const std::string& text, int& value) {
    // "auto" is stored as -1.
    if (text == "auto") {
        value = -1;
        return true;
    }
    // At most four digits, and digits only, so signs, blanks and values over 9999 are refused
    // before TryParseInteger is called.
    if (text.empty() || text.size() > 4 ||
        text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    return TryParseInteger(text, value);
}

bool ParseRange(const std::string& text, int low, int high, int& value) {
    // Digits only, so a sign or blank fails before parsing. The range is checked after.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return false;
    return TryParseInteger(text, value) && value >= low && value <= high;
}

bool ParsePixelLimit(const std::string& text, int64_t& value) {
    // At most 18 digits keeps std::stoll from throwing, since 10^18 - 1 < 2^63. The value must
    // then lie in 1..kMaxImagePixels.
    if (text.empty() || text.size() > 18 ||
        text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    value = std::stoll(text);
    return value >= 1 && value <= kMaxImagePixels;
}

// --fit WxH, each side N (1..9999) or auto.
bool ParseBox(const std::string& text, int& width, int& height) {
    // The text is split at the first 'x': "1920x1080" gives "1920" and "1080", and "autoxauto"
    // gives -1 and -1. A 0 on either side is refused.
    const size_t x = text.find('x');
    if (x == std::string::npos) return false;
    const std::string w = text.substr(0, x), h = text.substr(x + 1);
    return ParseSize(w, width) && ParseSize(h, height) && width != 0 && height != 0;
}

// #RRGGBB, RRGGBB, white or black.
bool ParseColor(std::string text, uint32_t& color) {
    // The two names become hex before the checks. "#FF8000" gives 0xFF8000, red in the highest of
    // the low 24 bits.
    if (text == "white") text = "ffffff";
    if (text == "black") text = "000000";
    if (!text.empty() && text[0] == '#') text.erase(0, 1);
    if (text.size() != 6 || text.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        return false;
    // std::stoul cannot throw here, because six hex digits were checked above.
    color = uint32_t(std::stoul(text, nullptr, 16));
    return true;
}

// {name} {ext} {w} {h} {n} and plain text without "/" (every output stays in its folder).
std::string CheckNamePattern(const std::string& pattern) {
    if (pattern.empty()) return "the --name pattern is empty";
    if (pattern.find('/') != std::string::npos)
        return "the --name pattern '" + pattern + "' has a '/': outputs stay in OUTDIR";
    // Each '{' is checked up to the next '}'. An unclosed "{name" yields an empty field and fails,
    // as does a nested "{na{me}".
    for (size_t open = pattern.find('{'); open != std::string::npos;
         open = pattern.find('{', open + 1)) {
        const size_t close = pattern.find('}', open);
        const std::string field =
            close == std::string::npos ? "" : pattern.substr(open + 1, close - open - 1);
        if (field != "name" && field != "ext" && field != "w" && field != "h" && field != "n")
            return "unknown field in --name pattern '" + pattern +
                   "' (use {name} {ext} {w} {h} {n})";
    }
    return {};
}

} // namespace

std::string PresetOptions(int argc, const char* const* argv, TBatchOptions& o) {
    // Scans the whole line before any other option, stopping at "--" so a file after it that is
    // named --preset is not taken. A later occurrence overwrites an earlier one. A bare --preset
    // at the end is ignored here and reported by ParseBatchArguments.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--") break;
        // Handles both "--preset NAME" and "--preset=NAME", and likewise for --config. field
        // refers to the option matching the current name.
        for (const std::string name : {"--preset", "--config"}) {
            std::string& field = name == "--preset" ? o.Preset : o.ConfigFile;
            if (arg == name && i + 1 < argc)
                field = argv[++i];
            else if (arg.rfind(name + "=", 0) == 0)
                field = arg.substr(name.size() + 1);
        }
    }
    // Without a preset, --config alone loads nothing here.
    if (o.Preset.empty()) return {};
    // Without --config, the config file named by InitSettings() is used.
    if (o.ConfigFile.empty()) o.ConfigFile = InitSettings().ConfigFile;
    // An unknown preset is reported with the names the file holds, so a typo can be spotted.
    if (!HasSection(o.ConfigFile, PresetSection(o.Preset))) {
        std::string list;
        for (const std::string& name : PresetNames(o.ConfigFile))
            list += (list.empty() ? "" : ", ") + name;
        return "no preset '" + o.Preset + "' in " + o.ConfigFile +
               (list.empty() ? " (it has none)" : " (presets: " + list + ")");
    }
    TPresetSettings preset;
    // The preset's convert settings are seeded with o's current values before LoadSettings reads
    // the section. Whatever LoadSettings leaves unset therefore keeps those values.
    static_cast<TConvertOptions&>(preset) = o;
    if (std::string bad = LoadSettings(o.ConfigFile, PresetSection(o.Preset), preset); !bad.empty())
        return "preset '" + o.Preset + "' in " + o.ConfigFile + " has bad values: " + bad;
    // The convert settings are copied back as a whole. To and the output folder are copied on
    // their own, and an empty preset folder leaves o's folder as it was.
    static_cast<TConvertOptions&>(o) = preset;
    o.To = preset.To;
    if (!preset.OutputFolder.empty()) o.OutputFolder = preset.OutputFolder;
    return {};
}

std::string ParseBatchArguments(int argc, const char* const* argv, TBatchOptions& o) {
    // The preset is loaded first, so every option in the loop below overwrites it.
    if (std::string error = PresetOptions(argc, argv, o); !error.empty()) return error;
    // A size option of the command line replaces the preset's size settings as a whole.
    bool sizeFromCommandLine = false, fitGiven = false, fillGiven = false;
    // On the first size option only, width, height, fit and fill go back to the TConvertOptions
    // defaults. A preset's --fill box then cannot survive "-W 800", and "-W 800 -H 600" keeps both
    // sides, since the second call returns early.
    auto SizeFromCommandLine = [&] {
        if (sizeFromCommandLine) return;
        sizeFromCommandLine = true;
        const TConvertOptions defaults;
        o.Width = defaults.Width;
        o.Height = defaults.Height;
        o.Fit = o.Fill = false;
    };
    bool onlyFiles = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // Inputs are every argument not starting with '-', an empty one, a lone "-", and
        // everything after "--".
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
        // Only options starting with "--" may carry "=value". "-W=800" stays whole and ends as an
        // unknown option.
        if (arg.rfind("--", 0) == 0) {
            if (size_t eq = arg.find('='); eq != std::string::npos) {
                value = arg.substr(eq + 1);
                arg.resize(eq);
                hasInlineValue = true;
            }
        }
        // Takes the inline value, or else consumes the next argument even if it starts with '-'.
        // It fails only at the end of the line.
        auto Value = [&](std::string& out) -> bool {
            if (hasInlineValue) {
                out = value;
                return true;
            }
            if (i + 1 >= argc) return false;
            out = argv[++i];
            return true;
        };
        // A switch given "=value", such as "--json=1", is an error.
        auto Flag = [&](bool& flag) -> std::string {
            if (hasInlineValue) return "option " + arg + " takes no value";
            flag = true;
            return {};
        };
        std::string v;
        if (arg == "-h" || arg == "--help") {
            o.Help = true;
            // The topic is optional: the next argument is consumed only when it names a topic, so
            // in "--help photos/" the word photos/ stays an input.
            if (hasInlineValue)
                o.HelpTopic = value;
            else if (i + 1 < argc && BatchHelpTopic(argv[i + 1]))
                o.HelpTopic = argv[++i];
            if (!o.HelpTopic.empty() && !BatchHelpTopic(o.HelpTopic))
                return "no help topic '" + o.HelpTopic +
                       "' (size, output, presets, files, run or options)";
        } else if (arg == "--strip") {
            o.Strip = TStripLevel::Metadata;
            // The level is optional in the same way. The next argument is consumed only when it is
            // "all" or "gps"; plain --strip means metadata, and any other inline value is an
            // error.
            const std::string level = hasInlineValue ? value
                                      : i + 1 < argc ? std::string(argv[i + 1])
                                                     : std::string();
            if (level == "all" || level == "gps") {
                if (!hasInlineValue) ++i;
                o.Strip = level == "all" ? TStripLevel::All : TStripLevel::Location;
            } else if (hasInlineValue) {
                return "bad value for --strip: '" + value +
                       "' (all, gps, or none for the ICC profile kept)";
            }
        } else if (arg == "--keep-smaller") {
            if (auto e = Flag(o.KeepSmaller); !e.empty()) return e;
        } else if (arg == "--srgb") {
            if (auto e = Flag(o.Srgb); !e.empty()) return e;
        } else if (arg == "--keep-dates") {
            if (auto e = Flag(o.KeepDates); !e.empty()) return e;
        } else if (arg == "--preset" || arg == "--config") {
            // The value is only skipped here, because PresetOptions has already applied it.
            if (!Value(v)) return "option " + arg + " needs a value";
            // Read before the other options (PresetOptions), so they apply over the preset.
        } else if (arg == "--max-bytes") {
            if (!Value(v)) return "option --max-bytes needs a value";
            if (!ParseByteSize(v, o.MaxBytes))
                return "bad size for --max-bytes: '" + v + "' (N, Nk or NM bytes, more than 0)";
        } else if (arg == "--shrink-only") {
            if (auto e = Flag(o.ShrinkOnly); !e.empty()) return e;
        } else if (arg == "--auto-rotate") {
            if (auto e = Flag(o.AutoRotate); !e.empty()) return e;
        } else if (arg == "--keep-tree") {
            if (auto e = Flag(o.KeepTree); !e.empty()) return e;
        } else if (arg == "--in-place") {
            if (auto e = Flag(o.InPlace); !e.empty()) return e;
        } else if (arg == "--dry-run") {
            if (auto e = Flag(o.DryRun); !e.empty()) return e;
        } else if (arg == "--json") {
            if (auto e = Flag(o.Json); !e.empty()) return e;
        } else if (arg == "--formats") {
            if (auto e = Flag(o.ListFormats); !e.empty()) return e;
        } else if (arg == "-0" || arg == "--null") {
            if (auto e = Flag(o.NullSeparated); !e.empty()) return e;
        } else if (arg == "--files-from") {
            if (!Value(v)) return "option --files-from needs a value (a file, or - for stdin)";
            if (v.empty()) return "--files-from needs a file name, or - for stdin";
            // Records the list with the number of inputs so far as its place. ExpandFileLists
            // inserts its paths there, so "a.jpg --files-from L b.jpg" puts L's paths between
            // a.jpg and b.jpg.
            o.FileLists.push_back({v, o.Inputs.size()});
        } else if (arg == "--strict") {
            if (auto e = Flag(o.Strict); !e.empty()) return e;
        } else if (arg == "--lossless") {
            bool lossless = false;
            if (auto e = Flag(lossless); !e.empty()) return e;
            // The lossless settings are appended in command-line order, so where --lossless stands
            // relative to --set decides which setting comes later.
            for (const TFormatSetting& s : LosslessSettings()) o.FormatSettings.push_back(s);
        } else if (arg == "--set") {
            if (!Value(v)) return "option --set needs a value (NAME=VALUE)";
            TFormatSetting setting;
            if (auto e = ParseFormatSetting(v, setting); !e.empty()) return e;
            o.FormatSettings.push_back(setting);
        } else if (arg == "--fit" || arg == "--fill" || arg == "--to" || arg == "--background" ||
                   arg == "--name") {
            if (!Value(v)) return "option " + arg + " needs a value";
            if (arg == "--fit" || arg == "--fill") {
                SizeFromCommandLine();
                // --fill needs both sides of at least 1, which refuses auto (-1). --fit accepts
                // auto on either side.
                if (!ParseBox(v, o.Width, o.Height) ||
                    (arg == "--fill" && (o.Width < 1 || o.Height < 1)))
                    return "bad box for " + arg + ": '" + v +
                           (arg == "--fit" ? "' (WxH, each 1 to 9999 or auto)"
                                           : "' (WxH, each 1 to 9999)");
                (arg == "--fit" ? o.Fit : o.Fill) = true;
                (arg == "--fit" ? fitGiven : fillGiven) = true;
            } else if (arg == "--to") {
                std::string ext = v;
                // A leading dot is dropped and the letters lowered, so ".JPG" gives "jpg". A '/'
                // or a further dot, as in "tar.gz", is refused.
                if (!ext.empty() && ext[0] == '.') ext.erase(0, 1);
                for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
                if (ext.empty() || ext.find_first_of("/.") != std::string::npos)
                    return "bad extension for --to: '" + v + "'";
                o.To = ext;
            } else if (arg == "--background") {
                if (!ParseColor(v, o.Background))
                    return "bad colour for --background: '" + v + "' (#RRGGBB, white or black)";
            } else {
                if (auto e = CheckNamePattern(v); !e.empty()) return e;
                o.NamePattern = v;
            }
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
                SizeFromCommandLine();
                int size = 0;
                if (!ParseSize(v, size))
                    return "bad size for " + arg + ": '" + v + "' (auto or 0 to 9999)";
                (arg == "-W" ? o.Width : o.Height) = size;
                // Only -W and -H set SizeGiven. The check after the loop uses it to refuse mixing
                // them with --fit or --fill.
                o.SizeGiven = true;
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
                // An empty --ext value means every extension.
                o.Extension = v.empty() ? "*" : v;
            } else if (arg == "--filter") {
                o.Filter = FilterByName(v);
                // A negative result from FilterByName is taken as an unknown name.
                if (o.Filter < 0) return "unknown filter: '" + v + "'";
            } else {
                static constexpr std::array<std::pair<std::string_view, TIfExists>, 4> kModes = {
                    {{"ask", TIfExists::Ask},
                     {"skip", TIfExists::Skip},
                     {"overwrite", TIfExists::Overwrite},
                     {"rename", TIfExists::Rename}}};
                bool found = false;
                // Modes match exactly, letter case included.
                for (const auto& [name, mode] : kModes)
                    if (name == v) {
                        o.IfExists = mode;
                        found = true;
                    }
                if (!found)
                    return "bad value for --if-exists: '" + v +
                           "' (ask, skip, overwrite or rename)";
                // Records that the mode came from the command line, apart from which mode it is.
                o.IfExistsGiven = true;
            }
        } else {
            return "unknown option: " + arg;
        }
    }
    // --help and --formats need neither an output folder nor inputs.
    if (o.Help || o.ListFormats) return {};
    // Conflicts are checked only after the loop, because options may come in any order.
    if (fitGiven && fillGiven) return "--fit and --fill each set the size: give one of them";
    if ((fitGiven || fillGiven) && o.SizeGiven)
        return std::string(fitGiven ? "--fit" : "--fill") +
               " replaces -W and -H: give one or the other";
    if (o.OutputFolder.empty()) return "no output folder: give one with -o OUTDIR";
    // Inputs may still be empty when file lists were given, since their paths are inserted later
    // by ExpandFileLists.
    if (o.Inputs.empty() && o.FileLists.empty()) return "no files or folders to convert";
    return {};
}

std::string CheckOutputFolder(const std::string& folder) {
    struct stat st {};
    // stat follows symbolic links, so a link to a folder passes as a folder.
    if (::stat(folder.c_str(), &st) != 0)
        return "output folder '" + folder + "': " + std::strerror(errno);
    if (!S_ISDIR(st.st_mode)) return "output folder '" + folder + "' is not a folder";
    // Creating files in a folder needs both write and search permission on it.
    if (::access(folder.c_str(), W_OK | X_OK) != 0)
        return "output folder '" + folder + "' is not writable: " + std::strerror(errno);
    return {};
}

} // namespace vardelo
