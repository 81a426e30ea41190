/*
 * Resizes a bitmap to the given pixel size with the image processor when that module is built;
 * otherwise, or for a size IESizeAllowed rejects, it returns false and leaves the bitmap
 * unchanged.
 */
#include "imaging/core/dpi_adjust.h"

#include "imaging/core/bitmap.h"
#include "imaging/core/pixel_format.h"

#if __has_include("imaging/proc/image_proc.h")
#include "imaging/proc/image_proc.h"
#define VARDELO_HAVE_RESAMPLE 1
#endif

namespace vardelo {

bool IEAdjustDpiResample(TIEBitmap& bitmap, int width, int height, bool filtered) {
    if (!IESizeAllowed(width, height)) return false;
#ifdef VARDELO_HAVE_RESAMPLE
    // Only the filtered path converts to ie24RGB; an unfiltered resample keeps the bitmap's pixel
    // format.
    if (filtered && bitmap.PixelFormat() != ie24RGB) bitmap.ConvertTo(ie24RGB);
    TImageProc proc(bitmap);
    proc.SetAutoUndo(false);
    proc.Resample(width, height, filtered ? rfFastLinear : rfNone);
    return true;
#else
    (void)bitmap;
    (void)filtered;
    return false;
#endif
}

} // namespace vardelo
