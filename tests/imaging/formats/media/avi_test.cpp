// Video frames checked against FFmpeg's own command-line tools: files made by `ffmpeg`, frame
// counts and rates read by `ffprobe`, frames decoded by `ffmpeg` as the reference pixels.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "imaging/core/bitmap.h"
#include "imaging/core/stream.h"
#include "imaging/formats/media/module/ffmpeg_glue.h"
#include "imaging/io/image_io.h"
#include "tests/imaging/formats/image_tool.h"

namespace vardelo {
namespace {

using test::ReadFileBytes;
using test::RunCapture;
using test::TTempDir;
using test::WriteFileBytes;
using TBytes = std::vector<uint8_t>;

// Runs both tools once per process and keeps the answer in a function-local static, so later calls
// reuse it. Every test that needs the tools calls this first and skips when either tool is
// missing.
bool HaveFfmpeg() {
    static const bool have = std::system("ffmpeg -version >/dev/null 2>&1") == 0 &&
                             std::system("ffprobe -version >/dev/null 2>&1") == 0;
    return have;
}

// A test pattern of `frames` frames at `rate` frames per second, encoded with `codec`.
bool MakeVideo(const std::string& file, const std::string& codec, int frames, int rate = 12,
               const std::string& size = "40x30") {
    // The codec string is spliced in verbatim, so it can carry several options. For example,
    // MakeVideo("a.avi", "-c:v mjpeg", 3) runs "ffmpeg -v error -y -f lavfi -i
    // testsrc=size=40x30:rate=12 -frames:v 3 -c:v mjpeg 'a.avi'". The result is true only when
    // ffmpeg exits with status 0.
    const std::string cmd = "ffmpeg -v error -y -f lavfi -i testsrc=size=" + size +
                            ":rate=" + std::to_string(rate) + " -frames:v " +
                            std::to_string(frames) + " " + codec + " '" + file + "'";
    return std::system(cmd.c_str()) == 0;
}

std::string Probe(const std::string& file, const std::string& entry) {
    // nw=1:nk=1 prints the bare value with no section wrapper or key, such as "12/1" for
    // r_frame_rate. The trailing line ends are then stripped so the value compares as a string or
    // feeds std::stoi.
    std::string s =
        RunCapture("ffprobe -v error -select_streams v:0 -show_entries stream=" + entry +
                   " -of default=nw=1:nk=1 '" + file + "'");
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    return s;
}

// Frame `n` as ffmpeg decodes it: blue, green, red per pixel, rows from the top.
TBytes FfmpegFrame(const std::string& file, int n) {
    // The select filter keeps only the frame whose index equals n; its comma is escaped so the
    // filter graph does not split there. The output is bgr24 rawvideo on stdout, width*height*3
    // bytes with the top row first. If ffmpeg fails, the result is empty, and the callers' size
    // checks catch that.
    const std::string s =
        RunCapture("ffmpeg -v error -i '" + file + "' -vf 'select=eq(n\\," + std::to_string(n) +
                   ")' -frames:v 1 -f rawvideo -pix_fmt bgr24 - 2>/dev/null");
    return TBytes(s.begin(), s.end());
}

// Walks the bitmap top row first, left to right, writing blue, green, red, so its bytes line up
// one for one with FfmpegFrame. A 40x30 frame gives 3600 bytes.
TBytes OurBgr(TIEBitmap& bitmap) {
    TBytes out;
    for (int y = 0; y < bitmap.Height(); ++y)
        for (int x = 0; x < bitmap.Width(); ++x) {
            const TRGB c = bitmap.GetPixelRGB(x, y);
            out.insert(out.end(), {c.b, c.g, c.r});
        }
    return out;
}

double Psnr(const TBytes& a, const TBytes& b) {
    // Mismatched or empty buffers give 0, which fails any PSNR threshold the tests use.
    if (a.size() != b.size() || a.empty()) return 0;
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i) sum += (double(a[i]) - b[i]) * (double(a[i]) - b[i]);
    // Identical buffers would divide by zero below, so they return 1000, above any threshold.
    if (sum == 0) return 1000;
    // For example, a mean squared error of 6.5025 gives 255*255/6.5025 = 10000, and
    // 10*log10(10000) = 40 dB.
    return 10 * std::log10(255.0 * 255.0 / (sum / double(a.size())));
}

// name is used both as the file name and as the generated test name. codec holds ffmpeg options.
// lossless chooses an exact comparison over a PSNR comparison. The two ints are the Params values
// the loader must report.
struct TVideoCase {
    const char* name;
    const char* codec;
    int frames;
    bool lossless;
    int bitsPerSample, samplesPerPixel;
};

// raw_pal8 expects 1 sample per pixel even though the bitmap still loads as 24-bit RGB. mjpeg_one
// has a single frame, so the middle index 1 is skipped. The -g and -bf options set the key-frame
// spacing and B-frames of the inter-coded cases.
const TVideoCase kVideos[] = {
    {"raw_bgr24", "-c:v rawvideo -pix_fmt bgr24", 5, true, 8, 3},
    {"raw_pal8", "-c:v rawvideo -pix_fmt pal8", 4, true, 8, 1},
    {"raw_rgb555", "-c:v rawvideo -pix_fmt rgb555le", 3, true, 8, 3},
    {"mjpeg_one", "-c:v mjpeg -q:v 2", 1, false, 8, 3},
    {"mjpeg", "-c:v mjpeg -q:v 2", 6, false, 8, 3},
    {"mpeg4", "-c:v mpeg4 -q:v 2 -g 4", 11, false, 8, 3},
    {"h264", "-c:v libx264 -g 5 -bf 2", 12, false, 8, 3},
};

class AviVideo : public testing::TestWithParam<TVideoCase> {};

// Loads three frames of each generated file and checks the frame against ffmpeg's own decode, and
// the count and rate against ffprobe.
TEST_P(AviVideo, FramesCountAndDelayMatchFfmpeg) {
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    const TVideoCase& c = GetParam();
    TTempDir dir;
    const std::string file = dir.Path(std::string(c.name) + ".avi");
    // An ffmpeg build without the encoder, such as one lacking libx264, skips the case instead of
    // failing it.
    if (!MakeVideo(file, c.codec, c.frames)) GTEST_SKIP() << "ffmpeg cannot make " << c.name;

    // Frame 0, a middle frame (past a key frame for the inter-coded ones) and the last.
    for (const int n : {0, c.frames / 2 + 1, c.frames - 1}) {
        // For 5 frames the indices are 0, 3 and 4. For the one-frame case they are 0, 1 and 0, so
        // 1 is skipped and 0 is checked twice. For mpeg4 (-g 4, 11 frames) the middle index 6 lies
        // after the key frame at 4.
        if (n >= c.frames) continue;
        SCOPED_TRACE(n);
        TImageIO io;
        // The index must be set before LoadFile; it selects which frame is decoded.
        io.Params().SetImageIndex(n);
        io.LoadFile(file);
        ASSERT_FALSE(io.Aborting()) << io.AbortReason();
        TIEBitmap& bitmap = *io.IEBitmap();
        // Whatever the codec or palette, the loaded bitmap is expected to be 24-bit RGB.
        EXPECT_EQ(bitmap.PixelFormat(), ie24RGB);
        EXPECT_EQ(bitmap.Width(), 40);
        EXPECT_EQ(bitmap.Height(), 30);
        const TIOParamsVals& p = io.Params();
        EXPECT_EQ(p.FileType, iffAVI);
        // nb_frames is the count the container states, as ffprobe reads it.
        EXPECT_EQ(p.ImageCount(), std::stoi(Probe(file, "nb_frames")));
        EXPECT_EQ(p.AviFrameCount, c.frames);
        // Integer division: 1000 / 12 = 83 ms, truncated.
        EXPECT_EQ(p.AviFrameDelay, 1000 / 12); // ffprobe: r_frame_rate 12/1
        EXPECT_EQ(Probe(file, "r_frame_rate"), "12/1");
        EXPECT_EQ(p.BitsPerSample, c.bitsPerSample);
        EXPECT_EQ(p.SamplesPerPixel, c.samplesPerPixel);
        EXPECT_EQ(p.DpiX(), 300);
        // Both buffers are in the same order: blue, green, red, top row first.
        const TBytes ours = OurBgr(bitmap), theirs = FfmpegFrame(file, n);
        // ASSERT stops here on a size mismatch, before the byte comparison or Psnr runs.
        ASSERT_EQ(ours.size(), theirs.size());
        // Raw codecs must match ffmpeg bit for bit. Lossy codecs only need more than 30 dB PSNR
        // against ffmpeg's decode.
        if (c.lossless)
            EXPECT_TRUE(ours == theirs);
        else
            EXPECT_GT(Psnr(ours, theirs), 30.0);
    }
}

// Uses each case's name as the suffix, giving test names such as
// Codecs/AviVideo.FramesCountAndDelayMatchFfmpeg/h264.
INSTANTIATE_TEST_SUITE_P(Codecs, AviVideo, testing::ValuesIn(kVideos),
                         [](const auto& info) { return std::string(info.param.name); });

// A 1-bit video FFmpeg cannot write: 16 x 4 pixels, `frames` frames of stripes 4 pixels wide,
// black and white, shifted by one stripe per row and per frame; rows stored bottom up.
TBytes OneBitAvi(int frames) {
    // 16 pixels at 1 bit per pixel take 2 bytes, padded to a 4-byte row as DIB rows are.
    constexpr int w = 16, h = 4, rowLength = 4;
    // Little-endian: the low byte comes first.
    auto u32 = [](TBytes& b, uint32_t v) {
        for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
    };
    auto u16 = [](TBytes& b, int v) { b.push_back(uint8_t(v)), b.push_back(uint8_t(v >> 8)); };
    // A chunk is its four-character tag, a 32-bit little-endian data size, and then the data.
    auto chunk = [&](const char* tag, const TBytes& data) {
        TBytes c(tag, tag + 4);
        u32(c, uint32_t(data.size()));
        c.insert(c.end(), data.begin(), data.end());
        return c;
    };
    // A LIST chunk's data begins with its kind tag, so the size it records includes those 4 bytes.
    auto list = [&](const char* kind, const TBytes& data) {
        TBytes d(kind, kind + 4);
        d.insert(d.end(), data.begin(), data.end());
        return chunk("LIST", d);
    };
    TBytes avih;
    // The first value, 200000 microseconds per frame, is what the test later expects as
    // AviFrameDelay 200.
    for (uint32_t v : {200000u, 0u, 0u, 0x10u, uint32_t(frames), 0u, 1u, 0u, uint32_t(w),
                       uint32_t(h), 0u, 0u, 0u, 0u})
        u32(avih, v);
    TBytes strh = {'v', 'i', 'd', 's', 0, 0, 0, 0};
    u32(strh, 0), u16(strh, 0), u16(strh, 0);
    // Scale 1 and rate 5 give 5 frames per second, which is again 200 ms per frame. The buffer
    // size is the 16 bytes of one frame.
    for (uint32_t v : {0u, 1u, 5u, 0u, uint32_t(frames), uint32_t(rowLength * h), 0xFFFFFFFFu, 0u})
        u32(strh, v);
    for (int v : {0, 0, w, h}) u16(strh, v);
    TBytes bih;
    // 40-byte bitmap header with a positive height, so the rows are stored bottom up. It has 1
    // plane, 1 bit per pixel and no compression.
    u32(bih, 40), u32(bih, w), u32(bih, h), u16(bih, 1), u16(bih, 1), u32(bih, 0);
    u32(bih, rowLength * h), u32(bih, 0), u32(bih, 0), u32(bih, 2), u32(bih, 2);
    // Two palette entries, each stored as blue, green, red, reserved: entry 0 is black and entry 1
    // is white, so a set bit is a white pixel.
    bih.insert(bih.end(), {0, 0, 0, 0, 255, 255, 255, 0});
    // strl holds strh followed by strf; hdrl holds avih followed by LIST strl.
    TBytes strl = chunk("strh", strh);
    const TBytes strf = chunk("strf", bih);
    strl.insert(strl.end(), strf.begin(), strf.end());
    TBytes hdrl = chunk("avih", avih);
    const TBytes strlList = list("strl", strl);
    hdrl.insert(hdrl.end(), strlList.begin(), strlList.end());
    TBytes movi, index;
    for (int k = 0; k < frames; ++k) {
        // A pixel is white when x/4 + y + k is odd. The leftmost pixel is the byte's top bit. For
        // frame 0 row 0, x 4..7 and 12..15 are set, so byte 0 is 0x0F and byte 1 is 0x0F.
        TBytes bits(rowLength * h, 0);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if ((x / 4 + y + k) % 2)
                    bits[size_t(y * rowLength + x / 8)] |= uint8_t(0x80 >> (x % 8));
        index.insert(index.end(), {'0', '0', 'd', 'b'});
        // The offset counts from the movi list's kind tag, which is 4 bytes before the first frame
        // chunk, so the first entry gets 4. The size is the chunk's 16 data bytes.
        u32(index, 0x10), u32(index, uint32_t(4 + movi.size())), u32(index, uint32_t(bits.size()));
        const TBytes c = chunk("00db", bits);
        movi.insert(movi.end(), c.begin(), c.end());
    }
    // The RIFF form is "AVI ", followed by the hdrl list, the movi list and the idx1 index.
    TBytes body = {'A', 'V', 'I', ' '};
    for (const TBytes& part : {list("hdrl", hdrl), list("movi", movi), chunk("idx1", index)})
        body.insert(body.end(), part.begin(), part.end());
    return chunk("RIFF", body);
}

TEST(Avi, OneBitFramesLoadAsBilevel) {
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    TTempDir dir;
    const std::string file = dir.Path("bits.avi");
    WriteFileBytes(file, OneBitAvi(3));
    // Checks the first and the last of the three frames.
    for (const int n : {0, 2}) {
        TImageIO io;
        io.Params().SetImageIndex(n);
        io.LoadFile(file);
        ASSERT_FALSE(io.Aborting()) << io.AbortReason();
        TIEBitmap& bitmap = *io.IEBitmap();
        // A 1-bit palette of black and white must load as a bilevel bitmap, not as 24-bit RGB.
        ASSERT_EQ(bitmap.PixelFormat(), ie1g);
        EXPECT_EQ(io.Params().BitsPerSample, 1);
        EXPECT_EQ(io.Params().SamplesPerPixel, 1);
        EXPECT_EQ(io.Params().ImageCount(), 3);
        // The 200 ms comes from the header written by OneBitAvi.
        EXPECT_EQ(io.Params().AviFrameDelay, 200);
        const TBytes theirs = FfmpegFrame(file, n);
        // ffmpeg still decodes the hand-made file: 16 * 4 pixels times 3 bytes is 192.
        ASSERT_EQ(theirs.size(), size_t(16 * 4 * 3));
        // Both sides are top row first, so this also checks that the bottom-up rows were flipped.
        // A pixel is white exactly when ffmpeg's blue byte is 255.
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 16; ++x)
                EXPECT_EQ(bitmap.Pixels_ie1g(x, y), theirs[size_t((y * 16 + x) * 3)] == 255)
                    << x << "," << y;
    }
}

