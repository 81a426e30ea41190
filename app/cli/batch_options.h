// vardelo-batch's command line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/convert_file.h"
#include "app/image_engine.h"

namespace vardelo {

enum class TIfExists { Ask, Skip, Overwrite, Rename };

struct TBatchOptions {
    std::string OutputFolder;
    int Width = 1024; // the window's start: width "1024", height automatic, quality 80
    int Height = -1;
    int Quality = 80;
    TIfExists IfExists = TIfExists::Skip;
    bool IfExistsGiven = false; // else: ask when stdin is a terminal, skip otherwise
    int Jobs = 0;               // 0: one per processor
    bool Recursive = false;
    std::string Extension = "*";
    TFilterOrdinal Filter = kFilterNone;
    bool Fast = false;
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
    bool Fit = false;       // --fit WxH: Width x Height is a box
    bool ShrinkOnly = false;
    bool AutoRotate = false;
    std::string To;                 // --to: lower case, no dot; empty keeps each source's format
    uint32_t Background = 0xFFFFFF; // --background, 0xRRGGBB
    TStripLevel Strip = TStripLevel::None;
    bool KeepTree = false;
    std::string NamePattern; // --name; empty: the source's name
    bool InPlace = false;
    bool DryRun = false;
    bool Json = false;
    bool Strict = false; // a file read with warnings fails, nothing written
    // --set NAME=VALUE and --lossless, in the order given (a later one wins).
    std::vector<TFormatSetting> FormatSettings;
};

// Fills `options` from argv; returns an error message for the user, empty when all is well.
// Checks only the arguments themselves; the output folder is checked by CheckOutputFolder.
std::string ParseBatchArguments(int argc, const char* const* argv, TBatchOptions& options);

// Empty when `folder` is an existing folder this process may create files in.
std::string CheckOutputFolder(const std::string& folder);

// The filter's ordinal for a name of --filter, or -1.
TFilterOrdinal FilterByName(const std::string& name);

// The overview --help shows, and the text of each topic of --help TOPIC (null for none).
extern const char* const kBatchUsage;
const char* BatchHelpTopic(const std::string& topic);

} // namespace vardelo
