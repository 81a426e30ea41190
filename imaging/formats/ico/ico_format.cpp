// The icon family's formats: icons, and cursors, which are read but not written. An icon or
// cursor directory says little about itself, so its content never contradicts a file's name.
#include "imaging/formats/ico/ico.h"

namespace vardelo {

constinit const TIEFormatDescriptor kIcoFormat{
    .Format = iffICO,
    .Description = "Windows Icon",
    .Extensions = "ICO",
    .ContentTest = IsIco,
    .DetectRank = 10,
    .ContentDefersToName = true,
    .Reader = ReadIco,
    .Writer = WriteIco,
    .SaveExtensions = "ico",
    .StreamTag = "ICO",
};

constinit const TIEFormatDescriptor kCurFormat{
    .Format = iffCUR,
    .Description = "Windows Cursor",
    .Extensions = "CUR",
    .ContentTest = IsCur,
    .DetectRank = 11,
    .ContentDefersToName = true,
    .Reader = ReadCur,
};

} // namespace vardelo
