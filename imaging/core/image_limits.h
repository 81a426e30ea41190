// How large an image a reader may allocate: the pixel limit, and the check that a file's data
// could really fill the size its header claims.
//
// The limit itself is a library-wide setting (IEMaxImagePixels in library_settings.h);
// IESizeAllowed reads it.
#pragma once

#include <cstdint>
#include <string_view>

#include "imaging/core/library_settings.h"

namespace vardelo {

struct TProgressRecord;

// True when a width x height image is within the limit; otherwise sets the aborting flag with a
// reason naming the size ("GIF image of 17232x13144 pixels is above the limit of ...").
bool IECheckImageSize(int64_t width, int64_t height, std::string_view format,
                      TProgressRecord& progress);

// True when `dataBytes` of coded data could stand for width x height pixels at the codec's
// best ratio (`pixelsPerByte`, plus `slack` pixels for what a header alone can say); otherwise
// sets the aborting flag with a reason ("GIF claims 17232x13144 pixels but holds 2 bytes of
// image data"). A header's size is a promise; this holds it against the data before anything
// is allocated.
bool IECheckDataHolds(int64_t width, int64_t height, int64_t dataBytes, double pixelsPerByte,
                      std::string_view format, TProgressRecord& progress, int64_t slack = 0);

} // namespace vardelo