TEST(Avi, DelayFollowsTheRate) {
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    TTempDir dir;
    // Expected delays are 40, 33 and 142 ms; 1000/30 and 1000/7 truncate.
    for (const int rate : {25, 30, 7}) {
        const std::string file = dir.Path("r" + std::to_string(rate) + ".avi");
        ASSERT_TRUE(MakeVideo(file, "-c:v rawvideo -pix_fmt bgr24", 2, rate));
        TImageIO io;
        io.LoadFile(file);
        ASSERT_FALSE(io.Aborting()) << io.AbortReason();
        EXPECT_EQ(io.Params().AviFrameDelay, 1000 / rate);
    }
}

TEST(Avi, HeaderOnlyReadGivesSizeAndCount) {
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    TTempDir dir;
    const std::string file = dir.Path("v.avi");
    ASSERT_TRUE(MakeVideo(file, "-c:v mjpeg", 3));
    TImageIO io;
    // Reads header information only, with the format given as AVI. Width, height and count must
    // come out without a frame being loaded.
    io.ParamsFromFileAs(file, iffAVI);
    ASSERT_FALSE(io.Aborting()) << io.AbortReason();
    EXPECT_EQ(io.Params().FileType, iffAVI);
    EXPECT_EQ(io.Params().Width, 40);
    EXPECT_EQ(io.Params().Height, 30);
    EXPECT_EQ(io.Params().ImageCount(), 3);
}

