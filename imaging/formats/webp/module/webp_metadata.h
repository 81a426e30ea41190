// The metadata chunks of a WebP file (ICCP, EXIF, XMP) and the record's fields they stand for.
// A WebP EXIF chunk holds a bare TIFF structure, where a JPEG APP1 block puts "Exif" and two
// zero bytes before it; both are read, the bare form is written.
#pragma once

#include <webp/demux.h>

#include <cstdint>
#include <string>
#include <vector>

#include "imaging/core/params.h"

namespace vardelo {

// Takes the ICC profile, EXIF and XMP chunks the demuxer found into the record.
void TakeWebpMetadata(const WebPDemuxer* demux, TIOParamsVals& params);

struct TWebpChunk {
    const char* fourcc;
    std::vector<uint8_t> bytes;
};

// The chunks a file written from the record carries: its ICC profile (unless already applied
// to the pixels), its EXIF block when it has one, its XMP packet.
std::vector<TWebpChunk> WebpMetadataChunks(const TIOParamsVals& params);

} // namespace vardelo
