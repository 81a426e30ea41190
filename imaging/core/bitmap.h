// TIEBitmap: the in-memory image every reader fills, the resampler transforms and every
// writer reads. Pixels live in one of three stores (heap, temporary file, platform bitmap);
// all access goes through RowPointer, so codecs never see where the rows are.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "imaging/core/colors.h"
#include "imaging/core/library_settings.h"
#include "imaging/core/pixel_format.h"
#include "imaging/core/platform_bitmap.h"
#include "imaging/core/rgb.h"

namespace vardelo {

enum TIEBitmapLocation : uint8_t { ieHeapMemory = 0, ieTempFile = 1, ieTBitmap = 2 };

// Access mode bits of the temporary-file store.
constexpr uint8_t iebaRead = 1;  // rows are read from the file when mapped
constexpr uint8_t iebaWrite = 2; // rows are written back when released

class TIEFileBuffer;
struct TIEMask;

// The stores' settings are library-wide (library_settings.h).
int64_t IEAvailablePhysicalMemory(); // MemAvailable, 0 when unknown

class TIEBaseBitmap {
public:
    virtual ~TIEBaseBitmap() = default;
    virtual uint8_t* RowPointer(int row) = 0;
    virtual int BitsPerPixel() = 0;
    virtual int Height() = 0;
    virtual int Width() = 0;
    virtual TIEPixelFormat PixelFormat() = 0;
    virtual int RowLength() = 0;
    virtual TRGB GetPaletteColor(int index) = 0;
    virtual void SetPaletteColor(int index, TRGB color) = 0;
    virtual int PaletteLength() = 0;
    virtual void Reallocate(int width, int height, TIEPixelFormat format) = 0;
    virtual void AssignFrom(TIEBaseBitmap& source) = 0;

    uint8_t AccessMode() const { return access_; }
    void SetAccessMode(uint8_t mode) { access_ = mode; }

protected:
    uint8_t access_ = iebaRead | iebaWrite;
};

class TIEBitmap final : public TIEBaseBitmap {
public:
    TIEBitmap();
    TIEBitmap(int width, int height, TIEPixelFormat format);
    ~TIEBitmap() override;
    TIEBitmap(const TIEBitmap&) = delete;
    TIEBitmap& operator=(const TIEBitmap&) = delete;

    // --- the eleven base operations
    uint8_t* RowPointer(int row) override;
    int BitsPerPixel() override;
    int Height() override;
    int Width() override;
    TIEPixelFormat PixelFormat() override;
    int RowLength() override;
    TRGB GetPaletteColor(int index) override;
    void SetPaletteColor(int index, TRGB color) override;
    int PaletteLength() override;
    void Reallocate(int width, int height, TIEPixelFormat format) override;
    void AssignFrom(TIEBaseBitmap& source) override;
    void AssignFrom(const TPlatformBitmap& source) { CopyFromVclBitmap(source); }

    int ChannelCount();
    bool IsEmpty();
    // Frees pixels, palette, platform bitmap (unless borrowed), temporary file; the alpha
    // bitmap too when `withAlpha`.
    void Release(bool withAlpha = true);

    // --- rows that stay valid while others are handed out (temporary-file store)
    uint8_t* PinnedRowPointer(int row);
    void UnpinRow(int row);
    void FlushRows();

    // --- typed pixel access
    TRGB GetPixelRGB(int x, int y);
    uint8_t& Pixels_ie8(int x, int y) { return RowPointer(y)[x]; }
    TRGB& Pixels_ie24RGB(int x, int y) { return reinterpret_cast<TRGB*>(RowPointer(y))[x]; }
    bool Pixels_ie1g(int x, int y) { return (RowPointer(y)[x >> 3] >> (7 - (x & 7))) & 1; }
    void SetPixel_ie1g(int x, int y, bool white);
    uint16_t GetPixel16(int x, int y);
    float GetPixel32f(int x, int y);
    TCMYK GetPixelCMYK(int x, int y);
    void GetPixel48(int x, int y, uint16_t& r, uint16_t& g, uint16_t& b);
    // Writers that clear the opaque hint when they store less than the maximum.
    void SetPixelByte(int x, int y, uint8_t v);
    void SetPixel16(int x, int y, uint16_t v);
    void SetPixel32f(int x, int y, float v);
    void SetPixelCMYK(int x, int y, TCMYK v);
    void SetPixel48(int x, int y, uint16_t r, uint16_t g, uint16_t b);
    void SetPixelRGB(int x, int y, TRGB v);

    // --- size and format
    void ConvertTo(TIEPixelFormat format); // defined with the pixel-format conversions
    void SetWidthKeep(int width);
    void SetHeightKeep(int height);
    // placement: 0 top/left, 1 centre, 2 right/bottom.
    void ResizeCanvas(int width, int height, double fillValue, double alphaFillValue,
                      int horizontalPlacement, int verticalPlacement);
    void SetRowAlignment(int bits);
    int RowAlignment() const { return rowAlign_; }