TEST(Avi, FramePastTheEndFailsWithAReason) {
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    TTempDir dir;
    const std::string file = dir.Path("v.avi");
    ASSERT_TRUE(MakeVideo(file, "-c:v rawvideo -pix_fmt bgr24", 3));
    // The indices are one past the last of three frames, far past the end, and negative. Each must
    // abort, and the reason must mention the frame.
    for (const int n : {3, 1000, -1}) {
        TImageIO io;
        io.Params().SetImageIndex(n);
        io.LoadFile(file);
        EXPECT_TRUE(io.Aborting()) << n;
        EXPECT_NE(io.AbortReason().find("frame"), std::string::npos) << io.AbortReason();
    }
}

TEST(Avi, NoVideoStreamFails) {
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    TTempDir dir;
    const std::string file = dir.Path("sound.avi");
    // The .avi name makes ffmpeg put a lone PCM audio stream into an AVI file.
    ASSERT_EQ(std::system(
                  ("ffmpeg -v error -y -f lavfi -i sine=duration=0.2 -c:a pcm_s16le '" + file + "'")
                      .c_str()),
              0);
    TImageIO io;
    io.LoadFile(file);
    EXPECT_TRUE(io.Aborting());
    EXPECT_EQ(io.AbortReason(), "the video file has no video stream");
    // The failed load must leave no partial picture behind.
    EXPECT_TRUE(io.IEBitmap()->IsEmpty());
}

