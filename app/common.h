// TfrmCommon: the values every part of the shell reads, fixed once at start-up by InitSettings:
// where the program and its data live, where config.ini is, the language and the files and
// addresses chosen by it. Also the config.ini keys the shell persists.
#pragma once

#include <cstdint>
#include <string>

namespace vardelo {

constexpr int kLanguageChinese = 1;
constexpr int kDefaultLanguage = 2;
constexpr int kDefaultSkin = 10;
// Files converted at once at most: each one in flight holds a whole image.
constexpr int kMaxRunThreads = 64;

struct TfrmCommon {
    std::string ExePath;    // folder of the executable, ending with "/"
    std::string DataPath;   // folder of language/, skins/, splash and help files, ending with "/"
    std::string ConfigFile; // config.ini (see ConfigFolder)
    int Language = kDefaultLanguage;
    std::string LanguageFile;
    std::string HelpFile;
    std::string SplashFile;
    std::string HomePageAddress;
    std::string SupportAddress;
    std::string FeedbackAddress;
};

// Where the program's files are looked up. Empty fields are found out (the running executable,
// the environment); tests fill them.
struct TSettingsEnvironment {
    std::string ExeFile;       // full path of the executable
    std::string VardeloHome;   // VARDELO_HOME: folder of config.ini, overriding the rules below
    std::string XdgConfigHome; // XDG_CONFIG_HOME
    std::string Home;          // HOME
};

// The environment of this process: /proc/self/exe and the variables above.
TSettingsEnvironment CurrentEnvironment();

// config.ini's folder, ending with "/": VARDELO_HOME when set; else the executable's folder
// when it is writable; else $XDG_CONFIG_HOME/vardelo/ (default ~/.config/vardelo/).
std::string ConfigFolder(const TSettingsEnvironment& env, const std::string& exePath);

// Fills every field. Reads key `language` of section `common` (default 2); 1 selects the
// Chinese set, any other value the English one. Creates config.ini's folder when it is the
// per-user one and does not exist yet; nothing else is written.
TfrmCommon InitSettings(const TSettingsEnvironment& env = CurrentEnvironment());

// The user's home folder with a trailing "/": the output folder when none is stored.
std::string DefaultOutputFolder(const TSettingsEnvironment& env = CurrentEnvironment());

// Section `setting`, key `outputFolder`.
std::string LoadOutputFolder(const TfrmCommon& common,
                             const std::string& defaultFolder = DefaultOutputFolder());
// Throws EIniFileError when config.ini cannot be written.
void SaveOutputFolder(const TfrmCommon& common, const std::string& folder);

// Section `setting`, key `lastFolder`: the folder files were last added from (empty when none).
std::string LoadLastFolder(const TfrmCommon& common);
// Throws EIniFileError when config.ini cannot be written.
void SaveLastFolder(const TfrmCommon& common, const std::string& folder);

// Key `maxPixels` of section `setting`: the largest source image in pixels the user allows;
// 0 (or missing, or out of range) means the engine's own limit. Never written by the program.
int64_t LoadMaxPixels(const TfrmCommon& common);

// Key `threads` of section `setting`: how many files the window converts at once; 0, missing or
// not a number means one per processor, 1 one file after the other on the window's own thread.
// Never written by the program.
int LoadRunThreads(const TfrmCommon& common);

// Key `strict` of section `setting`: 1 makes a file its reader could only partly decode (data
// ending early, corrupt segments) a failure with nothing written; 0 or missing writes it and
// lists it among the files converted with warnings. Never written by the program.
bool LoadStrict(const TfrmCommon& common);

// Section `skin`, key `skin`: 1..18, default 10.
int LoadSkinIndex(const TfrmCommon& common);
void SaveSkinIndex(const TfrmCommon& common, int skin);

} // namespace vardelo
