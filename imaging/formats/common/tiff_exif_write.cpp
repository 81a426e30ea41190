/*
 * Writes the parameter record's tag fields into TIFF directories through TTiffTagWriter.
 * WriteTiffExifTags adds the image-directory tags to the caller's writer. It then writes the EXIF
 * directory and, when a GPS version is set, the GPS directory, each complete (data, then table)
 * through a second writer on the same stream, and adds their offsets as LONG entries. Fields
 * holding a sentinel (empty text, -1, all-zero colour arrays) are left out. BuildTiffMakerNote
 * turns the maker-note store into one UNDEFINED value whose inner offsets depend on where that
 * value lands.
 */
#include "imaging/formats/common/tiff_exif_write.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <string>

namespace vardelo {

namespace {

// Maker-note values of this many bytes or more are not written.
constexpr size_t kMaxMakerNoteValue = 1024;

// TIFF tags of the EXIF and GPS directories.
enum : uint16_t {
    tagExifIFD = 34665,
    tagGpsIFD = 34853,
    tagMakerNote = 37500,
};

// One unsigned RATIONAL; a non-finite or non-positive value becomes 0/1000000.
void Real(TTiffTagWriter& w, uint16_t tag, double v) {
    w.Rationals(tag, std::span<const double>(&v, 1));
}
void SignedReal(TTiffTagWriter& w, uint16_t tag, double v) {
    w.Rationals(tag, std::span<const double>(&v, 1), true);
}
// Trunc of a resolution, held inside the field (NaN and negatives give 0).
uint32_t WholeResolution(double v) {
    // Example: 299.7 gives 299, and 0.5 gives 0, which callers treat as no resolution. Values
    // above 2^32-1 are held at that limit, and NaN fails the comparison and gives 0.
    return v >= 1 ? uint32_t(std::min(v, 4294967295.0)) : 0;
}

template <size_t N>
void RealsIfAny(TTiffTagWriter& w, uint16_t tag, const std::array<double, N>& v) {
    if (std::any_of(v.begin(), v.end(), [](double x) { return x != 0; })) w.Rationals(tag, v);
}
// A pixel dimension: SHORT as usual, LONG (which EXIF also allows) when it does not fit.
void Dimension(TTiffTagWriter& w, uint16_t tag, int v) {
    // Example: 70000 goes out as LONG, 4000 as SHORT.
    if (v > 0xFFFF)
        w.Long(tag, uint32_t(v));
    else
        w.Short(tag, uint16_t(v));
}

void AsciiIfAny(TTiffTagWriter& w, uint16_t tag, const std::string& s) {
    if (!s.empty()) w.Ascii(tag, s);
}
// Values defined to fit the entry itself (versions): at most four bytes, no terminator.
void InlineAscii(TTiffTagWriter& w, uint16_t tag, const std::string& s) {
    if (s.empty()) return;
    // Example: "0220" is four bytes with count 4, which Add stores inside the entry itself; a
    // longer string is cut to its first four characters.
    const std::string v = s.substr(0, 4);
    w.Add(tag, ttAscii, uint32_t(v.size()), v.data(), v.size());
}
void ShortIfSet(TTiffTagWriter& w, uint16_t tag, int v) {
    // -1 is the reader's default for a missing tag, so an untouched field is not written.
    if (v != -1) w.Short(tag, uint16_t(v));
}
// Windows XP text: UTF-16 little-endian with its terminating zero, as BYTE values.
void WideIfAny(TTiffTagWriter& w, uint16_t tag, const std::u16string& s) {
    if (s.empty()) return;
    std::vector<uint8_t> b;
    b.reserve(s.size() * 2 + 2);
    // Each code unit goes low byte first, followed by a two-byte zero terminator: "Hi" becomes six
    // BYTE values.
    for (char16_t c : s) b.insert(b.end(), {uint8_t(c), uint8_t(c >> 8)});
    b.insert(b.end(), {0, 0});
    w.Bytes(tag, ttByte, b);
}

// Reverses each value's bytes in place to change its byte order. Rationals are reversed per 4-byte
// half, so numerator and denominator are swapped separately. One-byte types and types of unknown
// size are left as they are, and trailing bytes short of a whole value stay unchanged.
void SwapValues(std::vector<uint8_t>& data, uint16_t type) {
    int size = TiffTypeSize(type);
    if (type == ttRational || type == ttSRational) size = 4;
    if (size < 2) return;
    for (size_t i = 0; i + size_t(size) <= data.size(); i += size_t(size))
        std::reverse(data.begin() + long(i), data.begin() + long(i) + size);
}

void PutU16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}
void PutU32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
}

