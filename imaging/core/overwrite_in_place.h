// Rewriting an existing file through its own descriptor, for the saves that cannot put a new
// file beside it (a folder that takes no new files, a device, a pipe).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vardelo {

// Makes `bytes` the content of the existing file `target`; `shownName` is the name errors give.
// The new content is complete before the file is touched. For a regular file, room for it is
// reserved first, so a full disk fails before a byte changes, and the old content is kept so
// that a write failing midway anyway puts it back. Raises EFCreateError with errno's text,
// saying whether the old content is still there.
void IEOverwriteInPlace(const std::string& target, const std::vector<uint8_t>& bytes,
                        const std::string& shownName);

} // namespace vardelo
