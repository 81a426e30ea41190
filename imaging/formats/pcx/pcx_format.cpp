// The PCX family's formats: single-page PCX and multi-page DCX.
#include "imaging/core/stream_peek.h"
#include "imaging/formats/pcx/pcx.h"

namespace vardelo {

namespace {

// A stream header tag, the "PCX" signature some writers put first, or the manufacturer byte
// 0x0A with a known version.
bool PcxContent(TStream& stream) {
    const int64_t size = BytesLeft(stream);
    uint8_t head[4] = {};
    const size_t got = PeekBytes(stream, head, sizeof head);
    if (size > 12 && PeekTag(stream) == "PCX2") return true;
    if (size > 4 && got == 4 && head[0] == 'P' && head[1] == 'C' && head[2] == 'X' && head[3] == 0)
        return true;
    return size > 128 && head[0] == 0x0A && head[1] <= 5;
}

} // namespace

constinit const TIEFormatDescriptor kPcxFormat{
    .Format = iffPCX,
    .Description = "PaintBrush",
    .Extensions = "PCX",
    .DialogPages = ppPCX,
    .ContentTest = PcxContent,
    .DetectRank = 3,
    .Reader = PcxReader,
    .OpensFileFirst = true,
    .Writer = PcxWriter,
    .SaveExtensions = "pcx",
    .StreamTag = "PCX2",
};

constinit const TIEFormatDescriptor kDcxFormat{
    .Format = iffDCX,
    .Description = "Multipage PCX",
    .Extensions = "DCX",
    .DialogPages = ppPCX,
    .ContentTest = IsDcx,
    .DetectRank = 18,
    .Reader = DcxReader,
    .OpensFileFirst = true,
    .Writer = DcxWriter,
    .SaveExtensions = "dcx",
    .WriterInput = TIEWriterInput::AnyFormat,
    .StreamTag = "DCX",
};

} // namespace vardelo
