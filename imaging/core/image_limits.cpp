/*
 * Checks an image size a header claims before a reader allocates for it. Each check returns true
 * when the size passes; otherwise it aborts the given progress record with a message naming the
 * format and the size, and returns false. IECheckImageSize tests the size against the pixel limit.
 * IECheckDataHolds tests it against the amount of coded data the file actually holds.
 */
#include "imaging/core/image_limits.h"

#include <string>

#include "imaging/core/pixel_format.h"
#include "imaging/core/progress.h"

namespace vardelo {

namespace {

std::string SizeText(int64_t width, int64_t height) {
    return std::to_string(width) + "x" + std::to_string(height);
}

} // namespace

bool IECheckImageSize(int64_t width, int64_t height, std::string_view format,
                      TProgressRecord& progress) {
    // The branches below only choose the message: no pixels first, then a side above
    // kMaxImageSide, else too many pixels in total.
    if (IESizeAllowed(width, height)) return true;
    std::string why(format);
    if (width <= 0 || height <= 0) {
        why += " image has no pixels (" + SizeText(width, height) + ")";
    } else if (width > kMaxImageSide || height > kMaxImageSide) {
        why += " image of " + SizeText(width, height) + " pixels has a side above " +
               std::to_string(kMaxImageSide);
    } else {
        why += " image of " + SizeText(width, height) + " pixels is above the limit of " +
               std::to_string(IEMaxImagePixels()) + " pixels";
    }
    progress.Abort(why);
    return false;
}

bool IECheckDataHolds(int64_t width, int64_t height, int64_t dataBytes, double pixelsPerByte,
                      std::string_view format, TProgressRecord& progress, int64_t slack) {
    // A negative byte count is treated as no data, so it can never excuse a size.
    if (dataBytes < 0) dataBytes = 0;
    // The product is computed in doubles so that two large sides cannot overflow int64. For
    // example, 100x100 is 10000 pixels; 2 bytes at 1000 pixels per byte with no slack cover only
    // 2000, so this aborts.
    if (width > 0 && height > 0 && width <= kMaxImageSide && height <= kMaxImageSide &&
        double(width) * double(height) <= double(dataBytes) * pixelsPerByte + double(slack))
        return true;
    progress.Abort(std::string(format) + " claims " + SizeText(width, height) +
                   " pixels but holds " + std::to_string(dataBytes) + " bytes of image data");
    return false;
}

} // namespace vardelo
