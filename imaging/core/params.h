// TIOParamsVals: the parameter record of one input/output object. A reader leaves here all it
// learned about a file besides the pixels; a writer takes its options from here. The record is
// not reset between operations, so a save after a load reuses the source file's options.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "imaging/core/bitmap.h"
#include "imaging/core/exif_fields.h"
#include "imaging/core/file_format.h"
#include "imaging/core/library_settings.h"
#include "imaging/core/metadata.h"
#include "imaging/core/rgb.h"

namespace vardelo {

// A calendar date and time in local time (TGA time stamp).
struct TIEDateTime {
    int Year = 0, Month = 0, Day = 0, Hour = 0, Minute = 0, Second = 0;
    friend bool operator==(const TIEDateTime&, const TIEDateTime&) = default;
};
// Today at midnight, local time; the day SOURCE_DATE_EPOCH names (UTC) when that is set.
TIEDateTime IECurrentDate();

struct TIEIconSize {
    int Width = 0, Height = 0;
    friend bool operator==(const TIEIconSize&, const TIEIconSize&) = default;
};
constexpr int kIconImageSlots = 16;

// The plain fields of the record with their defaults. Copyable: copying one copies the lists,
// markers, IPTC records and colour map deeply.
struct TIOParamsFields {
    // ---- general
    int BitsPerSample = 8;
    int SamplesPerPixel = 3;
    std::string FileName; // last successful file load or save; stream loads clear it
    TIEFileFormat FileType = iffUnknown;
    // Set by a conversion run just before a save, only when the picture is the loaded file's own,
    // unchanged (its size, not turned, nothing stripped, nothing missing): that file's path. A
    // writer that can carry the file's coded data over without loss (a JPEG into JPEG XL, a JPEG
    // XL made from a JPEG back into that JPEG) does so instead of encoding the pixels. Empty: the
    // pixels are encoded. A load clears it.
    std::string UnchangedSource;
    int Width = 0, Height = 0; // as found in the file; JPEG: also the target of automatic scaling
    std::vector<TRGB> ColorMap;
    int ColorMapCount = 0;
    bool NativePixelFormat = false;

    // ---- JPEG
    int JpegColorSpace = 2; // 0 RGB, 1 gray, 2 YCbCr, 3 CMYK, 4 YCCK
    int JpegQuality = 80;
    int JpegDctMethod = 0; // 0 accurate integer, 1 fast integer, 2 floating point
    bool JpegOptimalHuffman = false;
    int JpegSmoothing = 0;
    bool JpegProgressive = false;
    int JpegScale = 1; // 0 automatic, 1 full, 2 half, 3 quarter, 4 eighth
    int JpegScaleUsed = 1;
    int JpegFullWidth = 0, JpegFullHeight = 0;
    bool JpegAdjustOrientation = false;
    // Decode only the pixels a nearest-neighbour stretch to this size keeps (sides as a resample
    // asks for them: -1 follows the other side, 0 keeps the file's). The bitmap then has that
    // size, the rest of the record is as a full decode leaves it. 0 x 0: every pixel. Only a
    // whole-file load heeds it, and only for sizes no larger than the file's.
    int JpegSampleWidth = 0, JpegSampleHeight = 0;
    bool JpegSampled = false; // the last read decoded only the sampled pixels
    TIEMarkerList JpegMarkers;
    int JpegWarningCount = 0; // libjpeg warnings of the last read
    int JpegWarningCode = 0;  // code of its last message

    // ---- TIFF
    int TiffCompression = 0;
    int TiffSubIndex = -1;
    int TiffPhotometric = 2;
    int TiffPlanarConfig = 1;
    int TiffXPos = 0, TiffYPos = 0;
    std::string TiffDocumentName, TiffImageDescription, TiffPageName;
    int TiffPageNumber = -1, TiffPageCount = -1;
    TTiffLzwDecoder TiffLzwDecoder = nullptr; // null: the library default
    TTiffLzwEncoder TiffLzwEncoder = nullptr;
    int TiffJpegQuality = 80;
    int TiffJpegColorSpace = 2;
    int TiffFillOrder = 1;
    bool TiffAdjustOrientation = false;
    int TiffZipCompression = 1; // 0 fastest, 1 default, 2 best
    bool TiffLittleEndian = true;

