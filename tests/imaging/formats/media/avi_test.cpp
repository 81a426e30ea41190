// Video frames checked against FFmpeg's own command-line tools: files made by `ffmpeg`, frame
// counts and rates read by `ffprobe`, frames decoded by `ffmpeg` as the reference pixels.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "imaging/core/bitmap.h"
#include "imaging/core/stream.h"
#include "imaging/io/image_io.h"
#include "tests/imaging/formats/image_tool.h"

namespace vardelo {
namespace {

using test::ReadFileBytes;
using test::RunCapture;
using test::TTempDir;
using test::WriteFileBytes;
using TBytes = std::vector<uint8_t>;

bool HaveFfmpeg() {
    static const bool have = std::system("ffmpeg -version >/dev/null 2>&1") == 0 &&
                             std::system("ffprobe -version >/dev/null 2>&1") == 0;
    return have;
}

// A test pattern of `frames` frames at `rate` frames per second, encoded with `codec`.
bool MakeVideo(const std::string& file, const std::string& codec, int frames, int rate = 12,
               const std::string& size = "40x30") {
    const std::string cmd = "ffmpeg -v error -y -f lavfi -i testsrc=size=" + size +
                            ":rate=" + std::to_string(rate) + " -frames:v " +
                            std::to_string(frames) + " " + codec + " '" + file + "'";
    return std::system(cmd.c_str()) == 0;
}

std::string Probe(const std::string& file, const std::string& entry) {
    std::string s =
        RunCapture("ffprobe -v error -select_streams v:0 -show_entries stream=" + entry +
                   " -of default=nw=1:nk=1 '" + file + "'");
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    return s;
}

// Frame `n` as ffmpeg decodes it: blue, green, red per pixel, rows from the top.
TBytes FfmpegFrame(const std::string& file, int n) {
    const std::string s =
        RunCapture("ffmpeg -v error -i '" + file + "' -vf 'select=eq(n\\," + std::to_string(n) +
                   ")' -frames:v 1 -f rawvideo -pix_fmt bgr24 - 2>/dev/null");
    return TBytes(s.begin(), s.end());
}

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
    if (a.size() != b.size() || a.empty()) return 0;
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i) sum += (double(a[i]) - b[i]) * (double(a[i]) - b[i]);
    if (sum == 0) return 1000;
    return 10 * std::log10(255.0 * 255.0 / (sum / double(a.size())));
}

struct TVideoCase {
    const char* name;
    const char* codec;
    int frames;
    bool lossless;
    int bitsPerSample, samplesPerPixel;
};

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

TEST_P(AviVideo, FramesCountAndDelayMatchFfmpeg) {
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    const TVideoCase& c = GetParam();
    TTempDir dir;
    const std::string file = dir.Path(std::string(c.name) + ".avi");
    if (!MakeVideo(file, c.codec, c.frames)) GTEST_SKIP() << "ffmpeg cannot make " << c.name;

    // Frame 0, a middle frame (past a key frame for the inter-coded ones) and the last.
    for (const int n : {0, c.frames / 2 + 1, c.frames - 1}) {
        if (n >= c.frames) continue;
        SCOPED_TRACE(n);
        TImageIO io;
        io.Params().SetImageIndex(n);
        io.LoadFile(file);
        ASSERT_FALSE(io.Aborting()) << io.AbortReason();
        TIEBitmap& bitmap = *io.IEBitmap();
        EXPECT_EQ(bitmap.PixelFormat(), ie24RGB);
        EXPECT_EQ(bitmap.Width(), 40);
        EXPECT_EQ(bitmap.Height(), 30);
        const TIOParamsVals& p = io.Params();
        EXPECT_EQ(p.FileType, iffAVI);
        EXPECT_EQ(p.ImageCount(), std::stoi(Probe(file, "nb_frames")));
        EXPECT_EQ(p.AviFrameCount, c.frames);
        EXPECT_EQ(p.AviFrameDelay, 1000 / 12); // ffprobe: r_frame_rate 12/1
        EXPECT_EQ(Probe(file, "r_frame_rate"), "12/1");
        EXPECT_EQ(p.BitsPerSample, c.bitsPerSample);
        EXPECT_EQ(p.SamplesPerPixel, c.samplesPerPixel);
        EXPECT_EQ(p.DpiX(), 300);
        const TBytes ours = OurBgr(bitmap), theirs = FfmpegFrame(file, n);
        ASSERT_EQ(ours.size(), theirs.size());
        if (c.lossless)
            EXPECT_TRUE(ours == theirs);
        else
            EXPECT_GT(Psnr(ours, theirs), 30.0);
    }
}

INSTANTIATE_TEST_SUITE_P(Codecs, AviVideo, testing::ValuesIn(kVideos),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Avi, DelayFollowsTheRate) {
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    TTempDir dir;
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
    io.ParamsFromFile(file);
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
    ASSERT_EQ(std::system(
                  ("ffmpeg -v error -y -f lavfi -i sine=duration=0.2 -c:a pcm_s16le '" + file + "'")
                      .c_str()),
              0);
    TImageIO io;
    io.LoadFile(file);
    EXPECT_TRUE(io.Aborting());
    EXPECT_EQ(io.AbortReason(), "the video file has no video stream");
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
    for (const size_t keep : {whole.size() - 40, whole.size() * 2 / 3, size_t(400), size_t(12)}) {
        SCOPED_TRACE(keep);
        WriteFileBytes(cut, TBytes(whole.begin(), whole.begin() + std::ptrdiff_t(keep)));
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
    EXPECT_TRUE(OurBgr(*io.IEBitmap()) == FfmpegFrame(file, 5));
}

TEST(Avi, GarbageAfterTheSignatureFails) {
    TTempDir dir;
    const std::string file = dir.Path("bad.avi");
    TBytes bytes = {'R', 'I', 'F', 'F', 100, 0, 0, 0, 'A', 'V', 'I', ' '};
    bytes.resize(112, 0x5A);
    WriteFileBytes(file, bytes);
    TImageIO io;
    io.LoadFile(file);
    EXPECT_TRUE(io.Aborting());
    EXPECT_FALSE(io.AbortReason().empty());
}

} // namespace
} // namespace vardelo
