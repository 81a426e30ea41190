// vardelo-batch: the window's conversion run from the command line.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <exception>
#include <thread>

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
        std::fputs(kBatchUsage, stdout);
        return 0;
    }
    if (std::string error = CheckOutputFolder(options.OutputFolder); !error.empty())
        return UsageError(error);

    if (options.MaxPixels > 0) IESetMaxImagePixels(options.MaxPixels);
    TBatchOutput output(options.Quiet, ::isatty(STDERR_FILENO) == 1);

    // The file list, built as the window builds it: folders scanned like the batch add, every
    // path through the list's extension test.
    TFileList files;
    for (const std::string& input : options.Inputs) {
        struct stat st {};
        if (::stat(input.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            AddFilesInFolder(input, options.Recursive, options.Extension,
                             [&](const std::string& path) { AddFileToList(files, path); });
        } else if (!AddFileToList(files, input)) {
            output.Note(input, "not an image file type this program converts; ignored");
        }
    }

    TBatchSettings settings;
    settings.OutputFolder = options.OutputFolder;
    settings.Width = options.Width;
    settings.Height = options.Height;
    settings.Quality = options.Quality;
    settings.Filter = options.Filter;
    settings.Fast = options.Fast;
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
    const TBatchSummary summary = runner.Run(files, &gStop);
    output.Summary(summary.Converted, summary.Skipped, summary.Failed);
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
