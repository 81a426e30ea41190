// Test doubles for the load and save dispatch: a tiny codec that can stand in for any format
// code, external registry entries that remove themselves, and a scratch folder.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "imaging/core/bitmap.h"
#include "imaging/core/errors.h"
#include "imaging/core/params.h"
#include "imaging/core/progress.h"
#include "imaging/core/registry.h"
#include "imaging/core/stream.h"
#include "imaging/io/image_io.h"

namespace vardelo::testing {

// A folder of its own, removed with everything in it.
class TTempDir {
public:
    TTempDir() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "vardelo-io-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) ADD_FAILURE() << "mkdtemp failed";
        path_ = pattern;
    }
    ~TTempDir() {
        std::error_code ec;
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(path_, ec);
    }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }
    const std::string& Path() const { return path_; }
    // Names in the folder, sorted.
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(path_))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    std::string path_;
};

inline void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

inline std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline bool Exists(const std::string& path) {
    return std::filesystem::exists(path);
}

// ---------------------------------------------------------------- the test codec
//
// File layout: width (1 byte), height (1 byte), then width x height pixels of blue, green, red.

struct TTestCodecState {
    // what happened
    int reads = 0, writes = 0;
    TIEFileFormat lastRead = iffUnknown, lastWritten = iffUnknown;
    bool lastPreview = false;
    bool maskGiven = false; // the writer received a mask
    TIEPixelFormat writtenFormat = ieUndefined;
    // what to do
    int dpi = 72;  // resolution the reader reports
    int dpiY = -1; // vertical resolution, when it differs
    bool readerMakesMask = false;
    bool readerThrows = false;
    bool writerFails = false; // writes a few bytes, then sets the aborting flag
    bool writerThrows = false;
};

inline TTestCodecState& CodecState() {
    static TTestCodecState state;
    return state;
}

// Only reads the shared state, so threads may run it together.
inline void ReadTestImage(TStream& s, TIEBitmap& bitmap, TIOParamsVals& params,
                          TProgressRecord& progress, bool preview, TIEMask* mask) {
    TTestCodecState& st = CodecState();
    if (st.readerThrows) throw EStreamError("Stream read error: unexpected end of data");
    uint8_t size[2];
    if (s.Read(size, 2) != 2 || size[0] == 0 || size[1] == 0) {
        progress.Abort(); // before anything is allocated
        return;
    }
    params.Width = size[0];
    params.Height = size[1];
    params.SetDpiX(st.dpi);
    params.SetDpiY(st.dpiY >= 0 ? st.dpiY : st.dpi);
    if (preview) return;
    bitmap.Reallocate(size[0], size[1], ie24RGB);
    progress.PercentPerRow = 100.0 / size[1];
    for (int y = 0; y < size[1]; ++y) {
        if (progress.Aborted()) return;
        if (s.Read(bitmap.RowPointer(y), size_t(size[0]) * 3) != size_t(size[0]) * 3) {
            progress.Abort();
            return;
        }
        progress.Row();
    }
    if (st.readerMakesMask && mask) {
        mask->Allocate(size[0], size[1], 8);
        mask->full = false;
    }
}

inline void WriteTestImage(TStream& s, TIEBitmap& bitmap, TIOParamsVals&, TProgressRecord& progress,
                           const TIEMask* mask) {
    const TTestCodecState& st = CodecState();
    if (st.writerThrows) {
        s.WriteString("partial");
        throw EStreamError("Cannot write file: disk full");
    }
    if (st.writerFails || bitmap.IsEmpty()) {
        s.WriteString("partial");
        progress.Abort();
        return;
    }
    s.WriteByte(uint8_t(bitmap.Width()));
    s.WriteByte(uint8_t(bitmap.Height()));
    progress.PercentPerRow = 100.0 / bitmap.Height();
    for (int y = 0; y < bitmap.Height() && !progress.Aborted(); ++y) {
        for (int x = 0; x < bitmap.Width(); ++x) {
            const TRGB c = bitmap.GetPixelRGB(x, y);
            s.WriteByte(c.b);
            s.WriteByte(c.g);
            s.WriteByte(c.r);
        }
        progress.Row();
    }
}

