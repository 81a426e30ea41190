// What a run does to finished outputs beside encoding them: writing bytes it already holds,
// copying a source over, carrying its date, measuring sizes. Writes go through the engine's safe
// file, so a target is only ever replaced by a complete file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vardelo {

// Writes `bytes` as `path`. Raises the engine's file error naming `path` when it cannot.
void WriteWholeFile(const std::string& path, const std::vector<uint8_t>& bytes);
// Copies `source`'s bytes to `target` the same way.
void CopyWholeFile(const std::string& source, const std::string& target);
// Gives `target` the modification time of `source`; false (and nothing changed) when either
// cannot be reached.
bool CopyModificationTime(const std::string& source, const std::string& target);
// Both names reach one existing file.
bool SameFile(const std::string& a, const std::string& b);
// The file's size in bytes, 0 when it cannot be read.
int64_t FileBytes(const std::string& path);

} // namespace vardelo
