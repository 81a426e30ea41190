// Writing the layer and mask section: the records first, with their channel lengths left open,
// then each layer's channels, whose lengths are filled in once they are known.
#include <algorithm>
#include <vector>

#include "imaging/formats/common/codec_pixels.h"
#include "imaging/formats/psd/psd_layout.h"

namespace vardelo {

namespace {

constexpr size_t kMaxNameLength = 255;

struct TChannelSlot {
    int Id = 0;
    int64_t LengthAt = 0; // where the record keeps this channel's length
};

// A placeholder now, the real value later.
void PatchU32(TStream& stream, int64_t at, uint32_t value) {
    const int64_t back = stream.Position();
    stream.SetPosition(at);
    stream.WriteU32BE(value);
    stream.SetPosition(back);
}

bool WritesAlpha(const TPsdLayerOut& layer, int depth) {
    // Bitmap mode has no room for transparency; an opaque alpha channel says nothing.
    return depth != 1 && layer.Bitmap->HasAlpha() && !layer.Bitmap->ExistingAlpha()->Full();
}

bool WritesMask(const TPsdLayerOut& layer, int depth) {
    // Mask rows are 8-bit grey, which only 8-bit files store as such.
    return depth == 8 && layer.Mask && !layer.Mask->IsEmpty() && layer.Mask->PixelFormat() == ie8g;
}

void WriteRect(TStream& stream, int x, int y, int w, int h) {
    stream.WriteU32BE(uint32_t(y));
    stream.WriteU32BE(uint32_t(x));
    stream.WriteU32BE(uint32_t(y + h));
    stream.WriteU32BE(uint32_t(x + w));
}

std::vector<TChannelSlot> WriteRecord(TStream& stream, const TPsdLayerOut& layer, int depth) {
    TIEBitmap& b = *layer.Bitmap;
    WriteRect(stream, layer.PosX, layer.PosY, b.Width(), b.Height());
    std::vector<TChannelSlot> slots;
    if (WritesAlpha(layer, depth)) slots.push_back({kPsdChannelAlpha, 0});
    for (int c = 0; c < b.ChannelCount(); ++c) slots.push_back({c, 0});
    const bool mask = WritesMask(layer, depth);
    if (mask) slots.push_back({kPsdChannelMask, 0});
    stream.WriteU16BE(uint16_t(slots.size()));
    for (TChannelSlot& s : slots) {
        stream.WriteU16BE(uint16_t(int16_t(s.Id)));
        s.LengthAt = stream.Position();
        stream.WriteU32BE(0);
    }
    stream.WriteString("8BIMnorm");
    stream.WriteByte(uint8_t(std::clamp(layer.Opacity, 0, 255)));
    stream.WriteByte(0);                     // clipping: base
    stream.WriteByte(layer.Visible ? 0 : 2); // flags: hidden
    stream.WriteByte(0);                     // filler

    const size_t nameLength = std::min(layer.Name.size(), kMaxNameLength);
    const uint32_t maskBytes = mask ? 20 : 0;
    uint32_t extra = 4 + maskBytes + 4 + 1 + uint32_t(nameLength);
    const uint32_t pad = (4 - extra % 4) % 4;
    extra += pad;
    stream.WriteU32BE(extra);
    stream.WriteU32BE(maskBytes);
    if (mask) {
        WriteRect(stream, layer.MaskX, layer.MaskY, layer.Mask->Width(), layer.Mask->Height());
        const uint8_t tail[4] = {0, 0, 0, 0}; // default colour, flags, two bytes of padding
        stream.WriteBuffer(tail, sizeof tail);
    }
    stream.WriteU32BE(0); // no blending ranges
    stream.WriteByte(uint8_t(nameLength));
    stream.WriteBuffer(layer.Name.data(), nameLength);
    for (uint32_t i = 0; i < pad; ++i) stream.WriteByte(1);
    return slots;
}

} // namespace

void WritePsdLayers(TStream& stream, std::span<const TPsdLayerOut> layers, int depth,
                    TProgressRecord& progress) {
    const int64_t sectionAt = stream.Position();
    stream.WriteU32BE(0);
    const int64_t infoAt = stream.Position();
    stream.WriteU32BE(0);
    stream.WriteU16BE(uint16_t(layers.size()));
    std::vector<std::vector<TChannelSlot>> slots;
    for (const TPsdLayerOut& layer : layers) slots.push_back(WriteRecord(stream, layer, depth));
    static const int kGreyChannel = 0;
    for (size_t i = 0; i < layers.size(); ++i) {
        for (const TChannelSlot& s : slots[i]) {
            const int64_t length = s.Id == kPsdChannelMask
                                       ? WritePsdChannels(stream, *layers[i].Mask,
                                                          std::span<const int>(&kGreyChannel, 1), 8)
                                       : WritePsdChannels(stream, *layers[i].Bitmap,
                                                          std::span<const int>(&s.Id, 1), depth);
            PatchU32(stream, s.LengthAt, uint32_t(length));
        }
        ReportPercent(progress, int(int64_t(i + 1) * 100 / int64_t(layers.size())));
    }
    // The layer information keeps an even length.
    int64_t infoLength = stream.Position() - infoAt - 4;
    if (infoLength & 1) {
        stream.WriteByte(0);
        ++infoLength;
    }
    PatchU32(stream, infoAt, uint32_t(infoLength));
    stream.WriteU32BE(0); // no global layer mask
    PatchU32(stream, sectionAt, uint32_t(stream.Position() - sectionAt - 4));
}

} // namespace vardelo
