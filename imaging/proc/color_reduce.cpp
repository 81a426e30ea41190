/*
 * Reduces colours and converts to gray in place, on ie24RGB images that pass the format gate.
 * Reduce takes the bilevel path below 3 colours, or QuantizeInPlace up to kMaxReducedColors, then
 * copies the palette into the caller's span. The two public reducers differ only in that span,
 * which is empty for IEConvertToColors. Progress goes out through Report as the percentage of rows
 * done.
 */
#include "imaging/proc/color_reduce.h"

#include <algorithm>
#include <vector>

#include "imaging/core/colors.h"
#include "imaging/proc/bilevel.h"
#include "imaging/proc/format_gate.h"
#include "imaging/proc/quantizer.h"

namespace vardelo {

namespace {

constexpr int kMaxReducedColors = 1024;

void Report(const TIEProcOptions& options, int rowsDone, int rows) {
    if (options.progress && *options.progress)
        (*options.progress)(options.sender, int(int64_t(rowsDone) * 100 / rows));
}

// Quantizes in place; `palette` receives the palette (count entries, black where unused).
void QuantizeInPlace(TIEBitmap& bitmap, int count, std::vector<TRGB>& palette,
                     const TIEProcOptions& options) {
    palette.assign(size_t(count), TRGB{});
    TIEQuantizer quantizer(bitmap, count, palette);
    const int w = bitmap.Width(), h = bitmap.Height();
    std::vector<int32_t> index(size_t(w > 0 ? w : 0));
    for (int y = 0; y < h; ++y) {
        TRGB* row = reinterpret_cast<TRGB*>(bitmap.RowPointer(y));
        quantizer.ColorIndexRow(row, w, index.data());
        // An index outside 0..count-1 leaves that pixel unchanged.
        for (int x = 0; x < w; ++x)
            if (index[size_t(x)] >= 0 && index[size_t(x)] < count)
                row[x] = palette[size_t(index[size_t(x)])];
        Report(options, y + 1, h);
    }
}

bool Reduce(TIEBitmap& bitmap, int count, std::span<TRGB> palette, bool orderedDither,
            const TIEProcOptions& options) {
    if (!IEGatePixelFormat(bitmap, {ie24RGB}, options.autoConvert)) return false;
    // Counts above 1024 succeed without touching the image.
    if (count > kMaxReducedColors) return true;
    std::vector<TRGB> computed;
    if (count < 3) {
        // The white guard follows the dither choice, so ordered dithering keeps near-white pixels
        // white.
        IEReduceToBilevel(bitmap, orderedDither, orderedDither, options.progress, options.sender);
        computed = {TRGB{0, 0, 0}, TRGB{255, 255, 255}};
    } else {
        QuantizeInPlace(bitmap, count, computed, options);
    }
    // Only as many entries as both sides hold are copied, so an empty span receives nothing.
    std::copy_n(computed.begin(), std::min(computed.size(), palette.size()), palette.begin());
    return true;
}

} // namespace

bool IEConvertToColors(TIEBitmap& bitmap, int count, bool orderedDither,
                       const TIEProcOptions& options) {
    return Reduce(bitmap, count, {}, orderedDither, options);
}

bool IEConvertToPalette(TIEBitmap& bitmap, int count, std::span<TRGB> palette, bool orderedDither,
                        const TIEProcOptions& options) {
    return Reduce(bitmap, count, palette, orderedDither, options);
}

bool IEConvertToGray(TIEBitmap& bitmap, const TIEProcOptions& options) {
    return IEConvertToGray(bitmap, 0, 0, bitmap.Width() - 1, bitmap.Height() - 1, options);
}

bool IEConvertToGray(TIEBitmap& bitmap, int x1, int y1, int x2, int y2,
                     const TIEProcOptions& options) {
    if (!IEGatePixelFormat(bitmap, {ie24RGB}, options.autoConvert)) return false;
    // Clipping example: on a 100x50 image the corners (-5, 10) and (200, 20) cover columns 0..99
    // and rows 10..20, 11 rows for progress. An inverted rectangle converts nothing.
    x1 = std::max(x1, 0);
    y1 = std::max(y1, 0);
    x2 = std::min(x2, bitmap.Width() - 1);
    y2 = std::min(y2, bitmap.Height() - 1);
    const int rows = y2 - y1 + 1;
    for (int y = y1; y <= y2; ++y) {
        TRGB* row = reinterpret_cast<TRGB*>(bitmap.RowPointer(y));
        for (int x = x1; x <= x2; ++x) {
            const uint8_t g = GrayOf(row[x]);
            row[x] = TRGB{g, g, g};
        }
        Report(options, y - y1 + 1, rows);
    }
    return true;
}

} // namespace vardelo
