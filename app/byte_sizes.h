// Byte counts as users write and read them: --max-bytes 300k, "87.2 MB".
#pragma once

#include <cstdint>
#include <string>

namespace vardelo {

// "N", "Nk" or "NM" (k and M in either case: 1024 and 1024 x 1024 bytes). False for anything
// else, for 0 and for more than 2^40 bytes.
bool ParseByteSize(const std::string& text, int64_t& bytes);
// "512 bytes", "12.3 KB", "87.2 MB", "1.5 GB" (units of 1024), one decimal from KB on.
std::string ByteSizeText(int64_t bytes);

} // namespace vardelo
