// The fixture of the tests that run vardelo-batch on real files made by ImageMagick: a scratch
// folder with out/, the program run with -o out, and ImageMagick's view of what it wrote.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "shell_test_util.h"

namespace vardelo {

namespace fs = std::filesystem;
using test::Capture;
using test::Exists;
using test::HaveTool;
using test::Quote;
using test::ReadFile;
using test::Shell;
using test::TempDir;
using test::WriteFile;

struct TRun {
    int status = -1;
    std::string out, err;
};

class BatchOptions : public ::testing::Test {
protected:
    void SetUp() override {
        if (!HaveTool("convert") || !HaveTool("identify")) GTEST_SKIP() << "ImageMagick missing";
        fs::create_directories(dir / "out");
    }
    // A gradient of `size` made by ImageMagick at `name` below the scratch folder.
    std::string Make(const std::string& name, const std::string& size,
                     const std::string& extra = "") {
        const std::string path = dir / name;
        fs::create_directories(fs::path(path).parent_path());
        EXPECT_EQ(
            Shell("convert -size " + size + " gradient:red-blue " + extra + " " + Quote(path)), 0);
        return path;
    }
    TRun Batch(const std::vector<std::string>& args) {
        std::string cmd = Quote(VARDELO_BATCH_EXE) + " -o " + Quote(dir / "out");
        for (const std::string& a : args) cmd += " " + Quote(a);
        cmd += " </dev/null >" + Quote(dir / "stdout") + " 2>" + Quote(dir / "stderr");
        TRun r;
        r.status = Shell(cmd);
        r.out = ReadFile(dir / "stdout");
        r.err = ReadFile(dir / "stderr");
        return r;
    }
    static std::string Identify(const std::string& format, const std::string& path) {
        return Capture("identify -format " + Quote(format) + " " + Quote(path) + " 2>/dev/null");
    }
    static std::string Size(const std::string& path) { return Identify("%wx%h", path); }
    static std::set<std::string> Files(const std::string& folder) {
        std::set<std::string> names;
        for (const auto& e : fs::recursive_directory_iterator(folder))
            if (e.is_regular_file()) names.insert(fs::relative(e.path(), folder).string());
        return names;
    }
    TempDir dir;
};

} // namespace vardelo