// A sub-directory written at once: its tags' data, then itself; the offset goes to `tag`.
template <class Fill> void SubDirectory(TTiffTagWriter& outer, uint16_t tag, Fill fill) {
    // The nested writer shares the stream, so the tags' out-of-line data is written now, ahead of
    // the outer directory's table, and its own table follows with a next pointer of 0.
    TTiffTagWriter w(outer.Stream(), outer.Progress());
    fill(w);
    const uint32_t offset = w.WriteDirectory(0, true);
    // A failure inside the sub-directory marks the outer writer failed as well.
    if (w.Failed()) outer.Fail();
    outer.Long(tag, offset);
}

void FillExif(TTiffTagWriter& w, const TIOParamsVals& p) {
    Real(w, 33434, p.ExifExposureTime);
    Real(w, 33437, p.ExifFNumber);
    w.Short(34850, uint16_t(p.ExifExposureProgram));
    // Most files carry one ISO value; a second one of 0 is only the field's unused half.
    const std::array<uint16_t, 2> iso = {uint16_t(p.ExifISOSpeedRatings[0]),
                                         uint16_t(p.ExifISOSpeedRatings[1])};
    // Example: {100, 0} writes one SHORT, and {100, 200} writes two.
    w.Shorts(34855, std::span(iso.data(), iso[1] != 0 ? 2 : 1));
    InlineAscii(w, 36864, p.ExifExifVersion);
    AsciiIfAny(w, 36867, p.ExifDateTimeOriginal);
    AsciiIfAny(w, 36868, p.ExifDateTimeDigitized);
    Real(w, 37122, p.ExifCompressedBitsPerPixel);
    // The APEX values below may be negative: signed rationals, as EXIF defines them.
    SignedReal(w, 37377, p.ExifShutterSpeedValue);
    Real(w, 37378, p.ExifApertureValue);
    SignedReal(w, 37379, p.ExifBrightnessValue);
    SignedReal(w, 37380, p.ExifExposureBiasValue);
    Real(w, 37381, p.ExifMaxApertureValue);
    Real(w, 37382, p.ExifSubjectDistance);
    w.Short(37383, uint16_t(p.ExifMeteringMode));
    w.Short(37384, uint16_t(p.ExifLightSource));
    w.Short(37385, uint16_t(p.ExifFlash));
    Real(w, 37386, p.ExifFocalLength);
    AsciiIfAny(w, 37520, p.ExifSubsecTime);
    AsciiIfAny(w, 37521, p.ExifSubsecTimeOriginal);
    AsciiIfAny(w, 37522, p.ExifSubsecTimeDigitized);
    InlineAscii(w, 40960, p.ExifFlashpixVersion);
    w.Short(40961, uint16_t(p.ExifColorSpace));
    Dimension(w, 40962, p.ExifPixelXDimension);
    Dimension(w, 40963, p.ExifPixelYDimension);
    AsciiIfAny(w, 40964, p.ExifRelatedSoundFile);
    Real(w, 41486, p.ExifFocalPlaneXResolution);
    Real(w, 41487, p.ExifFocalPlaneYResolution);
    w.Short(41488, uint16_t(p.ExifFocalPlaneResolutionUnit));
    Real(w, 41493, p.ExifExposureIndex);
    w.Short(41495, uint16_t(p.ExifSensingMethod));
    w.Short(41728, uint16_t(p.ExifFileSource));
    w.Short(41729, uint16_t(p.ExifSceneType));
    ShortIfSet(w, 41986, p.ExifExposureMode);
    ShortIfSet(w, 41987, p.ExifWhiteBalance);
    if (p.ExifDigitalZoomRatio != -1.0) Real(w, 41988, p.ExifDigitalZoomRatio);
    ShortIfSet(w, 41989, p.ExifFocalLengthIn35mmFilm);
    ShortIfSet(w, 41990, p.ExifSceneCaptureType);
    ShortIfSet(w, 41991, p.ExifGainControl);
    ShortIfSet(w, 41992, p.ExifContrast);
    ShortIfSet(w, 41993, p.ExifSaturation);
    ShortIfSet(w, 41994, p.ExifSharpness);
    ShortIfSet(w, 41996, p.ExifSubjectDistanceRange);
    AsciiIfAny(w, 42016, p.ExifImageUniqueID);
    // Code and text go out joined as one ASCII value; the reader splits the first eight bytes off
    // again.
    AsciiIfAny(w, 37510, p.ExifUserCommentCode + p.ExifUserComment);
    if (p.ExifMakerNote.Count() > 0) {
        // Add pads to even and then writes the value where the stream stands, so NextEvenPosition
        // is where the note begins and its inner offsets point at where its data lands. A note
        // with no kept entries is two bytes and goes inline, needing no offset.
        const std::vector<uint8_t> note = BuildTiffMakerNote(p.ExifMakerNote, w.NextEvenPosition());
        w.Bytes(tagMakerNote, ttUndefined, note);
    }
}

