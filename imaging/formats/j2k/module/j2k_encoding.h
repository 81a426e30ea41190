// How the parameter record's JPEG 2000 options become encoder settings. Plain numbers: nothing
// is printed or parsed on the way, so the user's locale has no say in them.
#pragma once

#include <string>

#include "imaging/core/params.h"

namespace vardelo {

enum class TJ2kOrder { Default, LRCP, RLCP };

struct TJ2kEncoding {
    bool lossless = true; // reversible wavelet and colour transform, every bit kept
    double ratio = 1;     // below 1.0 a rate means a compression ratio of 1/rate
    TJ2kOrder order = TJ2kOrder::Default;
    int components = 3; // 1 gray, 3 RGB
    int bits = 8;       // precision of every component
};

// Rate 1.0 or more: lossless; a rate r below 1.0: ratio 1/r with the irreversible transform.
// Colour space 0 gray, 1 and 2 RGB; progression 0 LRCP, 1 RLCP, else the encoder's own.
// Precision: BitsPerSample, 1 to 16; other values (a source with floating point samples, a
// record never filled) take 8. False with `why` for a colour space or a rate no image can be
// made with.
bool J2kEncodingOf(const TIOParamsVals& params, TJ2kEncoding& out, std::string& why);

} // namespace vardelo