    // --- copying
    void CopyImageFrom(TIEBitmap& source);
    void MoveImageTo(TIEBitmap& target);
    void CopyRectTo(TIEBitmap& target, int srcX, int srcY, int dstX, int dstY, int width,
                    int height);
    void CopyRectToWithAlpha(TIEBitmap& target, int srcX, int srcY, int dstX, int dstY, int width,
                             int height);

    // --- alpha channel
    TIEBitmap* AlphaBitmap(); // created (255 everywhere) on first use
    TIEBitmap* ExistingAlpha() { return alpha_.get(); }
    bool HasAlpha() const { return alpha_ != nullptr; }
    void AttachAlpha(std::unique_ptr<TIEBitmap> alpha);
    void DropAlpha(bool blend = false, TColor background = clBlack);
    bool IsAlphaBitmap() const { return isAlpha_; }

    // --- fills; value is a colour for ie24RGB, ieCMYK, ieCIELab, a sample otherwise
    void FillAll(double value);
    void FillArea(int x1, int y1, int x2, int y2, double value);

    // --- platform bitmap interoperation
    void EncapsulateVclBitmap(TPlatformBitmap* bitmap, bool releaseFirst = true);
    void CopyFromVclBitmap(const TPlatformBitmap& bitmap);
    TPlatformBitmap* VclBitmap();

    // --- store
    TIEBitmapLocation Location() const { return location_; }
    void SetLocation(TIEBitmapLocation location) { location_ = location; } // before allocating
    void SetStorageLocation(TIEBitmapLocation location);
    int64_t FileThreshold() const { return fileThreshold_; }

    // Opaque hint: set after a fill with the maximum value; writers skip such an alpha.
    bool Full() const { return full_; }
    void SetFull(bool v) { full_ = v; }

    // Black-and-white reduction: 0 ordered dither, 1 threshold at the mean gray.
    uint8_t BWReductionMethod = 1;
    // Colours computed when an ie24RGB image is converted to ie8p.
    int ColorCount = 256;

private:
    friend struct TIEBitmapInternals;
    void Init();
    void AllocateStore(); // Reallocate steps 4-9 for the current width, height and format
    void BuildPlatformBitmap();
    void RefreshFromPlatform();
    void CopyRowsFrom(TIEBitmap& source);
    void ReleaseCurrentRow();
    void SwapStore(TIEBitmap& other);
    void AfterWrite(bool belowMax) {
        if (belowMax) full_ = false;
    }

    std::unique_ptr<TIEFileBuffer> fileStore_;
    std::vector<TRGB> palette_;
    std::unique_ptr<TIEBitmap> alpha_;
    // heap store: raw allocation and its 32-byte aligned base
    std::unique_ptr<uint8_t, void (*)(void*)> raw_{nullptr, nullptr};
    uint8_t* base_ = nullptr;
    // platform store
    std::unique_ptr<TPlatformBitmap> ownedPlatform_;
    TPlatformBitmap* platform_ = nullptr;

    int width_ = 0, height_ = 0, bpp_ = 0, channels_ = 0;
    int64_t rowLength_ = 0;
    TIEPixelFormat format_ = ieUndefined;
    bool isAlpha_ = false;
    TIEBitmapLocation location_ = ieTempFile;
    bool full_ = false;
    bool platformBorrowed_ = false;
    // temporary-file store: the row handed out last and the pinned rows
    int currentRow_ = -1;
    std::vector<uint8_t> currentRowBuf_;
    struct PinnedRow {
        int row;
        std::vector<uint8_t> buf;
    };
    std::vector<PinnedRow> pinned_;
    int64_t fileThreshold_ = 0;
    int rowAlign_ = 32;
    bool reallocateAlways_ = true;
};

// Transparency handed between the dispatchers and the codecs that carry alpha.
// Rows padded to 4 bytes, bottom-up like heap images.
struct TIEMask {
    int width = 0, height = 0;
    int bitsPerPixel = 8; // 1 or 8
    int rowLength = 0;
    int x1 = 0, y1 = 0, x2 = -1, y2 = -1; // bounding box of the non-zero samples
    bool full = false;                    // every sample opaque
    std::vector<uint8_t> bits;

    void Allocate(int w, int h, int bpp);
    uint8_t* ScanLine(int row) {
        return bits.data() + size_t(rowLength) * size_t(height - row - 1);
    }
};

void MaskToAlpha(TIEBitmap& alpha, const TIEMask* mask);
void AlphaToMask(TIEBitmap& bitmap, TIEMask& mask);

} // namespace vardelo
