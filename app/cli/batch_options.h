// vardelo-batch's command line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/convert_file.h"
#include "app/filter_names.h"
#include "app/image_engine.h"

namespace vardelo {

enum class TIfExists { Ask, Skip, Overwrite, Rename };

// The per-file settings (TConvertOptions: the window's start, width "1024", height automatic,
// quality 80, unless a preset says otherwise) and the run's own.
struct TBatchOptions : TConvertOptions {
    std::string OutputFolder;
    TIfExists IfExists = TIfExists::Skip;
    bool IfExistsGiven = false; // else: ask when stdin is a terminal, skip otherwise
    int Jobs = 0;               // 0: one per processor
    bool Recursive = false;
    std::string Extension = "*";
    int64_t MaxPixels = 0; // 0: the engine's own limit
    bool Quiet = false;
    bool Help = false;
    std::string HelpTopic;    // --help TOPIC
    bool ListFormats = false; // --formats: the format table, nothing converted
    std::vector<std::string> Inputs;
    // --files-from LIST ("-": standard input). Each list's paths take its place among the
    // FILE|FOLDER arguments: At counts the arguments given before it.
    struct TFileList {
        std::string Path;
        size_t At = 0;
    };
    std::vector<TFileList> FileLists;
    bool NullSeparated = false; // -0, --null: the lists are NUL-separated, as find -print0 writes

    bool SizeGiven = false; // -W or -H
    std::string To;         // --to: lower case, no dot; empty keeps each source's format
    bool KeepTree = false;
    std::string NamePattern; // --name; empty: the source's name
    bool InPlace = false;
    bool DryRun = false;
    bool Json = false;
    std::string Preset;     // --preset NAME: its settings first, the other options over them
    std::string ConfigFile; // --config FILE: where presets are; empty: the window's config.ini
};

// Fills `options` from argv; returns an error message for the user, empty when all is well.
// Checks only the arguments themselves; the output folder is checked by CheckOutputFolder.
std::string ParseBatchArguments(int argc, const char* const* argv, TBatchOptions& options);

// Reads --preset and --config from argv and, with a preset, fills `options` from it; the
// message for the user when the preset is missing or has bad values, else empty.
std::string PresetOptions(int argc, const char* const* argv, TBatchOptions& options);

// Empty when `folder` is an existing folder this process may create files in.
std::string CheckOutputFolder(const std::string& folder);

// The overview --help shows, and the text of each topic of --help TOPIC (null for none).
extern const char* const kBatchUsage;
const char* BatchHelpTopic(const std::string& topic);

} // namespace vardelo