// "2.2.0.0" back into its four bytes.
std::array<uint8_t, 4> VersionBytes(const std::string& s) {
    std::array<uint8_t, 4> v{};
    size_t i = 0, at = 0;
    // Splits at dots, keeps only the digits of each part and holds each number at 255; missing
    // parts stay 0. Example: "2.2" gives 2,2,0,0 and "300.1" gives 255,1,0,0.
    while (i < 4 && at <= s.size()) {
        const size_t dot = std::min(s.find('.', at), s.size());
        int n = 0;
        for (size_t k = at; k < dot; ++k)
            if (s[k] >= '0' && s[k] <= '9') n = std::min(n * 10 + (s[k] - '0'), 255);
        v[i++] = uint8_t(n);
        at = dot + 1;
    }
    return v;
}

void FillGps(TTiffTagWriter& w, const TIOParamsVals& p) {
    const std::array<uint8_t, 4> version = VersionBytes(p.ExifGPSVersionID);
    w.Add(0, ttByte, 4, version.data(), 4);
    AsciiIfAny(w, 1, p.ExifGPSLatitudeRef);
    // Coordinate arrays are written even when all zero, unlike the colour arrays of the image
    // directory.
    w.Rationals(2, p.ExifGPSLatitude);
    AsciiIfAny(w, 3, p.ExifGPSLongitudeRef);
    w.Rationals(4, p.ExifGPSLongitude);
    if (!p.ExifGPSAltitudeRef.empty()) {
        // Turns the decimal text the reader produced back into one BYTE; text that atoi cannot
        // parse becomes 0.
        const uint8_t ref = uint8_t(std::atoi(p.ExifGPSAltitudeRef.c_str()));
        w.Add(5, ttByte, 1, &ref, 1);
    }
    Real(w, 6, p.ExifGPSAltitude);
    w.Rationals(7, p.ExifGPSTimeStamp);
    AsciiIfAny(w, 8, p.ExifGPSSatellites);
    AsciiIfAny(w, 9, p.ExifGPSStatus);
    AsciiIfAny(w, 10, p.ExifGPSMeasureMode);
    Real(w, 11, p.ExifGPSDOP);
    AsciiIfAny(w, 12, p.ExifGPSSpeedRef);
    Real(w, 13, p.ExifGPSSpeed);
    AsciiIfAny(w, 14, p.ExifGPSTrackRef);
    Real(w, 15, p.ExifGPSTrack);
    AsciiIfAny(w, 16, p.ExifGPSImgDirectionRef);
    Real(w, 17, p.ExifGPSImgDirection);
    AsciiIfAny(w, 18, p.ExifGPSMapDatum);
    AsciiIfAny(w, 19, p.ExifGPSDestLatitudeRef);
    w.Rationals(20, p.ExifGPSDestLatitude);
    AsciiIfAny(w, 21, p.ExifGPSDestLongitudeRef);
    w.Rationals(22, p.ExifGPSDestLongitude);
    AsciiIfAny(w, 23, p.ExifGPSDestBearingRef);
    Real(w, 24, p.ExifGPSDestBearing);
    AsciiIfAny(w, 25, p.ExifGPSDestDistanceRef);
    Real(w, 26, p.ExifGPSDestDistance);
    AsciiIfAny(w, 29, p.ExifGPSDateStamp);
}

} // namespace