// Cut files: without their index, or ending inside the frames. Each either loads a frame the
// data still holds or fails with a reason.
TEST(Avi, TruncatedFilesFailOrLoadWhatIsThere) {
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    TTempDir dir;
    const std::string file = dir.Path("v.avi");
    ASSERT_TRUE(MakeVideo(file, "-c:v rawvideo -pix_fmt bgr24", 6));
    const TBytes whole = ReadFileBytes(file);
    const std::string cut = dir.Path("cut.avi");
    // The kept sizes run from almost the whole file down to 12 bytes, which is just the RIFF tag,
    // its size and "AVI ".
    for (const size_t keep : {whole.size() - 40, whole.size() * 2 / 3, size_t(400), size_t(12)}) {
        SCOPED_TRACE(keep);
        WriteFileBytes(cut, TBytes(whole.begin(), whole.begin() + std::ptrdiff_t(keep)));
        // Either outcome passes: an abort with a non-empty reason, or a frame of the full 40-pixel
        // width.
        for (const int n : {0, 5}) {
            TImageIO io;
            io.Params().SetImageIndex(n);
            io.LoadFile(cut);
            if (io.Aborting())
                EXPECT_FALSE(io.AbortReason().empty());
            else
                EXPECT_EQ(io.IEBitmap()->Width(), 40);
        }
    }
    // The index gone but every frame there: the frame count comes from the data.
    WriteFileBytes(cut, TBytes(whole.begin(), whole.end() - 16));
    TImageIO io;
    io.Params().SetImageIndex(5);
    io.LoadFile(cut);
    ASSERT_FALSE(io.Aborting()) << io.AbortReason();
    // Frame 5 of the cut file must equal frame 5 of the whole file exactly.
    EXPECT_TRUE(OurBgr(*io.IEBitmap()) == FfmpegFrame(file, 5));
}

