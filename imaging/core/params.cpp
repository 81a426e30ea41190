#include "imaging/core/params.h"
#include "imaging/core/trunc.h"

#include <atomic>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <ctime>

namespace vardelo {

namespace {

// Where Linux distributions install an sRGB profile.
constexpr const char* kSrgbProfilePaths[] = {
    "/usr/share/color/icc/sRGB.icc",
    "/usr/share/color/icc/colord/sRGB.icc",
    "/usr/share/color/icc/ghostscript/srgb.icc",
};

} // namespace

// Returns today's date with the time fields at zero, or a default TIEDateTime when the calendar
// conversion fails.
TIEDateTime IECurrentDate() {
    // SOURCE_DATE_EPOCH (seconds since 1970, UTC), the reproducible-builds convention, fixes
    // the date stamped into new files, so the same conversion gives the same bytes any day.
    std::tm day{};
    const char* fixed = std::getenv("SOURCE_DATE_EPOCH");
    char* end = nullptr;
    const long long seconds = fixed ? std::strtoll(fixed, &end, 10) : 0;
    // The variable is used only when all of it parses as a non-negative decimal. "86400" gives
    // 1970-01-02 in UTC; "12abc" or "" falls back to the local date.
    if (fixed && *fixed && end && *end == '\0' && seconds >= 0) {
        const std::time_t when = static_cast<std::time_t>(seconds);
        if (gmtime_r(&when, &day) == nullptr) return {};
    } else {
        const std::time_t now = std::time(nullptr);
        if (localtime_r(&now, &day) == nullptr) return {};
    }
    return TIEDateTime{day.tm_year + 1900, day.tm_mon + 1, day.tm_mday, 0, 0, 0};
}

// The size callback is stored before SetDefaults runs, because SetDefaults reads it.
TIOParamsVals::TIOParamsVals(TOwnerSizeFunc ownerBitmapSize)
    : OwnerBitmapSize(std::move(ownerBitmapSize)) {
    SetDefaults();
}

TIOParamsVals::~TIOParamsVals() = default;

void TIOParamsVals::SetDefaults() {
    // The plain fields are reset first, so the values set below override their defaults.
    static_cast<TIOParamsFields&>(*this) = TIOParamsFields{};
    // With an owner, the record starts at the owner bitmap's current size.
    if (OwnerBitmapSize) {
        const std::pair<int, int> size = OwnerBitmapSize();
        Width = size.first;
        Height = size.second;
    }
    dpiX_ = dpiY_ = IEDefaultDpi();
    imageIndex_ = 0;
    imageCount_ = 0;
    readThumbnail_ = false;
    InputICC.reset();
    OutputICC.reset();
    DefaultICC.reset();
    ImagingAnnotations.reset();
    // Also removes the first Exif APP1 marker from JpegMarkers.
    ResetExif();
    orientation_ = 1;
}

void TIOParamsVals::ResetInfo() {
    IptcInfo.Clear();
    // Clear sets UserChanged, so it is reset here afterwards.
    IptcInfo.UserChanged = false; // a fresh list: nothing to rebuild on save
    ImagingAnnotations.reset();
    JpegMarkers.ClearMarkers();
    ResetExif();
    GifComments.clear();
    PngTextKeys.clear();
    PngTextValues.clear();
    TiffDocumentName.clear();
    TiffImageDescription.clear();
    TiffPageName.clear();
    TgaDescriptor.clear();
    TgaAuthor.clear();
    TgaImageName.clear();
    PxmComments.clear();
    XmpPacket.clear();
    InputICC.reset();
    JxlJpegData.clear();
    UnchangedSource.clear();
}

void TIOParamsVals::ResetExif() {
    static_cast<TIEExifFields&>(*this) = TIEExifFields{};
    ExifThumbnail.reset();
    // The orientation slot is shared with TIFF; 1 (as stored) is the only neutral code.
    orientation_ = 1;
    const int exif = JpegMarkers.IndexOfMarker(kJpegAPP1, "Exif");
    if (exif >= 0) JpegMarkers.DeleteMarker(exif);
}

void TIOParamsVals::Assign(const TIOParamsVals& source) {
    // Without this guard, the unique_ptr copies below would reset a member while it is still being
    // read from.
    if (&source == this) return;
    static_cast<TIOParamsFields&>(*this) = static_cast<const TIOParamsFields&>(source);
    static_cast<TIEExifFields&>(*this) = static_cast<const TIEExifFields&>(source);
    dpiX_ = source.dpiX_;
    dpiY_ = source.dpiY_;
    imageIndex_ = source.imageIndex_;
    imageCount_ = source.imageCount_;
    readThumbnail_ = source.readThumbnail_;
    orientation_ = source.orientation_;

    // Deep-copies an optional member: a null source gives null, otherwise a new object copied from
    // it. The two records then never share a profile or annotation.
    auto copyOf = [](const auto& from) {
        using T = typename std::decay_t<decltype(from)>::element_type;
        return from ? std::make_unique<T>(*from) : std::unique_ptr<T>{};
    };
    InputICC = copyOf(source.InputICC);
    OutputICC = copyOf(source.OutputICC);
    DefaultICC = copyOf(source.DefaultICC);
    ImagingAnnotations = copyOf(source.ImagingAnnotations);

    if (source.ExifThumbnail) {
        // The thumbnail is copied through AssignFrom into a new bitmap rather than
        // copy-constructed.
        auto thumbnail = std::make_unique<TIEBitmap>();
        thumbnail->AssignFrom(*source.ExifThumbnail);
        ExifThumbnail = std::move(thumbnail);
    } else {
        ExifThumbnail.reset();
    }
}

void TIOParamsVals::SetDpiX(int dpi) {
    dpiX_ = dpi;
    // Keeps the EXIF resolution equal to the dpi, then reports both axes to any listener.
    ExifXResolution = dpi;
    if (OnDpiChanged) OnDpiChanged(dpiX_, dpiY_);
}

void TIOParamsVals::SetDpiY(int dpi) {
    dpiY_ = dpi;
    ExifYResolution = dpi;
    if (OnDpiChanged) OnDpiChanged(dpiX_, dpiY_);
}

void TIOParamsVals::SetDpiXFromDouble(double dpi) {
    // The listener sees the integer from IETruncToInt, while ExifXResolution is then overwritten
    // with the exact value. This order is what lets EXIF keep a fraction such as 299.7.
    SetDpiX(IETruncToInt(dpi));
    ExifXResolution = dpi;
}

void TIOParamsVals::SetDpiYFromDouble(double dpi) {
    // Same order as the X axis: integer dpi first, exact value into EXIF afterwards.
    SetDpiY(IETruncToInt(dpi));
    ExifYResolution = dpi;
}

TIEICC& TIOParamsVals::GetInputICC() {
    // Created empty on first access, so callers always get a usable reference.
    if (!InputICC) InputICC = std::make_unique<TIEICC>();
    return *InputICC;
}

TIEICC& TIOParamsVals::GetOutputICC() {
    if (!OutputICC) {
        OutputICC = std::make_unique<TIEICC>();
        // Tries each path in order and stops at the first file that loads and passes IsValid.
        for (const char* path : kSrgbProfilePaths)
            if (OutputICC->LoadFromFile(path) && OutputICC->IsValid()) break;
        // If no path gave a valid profile, whatever was last loaded is dropped, leaving an empty
        // profile. Because the object now exists, later calls do not search again.
        if (!OutputICC->IsValid()) OutputICC->Clear();
    }
    return *OutputICC;
}

TIEICC& TIOParamsVals::GetDefaultICC() {
    if (!DefaultICC) DefaultICC = std::make_unique<TIEICC>();
    return *DefaultICC;
}

TIEImagingAnnot& TIOParamsVals::GetImagingAnnotations() {
    if (!ImagingAnnotations) ImagingAnnotations = std::make_unique<TIEImagingAnnot>();
    return *ImagingAnnotations;
}

} // namespace vardelo
