/*
 * Resamples a bitmap in place for the load path's pixel squaring, after rejecting sizes no image
 * may have, so the bitmap stays untouched on refusal.
 */
#include "imaging/io/dpi_adjust.h"

#include "imaging/core/bitmap.h"
#include "imaging/core/pixel_format.h"
#include "imaging/proc/image_proc.h"

namespace vardelo {

bool IEAdjustDpiResample(TIEBitmap& bitmap, int width, int height, bool filtered) {
    if (!IESizeAllowed(width, height)) return false;
    // Only the filtered path converts; nearest-pixel resampling keeps the pixel format.
    if (filtered && bitmap.PixelFormat() != ie24RGB) bitmap.ConvertTo(ie24RGB);
    TImageProc proc(bitmap);
    proc.SetAutoUndo(false); // a load keeps no history
    proc.Resample(width, height, filtered ? rfFastLinear : rfNone);
    return true;
}

} // namespace vardelo
