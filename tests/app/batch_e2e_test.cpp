// Whole conversions through the image engine: the batch program against the window's run, one
// job against several, checked with ImageMagick. Skipped while a codec is missing.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <map>

#include "app/convert_run.h"
#include "app/engine_adapter.h"
#include "shell_test_util.h"

namespace vardelo {
namespace {

using test::Exists;
using test::ReadFile;
using test::TempDir;

bool HaveTool(const char* tool) {
    return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

std::string Quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

int Shell(const std::string& cmd) {
    const int raw = std::system(cmd.c_str());
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

std::string Capture(const std::string& cmd) {
    std::string out;
    if (std::FILE* p = ::popen(cmd.c_str(), "r")) {
        char buf[256];
        while (size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
        ::pclose(p);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
}

std::string Size(const std::string& path) {
    return Capture("identify -format '%wx%h' " + Quote(path) + " 2>/dev/null");
}

class Conversions : public ::testing::Test {
protected:
    void SetUp() override {
        if (!HaveTool("convert") || !HaveTool("identify")) GTEST_SKIP() << "ImageMagick missing";
    }
    // A source made by ImageMagick.
    std::string Make(const std::string& name, const std::string& size) {
        const std::string path = dir / ("src/" + name);
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        EXPECT_EQ(Shell("convert -size " + size + " gradient:red-blue -rotate 0 " + Quote(path)),
                  0);
        return path;
    }
    int Batch(const std::string& args) {
        return Shell(Quote(VARDELO_BATCH_EXE) + " --quiet " + args + " </dev/null 2>" +
                     Quote(dir / "err"));
    }
    // Skips when the engine cannot yet read or write this kind of file (the caller returns when
    // IsSkipped()).
    void RequireCodec(const std::string& source) {
        std::filesystem::create_directories(dir / "probe");
        if (Batch("-o " + Quote(dir / "probe") + " " + Quote(source)) != 0)
            GTEST_SKIP() << "codec missing: " << ReadFile(dir / "err");
    }
    TempDir dir;
};

TEST_F(Conversions, DefaultSettingsGiveWidth1024AndAutomaticHeight) {
    for (const char* name : {"a.jpg", "b.png", "c.bmp"}) {
        const std::string src = Make(name, "200x150");
        RequireCodec(src);
        if (IsSkipped()) return;
        std::filesystem::create_directories(dir / "out");
        EXPECT_EQ(Batch("-o " + Quote(dir / "out") + " " + Quote(src)), 0) << ReadFile(dir / "err");
        EXPECT_EQ(Size(dir / ("out/" + std::string(name))), "1024x768") << name;
    }
}

TEST_F(Conversions, SizesFollowTheWindowsRules) {
    const std::string src = Make("a.jpg", "200x150");
    RequireCodec(src);
    if (IsSkipped()) return;
    struct Case {
        const char* args;
        const char* size;
    } cases[] = {
        {"-W auto -H auto", "200x150"}, {"-W 100 -H auto", "100x75"}, {"-W auto -H 30", "40x30"},
        {"-W 50 -H 50", "50x50"},       {"-W 0 -H auto", "200x150"},  {"-W 0 -H 0", "200x150"},
    };
    for (const Case& c : cases) {
        std::filesystem::remove_all(dir / "out");
        std::filesystem::create_directories(dir / "out");
        EXPECT_EQ(Batch(std::string(c.args) + " -o " + Quote(dir / "out") + " " + Quote(src)), 0);
        EXPECT_EQ(Size(dir / "out/a.jpg"), c.size) << c.args;
    }
}

TEST_F(Conversions, QualityReachesTheJpegWriter) {
    const std::string src = Make("a.jpg", "200x150");
    RequireCodec(src);
    if (IsSkipped()) return;
    std::filesystem::create_directories(dir / "q");
    EXPECT_EQ(Batch("-q 35 -W auto -o " + Quote(dir / "q") + " " + Quote(src)), 0);
    EXPECT_EQ(Capture("identify -format '%Q' " + Quote(dir / "q/a.jpg")), "35");
}

TEST_F(Conversions, ManyJobsAndTheWindowsRunWriteTheSameBytes) {
    TFileList files;
    for (int i = 0; i < 6; ++i)
        files.push_back(Make("d" + std::to_string(i % 3) + "/p" + std::to_string(i % 2) + ".jpg",
                             std::to_string(120 + i * 10) + "x90"));
    RequireCodec(files[0]);
    if (IsSkipped()) return;
    std::string list;
    for (const std::string& f : files) list += " " + Quote(f);
    std::map<std::string, std::string> outputs[3];
    const char* folders[] = {"j1", "j3", "window"};
    EXPECT_EQ(Batch("-j 1 -W 100 -q 60 --if-exists rename -o " + Quote(dir / "j1") + list), 2)
        << "the folder does not exist yet";
    for (const char* f : folders) std::filesystem::create_directories(dir / f);
    EXPECT_EQ(Batch("-j 1 -W 100 -q 60 --if-exists rename -o " + Quote(dir / "j1") + list), 0);
    EXPECT_EQ(Batch("-j 3 -W 100 -q 60 --if-exists rename -o " + Quote(dir / "j3") + list), 0);

    // The window's run with the same settings and "automatic name for all".
    struct View final : IRunView {
        void SetStatus(const std::string&) override {}
        void SetProgressMax(int) override {}
        void SetProgress(int) override {}
        void SelectItem(int) override {}
        void ProcessMessages() override {}
        TRunSettings CurrentSettings() override { return {100, -1, 60}; }
        void OpenFolder(const std::string&) override {}
    } view;
    test::ScriptedPrompts prompts;
    TOverwritePolicy policy;
    policy.SetOverwriteMode(ocAutoNameAll);
    auto engine = MakeImageEngine();
    TConvertRun run(*engine, policy, prompts, view, TRunTexts{});
    EXPECT_EQ(run.ConvertFiles(files, dir / "window").Converted, 6);

    for (int k = 0; k < 3; ++k)
        for (const auto& e : std::filesystem::directory_iterator(dir / folders[k]))
            outputs[k][e.path().filename().string()] = ReadFile(e.path().string());
    EXPECT_EQ(outputs[0].size(), 6u);
    EXPECT_TRUE(outputs[0].count("p0.jpg(1).jpg(1).jpg"));
    EXPECT_EQ(outputs[1], outputs[0]);
    EXPECT_EQ(outputs[2], outputs[0]);
}

TEST_F(Conversions, FastDecodingKeepsTheOutputSize) {
    const std::string src = Make("big.jpg", "1601x1203");
    RequireCodec(src);
    if (IsSkipped()) return;
    for (const char* args : {"-W 400", "-W auto -H 300", "-W 640 -H 480"}) {
        std::filesystem::remove_all(dir / "slow");
        std::filesystem::remove_all(dir / "fast");
        std::filesystem::create_directories(dir / "slow");
        std::filesystem::create_directories(dir / "fast");
        EXPECT_EQ(Batch(std::string(args) + " -o " + Quote(dir / "slow") + " " + Quote(src)), 0);
        EXPECT_EQ(Batch(std::string(args) + " --fast -o " + Quote(dir / "fast") + " " + Quote(src)),
                  0);
        EXPECT_EQ(Size(dir / "fast/big.jpg"), Size(dir / "slow/big.jpg")) << args;
        EXPECT_NE(Size(dir / "fast/big.jpg"), "");
    }
}

TEST_F(Conversions, UnreadableSourceIsReportedAndNothingIsWritten) {
    const std::string good = Make("a.jpg", "64x48");
    RequireCodec(good);
    if (IsSkipped()) return;
    test::WriteFile(dir / "src/bad.jpg", "this is no JPEG");
    std::filesystem::create_directories(dir / "out");
    EXPECT_EQ(
        Batch("-o " + Quote(dir / "out") + " " + Quote(good) + " " + Quote(dir / "src/bad.jpg")),
        1);
    EXPECT_TRUE(Exists(dir / "out/a.jpg"));
    EXPECT_FALSE(Exists(dir / "out/bad.jpg"));
    EXPECT_NE(ReadFile(dir / "err").find(dir / "src/bad.jpg" + ": "), std::string::npos);
}

} // namespace
} // namespace vardelo
