// Format codes stored in FileType and in the format registry. Values are fixed.
#pragma once

#include <cstdint>

namespace vardelo {

using TIEFileFormat = int32_t;

constexpr TIEFileFormat iffUnknown = 0;
constexpr TIEFileFormat iffTIFF = 1;
constexpr TIEFileFormat iffGIF = 2;
constexpr TIEFileFormat iffJPEG = 3;
constexpr TIEFileFormat iffPCX = 4;
constexpr TIEFileFormat iffBMP = 5;
constexpr TIEFileFormat iffICO = 6;
constexpr TIEFileFormat iffCUR = 7;
constexpr TIEFileFormat iffPNG = 8;
constexpr TIEFileFormat iffWMF = 9;
constexpr TIEFileFormat iffEMF = 10;
constexpr TIEFileFormat iffTGA = 11;
constexpr TIEFileFormat iffPXM = 12;
constexpr TIEFileFormat iffJP2 = 13;
constexpr TIEFileFormat iffJ2K = 14;
constexpr TIEFileFormat iffAVI = 15;
constexpr TIEFileFormat iffWBMP = 16;
constexpr TIEFileFormat iffPS = 17;
constexpr TIEFileFormat iffPDF = 18;
constexpr TIEFileFormat iffDCX = 19;
constexpr TIEFileFormat iffRAW = 20;
constexpr TIEFileFormat iffRawPixels = 21;
constexpr TIEFileFormat iffPSD = 24;
constexpr TIEFileFormat iffIEV = 25;
constexpr TIEFileFormat iffLYR = 26;
constexpr TIEFileFormat iffALL = 27;
// The formats phones and the web make today, each brought by a codec module.
constexpr TIEFileFormat iffWEBP = 28;
constexpr TIEFileFormat iffJXL = 29;
constexpr TIEFileFormat iffHEIF = 30;
constexpr TIEFileFormat iffAVIF = 31;

} // namespace vardelo
