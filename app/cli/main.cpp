// vardelo-batch: the window's conversion run from the command line.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <exception>
#include <thread>

#include "app/cli/batch_file_lists.h"
#include "app/cli/batch_formats.h"
#include "app/cli/batch_names.h"
#include "app/cli/batch_options.h"
#include "app/cli/batch_output.h"
#include "app/cli/batch_runner.h"
#include "app/cli/terminal_prompts.h"
#include "app/engine_adapter.h"
#include "app/file_names.h"
#include "app/folder_scan.h"
#include "imaging/core/image_limits.h"

namespace {

std::atomic<bool> gStop{false};

extern "C" void OnInterrupt(int) {
    gStop = true;
}

int UsageError(const std::string& message) {
    std::fprintf(stderr, "vardelo-batch: %s\n\n%s", message.c_str(), vardelo::kBatchUsage);
    return 2;
}

int Run(int argc, char** argv) {
    using namespace vardelo;
    TBatchOptions options;
    if (std::string error = ParseBatchArguments(argc, argv, options); !error.empty())
        return UsageError(error);
    if (options.Help) {
        std::fputs(options.HelpTopic.empty() ? kBatchUsage : BatchHelpTopic(options.HelpTopic),
                   stdout);
        return 0;
    }
    if (options.ListFormats) {
        std::fputs(FormatsTable(KnownFormats()).c_str(), stdout);
        return 0;
    }
    if (std::string error = CheckOutputFolder(options.OutputFolder); !error.empty())
        return UsageError(error);
    if (std::string error = ExpandFileLists(options, STDIN_FILENO); !error.empty())
        return UsageError(error);
    if (!options.To.empty() && !HasWriterForExtension(options.To))
        return UsageError("no writer for --to " + options.To + " (one of: " + WritableExtensions() +
                          ")");

    if (options.MaxPixels > 0) IESetMaxImagePixels(options.MaxPixels);
    TBatchOutput output(options.Quiet, ::isatty(STDERR_FILENO) == 1, options.Json);

    // The file list: folders scanned like the window's batch add, then every file the engine
    // can read, by extension or, when no format claims the extension, by content. A file it
    // cannot read is skipped with the reason; in a folder, files that are no image at all are
    // passed over in silence.
    std::vector<TBatchItem> items;
    int skipped = 0;
    auto Take = [&](const std::string& path, const std::string& subFolder, bool fromFolder) {
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0) {
            items.push_back({path, subFolder, {}}); // its load says why it cannot be read
            return;
        }
        const TSourceCheck check = CheckSource(path);
        switch (check.Kind) {
        case TSourceKind::Readable:
        case TSourceKind::ByContent:
            items.push_back({path, subFolder, check.Extension});
            return;
        case TSourceKind::NotImage:
            if (fromFolder) return;
            [[fallthrough]];
        case TSourceKind::NoReader:
            output.Skipped(path, check.Reason);
            output.Record({path, {}, "skipped", check.Reason});
            ++skipped;
            return;
        }
    };
    for (const std::string& input : options.Inputs) {
        struct stat st {};
        if (::stat(input.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            AddFilesInFolder(
                input, options.Recursive, options.Extension,
                [&](const std::string& path) { Take(path, SubFolderBelow(input, path), true); });
        } else {
            Take(input, {}, false);
        }
    }
    // A pattern must give every file a name: checked before anything is written.
    if (!options.NamePattern.empty()) {
        const TBatchNaming naming{options.OutputFolder, options.To, options.NamePattern, false};
        for (size_t i = 0; i < items.size(); ++i) {
            const std::string name = BatchTargetName(naming, items[i], int(i) + 1, 1, 1);
            const std::string ext = ExtractFileExt(name);
            if (name.size() == ext.size() || name == "." || name == "..")
                return UsageError("the --name pattern '" + options.NamePattern + "' gives " +
                                  items[i].Source + " an empty name");
        }
    }

    TBatchSettings settings;
    static_cast<TConvertOptions&>(settings) = options;
    settings.OutputFolder = options.OutputFolder;
    settings.To = options.To;
    settings.NamePattern = options.NamePattern;
    settings.KeepTree = options.KeepTree;
    settings.InPlace = options.InPlace;
    settings.DryRun = options.DryRun;
    settings.Jobs = options.Jobs > 0
                        ? options.Jobs
                        : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    TIfExists mode = options.IfExists;
    if (!options.IfExistsGiven) mode = ::isatty(STDIN_FILENO) ? TIfExists::Ask : TIfExists::Skip;
    switch (mode) {
    case TIfExists::Ask:
        settings.OverwriteMode = ocIgnore;
        break;
    case TIfExists::Skip:
        settings.OverwriteMode = ocIgnoreAll;
        break;
    case TIfExists::Overwrite:
        settings.OverwriteMode = ocOverwriteAll;
        break;
    case TIfExists::Rename:
        settings.OverwriteMode = ocAutoNameAll;
        break;
    }

    // The first interrupt lets the files in hand finish and stops taking new ones (it also
    // ends a question waiting on the terminal); a second one ends the program at once.
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
    TTerminalPrompts prompts(output);
    TBatchRunner runner(settings, prompts, output, [] { return MakeImageEngine(); });
    const TBatchSummary summary = runner.Run(items, &gStop);
    if (!options.DryRun)
        output.Summary(summary.Converted, summary.Skipped + skipped, summary.Failed, summary.Warned,
                       summary.SourceBytes, summary.OutputBytes);
    if (gStop) {
        std::fprintf(stderr, "vardelo-batch: interrupted\n");
        return 1;
    }
    return summary.Failed > 0 ? 1 : 0;
}

} // namespace

int main(int argc, char** argv) {
    try {
        return Run(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vardelo-batch: %s\n", e.what());
        return 1;
    }
}
