/*
 * Collects the distinct (colour, alpha) pairs of a bitmap into an entry list in first-seen order
 * with a hash index, and maps rows back to entry indices. TRowReader turns one row of any
 * supported format into RGB plus alpha from an optional mask. Collect and IndexRow both read
 * through it and key pixels through Key, so indexing uses the steps value the palette was
 * collected with. TransparentFirst reorders the entries and rebuilds the index, so later IndexRow
 * output follows the new order. colours_ and alpha_ are row scratch shared by both scans.
 */
#include "imaging/proc/exact_palette.h"

#include <algorithm>

#include "imaging/proc/pixel_rows.h"
#include "imaging/proc/row_access.h"

namespace vardelo {

namespace {

// Colours and alpha of one row of any pixel format.
class TRowReader {
public:
    // A mask that fails Usable is dropped, making every pixel opaque. The palette table is filled
    // only for ie8p; for other formats it holds default entries.
    TRowReader(TIEBitmap& bitmap, const TIEMask* mask)
        : bitmap_(bitmap), mask_(Usable(bitmap, mask) ? mask : nullptr),
          toRGB_(IERowToRGB(bitmap.PixelFormat())) {
        for (int i = 0; i < 256; ++i)
            palette_[i] = bitmap.PixelFormat() == ie8p ? bitmap.GetPaletteColor(i) : TRGB{};
    }

    void Read(int y, TRGB* colours, uint8_t* alpha) {
        const int w = bitmap_.Width();
        toRGB_(bitmap_.RowPointer(y), colours, w, palette_);
        if (!mask_) {
            std::fill(alpha, alpha + w, uint8_t(255));
            return;
        }
        // Mask rows are stored bottom-up: with height 10, image row 0 reads stored row 9.
        const uint8_t* row =
            mask_->bits.data() + size_t(mask_->rowLength) * size_t(mask_->height - y - 1);
        if (mask_->bitsPerPixel == 1) {
            // A set bit is opaque (255) and a clear bit is transparent (0).
            for (int x = 0; x < w; ++x) alpha[x] = ((row[x >> 3] >> (7 - (x & 7))) & 1) ? 255 : 0;
        } else {
            std::copy(row, row + w, alpha);
        }
    }

private:
    // Besides matching sizes, the bit buffer must hold height rows of rowLength bytes before Read
    // indexes into it.
    static bool Usable(TIEBitmap& bitmap, const TIEMask* mask) {
        return mask && mask->width == bitmap.Width() && mask->height == bitmap.Height() &&
               (mask->bitsPerPixel == 1 || mask->bitsPerPixel == 8) &&
               mask->bits.size() >= size_t(mask->rowLength) * size_t(mask->height);
    }

    TIEBitmap& bitmap_;
    const TIEMask* mask_;
    TIERowFormatConverter::ToRGBFn toRGB_;
    TRGB palette_[256];
};

} // namespace

uint32_t TIEExactPalette::Key(TRGB color, uint8_t alpha) const {
    // Binary treats any alpha below 255 as clear and Graded treats only 0 as clear; alpha 128
    // becomes key 0 under Binary but keeps a key of its own under Graded.
    const bool clear = steps_ == TIEAlphaSteps::Binary ? alpha != 255 : alpha == 0;
    if (clear) return 0; // one transparent entry, whatever colour it hides
    // Alpha in the top byte keeps pairs distinct, and since a non-clear alpha is never 0 here, no
    // visible pair shares key 0.
    return (uint32_t(alpha) << 24) | (uint32_t(color.r) << 16) | (uint32_t(color.g) << 8) | color.b;
}

std::optional<TIEExactPalette> TIEExactPalette::Collect(TIEBitmap& bitmap, const TIEMask* mask,
                                                        int limit, TIEAlphaSteps steps) {
    // Without a row converter the pixels cannot be read, so there is no palette.
    if (bitmap.IsEmpty() || !IERowToRGB(bitmap.PixelFormat())) return std::nullopt;
    TIEExactPalette result;
    result.steps_ = steps;
    const int w = bitmap.Width(), h = bitmap.Height();
    result.colours_.resize(size_t(w));
    result.alpha_.resize(size_t(w));
    TRowReader reader(bitmap, mask);
    TIEAccessScope readOnly(bitmap, iebaRead);
    uint32_t last = 0; // neighbouring pixels often repeat: one look-up per run
    bool haveLast = false;
    for (int y = 0; y < h; ++y) {
        reader.Read(y, result.colours_.data(), result.alpha_.data());
        for (int x = 0; x < w; ++x) {
            const uint32_t key = result.Key(result.colours_[size_t(x)], result.alpha_[size_t(x)]);
            // Skipping a repeat of the previous key is enough, because that key was either added
            // or already in the index.
            if (haveLast && key == last) continue;
            last = key;
            haveLast = true;
            if (result.index_.contains(key)) continue;
            // With limit 2, the third distinct pair returns nullopt, so a partial palette never
            // escapes.
            if (result.Count() == limit) return std::nullopt;
            result.index_.emplace(key, result.Count());
            result.entries_.push_back(
                {result.colours_[size_t(x)], key == 0 ? uint8_t(0) : result.alpha_[size_t(x)]});
        }
    }
    return result;
}

int TIEExactPalette::IndexOf(TRGB color, uint8_t alpha) const {
    const auto it = index_.find(Key(color, alpha));
    return it == index_.end() ? -1 : it->second;
}

bool TIEExactPalette::GrayWithBinaryAlpha() const {
    return std::all_of(entries_.begin(), entries_.end(), [](const TIEPaletteColor& e) {
        return e.alpha == 0 || (e.alpha == 255 && e.color.r == e.color.g && e.color.g == e.color.b);
    });
}

void TIEExactPalette::TransparentFirst() {
    // stable_partition keeps the first-seen order inside both groups.
    std::stable_partition(entries_.begin(), entries_.end(),
                          [](const TIEPaletteColor& e) { return e.alpha != 255; });
    // Entry positions changed, so every index value must be rebuilt.
    Reindex();
}

void TIEExactPalette::Reindex() {
    index_.clear();
    for (int i = 0; i < Count(); ++i)
        index_.emplace(Key(entries_[size_t(i)].color, entries_[size_t(i)].alpha), i);
}

void TIEExactPalette::IndexRow(TIEBitmap& bitmap, const TIEMask* mask, int y, uint8_t* out) {
    const int w = bitmap.Width();
    colours_.resize(size_t(w));
    alpha_.resize(size_t(w));
    TRowReader(bitmap, mask).Read(y, colours_.data(), alpha_.data());
    uint32_t last = 0;
    int index = -1;
    for (int x = 0; x < w; ++x) {
        const uint32_t key = Key(colours_[size_t(x)], alpha_[size_t(x)]);
        if (x == 0 || key != last) {
            last = key;
            const auto it = index_.find(key);
            // A pair missing from the palette maps to entry 0; within a run of equal keys the
            // index found last is reused.
            index = it == index_.end() ? 0 : it->second;
        }
        out[x] = uint8_t(index);
    }
}

} // namespace vardelo
