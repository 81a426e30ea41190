#include "app/folder_scan.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "app/file_names.h"
#include "shell_test_util.h"

namespace vardelo {
namespace {

using test::TempDir;
using test::WriteFile;

TFileList Scan(const std::string& folder, bool sub, const std::string& ext) {
    TFileList list;
    AddFilesInFolder(folder, sub, ext, [&](const std::string& p) { AddFileToList(list, p); });
    std::sort(list.begin(), list.end());
    return list;
}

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

TEST(FolderScan, PathsJoinWithOneSeparatorAndBadFoldersAddNothing) {
    TempDir dir;
    WriteFile(dir / "a.jpg", "");
    EXPECT_EQ(Scan(dir.Path() + "/", false, "*"), (TFileList{dir / "a.jpg"}));
    EXPECT_EQ(Scan(dir / "missing", true, "*"), TFileList{});
    int steps = 0;
    AddFilesInFolder(
        dir.Path(), false, "*", [](const std::string&) {}, [&] { ++steps; });
    EXPECT_EQ(steps, 1);
}

} // namespace
} // namespace vardelo
