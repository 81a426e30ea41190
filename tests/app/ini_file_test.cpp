/*
 * Tests TIniFile against real files in a temporary folder. Reads fall back to the caller's default
 * when a file, section, key or integer is missing or bad. Section and key names match whatever
 * their case. Each write works on the file as it is on disk at that moment and keeps the lines it
 * does not touch. A write that cannot be made throws EIniFileError naming the path.
 */
#include "app/ini_file.h"

#include <gtest/gtest.h>

#include "shell_test_util.h"

namespace vardelo {
namespace {

using test::ReadFile;
using test::TempDir;
using test::WriteFile;

TEST(IniFile, MissingFileSectionOrKeyGivesTheDefault) {
    TempDir dir;
    TIniFile missing(dir / "none.ini");
    EXPECT_EQ(missing.ReadString("setting", "outputFolder", "dflt"), "dflt");
    WriteFile(dir / "a.ini", "[setting]\nother=1\n");
    TIniFile ini(dir / "a.ini");
    EXPECT_EQ(ini.ReadString("setting", "outputFolder", "dflt"), "dflt");
    EXPECT_EQ(ini.ReadString("nosection", "other", "dflt"), "dflt");
    EXPECT_EQ(ini.ReadInteger("skin", "skin", 10), 10);
}

TEST(IniFile, SectionsAndKeysMatchWithoutRegardToCaseAndBlanksAreDropped) {
    TempDir dir;
    // The file starts with a UTF-8 byte-order mark, uses CRLF line ends, and pads the key and
    // value with spaces. All of these are dropped before matching and returning.
    WriteFile(dir / "a.ini",
              "\xEF\xBB\xBF[Common]\r\n  LANGUAGE =  1 \r\n[App]\nTitle=Vardelo 批量\n");
    TIniFile ini(dir / "a.ini");
    EXPECT_EQ(ini.ReadInteger("common", "language", 2), 1);
    EXPECT_EQ(ini.ReadString("APP", "title", ""), "Vardelo 批量");
}

TEST(IniFile, ValueThatIsNotAnIntegerGivesTheDefault) {
    struct Case {
        const char* text;
        int expected;
    } cases[] = {{"7", 7},   {"-3", -3}, {"+4", 4},   {"x", 2},
                 {"1 2", 2}, {"", 2},    {"0x10", 2}, {"99999999999", 2}};
    TempDir dir;
    for (const Case& c : cases) {
        WriteFile(dir / "a.ini", std::string("[common]\nlanguage=") + c.text + "\n");
        EXPECT_EQ(TIniFile(dir / "a.ini").ReadInteger("common", "language", 2), c.expected)
            << c.text;
    }
}

TEST(IniFile, LongValueIsCutWithoutSplittingACharacter) {
    TempDir dir;
    // The value is 2046 'a's plus a three-byte UTF-8 character, 2049 bytes in all. The read keeps
    // the 2046 'a's and drops the whole character rather than a part of it.
    std::string value = std::string(2046, 'a') + "批";
    WriteFile(dir / "a.ini", "[s]\nk=" + value + "\n");
    EXPECT_EQ(TIniFile(dir / "a.ini").ReadString("s", "k", ""), std::string(2046, 'a'));
}

TEST(IniFile, WriteCreatesReplacesAndAddsKeepingOtherLines) {
    TempDir dir;
    TIniFile ini(dir / "config.ini");
    // Writing to a file that does not exist creates it, holding just the section and key.
    ini.WriteString("setting", "outputFolder", "/home/u/");
    EXPECT_EQ(ReadFile(dir / "config.ini"), "[setting]\noutputFolder=/home/u/\n");

    // The file is replaced behind the existing object. The writes below must still see the new
    // text, so each one reads the file afresh.
    WriteFile(dir / "config.ini", "; mine\n[common]\nlanguage=1\n\n[Setting]\nOutputFolder=/a/\n");
    ini.WriteString("setting", "outputfolder", "/b/");
    ini.WriteInteger("common", "extra", 5);
    ini.WriteInteger("skin", "skin", 3);
    // The matched key keeps its spelling "OutputFolder" and gets the new value. A new key goes at
    // the end of its section, before the blank line. A new section is added at the end after a
    // blank line.
    EXPECT_EQ(ReadFile(dir / "config.ini"),
              "; mine\n[common]\nlanguage=1\nextra=5\n\n[Setting]\nOutputFolder=/b/\n\n"
              "[skin]\nskin=3\n");
    EXPECT_EQ(ini.ReadInteger("skin", "skin", 10), 3);
}

TEST(IniFile, RefusedWriteRaisesUnableToWrite) {
    TempDir dir;
    // The folder does not exist, so the write cannot be made.
    TIniFile ini(dir / "missing-folder/config.ini");
    try {
        ini.WriteString("setting", "outputFolder", "/x/");
        FAIL() << "no error";
    } catch (const EIniFileError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Unable to write to " + (dir / "missing-folder/config.ini"));
    }
}

} // namespace
} // namespace vardelo
