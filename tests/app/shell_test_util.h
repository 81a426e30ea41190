// Helpers of the shell tests: a temporary folder, small file I/O, a scripted image engine and
// scripted answers to the shell's questions.
#pragma once

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/image_engine.h"
#include "app/shell_prompts.h"

namespace vardelo::test {

class TempDir {
public:
    TempDir() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "vardelo-shell-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& Path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

inline void WriteFile(const std::string& path, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// `s` in single quotes for sh.
inline std::string Quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// Runs a sh command; its exit status, -1 when it did not exit.
inline int Shell(const std::string& cmd) {
    const int raw = std::system(cmd.c_str());
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

// A command's standard output without its trailing blanks and line ends.
inline std::string Capture(const std::string& cmd) {
    std::string out;
    if (std::FILE* p = ::popen(cmd.c_str(), "r")) {
        char buf[256];
        while (size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
        ::pclose(p);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
}

inline bool HaveTool(const char* tool) {
    return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// How often `what` occurs in `text`.
inline size_t CountOf(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

inline bool Exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// A stand-in for the image engine. A source file holds "W H" (its size), optionally followed by
// a page count ("W H 3"), or "BAD <reason>" (the reader sets the aborting flag with that reason),
// "WARN <warning>" (a 10 x 10 image read with that warning) or "THROW <reason>" (a 10 x 10 image
// whose resample raises that reason); a missing source raises as the engine does. Saves write
// "<source text>|<width>x<height>|q<quality>|f<filter>" and raise for a folder that does not
// exist; a target ending in ".avi" has no writer.
class FakeEngine final : public IImageEngine {
public:
    TLoadResult Load(const std::string& path, const TLoadScale* scale) override {
        Calls.push_back("load " + path);
        path_ = path;
        if (!Exists(path)) throw std::runtime_error("Cannot open file '" + path + "'");
        source_ = ReadFile(path);
        TLoadResult r;
        if (source_.rfind("BAD", 0) == 0) {
            r.Reason = source_.size() > 4 ? source_.substr(4) : "damaged";
            return r;
        }
        throwing_.clear();
        if (source_.rfind("WARN ", 0) == 0) r.Warnings = {source_.substr(5)};
        if (source_.rfind("THROW ", 0) == 0) throwing_ = source_.substr(6);
        std::istringstream in(r.Warnings.empty() && throwing_.empty() ? source_ : "10 10");
        in >> width_ >> height_;
        if (!(in >> r.ImageCount)) r.ImageCount = 1;
        r.Ok = true;
        r.FullWidth = width_;
        r.FullHeight = height_;
        LastScale = scale ? *scale : TLoadScale{};
        return r;
    }
    void SetJpegQuality(int quality) override { quality_ = quality; }
    void Resample(int width, int height, TFilterOrdinal filter) override {
        Calls.push_back("resample " + std::to_string(width) + " " + std::to_string(height));
        if (!throwing_.empty()) throw std::runtime_error(throwing_);
        if (width < 0 && height < 0) return;
        int w = width == 0 ? width_ : width, h = height == 0 ? height_ : height;
        if (w < 0) w = std::max(1, width_ * h / height_);
        if (h < 0) h = std::max(1, height_ * w / width_);
        width_ = w;
        height_ = h;
        filter_ = filter;
    }
    TSaveOutcome Save(const std::string& path) override {
        Calls.push_back("save " + path);
        if (path.size() > 4 && path.compare(path.size() - 4, 4, ".avi") == 0)
            return TSaveResult::NoWriter;
        std::string folder = std::filesystem::path(path).parent_path().string();
        if (!Exists(folder)) throw std::runtime_error("Cannot create file '" + path + "'");
        std::ofstream(path, std::ios::binary)
            << source_ << "|" << width_ << "x" << height_ << "|q" << quality_ << "|f" << filter_;
        return TSaveResult::Written;
    }
    void CropCentre(int width, int height) override {
        Calls.push_back("crop " + std::to_string(width) + " " + std::to_string(height));
        width_ = std::min(width_, width);
        height_ = std::min(height_, height);
    }
    void Clear() override { Calls.push_back("clear"); }
    // The "image" is the name of the file loaded last.
    struct Image final : TEngineImage {
        std::string Source;
    };
    std::unique_ptr<TEngineImage> TakeImage() override {
        auto image = std::make_unique<Image>();
        image->Source = path_;
        return image;
    }
    void ShowImage(std::unique_ptr<TEngineImage> image) override {
        Calls.push_back("show " + static_cast<Image&>(*image).Source);
    }

    std::vector<std::string> Calls;
    TLoadScale LastScale;

private:
    std::string source_, path_, throwing_;
    int width_ = 0, height_ = 0, quality_ = 0;
    TFilterOrdinal filter_ = 0;
};

// Answers in order; records every question.
class ScriptedPrompts final : public IShellPrompts {
public:
    TOverwriteCode AskOverwrite(const std::string& path) override {
        Asked.push_back(path);
        if (Answers.empty()) throw std::runtime_error("unexpected question about " + path);
        TOverwriteCode a = Answers.front();
        Answers.pop_front();
        return a;
    }
    void ShowError(const std::string& message) override { Errors.push_back(message); }
    bool AskYesNo(const std::string& caption, const std::string& text) override {
        Questions.push_back(caption + ": " + text);
        return YesNoAnswer;
    }

    std::deque<TOverwriteCode> Answers;
    std::vector<std::string> Asked;
    std::vector<std::string> Errors;
    std::vector<std::string> Questions;
    bool YesNoAnswer = false;
};

} // namespace vardelo::test
