// The platform bitmap store: building, reading back, wrapping and copying platform bitmaps.
#include "imaging/core/bitmap.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "imaging/core/bitmap_internal.h"
#include "imaging/core/errors.h"

namespace vardelo {

using bitmap_internal::LoadU16;

namespace {

// The table is indexed by the format value, so f must be below kPixelFormatCount.
std::string PlatformFormatError(TIEPixelFormat f) {
    static const char* names[kPixelFormatCount] = {"ieUndefined", "ie1g",    "ie8p",  "ie8g",
                                                   "ie16gray",    "ie24RGB", "ie32f", "ieCMYK",
                                                   "ieRGB48",     "ieCIELab"};
    return std::string(names[f]) + " pixel format not allowed when Location=ieTBitmap";
}

// ie32f, ieCMYK, ieRGB48 and ieCIELab are refused. ie16gray passes because BuildPlatformBitmap
// reduces it to ie8g.
bool PlatformCanHold(TIEPixelFormat f) {
    return f != ie32f && f != ieCMYK && f != ieRGB48 && f != ieCIELab;
}

} // namespace

// ---------------------------------------------------------------- the platform store

void TIEBitmap::BuildPlatformBitmap() {
    // Size and format are emptied before throwing, so a refused format leaves the bitmap empty
    // instead of half-built.
    if (!PlatformCanHold(format_)) {
        const TIEPixelFormat bad = format_;
        width_ = height_ = bpp_ = channels_ = 0;
        rowLength_ = 0;
        format_ = ieUndefined;
        throw EIEException(PlatformFormatError(bad));
    }
    // An attached platform bitmap, owned or borrowed, is reused; a new one is created only when
    // none is attached.
    if (!platform_) {
        ownedPlatform_ = std::make_unique<TPlatformBitmap>();
        platform_ = ownedPlatform_.get();
    }
    platform_->SetSize(1, 1);
    if (format_ == ie16gray) format_ = ie8g; // the platform holds at most 8 bits of gray
    // ie1g gets 1 bit per pixel, ie8p and ie8g get 8, and every other format gets 24.
    switch (format_) {
    case ie1g:
        platform_->SetBitsPerPixel(1);
        break;
    case ie8p:
    case ie8g:
        platform_->SetBitsPerPixel(8);
        break;
    default:
        platform_->SetBitsPerPixel(24);
        break;
    }
    // ie8g gets a gray-ramp table, which RefreshFromPlatform's IsGrayRamp check reads back as ie8g
    // rather than ie8p. ie1g gets black at 0 and white at 1.
    if (format_ == ie8g)
        for (int i = 0; i < 256; ++i)
            platform_->ColorTable()[i] = TRGB{uint8_t(i), uint8_t(i), uint8_t(i)};
    if (format_ == ie1g) {
        platform_->ColorTable()[0] = TRGB{0, 0, 0};
        platform_->ColorTable()[1] = TRGB{255, 255, 255};
    }
    // alphaMarked lets an 8-bit alpha bitmap be read back as ie8g even without a gray ramp.
    platform_->alphaMarked = isAlpha_;
    platform_->SetSize(width_, height_);
    bpp_ = kBitsPerPixel[format_];
    channels_ = kChannelsPerPixel[format_];
    // The row length is taken from the platform bitmap, not computed from width and format.
    rowLength_ = platform_->RowLength();
    // A new ie8p image starts with 256 default entries, copied into the platform colour table so
    // both sides agree.
    if (format_ == ie8p) {
        palette_.assign(256, TRGB{});
        std::copy(palette_.begin(), palette_.end(), platform_->ColorTable().begin());
    } else {
        palette_.clear();
    }
}

// The platform depth decides the format: 1 bit gives ie1g, 8 bits gives ie8g when marked as alpha
// or holding a gray ramp and ie8p otherwise, any other depth gives ie24RGB. When size or format
// changed, the cached fields are rebuilt and an alpha of a different size is reallocated. For ie8p
// the palette is recopied on every refresh.
void TIEBitmap::RefreshFromPlatform() {
    if (location_ != ieTBitmap || !platform_) return;
    TIEPixelFormat f;
    switch (platform_->BitsPerPixel()) {
    case 1:
        f = ie1g;
        break;
    case 8:
        f = (platform_->alphaMarked || platform_->IsGrayRamp()) ? ie8g : ie8p;
        break;
    default:
        f = ie24RGB;
        break;
    }
    if (platform_->Width() != width_ || platform_->Height() != height_ || f != format_) {
        width_ = platform_->Width();
        height_ = platform_->Height();
        format_ = f;
        bpp_ = kBitsPerPixel[f];
        channels_ = kChannelsPerPixel[f];
        rowLength_ = platform_->RowLength();
        if (alpha_ && (alpha_->width_ != width_ || alpha_->height_ != height_))
            alpha_->Reallocate(width_, height_, ie8g);
    }
    if (f == ie8p) {
        const auto& table = platform_->ColorTable();
        palette_.assign(256, TRGB{});
        std::copy_n(table.begin(), std::min<size_t>(256, table.size()), palette_.begin());
    }
}

// ---------------------------------------------------------------- interoperation

void TIEBitmap::EncapsulateVclBitmap(TPlatformBitmap* bitmap, bool releaseFirst) {
    // With releaseFirst false, only an owned platform bitmap is dropped; the heap or file store
    // and the alpha stay allocated. The given bitmap is marked borrowed, so Release never destroys
    // it.
    if (releaseFirst)
        Release(true);
    else {
        if (!platformBorrowed_) ownedPlatform_.reset();
    }
    location_ = ieTBitmap;
    platform_ = bitmap;
    platformBorrowed_ = true;
    width_ = bitmap->Width();
    height_ = bitmap->Height();
    // Depths 1 and 24 set format_ here; for 8 bits RefreshFromPlatform chooses between ie8g and
    // ie8p.
    if (bitmap->BitsPerPixel() == 1)
        format_ = ie1g;
    else if (bitmap->BitsPerPixel() == 24)
        format_ = ie24RGB;
    RefreshFromPlatform();
    bpp_ = kBitsPerPixel[format_];
    channels_ = kChannelsPerPixel[format_];
    rowLength_ = bitmap->RowLength();
}

// In the platform store, a 32-bit source becomes ie24RGB with its fourth byte moved into the alpha
// channel. Other depths are copied as an owned platform bitmap. In the heap and file stores, depth
// 1 with a black-and-white table becomes ie1g, depths 1, 4 and 8 become ie8p, and any other depth
// becomes ie24RGB.
void TIEBitmap::CopyFromVclBitmap(const TPlatformBitmap& src) {
    reallocateAlways_ = true;
    const int w = src.Width(), h = src.Height(), depth = src.BitsPerPixel();
    const auto& table = src.ColorTable();
    if (location_ == ieTBitmap) {
        if (depth == 32) {
            Reallocate(w, h, ie24RGB);
            bool anyAlpha = false;
            TIEBitmap* a = AlphaBitmap();
            for (int y = 0; y < h; ++y) {
                const uint8_t* s = src.ScanLine(y);
                uint8_t* d = RowPointer(y);
                uint8_t* ar = a->RowPointer(y);
                for (int x = 0; x < w; ++x) {
                    std::memcpy(d + 3 * size_t(x), s + 4 * size_t(x), 3);
                    ar[x] = s[4 * size_t(x) + 3];
                    anyAlpha |= ar[x] != 0;
                }
            }
            // The alpha bytes now come from the source, so the opaque hint set by AlphaBitmap's
            // fill no longer holds. An alpha that is 0 everywhere is dropped.
            a->full_ = false;
            if (!anyAlpha) DropAlpha(false);
            return;
        }
        Release(true);
        ownedPlatform_ = std::make_unique<TPlatformBitmap>(src);
        platform_ = ownedPlatform_.get();
        // A zero size and undefined format differ from any copy, which forces RefreshFromPlatform
        // to take the copy's size, format and palette.
        width_ = height_ = 0;
        format_ = ieUndefined;
        RefreshFromPlatform();
        return;
    }
    // Heap or temporary file: bring every depth to ie1g, ie8p or ie24RGB.
    TIEPixelFormat f = ie24RGB;
    if (depth == 1 && table.size() == 2 && table[0] == TRGB{0, 0, 0} &&
        table[1] == TRGB{255, 255, 255})
        f = ie1g;
    else if (depth == 1 || depth == 4 || depth == 8)
        f = ie8p;
    Reallocate(w, h, f);
    if (f == ie8p)
        for (size_t i = 0; i < table.size() && i < 256; ++i) SetPaletteColor(int(i), table[i]);
    for (int y = 0; y < h; ++y) {
        const uint8_t* s = src.ScanLine(y);
        uint8_t* d = RowPointer(y);
        switch (depth) {
        case 1:
            if (f == ie1g)
                std::memcpy(d, s, size_t((w + 7) / 8));
            else
                for (int x = 0; x < w; ++x) d[x] = (s[x >> 3] >> (7 - (x & 7))) & 1;
            break;
        case 4:
            // The high nibble is the left pixel: byte 0xAB gives 0x0A at x 0 and 0x0B at x 1.
            for (int x = 0; x < w; ++x) d[x] = (x & 1) ? (s[x >> 1] & 0x0F) : (s[x >> 1] >> 4);
            break;
        case 8:
            std::memcpy(d, s, size_t(w));
            break;
        case 15:
        case 16:
            for (int x = 0; x < w; ++x) {
                const unsigned v = LoadU16(s + 2 * size_t(x));
                TRGB& p = reinterpret_cast<TRGB*>(d)[x];
                // 5-bit fields are shifted left by 3 and the 6-bit green by 2, so the top values
                // become 248 and 252.
                if (depth == 15) {
                    p = MakeRGB(uint8_t(((v >> 10) & 31) << 3), uint8_t(((v >> 5) & 31) << 3),
                                uint8_t((v & 31) << 3));
                } else {
                    p = MakeRGB(uint8_t(((v >> 11) & 31) << 3), uint8_t(((v >> 5) & 63) << 2),
                                uint8_t((v & 31) << 3));
                }
            }
            break;
        case 24:
            std::memcpy(d, s, size_t(w) * 3);
            break;
        // The fourth byte of each 32-bit pixel is dropped in these stores.
        case 32:
            for (int x = 0; x < w; ++x) std::memcpy(d + 3 * size_t(x), s + 4 * size_t(x), 3);
            break;
        default:
            break;
        }
    }
    FlushRows();
}

// The image is switched to the platform store first; an empty platform bitmap is created only if
// none is attached after that.
TPlatformBitmap* TIEBitmap::VclBitmap() {
    SetStorageLocation(ieTBitmap);
    if (!platform_) {
        ownedPlatform_ = std::make_unique<TPlatformBitmap>();
        platform_ = ownedPlatform_.get();
    }
    return platform_;
}

} // namespace vardelo
