/*
 * Checks the per-image I/O parameter record. The checks cover its defaults, the date it stamps,
 * the DPI setters with their Exif mirror and change callback, and the accessor pairs that share a
 * value. They also cover what ResetInfo and ResetExif clear, how deeply Assign copies, and the
 * sub-objects that are created on first use. TScopedEnv sets an environment variable for its scope
 * and restores it afterwards, so the date checks do not leak into other tests.
 */
#include "imaging/core/params.h"
#include "tests/process_settings.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace vardelo {
namespace {

std::vector<uint8_t> Bytes(const std::string& s) {
    return {s.begin(), s.end()};
}

// Each case pairs a field name with a getter, so a failing check names its field through the
// streamed message. Bool fields are cast to int so that one table holds them all.
TEST(TIOParamsVals, DefaultsMatchTheDocumentedTable) {
    TIOParamsVals p;
    struct Case {
        const char* field;
        std::function<int(const TIOParamsVals&)> get;
        int expected;
    };
    const Case cases[] = {
        {"BitsPerSample", [](const auto& v) { return v.BitsPerSample; }, 8},
        {"SamplesPerPixel", [](const auto& v) { return v.SamplesPerPixel; }, 3},
        {"FileType", [](const auto& v) { return v.FileType; }, iffUnknown},
        {"Width", [](const auto& v) { return v.Width; }, 0},
        {"DpiX", [](const auto& v) { return v.DpiX(); }, 300},
        {"DpiY", [](const auto& v) { return v.DpiY(); }, 300},
        {"ImageIndex", [](const auto& v) { return v.ImageIndex(); }, 0},
        {"Orientation", [](const auto& v) { return v.Orientation(); }, 1},
        {"ColorMapCount", [](const auto& v) { return v.ColorMapCount; }, 0},
        {"JpegColorSpace", [](const auto& v) { return v.JpegColorSpace; }, 2},
        {"JpegQuality", [](const auto& v) { return v.JpegQuality; }, 80},
        {"JpegScale", [](const auto& v) { return v.JpegScale; }, 1},
        {"JpegScaleUsed", [](const auto& v) { return v.JpegScaleUsed; }, 1},
        {"TiffCompression", [](const auto& v) { return v.TiffCompression; }, 0},
        {"TiffSubIndex", [](const auto& v) { return v.TiffSubIndex; }, -1},
        {"TiffPhotometric", [](const auto& v) { return v.TiffPhotometric; }, 2},
        {"TiffPageNumber", [](const auto& v) { return v.TiffPageNumber; }, -1},
        {"TiffPageCount", [](const auto& v) { return v.TiffPageCount; }, -1},
        {"TiffJpegQuality", [](const auto& v) { return v.TiffJpegQuality; }, 80},
        {"TiffZipCompression", [](const auto& v) { return v.TiffZipCompression; }, 1},
        {"TiffLittleEndian", [](const auto& v) { return int(v.TiffLittleEndian); }, 1},
        {"GifDisposal", [](const auto& v) { return v.GifDisposal; }, 2},
        {"BmpVersion", [](const auto& v) { return v.BmpVersion; }, 1},
        {"PcxVersion", [](const auto& v) { return v.PcxVersion; }, 5},
        {"PcxCompression", [](const auto& v) { return v.PcxCompression; }, 1},
        {"PngCompression", [](const auto& v) { return v.PngCompression; }, 5},
        {"TgaCompressed", [](const auto& v) { return int(v.TgaCompressed); }, 1},
        {"J2kColorSpace", [](const auto& v) { return v.J2kColorSpace; }, 1},
        {"PsdReplaceLayers", [](const auto& v) { return int(v.PsdReplaceLayers); }, 1},
        {"PdfCompression", [](const auto& v) { return v.PdfCompression; }, 2},
        {"RawPixelsRowAlign", [](const auto& v) { return v.RawPixelsRowAlign; }, 8},
        {"ExifWhiteBalance", [](const auto& v) { return v.ExifWhiteBalance; }, -1},
        {"ExifPresent", [](const auto& v) { return int(v.ExifPresent); }, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(c.get(p), c.expected) << c.field;

    EXPECT_EQ(p.GifVersion, "GIF89a");
    EXPECT_EQ(p.PsTitle, "No Title");
    EXPECT_EQ(p.IcoBackground, MakeRGB(255, 255, 255));
    EXPECT_EQ(p.CurBackground, MakeRGB(255, 255, 255));
    EXPECT_EQ(p.PngBackground, MakeRGB(0, 0, 0));
    EXPECT_EQ(p.IcoSizes[0], (TIEIconSize{64, 64}));
    EXPECT_EQ(p.IcoSizes[1], (TIEIconSize{0, 0}));
    EXPECT_EQ(p.IcoBitCounts[0], 8);
    EXPECT_EQ(p.IcoBitCounts[15], 0);
    EXPECT_DOUBLE_EQ(p.TgaGamma, 2.2);
    EXPECT_DOUBLE_EQ(p.RawGamma, 0.6);
    EXPECT_DOUBLE_EQ(p.ExifDigitalZoomRatio, -1.0);
    EXPECT_EQ(p.TgaDate, IECurrentDate());
    EXPECT_EQ(p.TiffLzwDecoder, nullptr);
    EXPECT_EQ(p.GifLzwEncoder, nullptr);
    EXPECT_EQ(p.JpegMarkers.MarkerCount(), 0);
    // The ICC profiles and the annotations are owning pointers that stay null until a Get call
    // creates them.
    EXPECT_FALSE(p.InputICC || p.OutputICC || p.DefaultICC || p.ImagingAnnotations);
    EXPECT_FALSE(p.ExifThumbnail);
}

// The date stamped into new files is the day SOURCE_DATE_EPOCH names, when it is set.
TEST(TIOParamsVals, SourceDateEpochFixesTheDateStamp) {
    {
        // Inside this block, the epoch seconds fix both IECurrentDate and the TgaDate that a new
        // record stamps at construction.
        const test::TScopedEnv epoch("SOURCE_DATE_EPOCH", std::string("1797120000"));
        EXPECT_EQ(IECurrentDate(), (TIEDateTime{2026, 12, 13, 0, 0, 0}));
        EXPECT_EQ(TIOParamsVals().TgaDate, (TIEDateTime{2026, 12, 13, 0, 0, 0}));
    }
    // A value that does not parse as a number is ignored and the clock is used instead, so only a
    // nonzero year can be checked.
    const test::TScopedEnv bad("SOURCE_DATE_EPOCH", std::string("soon"));
    EXPECT_NE(IECurrentDate().Year, 0); // not a number: today
}

TEST(TIOParamsVals, DefaultSizeIsTheOwnersBitmapSize) {
    // The constructor takes a callable giving the owner bitmap's width and height, and the
    // record's Width and Height start from it.
    TIOParamsVals p([] { return std::pair{640, 480}; });
    EXPECT_EQ(p.Width, 640);
    EXPECT_EQ(p.Height, 480);
}

TEST(TIOParamsVals, DefaultResolutionIsTheLibraryWideSetting) {
    // The library-wide DPI is read when the record is built. Restoring 300 before the checks shows
    // the record kept 150, and it keeps later tests on the usual default.
    IESetDefaultDpi(150);
    TIOParamsVals p;
    IESetDefaultDpi(300);
    EXPECT_EQ(p.DpiX(), 150);
    EXPECT_EQ(p.DpiY(), 150);
}

TEST(TIOParamsVals, SetDpiKeepsExifResolutionAndTellsTheView) {
    TIOParamsVals p;
    std::vector<std::pair<int, int>> seen;
    // The callback receives both current values on every change. After SetDpiX(72), Y is still the
    // default 300, which gives (72,300) and then (72,96).
    p.OnDpiChanged = [&](int x, int y) { seen.emplace_back(x, y); };
    p.SetDpiX(72);
    p.SetDpiY(96);
    EXPECT_EQ(p.DpiX(), 72);
    EXPECT_EQ(p.DpiY(), 96);
    EXPECT_DOUBLE_EQ(p.ExifXResolution, 72.0);
    EXPECT_DOUBLE_EQ(p.ExifYResolution, 96.0);
    EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{{72, 300}, {72, 96}}));
}

// Fractions are truncated toward zero (299.99 gives 299, -1.5 gives -1). Values beyond int are
// clamped to INT_MAX or INT_MIN, and NaN gives 0. The Exif resolution keeps the exact double.
TEST(TIOParamsVals, SetDpiFromDoubleTruncatesAndKeepsTheExactValue) {
    struct Case {
        double in;
        int dpi;
    };
    const Case cases[] = {{299.99, 299},   {72.0, 72},       {-1.5, -1},       {0.7, 0},
                          {1e20, INT_MAX}, {-1e20, INT_MIN}, {std::nan(""), 0}};
    for (const Case& c : cases) {
        TIOParamsVals p;
        p.SetDpiXFromDouble(c.in);
        p.SetDpiYFromDouble(c.in);
        EXPECT_EQ(p.DpiX(), c.dpi) << c.in;
        EXPECT_EQ(p.DpiY(), c.dpi) << c.in;
        // NaN never compares equal to itself, so its Exif values are not checked.
        if (!std::isnan(c.in)) {
            EXPECT_DOUBLE_EQ(p.ExifXResolution, c.in);
            EXPECT_DOUBLE_EQ(p.ExifYResolution, c.in);
        }
    }
}

TEST(TIOParamsVals, LogicalFieldsReadBackWhatWasSet) {
    TIOParamsVals p;
    p.SetImageIndex(3);
    p.SetImageCount(7);
    p.SetReadThumbnail(true);
    EXPECT_EQ(p.ImageIndex(), 3);
    EXPECT_EQ(p.ImageCount(), 7);
    EXPECT_TRUE(p.ReadThumbnail());
}

// Both accessor pairs read and write one stored value, so a write through either pair shows
// through the other.
TEST(TIOParamsVals, OrientationAndExifOrientationAreOneValue) {
    TIOParamsVals p;
    p.SetOrientation(6);
    EXPECT_EQ(p.ExifOrientation(), 6);
    p.SetExifOrientation(8);
    EXPECT_EQ(p.Orientation(), 8);
}

// A record as a load might leave it: metadata everywhere plus options and sizes.
void FillLikeALoad(TIOParamsVals& p) {
    p.FileName = "/tmp/a.jpg";
    p.FileType = iffJPEG;
    p.Width = 10;
    p.Height = 20;
    p.SetDpiX(72);
    p.JpegQuality = 55;
    p.TiffCompression = 5;
    p.GifTransparent = true;
    p.ColorMap = {MakeRGB(1, 2, 3)};
    p.ColorMapCount = 1;
    p.IptcInfo.AddStringInfo(2, 5, "title");
    // Get calls create the annotations and the input profile on first use, so these writes also
    // allocate them.
    p.GetImagingAnnotations().Data = {1, 2};
    p.JpegMarkers.AddMarker(kJpegCOM, Bytes("hello"));
    p.ExifPresent = true;
    p.ExifMake = "Cam";
    p.ExifThumbnail = std::make_unique<TIEBitmap>();
    p.GifComments = {"c"};
    p.PngTextKeys = {"k"};
    p.PngTextValues = {"v"};
    p.TiffDocumentName = "doc";
    p.TiffImageDescription = "desc";
    p.TiffPageName = "page";
    p.TgaDescriptor = "d";
    p.TgaAuthor = "a";
    p.TgaImageName = "n";
    p.PxmComments = {"# x"};
    p.XmpPacket = "<x/>";
    p.GetInputICC().Raw = {9, 9};
}

// ResetInfo empties every metadata group, resets the IPTC UserChanged flag, and frees the
// annotations, the thumbnail and the input profile. The file name, type, size, DPI, save options
// and palette survive.
TEST(TIOParamsVals, ResetInfoClearsMetadataOnly) {
    TIOParamsVals p;
    FillLikeALoad(p);
    p.ResetInfo();

    EXPECT_EQ(p.IptcInfo.Count(), 0);
    EXPECT_FALSE(p.IptcInfo.UserChanged);
    EXPECT_FALSE(p.ImagingAnnotations);
    EXPECT_EQ(p.JpegMarkers.MarkerCount(), 0);
    EXPECT_FALSE(p.ExifPresent);
    EXPECT_EQ(p.ExifMake, "");
    EXPECT_FALSE(p.ExifThumbnail);
    EXPECT_TRUE(p.GifComments.empty());
    EXPECT_TRUE(p.PngTextKeys.empty() && p.PngTextValues.empty());
    EXPECT_EQ(p.TiffDocumentName + p.TiffImageDescription + p.TiffPageName, "");
    EXPECT_EQ(p.TgaDescriptor + p.TgaAuthor + p.TgaImageName, "");
    EXPECT_TRUE(p.PxmComments.empty());
    EXPECT_EQ(p.XmpPacket, "");
    EXPECT_FALSE(p.InputICC);

    EXPECT_EQ(p.FileName, "/tmp/a.jpg");
    EXPECT_EQ(p.FileType, iffJPEG);
    EXPECT_EQ(p.Width, 10);
    EXPECT_EQ(p.Height, 20);
    EXPECT_EQ(p.DpiX(), 72);
    EXPECT_EQ(p.JpegQuality, 55);
    EXPECT_EQ(p.TiffCompression, 5);
    EXPECT_TRUE(p.GifTransparent);
    EXPECT_EQ(p.ColorMapCount, 1);
    EXPECT_EQ(p.ColorMap.size(), 1u);
}

// Only the first APP1 marker whose payload starts with Exif is removed. The XMP marker stays at
// index 0, the COM marker that mentions Exif is not APP1 and stays, and the second Exif marker
// moves to index 2.
TEST(TIOParamsVals, ResetExifRemovesOnlyTheFirstExifMarker) {
    TIOParamsVals p;
    p.JpegMarkers.AddMarker(kJpegAPP1, Bytes("http://ns.adobe.com/xap/1.0/"));
    p.JpegMarkers.AddMarker(kJpegAPP1, Bytes("Exif\0\0first"));
    p.JpegMarkers.AddMarker(kJpegCOM, Bytes("Exif in a comment"));
    p.JpegMarkers.AddMarker(kJpegAPP1, Bytes("Exif\0\0second"));
    p.ExifPresent = true;
    p.ExifExposureTime = 0.01;
    p.ExifContrast = 2;
    p.ExifDigitalZoomRatio = 2.0;
    p.ExifGPSVersionID = "2.2.0.0";
    p.ExifGPSLatitude = {1, 2, 3};
    p.ExifMakerNote.Entries.push_back({1, 3, 1, {0, 0}});
    p.ExifThumbnail = std::make_unique<TIEBitmap>();

    // Exif fields return to their defaults: ExifContrast and ExifDigitalZoomRatio go to -1, the
    // others to zero or empty, and the thumbnail is freed.
    p.ResetExif();

    ASSERT_EQ(p.JpegMarkers.MarkerCount(), 3);
    EXPECT_FALSE(p.JpegMarkers.MarkerStartsWith(0, "Exif"));
    EXPECT_EQ(p.JpegMarkers.MarkerCode(1), kJpegCOM);
    EXPECT_EQ(p.JpegMarkers.IndexOfMarker(kJpegAPP1, "Exif"), 2);
    EXPECT_FALSE(p.ExifPresent);
    EXPECT_FALSE(p.ExifThumbnail);
    EXPECT_EQ(p.ExifExposureTime, 0.0);
    EXPECT_EQ(p.ExifContrast, -1);
    EXPECT_EQ(p.ExifDigitalZoomRatio, -1.0);
    EXPECT_EQ(p.ExifGPSVersionID, "");
    EXPECT_EQ(p.ExifGPSLatitude, (std::array<double, 3>{}));
    EXPECT_EQ(p.ExifMakerNote.Count(), 0);
}

TEST(TIOParamsVals, AssignCopiesDeeply) {
    TIOParamsVals src;
    FillLikeALoad(src);
    src.SetImageIndex(2);
    src.SetOrientation(6);
    src.ExifGPSLatitude = {48, 51, 30};
    src.ExifThumbnail = std::make_unique<TIEBitmap>(3, 2, ie24RGB);
    src.ExifThumbnail->Pixels_ie24RGB(1, 1) = MakeRGB(10, 20, 30);

    TIOParamsVals dst;
    bool dstNotified = false;
    dst.OnDpiChanged = [&](int, int) { dstNotified = true; };
    // Assign copies every value, including the values behind the accessor pairs and a fresh
    // thumbnail bitmap with the same pixels. The target keeps its own OnDpiChanged, which does not
    // fire even though the DPI changes.
    dst.Assign(src);

    EXPECT_EQ(dst.FileName, "/tmp/a.jpg");
    EXPECT_EQ(dst.DpiX(), 72);
    EXPECT_EQ(dst.ImageIndex(), 2);
    EXPECT_EQ(dst.Orientation(), 6);
    EXPECT_EQ(dst.ExifMake, "Cam");
    EXPECT_EQ(dst.ExifGPSLatitude, (std::array<double, 3>{48, 51, 30}));
    ASSERT_TRUE(dst.ExifThumbnail);
    EXPECT_NE(dst.ExifThumbnail.get(), src.ExifThumbnail.get());
    EXPECT_EQ(dst.ExifThumbnail->Width(), 3);
    EXPECT_EQ(dst.ExifThumbnail->Height(), 2);
    EXPECT_EQ(dst.ExifThumbnail->Pixels_ie24RGB(1, 1), MakeRGB(10, 20, 30));
    EXPECT_TRUE(dst.OnDpiChanged); // the wiring stays the target's own
    EXPECT_FALSE(dstNotified);

    // Changing the source afterwards leaves the copy alone.
    src.ColorMap[0] = MakeRGB(9, 9, 9);
    src.JpegMarkers.ClearMarkers();
    src.IptcInfo.Clear();
    src.GifComments.push_back("more");
    src.GetInputICC().Raw[0] = 0;
    src.GetImagingAnnotations().Data.clear();
    src.ExifThumbnail->Pixels_ie24RGB(1, 1) = MakeRGB(0, 0, 0);

    // Each expected value is the one FillLikeALoad or this test set before Assign, so any storage
    // shared between source and target would show here.
    EXPECT_EQ(dst.ColorMap[0], MakeRGB(1, 2, 3));
    EXPECT_EQ(dst.JpegMarkers.MarkerCount(), 1);
    EXPECT_EQ(dst.IptcInfo.StringOf(0), "title");
    EXPECT_EQ(dst.GifComments.size(), 1u);
    ASSERT_TRUE(dst.InputICC);
    EXPECT_EQ(dst.InputICC->Raw, (std::vector<uint8_t>{9, 9}));
    ASSERT_TRUE(dst.ImagingAnnotations);
    EXPECT_EQ(dst.ImagingAnnotations->Data.size(), 2u);
    EXPECT_EQ(dst.ExifThumbnail->Pixels_ie24RGB(1, 1), MakeRGB(10, 20, 30));
}

// A default source has an empty palette and a null thumbnail and profile, and Assign carries that
// emptiness over instead of keeping what the target had.
TEST(TIOParamsVals, AssignFromEmptyColorMapFreesTheTargetsMap) {
    TIOParamsVals dst;
    dst.ColorMap.assign(4, MakeRGB(1, 1, 1));
    dst.ColorMapCount = 4;
    dst.ExifThumbnail = std::make_unique<TIEBitmap>();
    // This call only creates the target's input profile, so the test can see Assign drop it.
    dst.GetInputICC();

    TIOParamsVals src;
    dst.Assign(src);

    EXPECT_TRUE(dst.ColorMap.empty());
    EXPECT_EQ(dst.ColorMapCount, src.ColorMapCount);
    EXPECT_FALSE(dst.ExifThumbnail);
    EXPECT_FALSE(dst.InputICC);
}

// Each Get call creates its object once, stores it in the public owning pointer, and returns that
// same object on later calls.
TEST(TIOParamsVals, LazyObjectsAreCreatedOnceOnFirstUse) {
    TIOParamsVals p;
    TIEICC* input = &p.GetInputICC();
    EXPECT_EQ(input, &p.GetInputICC());
    EXPECT_TRUE(input->IsEmpty());
    TIEICC* defaults = &p.GetDefaultICC();
    EXPECT_EQ(defaults, p.DefaultICC.get());
    TIEImagingAnnot* annotations = &p.GetImagingAnnotations();
    EXPECT_EQ(annotations, p.ImagingAnnotations.get());
    // The output profile is the system's sRGB when one is installed, else empty.
    const TIEICC& output = p.GetOutputICC();
    // Either outcome is allowed because it depends on whether the system has an sRGB profile.
    EXPECT_TRUE(output.IsEmpty() || output.IsValid());
}

} // namespace
} // namespace vardelo
