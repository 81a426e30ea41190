/*
 * Tests LoadLanguageFile and the LanguageKeys table that lists every text the program looks up by
 * section and key. A missing file or absent key gives an empty text. Sections and keys match
 * without regard to case, and only keys in the table are read. RunTextsOf picks the
 * running-conversion texts out of the loaded set. The shipped language files must hold exactly the
 * table's keys, each with a text.
 */
#include "app/language.h"

#include <gtest/gtest.h>

#include <set>

#include "app/convert_run.h"
#include "app/ini_file.h"
#include "shell_test_util.h"

namespace vardelo {
namespace {

using test::TempDir;
using test::WriteFile;

TEST(LanguageFile, OnlyTitleLeavesEveryOtherTextEmpty) {
    TempDir dir;
    WriteFile(dir / "en.ini", "[App]\nTitle=Resizer\n");
    const TLanguageTexts t = LoadLanguageFile(dir / "en.ini");
    EXPECT_EQ(t.Title(), "Resizer");
    for (const TLanguageKey& k : LanguageKeys())
        if (k.Key != "Title") EXPECT_EQ(t.Text(k.Section, k.Key), "") << k.Section << "/" << k.Key;
}

TEST(LanguageFile, MissingFileLeavesEveryTextEmpty) {
    TempDir dir;
    const TLanguageTexts t = LoadLanguageFile(dir / "none.ini");
    for (const TLanguageKey& k : LanguageKeys()) EXPECT_EQ(t.Text(k.Section, k.Key), "");
}

TEST(LanguageFile, ChooserLabelComesFromTheMisspelledKeyOnly) {
    TempDir dir;
    // Only the key spelled "labelDiretroy" is read, so the correctly spelled one is ignored.
    // "[FRMMAIN]" and "CAPTION" still match frmMain/caption, because case does not count.
    WriteFile(dir / "a.ini", "[frmDirectory]\nlabelDirectory=wrong\nlabelDiretroy=Folder\n"
                             "[FRMMAIN]\nCAPTION=Main\n");
    const TLanguageTexts t = LoadLanguageFile(dir / "a.ini");
    EXPECT_EQ(t.Text("frmDirectory", "labelDiretroy"), "Folder");
    EXPECT_EQ(t.Text("frmDirectory", "labelDirectory"), "");
    EXPECT_EQ(t.Main("caption"), "Main");
    EXPECT_EQ(t.Title(), ""); // the title comes only from App/Title
}

TEST(LanguageFile, KeyTableHoldsEverySectionInReadingOrder) {
    const auto keys = LanguageKeys();
    // The counts per section add up to 135 keys. The title comes first, then frmMain's 43, and the
    // remaining sections run in table order.
    ASSERT_EQ(keys.size(), 1u + 43u + 18u + 2u + 11u + 6u + 2u + 34u + 4u + 7u + 7u);
    EXPECT_EQ(keys.front().Key, "Title");
    EXPECT_EQ(keys[1].Section, "frmMain");
    EXPECT_EQ(keys.back().Section, "frmOverWrite");
    EXPECT_EQ(keys.back().Key, "labelDetails");
    std::set<std::pair<std::string_view, std::string_view>> unique;
    // insert gives false for a section and key pair already present, so any duplicate in the table
    // fails here.
    for (const TLanguageKey& k : keys) EXPECT_TRUE(unique.insert({k.Section, k.Key}).second);
}

TEST(LanguageFile, RunTextsComeFromTheirKeys) {
    TempDir dir;
    WriteFile(dir / "a.ini", "[App]\nTitle=T\n[frmMain]\nmsgStatusReady=R\nmsgStatusRun=S %s\n"
                             "msgFolderView=V\nmsgFinishInfo=F\nStringLoadFailed=L\n"
                             "StringSkipped=K\nStringNoWriter=N\nStringExistsSkipped=E\n"
                             "StringOnePageKept=O\nStringPagesLeftOut=P %s\nStringWarnings=W\n");
    const TRunTexts t = RunTextsOf(LoadLanguageFile(dir / "a.ini"));
    // Each text is one or two letters, concatenated in field order. A field read from the wrong
    // key shows up as a changed string.
    EXPECT_EQ(t.Title + t.StatusReady + t.StatusRun + t.FolderView + t.FinishInfo + t.LoadFailed +
                  t.Skipped + t.NoWriter + t.Exists + t.OnePageKept + t.PagesLeftOut + t.Warnings,
              "TRS %sVFLKNEOP %sW");
}

// The shipped files hold every key with a text, and nothing else.
TEST(LanguageFile, ShippedFilesHoldEveryKey) {
    for (const char* name : {"en.ini", "gb.ini"}) {
        const std::string path = std::string(VARDELO_LANGUAGE_DIR) + "/" + name;
        const TLanguageTexts t = LoadLanguageFile(path);
        for (const TLanguageKey& k : LanguageKeys())
            EXPECT_NE(t.Text(k.Section, k.Key), "") << name << " " << k.Section << "/" << k.Key;
        // These three texts are filled in at run time, so each must keep its %s placeholder.
        EXPECT_NE(t.Main("msgStatusRun").find("%s"), std::string::npos) << name;
        EXPECT_NE(t.Main("StringPagesLeftOut").find("%s"), std::string::npos) << name;
        EXPECT_NE(t.Main("msgStatusScan").find("%s"), std::string::npos) << name;

        // The raw lines are scanned as well. Every key line must be in the table, and the count of
        // lines must equal the table's size, so each shipped file holds each key once and nothing
        // else.
        std::ifstream in(path);
        std::string line, section;
        int lines = 0;
        while (std::getline(in, line)) {
            if (line.empty()) continue;
            if (line[0] == '[') {
                // The section name is the text between the brackets. "[frmMain]" has ']' at 8, so
                // substr(1, 7) gives "frmMain".
                section = line.substr(1, line.find(']') - 1);
                continue;
            }
            ++lines;
            const std::string key = line.substr(0, line.find('='));
            bool known = false;
            for (const TLanguageKey& k : LanguageKeys())
                known = known || (k.Section == section && k.Key == key);
            EXPECT_TRUE(known) << name << " " << section << "/" << key;
        }
        EXPECT_EQ(lines, static_cast<int>(LanguageKeys().size())) << name;
    }
}

} // namespace
} // namespace vardelo