    // ---- GIF
    std::string GifVersion = "GIF89a";
    int GifXPos = 0, GifYPos = 0;
    int GifDelayTime = 0;
    bool GifTransparent = false;
    TRGB GifTransparentColor{};
    bool GifInterlaced = false;
    int GifWinWidth = 0, GifWinHeight = 0;
    TRGB GifBackground{};
    int GifRatio = 0;
    std::vector<std::string> GifComments;
    int GifDisposal = 2;
    TGifLzwDecoder GifLzwDecoder = nullptr; // null: the library default
    TGifLzwEncoder GifLzwEncoder = nullptr;

    // ---- BMP
    int BmpCompression = 0;
    int BmpVersion = 1;
    bool BmpAlphaChannel = false;

    // ---- PCX
    int PcxVersion = 5;
    int PcxCompression = 1;

    // ---- ICO and CUR
    TRGB IcoBackground = MakeRGB(255, 255, 255);
    std::array<TIEIconSize, kIconImageSlots> IcoSizes{TIEIconSize{64, 64}};
    std::array<int, kIconImageSlots> IcoBitCounts{8};
    int CurHotSpotX = 0, CurHotSpotY = 0;
    TRGB CurBackground = MakeRGB(255, 255, 255);

    // ---- PNG
    bool PngInterlaced = false;
    TRGB PngBackground{};
    int PngFilter = 0;
    int PngCompression = 5;
    std::vector<std::string> PngTextKeys, PngTextValues; // parallel: entry i of each is one chunk

    // ---- TGA
    bool TgaCompressed = true;
    std::string TgaDescriptor, TgaAuthor, TgaImageName;
    TIEDateTime TgaDate = IECurrentDate();
    TRGB TgaBackground{};
    double TgaAspectRatio = 1.0;
    double TgaGamma = 2.2;
    bool TgaGrayLevel = false;
    int TgaXPos = 0, TgaYPos = 0;

    // ---- JPEG 2000
    double J2kRate = 1.0;
    int J2kColorSpace = 1; // 0 gray, 1 RGB, 2 YCbCr
    int J2kProgression = 0;

    // ---- WebP
    // Quality of lossy output, 0 to 100; -1: the JPEG quality (the run's one quality setting).
    int WebpQuality = -1;
    bool WebpLossless = false; // a read says whether the file was lossless

    // ---- JPEG XL
    int JxlQuality = -1; // as WebpQuality
    bool JxlLossless = false;
    int JxlEffort = 7; // the encoder's effort, 1 (fastest) to 9
    // The JPEG file a JPEG XL file was made from, rebuilt by the reader when the file keeps
    // what that takes; empty otherwise. The JPEG writer stores it for an UnchangedSource.
    std::vector<uint8_t> JxlJpegData;

    // ---- HEIF (HEIC) and AVIF
    int HeifQuality = -1;      // as WebpQuality
    bool HeifLossless = false; // 4:4:4 samples without a colour matrix
    int HeifChroma = 0;        // chroma of lossy output: 0 4:2:0, 1 4:2:2, 2 4:4:4
    int AvifSpeed = 6;         // aom's speed, 0 (slowest, smallest) to 9

    // ---- PSD
    bool PsdLoadLayers = false;
    bool PsdReplaceLayers = true;

    // ---- AVI
    int AviFrameCount = 0;
    int AviFrameDelay = 0; // milliseconds

    // ---- WMF and EMF
    // The loading component's background colour, on which a metafile is drawn (set before the
    // read, like PngBackground).
    TRGB MetafileBackground{};

    // ---- PostScript and PDF output (no writer in this program)
    int PsPaperWidth = 595, PsPaperHeight = 842;
    int PsCompression = 1;
    std::string PsTitle = "No Title";
    int PdfPaperWidth = 595, PdfPaperHeight = 842;
    int PdfCompression = 2;
    std::string PdfTitle, PdfAuthor, PdfSubject, PdfKeywords, PdfCreator, PdfProducer;