template <TIEFileFormat F>
void TestReader(TStream& s, TIEBitmap& b, TIOParamsVals& p, TProgressRecord& pr, bool preview,
                TIEMask* mask) {
    ++CodecState().reads;
    CodecState().lastRead = F;
    CodecState().lastPreview = preview;
    ReadTestImage(s, b, p, pr, preview, mask);
}

template <TIEFileFormat F>
void TestWriter(TStream& s, TIEBitmap& b, TIOParamsVals& p, TProgressRecord& pr, const TIEMask* m) {
    TTestCodecState& st = CodecState();
    ++st.writes;
    st.lastWritten = F;
    st.maskGiven = m != nullptr;
    st.writtenFormat = b.PixelFormat();
    WriteTestImage(s, b, p, pr, m);
}

// What the engine's design reads and writes, whether or not this build has the codec yet:
// PostScript and PDF are only written; cursors, metafiles, videos, camera raw and the view's
// own files are only read.
constexpr bool TestReads(TIEFileFormat f) {
    return f != iffPS && f != iffPDF;
}
constexpr bool TestWrites(TIEFileFormat f) {
    return f != iffCUR && f != iffWMF && f != iffEMF && f != iffAVI && f != iffRAW && f != iffIEV &&
           f != iffLYR && f != iffALL;
}

template <TIEFileFormat F> TIECodecRow TestRow() {
    return {F, TestReads(F) ? &TestReader<F> : nullptr, TestWrites(F) ? &TestWriter<F> : nullptr};
}

template <size_t... I> std::vector<TIECodecRow> MakeRows(std::index_sequence<I...>) {
    return {TestRow<TIEFileFormat(I + 1)>()...};
}

// The test codec for every format code 1..27 the design reads or writes.
inline const std::vector<TIECodecRow>& TestCodecs() {
    static const std::vector<TIECodecRow> rows = MakeRows(std::make_index_sequence<27>());
    return rows;
}

// A test image file: width, height, pixels.
inline std::vector<uint8_t> TestImageBytes(int w, int h, uint8_t value = 0x40) {
    std::vector<uint8_t> bytes{uint8_t(w), uint8_t(h)};
    bytes.resize(2 + size_t(w) * size_t(h) * 3, value);
    return bytes;
}

// ---------------------------------------------------------------- external formats

constexpr TIEFileFormat kExternalFormat = 1000;

inline void ReadExternal(TStream& s, TIEBitmap& b, TIOParamsVals& p, bool preview,
                         TProgressRecord& pr) {
    ++CodecState().reads;
    CodecState().lastRead = kExternalFormat;
    CodecState().lastPreview = preview;
    ReadTestImage(s, b, p, pr, preview, nullptr);
}

inline void WriteExternal(TStream& s, TIEBitmap& b, TIOParamsVals& p, TProgressRecord& pr) {
    ++CodecState().writes;
    CodecState().lastWritten = kExternalFormat;
    CodecState().writtenFormat = b.PixelFormat();
    WriteTestImage(s, b, p, pr, nullptr);
}

// Registers an entry for the scope of a test.
class TScopedFormat {
public:
    explicit TScopedFormat(TFormatEntry entry) : format_(entry.FileType) { RegisterFormat(entry); }
    ~TScopedFormat() { UnregisterFormat(format_); }
    TScopedFormat(const TScopedFormat&) = delete;
    TScopedFormat& operator=(const TScopedFormat&) = delete;

private:
    TIEFileFormat format_;
};

inline TFormatEntry ExternalEntry(const char* extensions, bool reader = true, bool writer = true,
                                  TIEFileFormat format = kExternalFormat) {
    TFormatEntry e;
    e.FileType = format;
    e.Description = "Test format";
    e.Extensions = extensions;
    e.Reader = reader ? &ReadExternal : nullptr;
    e.Writer = writer ? &WriteExternal : nullptr;
    return e;
}

} // namespace vardelo::testing
