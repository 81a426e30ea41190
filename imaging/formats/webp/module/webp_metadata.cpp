/*
 * Moves the ICC profile, EXIF and XMP between WebP chunks and the parameter record. Reading takes
 * the first chunk of each kind from the demuxer, and writing builds the chunk list that the writer
 * hands to the muxer. EXIF goes through the JPEG block functions, so the six-byte "Exif" prefix is
 * added before reading and stripped after building.
 */
#include "imaging/formats/webp/module/webp_metadata.h"

#include <cstring>

#include "imaging/formats/jpeg/jpeg.h"

namespace vardelo {

namespace {

constexpr uint8_t kExifHeader[6] = {'E', 'x', 'i', 'f', 0, 0};

// The bytes of the first chunk `fourcc` in the file; false when there is none.
bool FindChunk(const WebPDemuxer* demux, const char* fourcc, WebPData& data) {
    WebPChunkIterator it;
    // Chunk number 1 asks for the first chunk with this fourcc; an empty one counts as absent.
    if (!WebPDemuxGetChunk(demux, fourcc, 1, &it)) return false;
    data = it.chunk;
    WebPDemuxReleaseChunkIterator(&it);
    return data.size > 0;
}

} // namespace

void TakeWebpMetadata(const WebPDemuxer* demux, TIOParamsVals& params) {
    WebPData data;
    if (FindChunk(demux, "ICCP", data)) params.GetInputICC().LoadFromBuffer(data.bytes, data.size);
    if (FindChunk(demux, "EXIF", data)) {
        // ReadExifBlock takes the JPEG form; some writers already store that.
        if (data.size >= 6 && std::memcmp(data.bytes, kExifHeader, 6) == 0) {
            ReadExifBlock(data.bytes, data.size, params);
        } else {
            // A bare TIFF chunk of, say, 100 bytes becomes a 106-byte block led by the prefix.
            std::vector<uint8_t> block(kExifHeader, kExifHeader + 6);
            block.insert(block.end(), data.bytes, data.bytes + data.size);
            ReadExifBlock(block.data(), block.size(), params);
        }
    }
    if (FindChunk(demux, "XMP ", data))
        params.XmpPacket.assign(reinterpret_cast<const char*>(data.bytes), data.size);
}

std::vector<TWebpChunk> WebpMetadataChunks(const TIOParamsVals& params) {
    std::vector<TWebpChunk> chunks;
    if (params.InputICC && params.InputICC->IsValid() && !params.InputICC->Applied)
        chunks.push_back({"ICCP", params.InputICC->Raw});
    if (params.ExifPresent) {
        std::vector<uint8_t> block = BuildExifBlock(params);
        // A block of only the six prefix bytes carries no EXIF and gives no chunk.
        if (block.size() > 6) {
            block.erase(block.begin(), block.begin() + 6);
            chunks.push_back({"EXIF", std::move(block)});
        }
    }
    if (!params.XmpPacket.empty())
        chunks.push_back(
            {"XMP ", std::vector<uint8_t>(params.XmpPacket.begin(), params.XmpPacket.end())});
    return chunks;
}

} // namespace vardelo
