// What the TGA reader and writer share: header fields, the extension area and footer, and
// the run-length packets.
#pragma once

#include <cstdint>
#include <vector>

#include "imaging/core/params.h"
#include "imaging/core/stream.h"

namespace vardelo {

constexpr int kTgaHeaderSize = 18;
constexpr int kTgaExtensionSize = 495;
constexpr int kTgaFooterSize = 26;
constexpr char kTgaSignature[] = "TRUEVISION-XFILE.";

// Descriptor bits.
constexpr uint8_t kTgaTopDown = 0x20;
constexpr uint8_t kTgaRightToLeft = 0x10;

// Longest texts the fixed fields hold, without their zero byte.
constexpr size_t kTgaMaxIdText = 254;
constexpr size_t kTgaMaxNameText = 40;

// Sets the extension fields to their defaults, then takes them from the extension area the
// footer at the stream's end points to (relative to `start`), when there is one that fits in
// the stream. The position is left where it was.
void ReadTgaExtension(TStream& stream, int64_t start, TIOParamsVals& params);

// Writes the extension area at the position, then the footer pointing at it.
void WriteTgaExtension(TStream& stream, int64_t start, const TIOParamsVals& params);

// Appends the run-length packets of one row of `count` pixels of `pixelBytes` bytes each.
void EncodeTgaRleRow(const uint8_t* pixels, int count, int pixelBytes, std::vector<uint8_t>& out);

} // namespace vardelo
