/*
 * Tests the list helpers: which paths the list accepts, adding and deleting items, moving one or
 * several selected items, and joining an output folder with a source name. Each test is a table of
 * cases, or a short sequence of calls whose list is checked after each step.
 */
#include "app/file_names.h"

#include <gtest/gtest.h>

namespace vardelo {
namespace {

// The extension is compared without regard to case and only in the last path part, so "/p.jpg/e"
// is refused. "x.jp" and "x.t" pass while "c.tiff" and "x.heix" fail, because the test asks
// whether the extension occurs inside the accepted list.
TEST(FileList, ExtensionTestIsASubstringTestOfTheAcceptedList) {
    struct Case {
        const char* path;
        bool accepted;
    } cases[] = {
        {"/p/a.PNG", true},       {"/p/b.jpeg", true}, {"/p/c.tiff", false},
        {"/p/d.tif", true},       {"/p/e", false},     {"/p/x.jp", true},
        {"/p/x.t", true},         {"/p/x.txt", false}, {"/p.jpg/e", false},
        {"/p/.hidden.gif", true}, {"/p/x.AVI", true},  {"/p/x.webp", true},
        {"/p/x.heic", true},      {"/p/x.AVIF", true}, {"/p/x.heix", false},
        {"/p/x.jpg.txt", false},  {"rel.cur", true},
    };
    for (const Case& c : cases) EXPECT_EQ(IsAcceptedFile(c.path), c.accepted) << c.path;
}

// A path that is already listed is added again, not merged. A refused path returns false and
// leaves the list as it was.
TEST(FileList, SamePathTwiceGivesTwoItemsAndRejectedPathsAreDropped) {
    TFileList list;
    EXPECT_TRUE(AddFileToList(list, "/p/a.jpg"));
    EXPECT_TRUE(AddFileToList(list, "/p/a.jpg"));
    EXPECT_FALSE(AddFileToList(list, "/p/b.txt"));
    EXPECT_EQ(list, (TFileList{"/p/a.jpg", "/p/a.jpg"}));
}

// The moves return the selection's new index. Up(1) on a,b,c gives b,a,c and returns 0. Down(0)
// swaps them back and returns 1. At either end the index comes back unchanged, and -1 (nothing
// selected) is passed through by both moves and by delete.
TEST(FileList, MovesExchangeNeighboursAndStopAtTheEnds) {
    TFileList list = {"a.jpg", "b.jpg", "c.jpg"};
    EXPECT_EQ(MoveSelectedUp(list, 1), 0);
    EXPECT_EQ(list, (TFileList{"b.jpg", "a.jpg", "c.jpg"}));
    EXPECT_EQ(MoveSelectedUp(list, 0), 0);
    EXPECT_EQ(MoveSelectedDown(list, 2), 2);
    EXPECT_EQ(MoveSelectedDown(list, 0), 1);
    EXPECT_EQ(list, (TFileList{"a.jpg", "b.jpg", "c.jpg"}));
    EXPECT_EQ(MoveSelectedUp(list, -1), -1);
    DeleteSelectedFile(list, -1);
    DeleteSelectedFile(list, 1);
    EXPECT_EQ(list, (TFileList{"a.jpg", "c.jpg"}));
}

// A trailing separator on the folder is not doubled, and the root "/" gives "/b.png".
// ExtractFileExt takes the part from the last dot of the file name, so a dot in a folder name
// yields "".
TEST(TargetPath, OutputFolderGetsOneSeparatorAndTheSourceName) {
    struct Case {
        const char* folder;
        const char* source;
        const char* target;
    } cases[] = {
        {"/out", "/pics/a.JPG", "/out/a.JPG"},
        {"/out/", "/pics/a.JPG", "/out/a.JPG"},
        {"/", "/pics/b.png", "/b.png"},
        {"/out", "rel.gif", "/out/rel.gif"},
    };
    for (const Case& c : cases) EXPECT_EQ(TargetPath(c.folder, c.source), c.target);
    EXPECT_EQ(ExtractFileExt("/a.b/c"), "");
    EXPECT_EQ(ExtractFileExt("/a/c.tar.gz"), ".gz");
}

} // namespace
} // namespace vardelo

namespace vardelo {
namespace {

// MoveSelection returns each swap as (from, to) in the order it was done. Moving up works from the
// top, so {F,T,T,F} gives (1,0) then (2,1). Moving down works from the bottom, giving (2,3) then
// (1,2). A selected block already at the end stays put, while the other selected items still move:
// {T,F,T,T} down moves only item 0.
TEST(FileList, SeveralSelectedItemsMoveTogetherAndStopAtTheEnds) {
    struct Case {
        std::vector<bool> selected;
        bool up;
        std::vector<bool> after;
        std::vector<std::pair<int, int>> swaps;
    } cases[] = {
        {{false, true, false, true}, true, {true, false, true, false}, {{1, 0}, {3, 2}}},
        {{true, true, false, false}, true, {true, true, false, false}, {}},
        {{false, true, true, false}, true, {true, true, false, false}, {{1, 0}, {2, 1}}},
        {{true, false, true, true}, false, {false, true, true, true}, {{0, 1}}},
        {{false, true, true, false}, false, {false, false, true, true}, {{2, 3}, {1, 2}}},
        {{}, true, {}, {}},
    };
    for (Case& c : cases) {
        std::vector<bool> selected = c.selected;
        EXPECT_EQ(MoveSelection(selected, c.up), c.swaps);
        EXPECT_EQ(selected, c.after);
    }
}

} // namespace
} // namespace vardelo