// Where the data of video frame `n` starts in an AVI file and how long it says it is: the
// chunks of its "movi" list walked in order ("00db" or "00dc").
struct TChunkPlace {
    // sizeField is the offset of the chunk's 32-bit size field, and size is the value stored
    // there. Both stay 0 when no such chunk is found, and callers treat a small size as a failure.
    size_t sizeField = 0, size = 0;
};
// Starts at the first "movi" bytes in the file and walks chunk by chunk from just after them.
TChunkPlace VideoChunk(const TBytes& avi, int n) {
    const std::string movi = "movi";
    const auto list = std::search(avi.begin(), avi.end(), movi.begin(), movi.end());
    if (list == avi.end()) return {};
    size_t at = size_t(list - avi.begin()) + 4;
    // Stops when fewer than the 8 bytes of a chunk header remain.
    while (at + 8 <= avi.size()) {
        const size_t size = size_t(avi[at + 4]) | size_t(avi[at + 5]) << 8 |
                            size_t(avi[at + 6]) << 16 | size_t(avi[at + 7]) << 24;
        const bool video = avi[at] == '0' && avi[at + 1] == '0' && avi[at + 2] == 'd' &&
                           (avi[at + 3] == 'b' || avi[at + 3] == 'c');
        // Only video chunks count down n, so audio or JUNK chunks in between are passed over.
        if (video && n-- == 0) return {at + 4, size};
        // Chunk data is padded to an even length. A size of 3, for example, moves the next chunk 8
        // + 3 + 1 = 12 bytes on.
        at += 8 + size + (size & 1);
    }
    return {};
}

