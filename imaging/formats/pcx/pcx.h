// PCX images and DCX files (a page table followed by PCX images): reader, writer, content test
// and page insertion.
#pragma once

#include "imaging/core/format_descriptor.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "imaging/core/bitmap.h"
#include "imaging/core/params.h"
#include "imaging/core/progress.h"
#include "imaging/core/stream.h"

namespace vardelo {

constexpr uint32_t kDcxIdentifier = 0x3ADE68B1; // 987654321
constexpr int kDcxMaxPages = 1024;

// ---- PCX

// Reads the PCX image that starts at the stream position and occupies `dataSize` bytes (the
// rest of a .pcx file, or one page of a DCX file). 1 bit in 1 plane gives ie1g, every other
// layout ie24RGB. `preview` fills the parameters only.
void ReadPcx(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, bool preview,
             TProgressRecord& progress, int64_t dataSize);

// Writes `bitmap` as one PCX image at the stream position: 1, 4, 8 or 24 bits as
// BitsPerSample x SamplesPerPixel asks (rounded up), run-length coded unless PcxCompression
// is 0, with PcxVersion in the header.
void WritePcx(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, TProgressRecord& progress);

// ---- DCX

// The page offsets of the DCX file at the stream position (at most 1024, up to the first 0),
// each counted from that position; nullopt with a reason in `why` when the stream is not a DCX
// file or an offset lies outside it. Restores the position.
std::optional<std::vector<uint32_t>> ReadDcxTable(TStream& stream, std::string& why);

// The bytes of page `page`: from its offset to the nearest larger offset of another page, or
// to `streamSize` (counted from the file's start).
int64_t DcxPageSize(const std::vector<uint32_t>& offsets, size_t page, int64_t streamSize);

// The DCX identifier followed by a page table whose offsets all lie inside the stream.
// Restores the position.
bool IsDcx(TStream& stream);

// Reads page ImageIndex (clamped to the pages there are and stored back); ImageCount is set.
void ReadDcx(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, bool preview,
             TProgressRecord& progress);

// The DCX file `old` (empty: none) with `bitmap` inserted as page ImageIndex (after the last
// page when ImageIndex is past the end). nullopt on failure, with the aborting flag set.
// The result is never shorter than `old`, so that writing it over `old` leaves no stale bytes.
std::optional<std::vector<uint8_t>> BuildDcx(std::span<const uint8_t> old, TIEBitmap& bitmap,
                                             TIOParamsVals& params, TProgressRecord& progress);

// Inserts `bitmap` as page ImageIndex of the DCX file held in the stream from its position to
// its end (an empty stream starts a new file), and writes the new file there.
void WriteDcx(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, TProgressRecord& progress);

// Inserts `bitmap` as page ImageIndex of the DCX file `fileName` (a new file when there is
// none). The old file is replaced only when the whole new file was written. Returns the page
// count, 0 on failure (aborting flag set).
int InsertDcxPage(const std::string& fileName, TIEBitmap& bitmap, TIOParamsVals& params,
                  TProgressRecord& progress);

// ---- the codec table's entries

void PcxReader(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, TProgressRecord& progress,
               bool preview, TIEMask* maskOut);
void PcxWriter(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, TProgressRecord& progress,
               const TIEMask* mask);
void DcxReader(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, TProgressRecord& progress,
               bool preview, TIEMask* maskOut);
void DcxWriter(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, TProgressRecord& progress,
               const TIEMask* mask);

// The descriptors the format table lists.
extern const TIEFormatDescriptor kPcxFormat;
extern const TIEFormatDescriptor kDcxFormat;

} // namespace vardelo
