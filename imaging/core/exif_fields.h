// The EXIF and GPS tag fields of the parameter record, one field per tag, named "Exif" followed
// by the tag's standard name. The initial values are the cleared state: assigning a
// default-constructed TIEExifFields clears every tag. Rationals are kept as doubles.
// Orientation is not here: it shares its slot with the TIFF orientation in TIOParamsVals.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "imaging/core/metadata.h"

namespace vardelo {

// The GPS directory's tags: where a photo was taken. Their own struct so that assigning a
// default-constructed one removes the location alone.
struct TIEExifGpsFields {
    // A GPS directory is written only when ExifGPSVersionID is set.
    std::string ExifGPSVersionID;                 // 0: the four bytes as "2.2.0.0"
    std::string ExifGPSLatitudeRef;               // 1
    std::array<double, 3> ExifGPSLatitude{};      // 2
    std::string ExifGPSLongitudeRef;              // 3
    std::array<double, 3> ExifGPSLongitude{};     // 4
    std::string ExifGPSAltitudeRef;               // 5: decimal string of the byte
    double ExifGPSAltitude = 0.0;                 // 6
    std::array<double, 3> ExifGPSTimeStamp{};     // 7
    std::string ExifGPSSatellites;                // 8
    std::string ExifGPSStatus;                    // 9
    std::string ExifGPSMeasureMode;               // 10
    double ExifGPSDOP = 0.0;                      // 11
    std::string ExifGPSSpeedRef;                  // 12
    double ExifGPSSpeed = 0.0;                    // 13
    std::string ExifGPSTrackRef;                  // 14
    double ExifGPSTrack = 0.0;                    // 15
    std::string ExifGPSImgDirectionRef;           // 16
    double ExifGPSImgDirection = 0.0;             // 17
    std::string ExifGPSMapDatum;                  // 18
    std::string ExifGPSDestLatitudeRef;           // 19
    std::array<double, 3> ExifGPSDestLatitude{};  // 20
    std::string ExifGPSDestLongitudeRef;          // 21
    std::array<double, 3> ExifGPSDestLongitude{}; // 22
    std::string ExifGPSDestBearingRef;            // 23
    double ExifGPSDestBearing = 0.0;              // 24
    std::string ExifGPSDestDistanceRef;           // 25
    double ExifGPSDestDistance = 0.0;             // 26
    std::string ExifGPSDateStamp;                 // 29
};

struct TIEExifFields : TIEExifGpsFields {
    // An EXIF block was read (or supplied) and the fields below and the GPS ones are valid.
    bool ExifPresent = false;

    // Tags of the primary image directory.
    std::string ExifImageDescription;                  // 270
    std::string ExifMake;                              // 271
    std::string ExifModel;                             // 272
    double ExifXResolution = 0.0;                      // 282
    double ExifYResolution = 0.0;                      // 283
    int ExifResolutionUnit = 0;                        // 296: 2 inch, 3 centimetre
    std::string ExifSoftware;                          // 305
    std::string ExifDateTime;                          // 306
    std::string ExifArtist;                            // 315
    std::array<double, 2> ExifWhitePoint{};            // 318
    std::array<double, 6> ExifPrimaryChromaticities{}; // 319
    std::array<double, 3> ExifYCbCrCoefficients{};     // 529
    int ExifYCbCrPositioning = 0;                      // 531
    std::array<double, 6> ExifReferenceBlackWhite{};   // 532
    std::string ExifOwnerNotice;                       // 33432 (Copyright)
    // 40091..40095, UTF-16 text.
    std::u16string ExifXPTitle;
    std::u16string ExifXPComment;
    std::u16string ExifXPAuthor;
    std::u16string ExifXPKeywords;
    std::u16string ExifXPSubject;

    // Tags of the EXIF directory.
    double ExifExposureTime = 0.0;            // 33434
    double ExifFNumber = 0.0;                 // 33437
    int ExifExposureProgram = 0;              // 34850
    std::array<int, 2> ExifISOSpeedRatings{}; // 34855
    std::string ExifExifVersion;              // 36864, at most 4 bytes
    std::string ExifDateTimeOriginal;         // 36867
    std::string ExifDateTimeDigitized;        // 36868
    double ExifCompressedBitsPerPixel = 0.0;  // 37122
    double ExifShutterSpeedValue = 0.0;       // 37377
    double ExifApertureValue = 0.0;           // 37378
    double ExifBrightnessValue = 0.0;         // 37379
    double ExifExposureBiasValue = 0.0;       // 37380
    double ExifMaxApertureValue = 0.0;        // 37381
    double ExifSubjectDistance = 0.0;         // 37382
    int ExifMeteringMode = 0;                 // 37383
    int ExifLightSource = 0;                  // 37384
    int ExifFlash = 0;                        // 37385
    double ExifFocalLength = 0.0;             // 37386
    TIETagsHandler ExifMakerNote;             // 37500, the maker-note store
    std::string ExifUserCommentCode;          // 37510, first 8 bytes (character code)
    std::string ExifUserComment;              // 37510, the rest
    std::string ExifSubsecTime;               // 37520
    std::string ExifSubsecTimeOriginal;       // 37521
    std::string ExifSubsecTimeDigitized;      // 37522
    std::string ExifFlashpixVersion;          // 40960, at most 4 bytes
    int ExifColorSpace = 0;                   // 40961
    int ExifPixelXDimension = 0;              // 40962
    int ExifPixelYDimension = 0;              // 40963
    std::string ExifRelatedSoundFile;         // 40964
    double ExifFocalPlaneXResolution = 0.0;   // 41486
    double ExifFocalPlaneYResolution = 0.0;   // 41487
    int ExifFocalPlaneResolutionUnit = 0;     // 41488
    double ExifExposureIndex = 0.0;           // 41493
    int ExifSensingMethod = 0;                // 41495
    int ExifFileSource = 0;                   // 41728
    int ExifSceneType = 0;                    // 41729
    // The tags below are written only when not -1, so -1 is their cleared value.
    int ExifExposureMode = -1;          // 41986
    int ExifWhiteBalance = -1;          // 41987
    double ExifDigitalZoomRatio = -1.0; // 41988
    int ExifFocalLengthIn35mmFilm = -1; // 41989
    int ExifSceneCaptureType = -1;      // 41990
    int ExifGainControl = -1;           // 41991
    int ExifContrast = -1;              // 41992
    int ExifSaturation = -1;            // 41993
    int ExifSharpness = -1;             // 41994
    int ExifSubjectDistanceRange = -1;  // 41996
    std::string ExifImageUniqueID;      // 42016
};

} // namespace vardelo