// Overwrites 4 bytes in place, low byte first; the caller must ensure they exist.
void PutU32(TBytes& b, size_t at, size_t v) {
    for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
}

// Frame `n`'s chunk cut to 16 bytes, the rest of its data made a "JUNK" chunk: the file stays
// well formed, and the frame's data is too short for its raw pixels.
TBytes WithShortFrame(TBytes avi, int n) {
    const TChunkPlace c = VideoChunk(avi, n);
    // Below 64 bytes there may be no room for the 16 kept bytes plus a JUNK header. The empty
    // result is then caught by the test's ASSERT_FALSE.
    if (c.size < 64) return {};
    PutU32(avi, c.sizeField, 16);
    // The JUNK header begins right after the 16 kept bytes; 16 is even, so no pad byte comes
    // between them.
    const size_t junk = c.sizeField + 4 + 16;
    std::copy_n("JUNK", 4, avi.begin() + std::ptrdiff_t(junk));
    // The JUNK chunk ends where the frame's data ended. For a 3600-byte frame, 8 + 16 plus 8 +
    // 3576 gives 3608 bytes either way, so the file length and later offsets are unchanged.
    PutU32(avi, junk + 4, c.size - 16 - 8);
    return avi;
}

// A frame that cannot be decoded is a failure when asked for, and keeps its place: the frames
// after it are still the frames they are, whether found by seeking or by counting from the start.
TEST(Avi, AnUndecodableFrameFailsAndKeepsItsPlace) {
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    TTempDir dir;
    // Checks both a direct-colour and a palette raw format.
    for (const char* codec : {"-c:v rawvideo -pix_fmt bgr24", "-c:v rawvideo -pix_fmt pal8"}) {
        SCOPED_TRACE(codec);
        const std::string whole = dir.Path("whole.avi"), damaged = dir.Path("damaged.avi");
        ASSERT_TRUE(MakeVideo(whole, codec, 6));
        const TBytes file = WithShortFrame(ReadFileBytes(whole), 2);
        ASSERT_FALSE(file.empty());
        WriteFileBytes(damaged, file);
        std::vector<TBytes> frames;
        for (int n = 0; n < 6; ++n) frames.push_back(FfmpegFrame(whole, n));
        // Neighbouring frames must differ; otherwise a loader that returned the wrong frame would
        // go unnoticed.
        for (int n = 0; n + 1 < 6; ++n) ASSERT_NE(frames[size_t(n)], frames[size_t(n) + 1]) << n;
        // The frames checked are 1 before the damage, 2 itself, 3 just after it, and 5, the last.
        for (const int n : {1, 2, 3, 5}) {
            SCOPED_TRACE(n);
            TImageIO io;
            io.Params().SetImageIndex(n);
            io.LoadFile(damaged);
            if (n == 2) {
                EXPECT_TRUE(io.Aborting());
                EXPECT_NE(io.AbortReason().find("video frame 2 cannot be decoded"),
                          std::string::npos)
                    << io.AbortReason();
                continue;
            }
            ASSERT_FALSE(io.Aborting()) << io.AbortReason();
            // The other frames must match the undamaged file's frames exactly.
            EXPECT_TRUE(OurBgr(*io.IEBitmap()) == frames[size_t(n)]);
        }
    }
}

