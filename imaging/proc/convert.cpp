// TIEBitmap::ConvertTo: the pixel format of an image changes in place. Heap and
// temporary-file images convert between any two formats; an image kept in a platform bitmap
// holds only 1, 8 and 24 bits per pixel.
#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "imaging/core/bitmap.h"
#include "imaging/core/errors.h"
#include "imaging/proc/bilevel.h"
#include "imaging/proc/pixel_rows.h"
#include "imaging/proc/quantizer.h"
#include "imaging/proc/row_access.h"

namespace vardelo {

namespace {

struct TBilevelChoice {
    bool orderedDither = false;
    bool whiteGuard = false;
    const TIEProgressEvent* progress = nullptr;
    void* sender = nullptr;
};

const char* PlatformRefusal(TIEPixelFormat f) {
    switch (f) {
    case ie32f:
        return "ie32f pixel format not allowed when Location=ieTBitmap";
    case ieCMYK:
        return "ieCMYK pixel format not allowed when Location=ieTBitmap";
    case ieRGB48:
        return "ieRGB48 pixel format not allowed when Location=ieTBitmap";
    case ieCIELab:
        return "ieCIELab pixel format not allowed when Location=ieTBitmap";
    default:
        return nullptr;
    }
}

// The alpha channel follows the pixels into their new store.
void TakeOverAlpha(TIEBitmap& from, TIEBitmap& to) {
    TIEBitmap* alpha = from.ExistingAlpha();
    if (!alpha) return;
    auto moved = std::make_unique<TIEBitmap>();
    alpha->MoveImageTo(*moved);
    to.AttachAlpha(std::move(moved));
}

void QuantizeRows(TIEBitmap& source, TIEBitmap& target, int width, int height) {
    // The palette-size hint outside 1..256 cannot be stored as byte indices.
    const int n = std::clamp(target.ColorCount, 1, 256);
    std::vector<TRGB> palette(256);
    TIEQuantizer quantizer(source, n, palette);
    for (int i = 0; i < 256; ++i) target.SetPaletteColor(i, palette[size_t(i)]);
    for (int y = 0; y < height; ++y)
        quantizer.ColorIndexRow(reinterpret_cast<const TRGB*>(source.RowPointer(y)), width,
                                target.RowPointer(y));
}

// Fills `target`, freshly allocated in its new format, from `source`.
void ConvertPixels(TIEBitmap& source, TIEBitmap& target, const TBilevelChoice& bw) {
    TIEPixelFormat from = source.PixelFormat();
    const TIEPixelFormat to = target.PixelFormat();
    const int w = source.Width(), h = source.Height();
    // Palette images of colour sources are quantized from 24 bits.
    if (to == ie8p && from != ie1g && from != ie24RGB && !IEIsGrayFormat(from)) {
        source.ConvertTo(ie24RGB);
        from = ie24RGB;
    }
    TRGB sourcePalette[256];
    IEReadPalette(source, sourcePalette);

    const TIEAccessScope reading(source, iebaRead);
    const TIEAccessScope writing(target, iebaWrite);
    const TIERowAt src = [&](int y) { return source.RowPointer(y); };
    const TIERowAt dst = [&](int y) { return target.RowPointer(y); };

    if (to == ie1g) {
        if (bw.orderedDither)
            IEDitherRows(w, h, from, sourcePalette, bw.whiteGuard, src, dst);
        else
            IEThresholdRows(w, h, from, sourcePalette, src, dst, bw.progress, bw.sender);
        return;
    }
    if (to == ie8p && from == ie24RGB) {
        QuantizeRows(source, target, w, h);
        return;
    }
    TIERowFormatConverter converter(from, to, w, sourcePalette);
    if (!converter.Valid()) return;
    if (to == ie8p) {
        // Bilevel images index black and white; gray images index a gray ramp.
        for (int i = 0; i < 256; ++i) {
            const uint8_t v = from == ie1g ? (i == 1 ? 255 : 0) : uint8_t(i);
            target.SetPaletteColor(i, TRGB{v, v, v});
        }
    }
    for (int y = 0; y < h; ++y) converter.Convert(source.RowPointer(y), target.RowPointer(y));
}

// Heap and temporary-file stores: the pixels move to a temporary bitmap and come back
// converted into a fresh store of the new format.
void ConvertStore(TIEBitmap& bitmap, TIEPixelFormat format, const TBilevelChoice& bw) {
    TIEBitmap old;
    bitmap.MoveImageTo(old);
    try {
        bitmap.Reallocate(old.Width(), old.Height(), format);
        if (old.PixelFormat() != ieUndefined && !old.IsEmpty() && !bitmap.IsEmpty())
            ConvertPixels(old, bitmap, bw);
    } catch (...) {
        // Out of memory or a failed file store: the image stays as it was.
        old.MoveImageTo(bitmap);
        throw;
    }
    TakeOverAlpha(old, bitmap);
}

// Each source byte of a 1-bit row as eight TRGB pixels.
const std::array<std::array<uint8_t, 24>, 256>& ExpansionTable() {
    static const auto table = [] {
        std::array<std::array<uint8_t, 24>, 256> t{};
        for (int byte = 0; byte < 256; ++byte)
            for (int bit = 0; bit < 8; ++bit) {
                const uint8_t v = (byte >> (7 - bit)) & 1 ? 255 : 0;
                for (int c = 0; c < 3; ++c) t[size_t(byte)][size_t(bit * 3 + c)] = v;
            }
        return t;
    }();
    return table;
}

void ExpandPlatform1To24(TPlatformBitmap& platform) {
    const TPlatformBitmap bits = platform; // the 1-bit source, 1/24 of the result's size
    platform.SetBitsPerPixel(24);
    const auto& table = ExpansionTable();
    const int w = bits.Width(), h = bits.Height();
    const int full = w >> 3, rest = w & 7;
    for (int y = 0; y < h; ++y) {
        const uint8_t* s = bits.ScanLine(y);
        uint8_t* d = platform.ScanLine(y);
        for (int i = 0; i < full; ++i, d += 24) std::memcpy(d, table[s[i]].data(), 24);
        if (rest) std::memcpy(d, table[s[full]].data(), size_t(rest) * 3);
    }
}

// The bytes per pixel the platform bitmap must have for its rows to be read as `format`.
bool PlatformRowsAre(TPlatformBitmap& platform, TIEPixelFormat format) {
    switch (format) {
    case ie1g:
        return platform.BitsPerPixel() == 1;
    case ie8p:
    case ie8g:
        return platform.BitsPerPixel() == 8;
    case ie24RGB:
        return platform.BitsPerPixel() == 24;
    default:
        return false;
    }
}

bool ReduceInPlatform(TIEBitmap& bitmap, const TBilevelChoice& bw) {
    TPlatformBitmap* platform = bitmap.VclBitmap();
    const TIEPixelFormat from = bitmap.PixelFormat();
    if (!platform || !PlatformRowsAre(*platform, from)) return false;
    const int w = bitmap.Width(), h = bitmap.Height();
    TRGB palette[256];
    IEReadPalette(bitmap, palette);
    TPlatformBitmap result;
    result.SetBitsPerPixel(1);
    result.SetSize(w, h);
    result.alphaMarked = platform->alphaMarked;
    const TIERowAt src = [&](int y) { return platform->ScanLine(y); };
    const TIERowAt dst = [&](int y) { return result.ScanLine(y); };
    if (bw.orderedDither)
        IEDitherRows(w, h, from, palette, bw.whiteGuard, src, dst);
    else
        IEThresholdRows(w, h, from, palette, src, dst, bw.progress, bw.sender);
    *platform = result;
    return true;
}

// Any other change of a platform-bitmap image: convert a heap copy and assign it back.
void ConvertThroughHeap(TIEBitmap& bitmap, TIEPixelFormat format) {
    TIEBitmap heap;
    heap.SetLocation(ieHeapMemory);
    heap.AssignFrom(bitmap);
    heap.ColorCount = bitmap.ColorCount;
    heap.ConvertTo(format);
    bitmap.AssignFrom(heap);
}

void ConvertPlatform(TIEBitmap& bitmap, TIEPixelFormat format) {
    TPlatformBitmap* platform = bitmap.VclBitmap();
    const TIEPixelFormat current = bitmap.PixelFormat();
    if (current == format || format == ieUndefined) return;
    if (const char* refusal = PlatformRefusal(format)) throw EIEException(refusal);
    // The platform bitmap keeps at most 8 bits of gray.
    if (format == ie16gray) {
        if (current == ie8g) return;
        format = ie8g;
    }
    if (bitmap.Width() <= 0 || bitmap.Height() <= 0) {
        if (format == ie1g) platform->SetBitsPerPixel(1);
        if (format == ie24RGB) platform->SetBitsPerPixel(24);
        return;
    }
    if (current == ie1g && format == ie24RGB && platform->BitsPerPixel() == 1) {
        ExpandPlatform1To24(*platform);
        return;
    }
    if (format == ie1g) {
        const bool dither = bitmap.BWReductionMethod == 0;
        if (ReduceInPlatform(bitmap, {dither, dither, nullptr, nullptr})) return;
    }
    ConvertThroughHeap(bitmap, format);
}

} // namespace

void IEReduceToBilevel(TIEBitmap& bitmap, bool orderedDither, bool whiteGuard,
                       const TIEProgressEvent* progress, void* sender) {
    const TBilevelChoice bw{orderedDither, whiteGuard, progress, sender};
    if (bitmap.Location() == ieTBitmap) {
        if (bitmap.PixelFormat() == ie1g) return;
        if (bitmap.Width() <= 0 || bitmap.Height() <= 0) {
            bitmap.VclBitmap()->SetBitsPerPixel(1);
            return;
        }
        if (ReduceInPlatform(bitmap, bw)) return;
        // Rows the platform bitmap cannot hand over as they are: reduce a heap copy.
        TIEBitmap heap;
        heap.SetLocation(ieHeapMemory);
        heap.AssignFrom(bitmap);
        IEReduceToBilevel(heap, orderedDither, whiteGuard, progress, sender);
        bitmap.AssignFrom(heap);
        return;
    }
    if (bitmap.PixelFormat() == ie1g) return;
    ConvertStore(bitmap, ie1g, bw);
}

void TIEBitmap::ConvertTo(TIEPixelFormat format) {
    if (format >= kPixelFormatCount) return;
    if (Location() == ieTBitmap) {
        ConvertPlatform(*this, format);
        return;
    }
    if (PixelFormat() == format) return;
    ConvertStore(*this, format, {BWReductionMethod == 0, false, nullptr, nullptr});
}

} // namespace vardelo
