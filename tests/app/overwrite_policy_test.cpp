/*
 * Tests that check how TOverwritePolicy settles an output path that may already exist, with
 * ScriptedPrompts supplying answers and recording each question. CheckOutputFile returns the path
 * to write, or an empty string to skip. An answer ending in "All" is stored as the policy's mode,
 * so later conflicts are settled without a question. AutoRenameFile finds a free name by appending
 * "(1)" and the extension, and OverwriteCodeOf turns a dialog button plus its "for all" choice
 * into a code.
 */
#include "app/overwrite_policy.h"

#include <gtest/gtest.h>

#include "shell_test_util.h"

namespace vardelo {
namespace {

using test::ScriptedPrompts;
using test::TempDir;
using test::WriteFile;

// A path that names no existing file comes back unchanged, and the prompt object is never
// consulted.
TEST(OverwritePolicy, FreePathIsUsedWithoutAQuestion) {
    TempDir dir;
    TOverwritePolicy policy;
    ScriptedPrompts prompts;
    EXPECT_EQ(policy.CheckOutputFile(dir / "a.jpg", prompts), dir / "a.jpg");
    EXPECT_TRUE(prompts.Asked.empty());
}

// Every row queues three identical answers. A single answer asks on each of the three conflicts (3
// questions) and leaves mode 0. An "All" answer is stored as mode 2, 4 or 6, so the second and
// third conflicts ask nothing (1 question).
TEST(OverwritePolicy, EachAnswerActsAndOnlyForAllAnswersAreRemembered) {
    struct Case {
        TOverwriteCode answer;
        const char* first;     // result for the first conflict ("" = skip)
        int modeAfter;         // remembered code
        int questionsForThree; // questions asked for three conflicts in a row
    } cases[] = {
        {ocIgnore, "", 0, 3},
        {ocIgnoreAll, "", 2, 1},
        {ocOverwrite, "a.jpg", 0, 3},
        {ocOverwriteAll, "a.jpg", 4, 1},
        {ocAutoName, "a.jpg(1).jpg", 0, 3},
        {ocAutoNameAll, "a.jpg(1).jpg", 6, 1},
    };
    for (const Case& c : cases) {
        TempDir dir;
        WriteFile(dir / "a.jpg", "old");
        TOverwritePolicy policy;
        ScriptedPrompts prompts;
        prompts.Answers = {c.answer, c.answer, c.answer};
        const std::string first = policy.CheckOutputFile(dir / "a.jpg", prompts);
        EXPECT_EQ(first, *c.first ? dir / c.first : "") << c.answer;
        EXPECT_EQ(policy.OverwriteMode(), c.modeAfter) << c.answer;
        policy.CheckOutputFile(dir / "a.jpg", prompts);
        policy.CheckOutputFile(dir / "a.jpg", prompts);
        EXPECT_EQ(static_cast<int>(prompts.Asked.size()), c.questionsForThree) << c.answer;
        // The question names the conflicting path itself, not a renamed candidate.
        EXPECT_EQ(prompts.Asked.front(), dir / "a.jpg");
    }
}

TEST(OverwritePolicy, UnknownAnswerSkipsAndAsksAgain) {
    TempDir dir;
    WriteFile(dir / "a.jpg", "old");
    TOverwritePolicy policy;
    ScriptedPrompts prompts;
    // An answer code that the cases above never use acts as a skip and is not remembered, so the
    // next conflict asks again.
    prompts.Answers = {static_cast<TOverwriteCode>(1), ocOverwrite};
    EXPECT_EQ(policy.CheckOutputFile(dir / "a.jpg", prompts), "");
    EXPECT_EQ(policy.CheckOutputFile(dir / "a.jpg", prompts), dir / "a.jpg");
}

TEST(OverwritePolicy, RememberedAnswerHoldsUntilChanged) {
    TempDir dir;
    WriteFile(dir / "a.jpg", "old");
    TOverwritePolicy policy;
    // Setting the mode directly acts like an earlier "Overwrite all" answer; any question would
    // throw, because the answer queue is empty.
    policy.SetOverwriteMode(ocOverwriteAll);
    ScriptedPrompts prompts;
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(policy.CheckOutputFile(dir / "a.jpg", prompts), dir / "a.jpg");
    EXPECT_TRUE(prompts.Asked.empty());
}

// The whole old name, extension included, is kept and "(1)" plus the extension is added. When that
// name is taken too, the step repeats on the new name, giving "a.jpg(1).jpg(1).jpg"; a name
// without an extension just gets "(1)".
TEST(AutoRename, AppendsOneAndTheExtensionEachTime) {
    TempDir dir;
    TOverwritePolicy policy;
    EXPECT_EQ(policy.AutoRenameFile(dir / "a.jpg"), dir / "a.jpg");
    WriteFile(dir / "a.jpg", "");
    EXPECT_EQ(policy.AutoRenameFile(dir / "a.jpg"), dir / "a.jpg(1).jpg");
    WriteFile(dir / "a.jpg(1).jpg", "");
    EXPECT_EQ(policy.AutoRenameFile(dir / "a.jpg"), dir / "a.jpg(1).jpg(1).jpg");
    WriteFile(dir / "noext", "");
    EXPECT_EQ(policy.AutoRenameFile(dir / "noext"), dir / "noext(1)");
}

TEST(AutoRename, EndsWhenNamesGrowTooLong) {
    // With the injected predicate in place of the file system, renaming must run past 300
    // characters and still return.
    TOverwritePolicy policy([](const std::string& p) { return p.size() > 300; });
    EXPECT_GT(policy.AutoRenameFile("/x/a.jpg").size(), 300u);
}

// Each button gives its single code, or its "All" code when the second argument is true.
TEST(OverwritePolicy, ButtonsGiveTheirCodes) {
    EXPECT_EQ(OverwriteCodeOf(TOverwriteButton::Ignore, false), ocIgnore);
    EXPECT_EQ(OverwriteCodeOf(TOverwriteButton::Ignore, true), ocIgnoreAll);
    EXPECT_EQ(OverwriteCodeOf(TOverwriteButton::Overwrite, false), ocOverwrite);
    EXPECT_EQ(OverwriteCodeOf(TOverwriteButton::Overwrite, true), ocOverwriteAll);
    EXPECT_EQ(OverwriteCodeOf(TOverwriteButton::AutoName, false), ocAutoName);
    EXPECT_EQ(OverwriteCodeOf(TOverwriteButton::AutoName, true), ocAutoNameAll);
}

} // namespace
} // namespace vardelo
