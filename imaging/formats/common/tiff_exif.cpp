/*
 * Fills the parameter record's tag fields from loaded TIFF directories: the image, EXIF and GPS
 * directories are each read through the TiffDirectory accessors, which return a default for an
 * absent tag. The EXIF pass hands the maker-note bytes to ReadTiffMakerNote, which parses them as
 * a small directory in the file's byte order. The -1 defaults used here are the sentinel that the
 * EXIF writer leaves out.
 */
#include "imaging/formats/common/tiff_exif.h"

#include <algorithm>
#include <array>
#include <string>

namespace vardelo {

namespace {

// Fills every slot with value i; a tag with fewer values, or none, leaves 0.0 in the remaining
// slots, since Real returns its default past the count.
template <size_t N> void Reals(const TiffDirectory& d, uint16_t tag, std::array<double, N>& out) {
    for (size_t i = 0; i < N; ++i) out[i] = d.Real(tag, uint32_t(i));
}

int Int(const TiffDirectory& d, uint16_t tag, int absent = 0) {
    return int(d.Integer(tag, absent));
}

// Tags whose value is defined to live inline: at most four bytes are taken, even when a
// writer claimed more.
std::string InlineString(const TiffDirectory& d, uint16_t tag) {
    const TiffDirEntry* e = d.Find(tag);
    if (!e) return {};
    std::vector<uint8_t> b = d.Bytes(*e);
    // Bytes is empty when a claimed count points outside the stream; retrying as four UNDEFINED
    // bytes reads the entry's own value field instead, so an overstated count still yields the
    // value.
    if (b.empty()) {
        TiffDirEntry shortened = *e;
        shortened.Count = 4;
        shortened.Type = ttUndefined;
        b = d.Bytes(shortened);
    }
    // At most four bytes are kept and trailing NULs are dropped. A reference stored as N plus a
    // NUL gives "N". An overstated count whose data does lie inside the stream still gives only
    // its first four bytes.
    if (b.size() > 4) b.resize(4);
    std::string s(b.begin(), b.end());
    while (!s.empty() && s.back() == '\0') s.pop_back();
    return s;
}

} // namespace

void ReadTiffImageTags(const TiffDirectory& d, TIOParamsVals& p) {
    p.ExifImageDescription = d.Ascii(270);
    p.ExifMake = d.Ascii(271);
    p.ExifModel = d.Ascii(272);
    p.ExifDateTime = d.Ascii(306);
    p.ExifSoftware = d.Ascii(305);
    p.ExifArtist = d.Ascii(315);
    p.ExifOwnerNotice = d.Ascii(33432);
    p.ExifResolutionUnit = Int(d, 296, 2);
    p.ExifXPTitle = d.Wide(40091);
    p.ExifXPComment = d.Wide(40092);
    p.ExifXPAuthor = d.Wide(40093);
    p.ExifXPKeywords = d.Wide(40094);
    p.ExifXPSubject = d.Wide(40095);
    // Values the file lacks stay 0.0, and the writer omits an all-zero array.
    Reals(d, 318, p.ExifWhitePoint);
    p.ExifYCbCrPositioning = Int(d, 531);
    Reals(d, 319, p.ExifPrimaryChromaticities);
    Reals(d, 529, p.ExifYCbCrCoefficients);
    Reals(d, 532, p.ExifReferenceBlackWhite);
}

void ReadTiffExifTags(const TiffDirectory& d, TIOParamsVals& p) {
    p.ExifExposureTime = d.Real(33434);
    p.ExifFNumber = d.Real(33437);
    p.ExifExposureProgram = Int(d, 34850);
    // IntegerAt gives 0 for a missing second value, which the writer takes as a single-value
    // field.
    p.ExifISOSpeedRatings = {int(d.IntegerAt(34855, 0)), int(d.IntegerAt(34855, 1))};
    p.ExifExifVersion = InlineString(d, 36864);
    p.ExifDateTimeOriginal = d.Ascii(36867);
    p.ExifDateTimeDigitized = d.Ascii(36868);
    p.ExifCompressedBitsPerPixel = d.Real(37122);
    p.ExifShutterSpeedValue = d.Real(37377);
    p.ExifApertureValue = d.Real(37378);
    p.ExifBrightnessValue = d.Real(37379);
    p.ExifExposureBiasValue = d.Real(37380);
    p.ExifMaxApertureValue = d.Real(37381);
    p.ExifSubjectDistance = d.Real(37382);
    p.ExifMeteringMode = Int(d, 37383);
    p.ExifLightSource = Int(d, 37384);
    p.ExifFlash = Int(d, 37385);
    p.ExifFocalLength = d.Real(37386);
    p.ExifSubsecTime = d.Ascii(37520);
    p.ExifSubsecTimeOriginal = d.Ascii(37521);
    p.ExifSubsecTimeDigitized = d.Ascii(37522);
    p.ExifFlashpixVersion = InlineString(d, 40960);
    p.ExifColorSpace = Int(d, 40961);
    p.ExifPixelXDimension = Int(d, 40962);
    p.ExifPixelYDimension = Int(d, 40963);
    p.ExifRelatedSoundFile = d.Ascii(40964);
    p.ExifFocalPlaneXResolution = d.Real(41486);
    p.ExifFocalPlaneYResolution = d.Real(41487);
    p.ExifFocalPlaneResolutionUnit = Int(d, 41488);
    p.ExifExposureIndex = d.Real(41493);
    p.ExifSensingMethod = Int(d, 41495);
    p.ExifFileSource = Int(d, 41728);
    p.ExifSceneType = Int(d, 41729);
    p.ExifExposureMode = Int(d, 41986);
    p.ExifWhiteBalance = Int(d, 41987);
    // These are -1 when absent, the value the writer skips.
    p.ExifDigitalZoomRatio = d.Real(41988, 0, -1.0);
    p.ExifFocalLengthIn35mmFilm = Int(d, 41989, -1);
    p.ExifSceneCaptureType = Int(d, 41990, -1);
    p.ExifGainControl = Int(d, 41991, -1);
    p.ExifContrast = Int(d, 41992, -1);
    p.ExifSaturation = Int(d, 41993, -1);
    p.ExifSharpness = Int(d, 41994, -1);
    p.ExifSubjectDistanceRange = Int(d, 41996, -1);
    p.ExifImageUniqueID = d.Ascii(42016);
    // The first eight bytes are the character code and the rest is the text; fewer than eight
    // bytes leave the text empty. Example: 12 bytes give an 8-byte code and a 4-byte text.
    const std::vector<uint8_t> comment = d.Bytes(37510);
    const size_t codeLen = std::min<size_t>(8, comment.size());
    p.ExifUserCommentCode.assign(comment.begin(), comment.begin() + long(codeLen));
    p.ExifUserComment.assign(comment.begin() + long(codeLen), comment.end());
    while (!p.ExifUserComment.empty() && p.ExifUserComment.back() == '\0')
        p.ExifUserComment.pop_back();
    // Cleared first so that entries from an earlier call do not survive a directory without a
    // maker note.
    p.ExifMakerNote.Clear();
    if (d.Has(37500)) ReadTiffMakerNote(d, d.Bytes(37500), p.ExifMakerNote);
}

void ReadTiffGpsTags(const TiffDirectory& d, TIOParamsVals& p) {
    if (d.Has(0)) {
        std::string v;
        for (uint32_t i = 0; i < 4; ++i) {
            const std::vector<uint8_t> b = d.Bytes(0);
            if (i >= b.size()) break;
            if (i) v += '.';
            v += std::to_string(b[i]);
        }
        p.ExifGPSVersionID = v;
    }
    p.ExifGPSLatitudeRef = InlineString(d, 1);
    Reals(d, 2, p.ExifGPSLatitude);
    p.ExifGPSLongitudeRef = InlineString(d, 3);
    Reals(d, 4, p.ExifGPSLongitude);
    if (d.Has(5)) p.ExifGPSAltitudeRef = std::to_string(d.Integer(5, 0));
    p.ExifGPSAltitude = d.Real(6);
    Reals(d, 7, p.ExifGPSTimeStamp);
    p.ExifGPSSatellites = d.Ascii(8);
    p.ExifGPSStatus = InlineString(d, 9);
    p.ExifGPSMeasureMode = InlineString(d, 10);
    p.ExifGPSDOP = d.Real(11);
    p.ExifGPSSpeedRef = InlineString(d, 12);
    p.ExifGPSSpeed = d.Real(13);
    p.ExifGPSTrackRef = InlineString(d, 14);
    p.ExifGPSTrack = d.Real(15);
    p.ExifGPSImgDirectionRef = InlineString(d, 16);
    p.ExifGPSImgDirection = d.Real(17);
    p.ExifGPSMapDatum = d.Ascii(18);
    p.ExifGPSDestLatitudeRef = InlineString(d, 19);
    Reals(d, 20, p.ExifGPSDestLatitude);
    p.ExifGPSDestLongitudeRef = InlineString(d, 21);
    Reals(d, 22, p.ExifGPSDestLongitude);
    p.ExifGPSDestBearingRef = InlineString(d, 23);
    p.ExifGPSDestBearing = d.Real(24);
    p.ExifGPSDestDistanceRef = InlineString(d, 25);
    p.ExifGPSDestDistance = d.Real(26);
    p.ExifGPSDateStamp = d.Ascii(29);
}

void ReadTiffMakerNote(const TiffDirectory& dir, const std::vector<uint8_t>& note,
                       TIETagsHandler& store) {
    const bool littleEndian = dir.LittleEndian();
    store.Clear();
    store.LittleEndian = littleEndian;
    // Byte order follows the surrounding file; callers must keep at plus the width inside note.
    auto u16 = [&](size_t at) {
        return littleEndian ? uint16_t(note[at] | (note[at + 1] << 8))
                            : uint16_t((note[at] << 8) | note[at + 1]);
    };
    auto u32 = [&](size_t at) {
        return littleEndian ? uint32_t(u16(at)) | (uint32_t(u16(at + 2)) << 16)
                            : (uint32_t(u16(at)) << 16) | uint32_t(u16(at + 2));
    };
    // Needs the count and then count full 12-byte entries; more than 256 entries, or a table that
    // does not fit, leaves the store empty. Example: count 3 needs at least 38 bytes.
    if (note.size() < 2) return;
    const size_t count = u16(0);
    if (count > 256 || note.size() < 2 + count * 12) return;
    for (size_t i = 0; i < count; ++i) {
        const size_t at = 2 + i * 12;
        TIETagEntry e;
        e.Tag = u16(at);
        e.Type = u16(at + 2);
        e.Count = u32(at + 4);
        if (e.Type > 12) break;
        // Widened to 64 bits so that a count near 2^32 cannot overflow; a type of size 0 gives
        // length 0 and empty inline data.
        const uint64_t length = uint64_t(e.Count) * uint64_t(TiffTypeSize(e.Type));
        if (length <= 4) {
            e.Data.assign(note.begin() + long(at + 8), note.begin() + long(at + 8 + length));
        } else {
            // Out-of-line data lies in the surrounding TIFF structure, like any other tag's.
            e.Data = dir.Bytes(TiffDirEntry{e.Tag, e.Type, e.Count, u32(at + 8)});
            // Data not wholly inside the stream comes back short or empty, and the entry is
            // dropped rather than stored truncated.
            if (e.Data.size() != length) continue;
        }
        store.Entries.push_back(std::move(e));
    }
}

} // namespace vardelo
