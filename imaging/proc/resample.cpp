// The target-size rule and the dispatch of a resampling by filter and pixel format.
#include <algorithm>
#include <cstdlib>

#include "imaging/proc/resample_internal.h"

namespace vardelo {

using namespace resample_detail;

// Resolves the width first and then the height from the resolved width, so -1 for the height keeps
// the aspect of the result; for example a 400x300 source asked for 200 x -1 gives 200 x (300 * 200
// / 400) = 150, and -1 x 150 gives (400 * 150 / 300) = 200 x 150.
bool IEResolveResampleSize(int width, int height, int newWidth, int newHeight, int64_t& outWidth,
                           int64_t& outHeight) {
    // Both sides negative means neither can be derived from the other, so the outputs stay
    // untouched and the caller keeps the image's size.
    if (newWidth < 0 && newHeight < 0) return false;
    int64_t w;
    if (newWidth == -1)
        w = height != 0 ? int64_t(width) * newHeight / height : 0;
    else if (newWidth == 0)
        w = width;
    else
        w = std::llabs(int64_t(newWidth));
    // The clamp to 1 also covers a zero-sized source and a derivation that truncates to 0.
    if (w < 1) w = 1;
    int64_t h;
    if (newHeight == -1)
        h = width != 0 ? int64_t(height) * w / width : 0;
    else if (newHeight == 0)
        h = height;
    else
        h = std::llabs(int64_t(newHeight));
    if (h < 1) h = 1;
    outWidth = w;
    outHeight = h;
    return true;
}

namespace {

// Fully transparent pixels get a neutral gray, so that filters blending them with visible
// neighbours do not drag in whatever colour happened to hide behind them.
void GrayOutTransparentPixels(TIEBitmap& image) {
    TIEBitmap* alpha = image.ExistingAlpha();
    // Only ie24RGB images are changed, and only when an alpha plane already exists.
    if (!alpha || image.PixelFormat() != ie24RGB) return;
    // The alpha plane may differ in size from the image, so only the overlap is visited.
    const int width = std::min(image.Width(), alpha->Width());
    const int height = std::min(image.Height(), alpha->Height());
    const bool bits = alpha->PixelFormat() == ie1g;
    TRowAccessScope readAlpha(*alpha, iebaRead);
    for (int y = 0; y < height; ++y) {
        const uint8_t* a = alpha->RowPointer(y);
        uint8_t* p = image.RowPointer(y);
        for (int x = 0; x < width; ++x) {
            // A 1-bit alpha is packed most significant bit first: for x = 10 that is byte 1,
            // shifted right by 7 - 2 = 5; an 8-bit alpha is clear when its byte is 0.
            const bool clear = bits ? ((a[x >> 3] >> (7 - (x & 7))) & 1) == 0 : a[x] == 0;
            // This changes the caller's source image itself, not a copy.
            if (clear) p[3 * x] = p[3 * x + 1] = p[3 * x + 2] = 128;
        }
    }
    // Rows were written directly through RowPointer, so they are flushed once after the loop.
    image.FlushRows();
}

// Nearest-neighbour result where a filter has nothing to offer; a 1-bit source gives gray
// when the target is 8 or 24 bits deep.
void StretchNearestAnyTarget(TIEBitmap& source, TIEBitmap& target,
                             const TResampleProgress& progress) {
    if (source.PixelFormat() == target.PixelFormat()) {
        StretchNearest(source, target, progress);
        return;
    }
    // Formats differ, for example a 1-bit alpha going into an ie8g target: stretch in the source's
    // format first, then let TPlaneSource and TPlaneTarget convert row by row.
    TIEBitmap stretched(target.Width(), target.Height(), source.PixelFormat());
    StretchNearest(source, stretched, progress);
    TPlaneSource in(stretched);
    TPlaneTarget out(target, in.Channels());
    for (int y = 0; y < in.Height(); ++y) out.Write(y, in.Row(y));
    out.Finish();
}

void ResampleAlpha(TIEBitmap& source, TIEBitmap& target, TResampleFilter filter) {
    // Called only when source.HasAlpha() holds, so ExistingAlpha() is dereferenced without a
    // check.
    TIEBitmap& from = *source.ExistingAlpha();
    TIEBitmap* to = target.AlphaBitmap();
    // No alpha plane on the target means there is nothing to write.
    if (!to) return;
    // rfNone keeps the alpha's own format; every filter produces an 8-bit gray alpha.
    const TIEPixelFormat format = filter == rfNone ? from.PixelFormat() : ie8g;
    if (to->PixelFormat() != format || to->Width() != target.Width() ||
        to->Height() != target.Height())
        to->Reallocate(target.Width(), target.Height(), format);
    const TResampleProgress silent = TResampleProgress::None();
    if (filter == rfNone)
        StretchNearest(from, *to, silent);
    else if (IEIsKernelFilter(filter)) {
        // On failure `to` may be ie8g while `from` is 1-bit, hence the format-converting stretch
        // rather than StretchNearest.
        if (!ResampleKernel(from, *to, filter, silent)) StretchNearestAnyTarget(from, *to, silent);
    } else
        ResampleFastLinear(from, *to, silent);
    // The full flag is carried over unchanged from the source alpha.
    to->SetFull(from.Full());
}

} // namespace

void IEResampleBitmap(TIEBitmap& source, TIEBitmap& target, TResampleFilter filter,
                      const TIEProgressEvent* progressEvent, void* sender) {
    const TResampleProgress progress(progressEvent, sender);
    // This runs before the filter choice, so the graying applies even for rfNone.
    GrayOutTransparentPixels(source);
    const TIEPixelFormat format = source.PixelFormat();
    const bool project = filter == rfProjectBW || filter == rfProjectWB;

    if (filter == rfNone) {
        StretchNearest(source, target, progress);
    } else if (format == ie1g) {
        // A 1-bit source stays 1-bit only for projections; every other filter here writes 24-bit
        // colour, and progress is not reported on this route.
        target.Reallocate(target.Width(), target.Height(), project ? ie1g : ie24RGB);
        const TResampleProgress silent = TResampleProgress::None();
        if (project)
            ProjectBilevel(source, target, filter == rfProjectWB, silent);
        else if (IEIsKernelFilter(filter)) {
            if (!ResampleKernel(source, target, filter, silent))
                StretchNearestAnyTarget(source, target, silent);
        } else
            ResampleBitsToGray(source, target);
    } else if (format == ie24RGB) {
        // rfFastLinear, rfBilinear, rfBicubic and the projections have their own routines; the
        // kernel filters fall to the last branch.
        if (filter == rfFastLinear)
            ResampleFastLinear(source, target, progress);
        else if (filter == rfBilinear || filter == rfBicubic)
            ResampleArea(source, target, filter == rfBicubic, progress);
        else if (project) {
            target.Reallocate(target.Width(), target.Height(), ie1g);
            ProjectBilevel(source, target, filter == rfProjectWB, progress);
        } else if (!ResampleKernel(source, target, filter, progress))
            StretchNearest(source, target, progress);
    } else {
        // The filters work on 8-bit channels of gray or RGB; other formats keep their format
        // and take the nearest-neighbour result rather than an unwritten target.
        StretchNearest(source, target, progress);
    }

    // Alpha is resampled after the colour so it can match the target's final size; otherwise any
    // stale alpha on the target is dropped.
    if (source.HasAlpha())
        ResampleAlpha(source, target, filter);
    else
        target.DropAlpha();
}

} // namespace vardelo
