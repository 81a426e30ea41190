/*
 * Turns the parameter record's JPEG 2000 options into a TJ2kEncoding, filling `out` field by field
 * and stopping at the first option it cannot use, with its reason in `why`; on failure `out` may
 * already hold the component count.
 */
#include "imaging/formats/j2k/module/j2k_encoding.h"

#include <cmath>

namespace vardelo {

bool J2kEncodingOf(const TIOParamsVals& params, TJ2kEncoding& out, std::string& why) {
    switch (params.J2kColorSpace) {
    case 0:
        out.components = 1;
        break;
    case 1:
    case 2: // YCbCr is written as RGB: the encoder's colour transform does that work
        out.components = 3;
        break;
    default:
        why =
            "JPEG 2000 colour space " + std::to_string(params.J2kColorSpace) + " cannot be written";
        return false;
    }
    const double rate = params.J2kRate;
    // isfinite also turns away NaN, which a plain rate <= 0 test would let through.
    if (!std::isfinite(rate) || rate <= 0) {
        why = "JPEG 2000 rate must be above 0";
        return false;
    }
    out.lossless = rate >= 1.0;
    // Example: rate 0.25 gives lossy ratio 4, while rates 1.0 and 2.0 both give lossless with
    // ratio 1.
    out.ratio = out.lossless ? 1.0 : 1.0 / rate;
    out.order = params.J2kProgression == 0   ? TJ2kOrder::LRCP
                : params.J2kProgression == 1 ? TJ2kOrder::RLCP
                                             : TJ2kOrder::Default;
    const int bits = params.BitsPerSample;
    out.bits = bits >= 1 && bits <= 16 ? bits : 8;
    return true;
}

} // namespace vardelo