    // ---- camera RAW options (no camera RAW reader in this program)
    double RawGamma = 0.6;
    double RawBrightness = 1.0;
    double RawRedScale = 1.0;
    double RawBlueScale = 1.0;
    bool RawQuickInterpolate = true;
    bool RawUseAutoWB = false;
    bool RawUseCameraWB = false;
    bool RawFourColorRGB = false;
    std::string RawExtraParams;
    bool RawGetExifThumbnail = false;

    // ---- headerless pixel data
    bool RawPixelsBgr = false;    // blue, green, red order (else red, green, blue)
    bool RawPixelsPlanar = false; // stored channel by channel
    int RawPixelsRowAlign = 8;    // row alignment in bits
    int64_t RawPixelsOffset = 0;  // bytes skipped before the pixels

    // ---- metadata
    TIEIPTCInfoList IptcInfo;
    std::string XmpPacket;
    std::vector<std::string> PxmComments;
};

class TIOParamsVals : public TIOParamsFields, public TIEExifFields {
public:
    // Size of the owner's bitmap, used for the default Width and Height; null means none.
    using TOwnerSizeFunc = std::function<std::pair<int, int>()>;

    explicit TIOParamsVals(TOwnerSizeFunc ownerBitmapSize = {});
    ~TIOParamsVals();
    TIOParamsVals(const TIOParamsVals&) = delete;
    TIOParamsVals& operator=(const TIOParamsVals&) = delete;

    // Wiring to the owner. Not copied by Assign: they belong to the record, not to its values.
    TOwnerSizeFunc OwnerBitmapSize;
    std::function<void(int dpiX, int dpiY)> OnDpiChanged; // forwards resolution to a view

    // ---- objects created on demand (null until then)
    std::unique_ptr<TIEBitmap> ExifThumbnail;
    std::unique_ptr<TIEICC> InputICC;
    std::unique_ptr<TIEICC> OutputICC;
    std::unique_ptr<TIEICC> DefaultICC;
    std::unique_ptr<TIEImagingAnnot> ImagingAnnotations;

    TIEICC& GetInputICC();
    TIEICC& GetOutputICC(); // filled with the system's sRGB profile when one is installed
    TIEICC& GetDefaultICC();
    TIEImagingAnnot& GetImagingAnnotations();

    // ---- logical fields kept in step with their other uses
    int DpiX() const { return dpiX_; }
    int DpiY() const { return dpiY_; }
    // Also sets ExifXResolution / ExifYResolution and tells the attached view.
    void SetDpiX(int dpi);
    void SetDpiY(int dpi);
    // Truncates toward zero for the resolution, keeps the exact value in the EXIF field.
    void SetDpiXFromDouble(double dpi);
    void SetDpiYFromDouble(double dpi);

    int ImageIndex() const { return imageIndex_; }
    void SetImageIndex(int index) { imageIndex_ = index; }
    int ImageCount() const { return imageCount_; }
    void SetImageCount(int count) { imageCount_ = count; }
    bool ReadThumbnail() const { return readThumbnail_; }
    void SetReadThumbnail(bool on) { readThumbnail_ = on; }

    // TIFF/EXIF orientation code 1..8; the EXIF name reads and writes the same value.
    int Orientation() const { return orientation_; }
    void SetOrientation(int code) { orientation_ = code; }
    int ExifOrientation() const { return orientation_; }
    void SetExifOrientation(int code) { orientation_ = code; }

    // ---- whole-record operations
    void SetDefaults();
    // Clears the metadata before a load; options, sizes, resolution, FileName and FileType stay.
    void ResetInfo();
    // Clears the EXIF block and drops the stored EXIF APP1 marker.
    void ResetExif();
    // Deep copy of every value of `source` (not the owner wiring).
    void Assign(const TIOParamsVals& source);

private:
    int dpiX_ = 300, dpiY_ = 300;
    int imageIndex_ = 0;
    int imageCount_ = 0;
    bool readThumbnail_ = false;
    int orientation_ = 1;
};

} // namespace vardelo
