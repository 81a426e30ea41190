// The steps on the engine's record and image that the batch program's options ask for, apart
// from the adapter that calls them. Like engine_adapter.cpp, these name the engine's classes.
#pragma once

#include <string>

#include "app/image_engine.h"
#include "imaging/core/bitmap.h"
#include "imaging/core/params.h"

namespace vardelo {

// Turns the pixels upright for the record's orientation and sets it to 1. True when the sides
// swapped (a quarter turn).
bool TurnUpright(TIEBitmap& bitmap, TIOParamsVals& params);

// Whether the writer of `format` embeds the record's ICC profile (JPEG keeps only a JPEG
// source's own profile segments, so a change to JPEG drops it too; PNG keeps one that fits its
// colour type).
bool WritesProfile(TIEFileFormat format);

// Before saving in `target`, another format than the record's: the format options go back to
// their defaults while EXIF, ICC, IPTC, XMP and the resolution stay; an image with transparency
// is flattened onto `background` when `target` stores none.
void ResetFormatOptions(TIEBitmap& bitmap, TIOParamsVals& params, TIEFileFormat target,
                        TColor background);

// Location: drops EXIF's GPS block and XMP's GPS properties, nothing else. Metadata: drops
// EXIF (GPS included), IPTC, XMP, the EXIF thumbnail and the comment texts of every format.
// All: the ICC profile too.
void StripMetadata(TIOParamsVals& params, TStripLevel level);

// `xmp` without the properties of EXIF's GPS namespace prefix (exif:GPS...), whether written as
// attributes or as elements; the rest of the packet stays byte for byte.
std::string RemoveXmpLocation(std::string xmp);

} // namespace vardelo
