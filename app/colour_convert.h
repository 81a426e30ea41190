// Colours kept as people saw them: pixels converted from their ICC profile to sRGB through
// Little CMS (perceptual intent, black point compensation), for the --srgb option and wherever
// a profile would otherwise be dropped (a format without one, --strip all). Like
// engine_steps.h, this names the engine's classes.
#pragma once

#include <string>

#include "imaging/core/bitmap.h"
#include "imaging/core/params.h"

namespace vardelo {

// Converts `bitmap` from the record's ICC profile to sRGB and makes a compact sRGB profile the
// record's. Nothing happens without a profile, or when it is an sRGB profile already. A profile
// Little CMS refuses, or one whose colour space is not the pixels' (RGB for colour and palette
// pictures, grey for grey ones), leaves the pixels as they are: the result then says why
// (empty when all went well). Transforms are built once per profile and shared by threads.
std::string ConvertToSrgb(TIEBitmap& bitmap, TIOParamsVals& params);

// The compact sRGB profile written with converted pictures.
const std::vector<uint8_t>& SrgbProfile();

} // namespace vardelo
