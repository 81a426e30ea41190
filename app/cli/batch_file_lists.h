// --files-from: path lists from a file or standard input, for scripts whose file lists are too
// long for a command line or hold names no shell should word-split.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/cli/batch_options.h"

namespace vardelo {

// The paths of a list's text, each ended by `separator` (the last one may lack it). Paths are
// taken as they stand, blanks included; only a line's CR before "\n" is dropped (a list saved on
// Windows), and empty entries are skipped.
std::vector<std::string> SplitFileList(std::string_view text, char separator);

// Reads every list of options.FileLists ("-" from `standardInput`) and puts its paths among
// options.Inputs where the option stood. An error naming the list that cannot be read; empty when
// all were read.
std::string ExpandFileLists(TBatchOptions& options, int standardInput);

} // namespace vardelo
