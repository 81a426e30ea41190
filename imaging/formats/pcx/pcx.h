// PCX and DCX: content test used by format detection.
#pragma once

#include "imaging/core/format_descriptor.h"

#include <cstdint>

#include "imaging/core/stream.h"

namespace vardelo {

constexpr uint32_t kDcxIdentifier = 0x3ADE68B1; // 987654321
constexpr int kDcxMaxPages = 1024;

// The DCX identifier followed by a page table whose offsets all lie inside the stream.
// Restores the position.
bool IsDcx(TStream& stream);

// The descriptors the format table lists.
extern const TIEFormatDescriptor kPcxFormat;
extern const TIEFormatDescriptor kDcxFormat;

} // namespace vardelo
