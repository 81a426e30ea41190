/*
 * Tests the folder scan: wildcard matching of names, which folders the scan enters, separator and
 * missing-folder handling, and the stepwise walk. It also checks that results come in natural
 * order. The tests work on real files written into a temporary folder. Most cases go through Scan,
 * which filters and sorts, so they compare sets of paths. The last two tests compare the order the
 * scan itself produces.
 */
#include "app/folder_scan.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "app/file_names.h"
#include "shell_test_util.h"

namespace vardelo {
namespace {

using test::TempDir;
using test::WriteFile;

// Passing every path through AddFileToList drops names the list refuses, such as b.txt. Sorting
// makes the result independent of the order in which the folder is read.
TFileList Scan(const std::string& folder, bool sub, const std::string& ext) {
    TFileList list;
    AddFilesInFolder(folder, sub, ext, [&](const std::string& p) { AddFileToList(list, p); });
    std::sort(list.begin(), list.end());
    return list;
}

// "?" stands for one character, not one byte, since "照.jpg" matches "?.jpg". "*.*" also matches a
// name with no dot, while "*." matches no name that has an extension.
TEST(FolderScan, PatternMatchesNamesWithoutRegardToCase) {
    struct Case {
        const char* name;
        const char* pattern;
        bool match;
    } cases[] = {
        {"a.JPG", "*.jpg", true},    {"a.jpg", "*.JPG", true},  {"a.jpeg", "*.jpg", false},
        {"noext", "*.*", true},      {"a.png", "*.p?g", true},  {"a.pg", "*.p?g", false},
        {"a.b.c", "*.c", true},      {"a.jpg", "*.j*", true},   {"sub", "*.png", false},
        {"照片.jpg", "*.jpg", true}, {"照.jpg", "?.jpg", true}, {"x.jpg", "*.", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MatchesPattern(c.name, c.pattern), c.match) << c.name << " " << c.pattern;
}

// The filter also applies to folder names. With "png" the folder "sub" does not match, so c.png is
// never reached. "gif" finds nothing for the same reason. An empty filter and "*" accept every
// name.
TEST(FolderScan, SubfoldersAreEnteredOnlyWhenAskedAndWhenTheirNamesMatch) {
    TempDir dir;
    WriteFile(dir / "a.jpg", "");
    WriteFile(dir / "b.txt", "");
    WriteFile(dir / "sub/c.png", "");
    WriteFile(dir / "sub/deeper/d.GIF", "");
    struct Case {
        bool sub;
        const char* ext;
        TFileList expected;
    } cases[] = {
        {true, "*", {dir / "a.jpg", dir / "sub/c.png", dir / "sub/deeper/d.GIF"}},
        {false, "*", {dir / "a.jpg"}},
        {true, "", {dir / "a.jpg", dir / "sub/c.png", dir / "sub/deeper/d.GIF"}},
        {true, "png", {}},
        {true, "JPG", {dir / "a.jpg"}},
        {true, "gif", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Scan(dir.Path(), c.sub, c.ext), c.expected) << c.sub << " '" << c.ext << "'";
}

// A hidden file (.c.jpg) is listed but a hidden folder (.cache) is not entered. A linked file is
// listed, while linked folders are skipped, which keeps the "loop" link from recursing forever.
TEST(FolderScan, HiddenFoldersAndLinkedFoldersAreNotEntered) {
    TempDir dir;
    WriteFile(dir / "in/a.jpg", "");
    WriteFile(dir / "in/.cache/b.jpg", "");
    WriteFile(dir / "in/.c.jpg", "");
    WriteFile(dir / "elsewhere/c.jpg", "");
    std::filesystem::create_directory_symlink(dir / "elsewhere", dir / "in/link");
    std::filesystem::create_symlink(dir / "elsewhere/c.jpg", dir / "in/filelink.jpg");
    std::filesystem::create_directory_symlink(dir / "in", dir / "in/loop");
    EXPECT_EQ(Scan(dir / "in", true, "*"),
              (TFileList{dir / "in/.c.jpg", dir / "in/a.jpg", dir / "in/filelink.jpg"}));
}

// A missing folder adds nothing and does not raise an error.
TEST(FolderScan, PathsJoinWithOneSeparatorAndBadFoldersAddNothing) {
    TempDir dir;
    WriteFile(dir / "a.jpg", "");
    EXPECT_EQ(Scan(dir.Path() + "/", false, "*"), (TFileList{dir / "a.jpg"}));
    EXPECT_EQ(Scan(dir / "missing", true, "*"), TFileList{});
}

// The walk in steps gives the same paths in the same order as the scan at once, one entry a
// step, and then stays done.
TEST(FolderScan, WalkInStepsGivesWhatTheWholeScanGives) {
    TempDir dir;
    for (const char* name : {"a.jpg", "b.txt", "sub/c.png", "sub/deeper/d.gif", "e.bmp"})
        WriteFile(dir / name, "");
    TFileList whole;
    AddFilesInFolder(dir.Path(), true, "*", [&](const std::string& p) { whole.push_back(p); });
    // The walk takes the same folder, recursion flag and filter as the whole scan, so its results
    // can be compared path for path.
    TFolderWalk walk(dir.Path(), true, "*");
    TFileList stepped;
    int steps = 0;
    // Step returns nullopt for folder entries such as "sub" and "deeper". That is why eight steps
    // yield only five paths.
    while (!walk.Done()) {
        if (std::optional<std::string> path = walk.Step()) stepped.push_back(*path);
        ++steps;
    }
    EXPECT_EQ(stepped, whole);
    EXPECT_EQ(whole.size(), 5u); // also b.txt: the list's own test leaves it out
    EXPECT_EQ(steps, 8);         // seven entries, one a step, and the step that finds the end
    EXPECT_EQ(walk.Step(), std::nullopt);
    // A missing folder gives a walk that is already done before any step.
    EXPECT_TRUE(TFolderWalk(dir / "missing", true, "*").Done());
}

} // namespace
} // namespace vardelo

namespace vardelo {
namespace {

TEST(FolderScan, NamesComeInNaturalOrder) {
    const std::vector<std::string> sorted = {"IMG_2.jpg", "img_10.jpg", "p01.jpg", "p1.jpg",
                                             "p2.jpg",    "p03.jpg",    "p10.jpg", "p10a.jpg",
                                             "p10b.jpg",  "q.jpg"};
    for (size_t i = 0; i + 1 < sorted.size(); ++i) {
        EXPECT_TRUE(NaturalLess(sorted[i], sorted[i + 1])) << sorted[i] << " " << sorted[i + 1];
        EXPECT_FALSE(NaturalLess(sorted[i + 1], sorted[i])) << sorted[i + 1] << " " << sorted[i];
    }
    EXPECT_FALSE(NaturalLess("a", "a"));
    EXPECT_TRUE(NaturalLess("99999999999999999999998", "99999999999999999999999"));

    test::TempDir dir;
    for (const char* name : {"p05.jpg", "p1.jpg", "p10.jpg", "p3.jpg", "P2.jpg"})
        test::WriteFile(dir / name, "");
    // No sort is applied here, so the natural order comes from AddFilesInFolder itself.
    TFileList found;
    AddFilesInFolder(dir.Path(), false, "*", [&](const std::string& p) { found.push_back(p); });
    EXPECT_EQ(found, (TFileList{dir / "p1.jpg", dir / "P2.jpg", dir / "p3.jpg", dir / "p05.jpg",
                                dir / "p10.jpg"}));
}

} // namespace
} // namespace vardelo