void WriteTiffExifTags(TTiffTagWriter& w, const TIOParamsVals& p) {
    AsciiIfAny(w, 270, p.ExifImageDescription);
    // Resolutions are written as whole numbers over 1 and left out when they truncate to 0.
    if (const uint32_t x = WholeResolution(p.ExifXResolution); x != 0) w.Rational(282, x, 1);
    if (const uint32_t y = WholeResolution(p.ExifYResolution); y != 0) w.Rational(283, y, 1);
    w.Short(274, uint16_t(p.Orientation()));
    w.Short(296, 2);
    AsciiIfAny(w, 305, p.ExifSoftware);
    WideIfAny(w, 40091, p.ExifXPTitle);
    WideIfAny(w, 40092, p.ExifXPComment);
    WideIfAny(w, 40093, p.ExifXPAuthor);
    WideIfAny(w, 40094, p.ExifXPKeywords);
    WideIfAny(w, 40095, p.ExifXPSubject);
    AsciiIfAny(w, 315, p.ExifArtist);
    AsciiIfAny(w, 271, p.ExifMake);
    AsciiIfAny(w, 272, p.ExifModel);
    AsciiIfAny(w, 306, p.ExifDateTime);
    // Colour descriptions of all zeros were never in the source: writing them would claim a
    // white point and primaries of 0.
    RealsIfAny(w, 318, p.ExifWhitePoint);
    if (p.ExifYCbCrPositioning != 0) w.Short(531, uint16_t(p.ExifYCbCrPositioning));
    RealsIfAny(w, 319, p.ExifPrimaryChromaticities);
    RealsIfAny(w, 529, p.ExifYCbCrCoefficients);
    RealsIfAny(w, 532, p.ExifReferenceBlackWhite);
    AsciiIfAny(w, 33432, p.ExifOwnerNotice);
    // The sub-directories come after every image-directory tag above; the only thing each adds to
    // w is its offset entry.
    SubDirectory(w, tagExifIFD, [&](TTiffTagWriter& sub) { FillExif(sub, p); });
    if (!p.ExifGPSVersionID.empty())
        SubDirectory(w, tagGpsIFD, [&](TTiffTagWriter& sub) { FillGps(sub, p); });
}

std::vector<uint8_t> BuildTiffMakerNote(const TIETagsHandler& store, uint32_t at) {
    std::vector<const TIETagEntry*> kept;
    for (const TIETagEntry& e : store.Entries)
        if (e.Data.size() < kMaxMakerNoteValue) kept.push_back(&e);
    // The table is a two-byte count plus 12 zero-filled bytes per kept entry, with no next pointer
    // after it.
    const size_t table = 2 + kept.size() * 12;
    std::vector<uint8_t> b(table, 0);
    PutU16(b, 0, uint16_t(kept.size()));
    for (size_t i = 0; i < kept.size(); ++i) {
        const TIETagEntry& e = *kept[i];
        std::vector<uint8_t> data = e.Data;
        // Values from a big-endian store are turned little-endian to match the little-endian
        // table.
        if (!store.LittleEndian) SwapValues(data, e.Type);
        const size_t entry = 2 + i * 12;
        PutU16(b, entry, e.Tag);
        PutU16(b, entry + 2, e.Type);
        PutU32(b, entry + 4, e.Count);
        // Four bytes or fewer fill the value field from its first byte, and the rest stays zero.
        if (data.size() <= 4) {
            std::copy(data.begin(), data.end(), b.begin() + long(entry + 8));
        } else {
            // Out-of-line data is appended behind the table and earlier values, padded so that its
            // absolute position at plus size is even. Example: at 1000 with two entries gives a
            // 26-byte table and a first offset of 1026; at 1001, a pad byte moves it to 1028.
            if ((at + b.size()) & 1) b.push_back(0);
            PutU32(b, entry + 8, uint32_t(at + b.size()));
            b.insert(b.end(), data.begin(), data.end());
        }
    }
    return b;
}

} // namespace vardelo
