// The batch add's folder scan: every entry of a folder whose name matches "*." + extension goes
// to the file list's test; matching subfolders are scanned too when asked, depth first.
#pragma once

#include <functional>
#include <string>

namespace vardelo {

// Wildcard match of a whole name: "*" any run of characters, "?" one character; ASCII letters
// match without regard to case. "*.*" matches every name, also one without a dot.
bool MatchesPattern(const std::string& name, const std::string& pattern);

// Scans `folder` in the order the file system returns its entries. An empty extension counts as
// "*"; wildcards in it act as wildcards. Subfolders (real folders: not symbolic links, not
// hidden dot-folders) are entered when `includeSubfolders` is set and their names match; every
// other matching entry's path goes to `addFile` (the file list's AddFileToList). Paths are the
// folder and the name joined with one "/". `afterEntry`, when set, runs after each entry so a
// window stays responsive. A folder that cannot be read adds nothing.
void AddFilesInFolder(const std::string& folder, bool includeSubfolders,
                      const std::string& extension,
                      const std::function<void(const std::string& path)>& addFile,
                      const std::function<void()>& afterEntry = {});

} // namespace vardelo
