// The resampling behind AutoAdjustDPI, kept apart so the load path does not depend on the
// resampler's details.
#pragma once

namespace vardelo {

class TIEBitmap;

// Resamples `bitmap` to width x height: nearest pixel, or (filtered) a smooth filter after
// conversion to ie24RGB. Returns false, leaving the image alone, when the size is not one an
// image may have (a forged resolution can ask for an absurd one).
bool IEAdjustDpiResample(TIEBitmap& bitmap, int width, int height, bool filtered);

} // namespace vardelo
