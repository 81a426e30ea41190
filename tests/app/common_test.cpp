/*
 * Tests the settings loaded at start-up from a TSettingsEnvironment: where the program, data,
 * config and language files are found, and which config folder is chosen. It also checks how each
 * key is read back, with its fallback when missing or malformed. Each test works in a fresh
 * temporary folder, so a config file exists only when the test writes one. InitSettings comes
 * first in each test because the loaders and savers take the TfrmCommon it returns.
 */
#include "app/common.h"

#include <gtest/gtest.h>

#include <thread>

#include "app/ini_file.h"
#include "shell_test_util.h"

namespace vardelo {
namespace {

using test::Exists;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

// Sets up a layout with the program in bin and a language folder beside it, and VardeloHome
// pointing at home so the config file goes there. The user folder is named but not created.
TSettingsEnvironment EnvIn(const TempDir& dir) {
    TSettingsEnvironment env;
    env.ExeFile = dir / "bin/vardelo";
    env.VardeloHome = dir / "home";
    env.Home = dir / "user";
    std::filesystem::create_directories(dir / "bin/language");
    std::filesystem::create_directories(dir / "home");
    return env;
}

TEST(InitSettings, FirstStartWithoutConfigIsEnglishSkinTenAndHomeAsOutputFolder) {
    TempDir dir;
    const TSettingsEnvironment env = EnvIn(dir);
    const TfrmCommon c = InitSettings(env);
    EXPECT_EQ(c.ExePath, dir / "bin/");
    EXPECT_EQ(c.DataPath, dir / "bin/");
    EXPECT_EQ(c.ConfigFile, dir / "home/config.ini");
    EXPECT_EQ(c.Language, 2);
    EXPECT_EQ(c.LanguageFile, dir / "bin/language/en.ini");
    EXPECT_EQ(LoadSkinIndex(c), 10);
    EXPECT_EQ(DefaultOutputFolder(env), dir / "user/");
    EXPECT_EQ(LoadOutputFolder(c, DefaultOutputFolder(env)), dir / "user/");
    EXPECT_FALSE(Exists(c.ConfigFile)); // reading writes nothing

    // The window writes the shown folder back at its first show.
    SaveOutputFolder(c, LoadOutputFolder(c, DefaultOutputFolder(env)));
    // The save creates the file holding just the [setting] section, with the folder ending in its
    // slash.
    EXPECT_EQ(ReadFile(c.ConfigFile), "[setting]\noutputFolder=" + (dir / "user/") + "\n");
}

TEST(InitSettings, LanguageOneSelectsTheChineseFilesAnyOtherTheEnglish) {
    struct Case {
        const char* config;
        int language;
        bool chinese;
    } cases[] = {{"[common]\nlanguage=1\n", 1, true},
                 {"[common]\nlanguage=2\n", 2, false},
                 {"[common]\nlanguage=3\n", 3, false},
                 {"[common]\nlanguage=0\n", 0, false},
                 {"[common]\nlanguage=zh\n", 2, false}};
    // Non-numeric language text falls back to 2. A number other than 1, such as 0 or 3, is kept as
    // read but still selects the English files.
    for (const Case& k : cases) {
        TempDir dir;
        const TSettingsEnvironment env = EnvIn(dir);
        WriteFile(dir / "home/config.ini", k.config);
        const TfrmCommon c = InitSettings(env);
        EXPECT_EQ(c.Language, k.language) << k.config;
        const std::string data = dir / "bin/";
        EXPECT_EQ(c.LanguageFile, data + (k.chinese ? "language/gb.ini" : "language/en.ini"));
        EXPECT_EQ(c.HelpFile, data + (k.chinese ? "Vardelo_gb.html" : "Vardelo.html"));
        EXPECT_EQ(c.SplashFile, data + (k.chinese ? "splash-gb.bmp" : "splash-en.bmp"));
        EXPECT_EQ(c.SupportAddress.rfind("mailto:", 0), 0u);
        EXPECT_NE(c.HomePageAddress, "");
        EXPECT_NE(c.FeedbackAddress, "");
    }
}

TEST(InitSettings, ConfigFolderFollowsVardeloHomeThenTheProgramFolderThenXdg) {
    TempDir dir;
    std::filesystem::create_directories(dir / "bin");
    TSettingsEnvironment env;
    env.Home = dir / "user";
    env.VardeloHome = dir / "vh";
    EXPECT_EQ(ConfigFolder(env, dir / "bin/"), dir / "vh/");
    env.VardeloHome.clear();
    // Without VardeloHome, the program folder is used only if it can be written, hence the access
    // check before that expectation.
    if (::access((dir / "bin").c_str(), W_OK) == 0)
        EXPECT_EQ(ConfigFolder(env, dir / "bin/"), dir / "bin/");
    // A folder that does not exist is passed so the choice falls through to XDG. That means
    // .config/vardelo under Home, or XdgConfigHome/vardelo when that is an absolute path.
    EXPECT_EQ(ConfigFolder(env, dir / "missing/"), dir / "user/.config/vardelo/");
    env.XdgConfigHome = dir / "xdg";
    EXPECT_EQ(ConfigFolder(env, dir / "missing/"), dir / "xdg/vardelo/");
    env.XdgConfigHome = "relative"; // ignored, as XDG asks
    EXPECT_EQ(ConfigFolder(env, dir / "missing/"), dir / "user/.config/vardelo/");
}

TEST(InitSettings, DataFilesAreFoundUnderTheInstallPrefix) {
    TempDir dir;
    std::filesystem::create_directories(dir / "usr/bin");
    std::filesystem::create_directories(dir / "usr/share/vardelo/language");
    TSettingsEnvironment env;
    env.ExeFile = dir / "usr/bin/vardelo";
    env.VardeloHome = dir.Path();
    // The executable sits in usr/bin and the language folder exists only under usr/share/vardelo,
    // so the language file is found there rather than next to the program.
    EXPECT_EQ(InitSettings(env).LanguageFile, dir / "usr/share/vardelo/language/en.ini");
}

TEST(InitSettings, SkinAndOutputFolderRoundTrip) {
    TempDir dir;
    const TfrmCommon c = InitSettings(EnvIn(dir));
    SaveSkinIndex(c, 4);
    SaveOutputFolder(c, "/srv/out");
    EXPECT_EQ(LoadSkinIndex(c), 4);
    EXPECT_EQ(LoadOutputFolder(c, "/"), "/srv/out");
}

TEST(InitSettings, MaxPixelsIsReadFromSettingAndZeroWhenMissing) {
    TempDir dir;
    const TfrmCommon c = InitSettings(EnvIn(dir));
    EXPECT_EQ(LoadMaxPixels(c), 0); // the engine's own limit
    WriteFile(c.ConfigFile, "[setting]\nmaxPixels=50000000\n");
    EXPECT_EQ(LoadMaxPixels(c), 50000000);
}

TEST(InitSettings, RunThreadsComeFromTheSettingOrTheProcessors) {
    TempDir dir;
    const TfrmCommon c = InitSettings(EnvIn(dir));
    const int processors = int(std::max(1u, std::thread::hardware_concurrency()));
    EXPECT_EQ(LoadRunThreads(c), processors); // missing
    // Zero, negative and non-numeric values all mean one thread per processor, and at least one
    // when the count is unknown. Large values are capped at kMaxRunThreads.
    for (const auto& [text, threads] :
         std::vector<std::pair<std::string, int>>{{"0", processors},
                                                  {"1", 1},
                                                  {"3", 3},
                                                  {"-2", processors},
                                                  {"many", processors},
                                                  {"100000", kMaxRunThreads}}) {
        WriteFile(c.ConfigFile, "[setting]\nthreads=" + text + "\n");
        EXPECT_EQ(LoadRunThreads(c), threads) << text;
    }
}

TEST(InitSettings, StrictIsOnlyForOne) {
    TempDir dir;
    const TfrmCommon c = InitSettings(EnvIn(dir));
    EXPECT_FALSE(LoadStrict(c)); // missing
    // Only the exact text 1 turns strict on; 2 and yes both count as off.
    for (const auto& [text, strict] : std::vector<std::pair<std::string, bool>>{
             {"1", true}, {"0", false}, {"2", false}, {"yes", false}}) {
        WriteFile(c.ConfigFile, "[setting]\nstrict=" + text + "\n");
        EXPECT_EQ(LoadStrict(c), strict) << text;
    }
}

} // namespace
} // namespace vardelo