// A frame whose data the file cuts short loads with a warning, or fails with a reason: never
// as if nothing were wrong.
TEST(Avi, AFrameCutShortWarnsOrFails) {
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    TTempDir dir;
    for (const char* codec : {"-c:v mjpeg -q:v 2", "-c:v rawvideo -pix_fmt bgr24"}) {
        SCOPED_TRACE(codec);
        const std::string whole = dir.Path("whole.avi"), cut = dir.Path("cut.avi");
        ASSERT_TRUE(MakeVideo(whole, codec, 4));
        const TBytes bytes = ReadFileBytes(whole);
        const TChunkPlace last = VideoChunk(bytes, 3);
        // More than 64 bytes ensures that half the frame is a real cut, not an empty or
        // near-complete one.
        ASSERT_GT(last.size, 64u);
        // Half of the last frame's data, no index after it.
        WriteFileBytes(cut,
                       TBytes(bytes.begin(),
                              bytes.begin() + std::ptrdiff_t(last.sizeField + 4 + last.size / 2)));
        TImageIO io;
        io.Params().SetImageIndex(3);
        io.LoadFile(cut);
        // Either abort with a reason naming frame 3, or load with at least one warning.
        if (io.Aborting())
            EXPECT_NE(io.AbortReason().find("frame 3"), std::string::npos) << io.AbortReason();
        else
            EXPECT_FALSE(io.Warnings().empty());
    }
}

// A conversion that writes no rows fails with a reason instead of passing the empty frame on.
TEST(Avi, AConversionThatWritesNoRowsFails) {
    ffmpeg::TFramePtr frame(av_frame_alloc()), bgr(av_frame_alloc());
    ASSERT_TRUE(frame && bgr);
    // The format and sizes are set, but no pixel planes are allocated, so the conversion has
    // nothing to read.
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = 8;
    frame->height = 4;
    frame->linesize[0] = 8; // no planes behind the sizes: nothing to convert from
    frame->linesize[1] = frame->linesize[2] = 4;
    ffmpeg::TLogCapture log;
    std::string why;
    // Must return false, with a reason that counts 0 of the 4 rows as converted.
    EXPECT_FALSE(ffmpeg::ConvertToBgr(*frame, *bgr, why, log));
    EXPECT_NE(why.find("cannot convert the video frame's pixels (0 of 4 rows)"), std::string::npos)
        << why;
}

TEST(Avi, GarbageAfterTheSignatureFails) {
    TTempDir dir;
    const std::string file = dir.Path("bad.avi");
    TBytes bytes = {'R', 'I', 'F', 'F', 100, 0, 0, 0, 'A', 'V', 'I', ' '};
    // Every byte after the 12-byte RIFF header is 0x5A, so no valid chunk follows the signature.
    // The test needs neither ffmpeg nor ffprobe.
    bytes.resize(112, 0x5A);
    WriteFileBytes(file, bytes);
    TImageIO io;
    io.LoadFile(file);
    EXPECT_TRUE(io.Aborting());
    EXPECT_FALSE(io.AbortReason().empty());
}

} // namespace
} // namespace vardelo
