/*
 * Locates the executable, its data files and config.ini, and reads and writes the shell's
 * persisted settings. CurrentEnvironment collects the inputs, and InitSettings turns them into a
 * TfrmCommon, creating the per-user config folder when needed. Every Load or Save function opens
 * config.ini afresh through TIniFile by section and key, so each call sees the file as it is at
 * that moment. Folder strings end in "/" through WithSlash.
 */
#include "app/common.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <thread>

#include "app/ini_file.h"

namespace vardelo {
namespace {

std::string WithSlash(std::string folder) {
    // An empty folder becomes "/", and "/home/a" becomes "/home/a/".
    if (folder.empty() || folder.back() != '/') folder += '/';
    return folder;
}

std::string Env(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

bool IsFolder(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Language files, skins and the rest sit next to the executable in the build tree and under
// share/vardelo/ of the install prefix.
std::string FindDataPath(const std::string& exePath) {
    // exePath already ends in "/", so this tests for a language folder inside the executable's own
    // folder, as in a build tree.
    if (IsFolder(exePath + "language")) return exePath;
    // For "/usr/bin/", "/usr/bin/../share/vardelo" normalises to "/usr/share/vardelo".
    std::filesystem::path installed =
        (std::filesystem::path(exePath) / ".." / "share" / "vardelo").lexically_normal();
    if (IsFolder(installed.string())) return WithSlash(installed.string());
    // When neither folder is found, the executable's folder is used anyway, so data file paths
    // point there.
    return exePath;
}

} // namespace

TSettingsEnvironment CurrentEnvironment() {
    TSettingsEnvironment env;
    std::error_code ec;
    // When the link cannot be read, ExeFile stays empty, and InitSettings then falls back to "./".
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) env.ExeFile = exe.string();
    env.VardeloHome = Env("VARDELO_HOME");
    env.XdgConfigHome = Env("XDG_CONFIG_HOME");
    env.Home = Env("HOME");
    if (env.Home.empty()) {
        // When HOME is unset or empty, the home folder comes from the user's passwd entry.
        if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) env.Home = pw->pw_dir;
    }
    return env;
}

std::string ConfigFolder(const TSettingsEnvironment& env, const std::string& exePath) {
    if (!env.VardeloHome.empty()) return WithSlash(env.VardeloHome);
    // access() tests write permission with the process's real user ID.
    if (!exePath.empty() && ::access(exePath.c_str(), W_OK) == 0) return exePath;
    // XDG asks to ignore a relative XDG_CONFIG_HOME.
    std::string base = !env.XdgConfigHome.empty() && env.XdgConfigHome.front() == '/'
                           ? env.XdgConfigHome
                           : WithSlash(env.Home) + ".config";
    // With Home "/home/a" this gives "/home/a/.config/vardelo/". With Home empty and no absolute
    // XDG_CONFIG_HOME, it gives "/.config/vardelo/".
    return WithSlash(base) + "vardelo/";
}

TfrmCommon InitSettings(const TSettingsEnvironment& env) {
    TfrmCommon c;
    std::string folder = std::filesystem::path(env.ExeFile).parent_path().string();
    c.ExePath = WithSlash(folder.empty() ? std::string(".") : folder);
    c.DataPath = FindDataPath(c.ExePath);

    std::string configFolder = ConfigFolder(env, c.ExePath);
    // Only the XDG folder reaches this branch: a VARDELO_HOME folder and the executable's folder
    // are used as they are.
    if (env.VardeloHome.empty() && configFolder != c.ExePath) {
        std::error_code ec; // a failure shows later as "Unable to write to ..."
        std::filesystem::create_directories(configFolder, ec);
    }
    c.ConfigFile = configFolder + "config.ini";
    // The language has to be read before any of the file names below can be chosen.
    c.Language = TIniFile(c.ConfigFile).ReadInteger("common", "language", kDefaultLanguage);

    // Only the exact value 1 selects Chinese; 0, 2 or any other value selects English.
    const bool chinese = c.Language == kLanguageChinese;
    c.LanguageFile = c.DataPath + (chinese ? "language/gb.ini" : "language/en.ini");
    c.HelpFile = c.DataPath + (chinese ? "Vardelo_gb.html" : "Vardelo.html");
    c.SplashFile = c.DataPath + (chinese ? "splash-gb.bmp" : "splash-en.bmp");
    c.HomePageAddress = chinese ? "https://vardelo.example.cn/" : "https://vardelo.example.com/";
    c.SupportAddress =
        chinese ? "mailto:support@vardelo.example.cn" : "mailto:support@vardelo.example.com";
    c.FeedbackAddress =
        chinese ? "https://vardelo.example.cn/contact" : "https://vardelo.example.com/feedback";
    return c;
}

std::string DefaultOutputFolder(const TSettingsEnvironment& env) {
    return env.Home.empty() ? std::string("/") : WithSlash(env.Home);
}

std::string LoadOutputFolder(const TfrmCommon& common, const std::string& defaultFolder) {
    return TIniFile(common.ConfigFile).ReadString("setting", "outputFolder", defaultFolder);
}

void SaveOutputFolder(const TfrmCommon& common, const std::string& folder) {
    TIniFile(common.ConfigFile).WriteString("setting", "outputFolder", folder);
}

std::string LoadLastFolder(const TfrmCommon& common) {
    return TIniFile(common.ConfigFile).ReadString("setting", "lastFolder", "");
}

void SaveLastFolder(const TfrmCommon& common, const std::string& folder) {
    TIniFile(common.ConfigFile).WriteString("setting", "lastFolder", folder);
}

int64_t LoadMaxPixels(const TfrmCommon& common) {
    return TIniFile(common.ConfigFile).ReadInteger("setting", "maxPixels", 0);
}

int LoadRunThreads(const TfrmCommon& common) {
    const int threads = TIniFile(common.ConfigFile).ReadInteger("setting", "threads", 0);
    // For example, threads=100 gives 64, and 0 or a negative value gives the processor count.
    // hardware_concurrency() may return 0, which the clamp raises to 1.
    if (threads > 0) return std::min(threads, kMaxRunThreads);
    return int(std::clamp<unsigned>(std::thread::hardware_concurrency(), 1, kMaxRunThreads));
}

bool LoadStrict(const TfrmCommon& common) {
    // Only exactly 1 makes the run strict; 2 or any other value does not.
    return TIniFile(common.ConfigFile).ReadInteger("setting", "strict", 0) == 1;
}

int LoadSkinIndex(const TfrmCommon& common) {
    // The stored value is returned without a range check.
    return TIniFile(common.ConfigFile).ReadInteger("skin", "skin", kDefaultSkin);
}

void SaveSkinIndex(const TfrmCommon& common, int skin) {
    TIniFile(common.ConfigFile).WriteInteger("skin", "skin", skin);
}

} // namespace vardelo
