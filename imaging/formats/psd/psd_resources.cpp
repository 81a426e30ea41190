// Image resources: resolution, IPTC, the JPEG thumbnail, the ICC profile, the transparent
// palette index and the XMP packet, read into the record and written from it.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <vector>

#include "imaging/core/stream_peek.h"
#include "imaging/formats/common/iptc.h"
#include "imaging/formats/jpeg/jpeg.h"
#include "imaging/formats/psd/psd_layout.h"

namespace vardelo {

namespace {

constexpr char kResourceSignature[4] = {'8', 'B', 'I', 'M'};

// The thumbnail is a picture of its own: a damaged one is left out, the image still loads.
std::unique_ptr<TIEBitmap> DecodeThumbnail(const uint8_t* jpeg, size_t length) {
    auto thumb = std::make_unique<TIEBitmap>();
    TIOParamsVals scratch;
    bool aborting = false;
    TProgressRecord progress;
    progress.Aborting = &aborting;
    try {
        TMemoryStream s(jpeg, length);
        ReadJpegStream(s, nullptr, *thumb, -1, false, false, false, false, false, false, progress,
                       scratch);
    } catch (const std::exception&) {
        return nullptr;
    }
    if (aborting || thumb->IsEmpty()) return nullptr;
    return thumb;
}

void HandleResource(int id, const std::vector<uint8_t>& d, TIOParamsVals& params, TIEBitmap* bitmap,
                    TPsdResourceInfo& info) {
    switch (id) {
    case kPsdResResolution:
        if (d.size() >= 16) {
            // 16.16 fixed point; the fraction is dropped.
            params.SetDpiX(int(GetU32BE(d.data()) >> 16));
            params.SetDpiY(int(GetU32BE(d.data() + 8) >> 16));
        }
        break;
    case kPsdResIptc:
        ParseIptcBlock(d.data(), d.size(), params.IptcInfo);
        break;
    case kPsdResThumbnail:
        if (d.size() > size_t(kPsdThumbnailHeaderSize)) {
            auto thumb = DecodeThumbnail(d.data() + kPsdThumbnailHeaderSize,
                                         d.size() - kPsdThumbnailHeaderSize);
            if (!thumb) break;
            if (params.ReadThumbnail() && bitmap) {
                bitmap->CopyImageFrom(*thumb);
                info.ThumbnailReplacesImage = true;
            }
            params.ExifThumbnail = std::move(thumb);
        }
        break;
    case kPsdResIcc:
        params.GetInputICC().LoadFromBuffer(d.data(), d.size());
        break;
    case kPsdResTransparentIndex:
        if (d.size() >= 2) info.TransparentIndex = GetU16BE(d.data());
        break;
    case kPsdResXmp: {
        // Writers end the packet with a zero byte; the text stops there.
        const auto end = std::find(d.begin(), d.end(), uint8_t(0));
        params.XmpPacket.assign(d.begin(), end);
        break;
    }
    default:
        break;
    }
}

void Put16(std::vector<uint8_t>& v, unsigned x) {
    v.push_back(uint8_t(x >> 8));
    v.push_back(uint8_t(x));
}
void Put32(std::vector<uint8_t>& v, uint32_t x) {
    Put16(v, x >> 16);
    Put16(v, x & 0xFFFF);
}

void PutResource(std::vector<uint8_t>& out, uint16_t id, const uint8_t* data, size_t size) {
    out.insert(out.end(), kResourceSignature, kResourceSignature + 4);
    Put16(out, id);
    Put16(out, 0); // an empty name, padded to two bytes
    Put32(out, uint32_t(size));
    out.insert(out.end(), data, data + size);
    if (size & 1) out.push_back(0);
}

uint32_t Fixed16(int dpi) {
    return uint32_t(std::clamp(dpi, 0, 65535)) << 16;
}

// Empty when the thumbnail cannot be written or described; the image is saved without it.
std::vector<uint8_t> ThumbnailResource(TIEBitmap& thumb, TProgressRecord& progress) {
    const auto tooLarge = [&] {
        progress.Warn("the " + std::to_string(thumb.Width()) + "x" +
                      std::to_string(thumb.Height()) +
                      " thumbnail is too large for a PSD thumbnail resource and is left out");
        return std::vector<uint8_t>();
    };
    // The size alone may rule it out: no JPEG is made for nothing.
    if (!PsdThumbnailHeader(thumb.Width(), thumb.Height(), 0)) return tooLarge();
    TIOParamsVals defaults;
    bool aborting = false;
    TProgressRecord jpegProgress;
    jpegProgress.Aborting = &aborting;
    TMemoryStream jpeg;
    WriteJpegStream(jpeg, thumb, defaults, jpegProgress);
    if (aborting) return {};
    auto d = PsdThumbnailHeader(thumb.Width(), thumb.Height(), jpeg.Data().size());
    if (!d) return tooLarge();
    d->insert(d->end(), jpeg.Data().begin(), jpeg.Data().end());
    return std::move(*d);
}

// Index 255 marks transparency only where no pixel uses it as a colour of its own.
bool IndexUnused(TIEBitmap& bitmap, uint8_t index) {
    for (int y = 0; y < bitmap.Height(); ++y) {
        const uint8_t* p = bitmap.RowPointer(y);
        if (std::find(p, p + bitmap.Width(), index) != p + bitmap.Width()) return false;
    }
    return true;
}

} // namespace

std::optional<std::vector<uint8_t>> PsdThumbnailHeader(int64_t width, int64_t height,
                                                       uint64_t jpegSize) {
    // 24-bit rows padded to 4 bytes, reckoned in 64 bits so that no field wraps unnoticed.
    if (width <= 0 || height <= 0 || width > UINT32_MAX || height > UINT32_MAX) return std::nullopt;
    const uint64_t rowBytes = (uint64_t(width) * 24 + 31) / 32 * 4;
    if (rowBytes > UINT32_MAX || rowBytes * uint64_t(height) > UINT32_MAX || jpegSize > UINT32_MAX)
        return std::nullopt;
    std::vector<uint8_t> d;
    Put32(d, 1); // JFIF data
    Put32(d, uint32_t(width));
    Put32(d, uint32_t(height));
    Put32(d, uint32_t(rowBytes));
    Put32(d, uint32_t(rowBytes * uint64_t(height)));
    Put32(d, uint32_t(jpegSize));
    Put16(d, 24); // bits per pixel
    Put16(d, 1);  // planes
    return d;
}

void ReadPsdResources(TPsdInput& in, TIOParamsVals& params, TIEBitmap* bitmap,
                      TPsdResourceInfo& info) {
    const int64_t start = in.Position();
    std::vector<uint8_t> data;
    while (in.Left() > 0) {
        // Blocks start at even offsets within the section.
        if ((in.Position() - start) & 1)
            if (!in.Skip(1)) break;
        uint8_t sig[4];
        if (!in.Bytes(sig, 4) || std::memcmp(sig, kResourceSignature, 4) != 0) break;
        int id = 0, nameLength = 0;
        if (!in.U16(id) || !in.U8(nameLength)) break;
        // The length byte and the name together take an even number of bytes.
        if (!in.Skip(nameLength + ((nameLength + 1) & 1))) break;
        int64_t size = 0;
        if (!in.U32(size) || size > in.Left()) break;
        // An empty block is legal and says nothing; the blocks after it still count.
        if (size == 0) continue;
        data.resize(size_t(size));
        if (!in.Bytes(data.data(), data.size())) break;
        HandleResource(id, data, params, bitmap, info);
    }
    in.SkipToEnd();
}

void WritePsdResources(TStream& stream, TIOParamsVals& params, TIEBitmap& bitmap,
                       TProgressRecord& progress) {
    std::vector<uint8_t> out, d;
    Put32(d, Fixed16(params.DpiX()));
    Put16(d, 1); // pixels per inch
    Put16(d, 1); // width in inches
    Put32(d, Fixed16(params.DpiY()));
    Put16(d, 1);
    Put16(d, 1);
    PutResource(out, kPsdResResolution, d.data(), d.size());
    if (bitmap.PixelFormat() == ie8p && IndexUnused(bitmap, 255)) {
        const uint8_t index[2] = {0, 255};
        PutResource(out, kPsdResTransparentIndex, index, 2);
    }
    const std::vector<uint8_t> iptc = BuildIptcBlock(params.IptcInfo, false);
    if (!iptc.empty()) PutResource(out, kPsdResIptc, iptc.data(), iptc.size());
    if (params.InputICC && !params.InputICC->IsEmpty() && !params.InputICC->Applied)
        PutResource(out, kPsdResIcc, params.InputICC->Raw.data(), params.InputICC->Raw.size());
    if (params.ExifThumbnail && !params.ExifThumbnail->IsEmpty()) {
        const std::vector<uint8_t> thumb = ThumbnailResource(*params.ExifThumbnail, progress);
        if (!thumb.empty()) PutResource(out, kPsdResThumbnail, thumb.data(), thumb.size());
    }
    if (!params.XmpPacket.empty()) {
        std::vector<uint8_t> xmp(params.XmpPacket.begin(), params.XmpPacket.end());
        xmp.push_back(0);
        PutResource(out, kPsdResXmp, xmp.data(), xmp.size());
    }
    stream.WriteU32BE(uint32_t(out.size()));
    stream.WriteBuffer(out.data(), out.size());
}

} // namespace vardelo
