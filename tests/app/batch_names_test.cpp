// vardelo-batch's target names and folders.
#include <gtest/gtest.h>

#include "app/cli/batch_names.h"

namespace vardelo {
namespace {

TEST(BatchNames, PatternsExtensionsAndFolders) {
    struct Case {
        TBatchNaming naming;
        TBatchItem item;
        int n, w, h;
        const char* target;
    } cases[] = {
        // Without options: the source's own name, letter case and all.
        {{"/out", "", "", false}, {"/in/A.JPG", "", ""}, 1, 0, 0, "/out/A.JPG"},
        {{"/out/", "", "", false}, {"x.tar.png", "", ""}, 1, 0, 0, "/out/x.tar.png"},
        // --to replaces the last extension only.
        {{"/out", "png", "", false}, {"/in/x.tar.jpg", "", ""}, 1, 0, 0, "/out/x.tar.png"},
        {{"/out", "jpg", "", false}, {"/in/x.jpg", "", ""}, 1, 0, 0, "/out/x.jpg"},
        {{"/out", "jpg", "", false}, {"/in/X.JPG", "", ""}, 1, 0, 0, "/out/X.jpg"},
        // A file found by its content gets its format's extension.
        {{"/out", "", "", false}, {"/in/scan", "", "tif"}, 1, 0, 0, "/out/scan.tif"},
        {{"/out", "", "", false}, {"/in/scan.dat", "", "jpg"}, 1, 0, 0, "/out/scan.jpg"},
        // Patterns: every field, text around them, the extension appended.
        {{"/out", "", "{name}-{w}x{h}px", false},
         {"/in/a.png", "", ""},
         3,
         640,
         480,
         "/out/a-640x480px.png"},
        {{"/out", "jpg", "{n}_{name}_{ext}", false},
         {"/in/a.png", "", ""},
         12,
         1,
         1,
         "/out/12_a_png.jpg"},
        {{"/out", "", "{{name}}", false}, {"/in/a.gif", "", ""}, 1, 1, 1, "/out/{{name}}.gif"},
        // --keep-tree: the subfolder below the folder argument.
        {{"/out", "", "", true}, {"/in/a/b/c.png", "a/b", ""}, 1, 0, 0, "/out/a/b/c.png"},
        {{"/out", "", "", false}, {"/in/a/b/c.png", "a/b", ""}, 1, 0, 0, "/out/c.png"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BatchTargetFolder(c.naming, c.item) +
                      BatchTargetName(c.naming, c.item, c.n, c.w, c.h),
                  c.target)
            << c.item.Source << " " << c.naming.Pattern;
    EXPECT_TRUE(PatternNeedsSize("{name}-{h}"));
    EXPECT_FALSE(PatternNeedsSize("{name}-{n}"));
}

TEST(BatchNames, SubFoldersStayBelowTheirRoot) {
    EXPECT_EQ(SubFolderBelow("/in", "/in/x.png"), "");
    EXPECT_EQ(SubFolderBelow("/in/", "/in/a/b/x.png"), "a/b");
    EXPECT_EQ(SubFolderBelow("in", "in/a/x.png"), "a");
    EXPECT_EQ(SubFolderBelow("/in", "/elsewhere/x.png"), "");
}

} // namespace
} // namespace vardelo
