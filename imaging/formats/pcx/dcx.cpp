// DCX files: reading one page, and inserting a page into a new copy of the file.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <limits>

#include "imaging/core/safe_file.h"
#include "imaging/formats/pcx/pcx.h"

namespace vardelo {

namespace {

// The bytes must already exist, since `out` is sized before the offsets are written.
void PutU32LE(std::vector<uint8_t>& v, size_t at, uint32_t x) {
    for (int i = 0; i < 4; ++i) v[at + size_t(i)] = uint8_t(x >> (8 * i));
}

} // namespace

void ReadDcx(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, bool preview,
             TProgressRecord& progress) {
    // The table's offsets count from here, so the page seek adds `start`.
    const int64_t start = stream.Position();
    std::string why;
    const auto offsets = ReadDcxTable(stream, why);
    if (!offsets) {
        progress.Abort(why);
        return;
    }
    const int pages = int(offsets->size());
    // Set before the zero-page check, so the caller also sees a count of 0.
    params.SetImageCount(pages);
    if (pages == 0) {
        progress.Abort("DCX holds no page");
        return;
    }
    // With 3 pages, index 7 becomes 2 and -1 becomes 0.
    const int index = std::clamp(params.ImageIndex(), 0, pages - 1);
    params.SetImageIndex(index);
    const int64_t size = stream.Size() - start;
    stream.SetPosition(start + (*offsets)[size_t(index)]);
    // The page's size bounds the PCX data, so a 256-colour palette is looked for at the end of the
    // page rather than the end of the file.
    ReadPcx(stream, bitmap, params, preview, progress, DcxPageSize(*offsets, size_t(index), size));
}

std::optional<std::vector<uint8_t>> BuildDcx(std::span<const uint8_t> old, TIEBitmap& bitmap,
                                             TIOParamsVals& params, TProgressRecord& progress) {
    std::vector<uint32_t> offsets;
    if (!old.empty()) {
        TMemoryStream oldStream(old.data(), old.size());
        std::string why;
        auto table = ReadDcxTable(oldStream, why);
        if (!table) {
            progress.Abort(why);
            return std::nullopt;
        }
        offsets = std::move(*table);
    }
    const size_t oldPages = offsets.size();
    // The table already holds the most pages it can, so one more would not fit.
    if (oldPages >= size_t(kDcxMaxPages)) {
        progress.Abort("DCX holds at most 1024 pages");
        return std::nullopt;
    }
    // Past the end (or before the start) the new page goes last (first).
    const size_t index = size_t(std::clamp<int64_t>(params.ImageIndex(), 0, int64_t(oldPages)));

    TMemoryStream page;
    WritePcx(page, bitmap, params, progress);
    // Nothing is built when encoding the page failed.
    if (progress.Aborted()) return std::nullopt;

    // The identifier, the table with its closing 0, then the pages. The pages start no earlier
    // than the old file's first page, so the new file is never the shorter one.
    size_t at = 4 + 4 * (oldPages + 2);
    for (uint32_t o : offsets) at = std::max<size_t>(at, o);
    std::vector<uint8_t> out(at, 0);
    PutU32LE(out, 0, kDcxIdentifier);
    // Each call stores the current size as the slot's offset and then adds the bytes. It fails
    // before the file would need offsets wider than 32 bits.
    auto append = [&](const uint8_t* bytes, size_t count, size_t slot) -> bool {
        if (out.size() + count > std::numeric_limits<uint32_t>::max()) return false;
        PutU32LE(out, 4 + 4 * slot, uint32_t(out.size()));
        out.insert(out.end(), bytes, bytes + count);
        return true;
    };
    bool fits = true;
    // Walks oldPages + 1 slots, with the old pages kept in order. Old pages A and B with index 1
    // give A, the new page, then B.
    for (size_t slot = 0, old_i = 0; slot <= oldPages && fits; ++slot) {
        if (slot == index) {
            fits = append(page.Data().data(), page.Data().size(), slot);
        } else {
            // Old pages are measured in the old file, and each is written right after the previous
            // one.
            const size_t size = size_t(DcxPageSize(offsets, old_i, int64_t(old.size())));
            fits = append(old.data() + offsets[old_i], size, slot);
            ++old_i;
        }
    }
    if (!fits) {
        progress.Abort("DCX file would pass 4 GiB");
        return std::nullopt;
    }
    return out;
}

void WriteDcx(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params,
              TProgressRecord& progress) {
    const int64_t start = stream.Position();
    // Whatever lies from the position to the end counts as the old file. An empty stream starts a
    // new one.
    std::vector<uint8_t> old(size_t(std::max<int64_t>(stream.Size() - start, 0)));
    old.resize(stream.Read(old.data(), old.size()));
    const auto file = BuildDcx(old, bitmap, params, progress);
    if (!file) return;
    // Reading moved the position, so it goes back before the new file is written over the old.
    stream.SetPosition(start);
    stream.WriteBuffer(file->data(), file->size());
}

int InsertDcxPage(const std::string& fileName, TIEBitmap& bitmap, TIOParamsVals& params,
                  TProgressRecord& progress) {
    std::error_code ec;
    std::vector<uint8_t> old;
    // When the file is missing, or `exists` fails and sets `ec`, `old` stays empty and a new file
    // is built.
    if (std::filesystem::exists(fileName, ec)) old = ReadWholeFile(fileName);
    TIESafeFile out(fileName);
    const auto file = BuildDcx(old, bitmap, params, progress);
    // The safe file is discarded rather than committed, leaving any existing file as it was.
    if (!file || progress.Aborted()) {
        out.Discard();
        return 0;
    }
    out.Stream().WriteBuffer(file->data(), file->size());
    out.Commit();
    TMemoryStream check(file->data(), file->size());
    std::string why;
    // The page count is read back from the table that was just built.
    return int(ReadDcxTable(check, why)->size());
}

void DcxReader(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, TProgressRecord& progress,
               bool preview, TIEMask* maskOut) {
    (void)maskOut; // no transparency read from PCX
    ReadDcx(stream, bitmap, params, preview, progress);
}

void DcxWriter(TStream& stream, TIEBitmap& bitmap, TIOParamsVals& params, TProgressRecord& progress,
               const TIEMask* mask) {
    (void)mask; // PCX stores no transparency
    WriteDcx(stream, bitmap, params, progress);
}

} // namespace vardelo
