// Colour described by an `nclx` box (code points for primaries and transfer) as the ICC
// profile the rest of the engine and every output format understand.
#pragma once

#include <libheif/heif.h>

#include <cstdint>
#include <string>
#include <vector>

namespace vardelo {

// The ICC profile equal to the nclx description: empty for sRGB (and for unspecified values,
// which decoders take as sRGB), or when the transfer has no curve an ICC profile can hold (PQ,
// HLG); `note` then names it.
std::vector<uint8_t> IccFromNclx(const heif_color_profile_nclx& nclx, std::string& note);

} // namespace vardelo
