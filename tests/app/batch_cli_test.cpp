// vardelo-batch run as a program: arguments, messages and exit statuses.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <algorithm>

#include "app/file_names.h"
#include "shell_test_util.h"

namespace vardelo {
namespace {

using test::Exists;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

// Each run's outcome: `status` is the program's exit code, or -1 when it did not exit normally,
// for example when a signal ended it. `out` and `err` hold all it wrote to stdout and stderr.
struct Result {
    int status = -1;
    std::string out, err;
};

using test::Quote;

// Runs the program with `args`, stdin from `input`, in a scratch folder.
Result Batch(const std::vector<std::string>& args, const std::string& input = "") {
    // Each call gets its own scratch folder, so the redirect files of one run never mix with
    // another's, and a test can call Batch many times in a row.
    TempDir io;
    // Stdin always comes from a file, even an empty one, so the program never reads the test's
    // terminal. With the default "" it meets end of input at its first read.
    WriteFile(io / "in", input);
    std::string cmd = Quote(VARDELO_BATCH_EXE);
    for (const std::string& a : args) cmd += " " + Quote(a);
    // Every argument and path is quoted for the shell, so names with spaces or a newline reach the
    // program as single arguments, unchanged.
    cmd += " <" + Quote(io / "in") + " >" + Quote(io / "out") + " 2>" + Quote(io / "err");
    // std::system returns a wait status, not the exit code.
    const int raw = std::system(cmd.c_str());
    Result r;
    // WIFEXITED and WEXITSTATUS unpack the status. A run ended by a signal gives -1, which fails
    // every check against 0, 1 or 2.
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = ReadFile(io / "out");
    r.err = ReadFile(io / "err");
    return r;
}

// Each case runs alone. Every usage error must exit 2, start stderr with the program's prefix,
// carry the case's message on that first line, add the usage text, and print nothing on stdout.
TEST(BatchCli, UsageErrorsExitTwoWithAMessageAndTheUsage) {
    TempDir dir;
    // The files' contents are not images, which does not matter here: every case fails on its
    // arguments before any source is read.
    WriteFile(dir / "a.jpg", "x");
    // A plain file, used where a folder is expected.
    WriteFile(dir / "file", "x");
    // The output folder is the scratch folder itself, so counting its entries after the loop shows
    // that no case added anything next to a.jpg and file.
    const std::string out = dir.Path();
    struct Case {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{dir / "a.jpg"}, "no output folder"},
        {{"-o", out}, "no files or folders"},
        {{"-o", dir / "missing", dir / "a.jpg"}, "missing': No such file or directory"},
        {{"-o", dir / "file", dir / "a.jpg"}, "is not a folder"},
        {{"-o", out, "--bogus", dir / "a.jpg"}, "unknown option: --bogus"},
        {{"-o", out, "-W", "12x", dir / "a.jpg"}, "bad size for -W: '12x'"},
        {{"-o", out, "-H", "10000", dir / "a.jpg"}, "bad size for -H"},
        {{"-o", out, "-W", "-5", dir / "a.jpg"}, "bad size for -W"},
        {{"-o", out, "-q", "101", dir / "a.jpg"}, "bad JPEG quality: '101'"},
        {{"-o", out, "-q", "", dir / "a.jpg"}, "bad JPEG quality"},
        {{"-o", out, "-j", "0", dir / "a.jpg"}, "bad number of jobs"},
        {{"-o", out, "--if-exists", "maybe", dir / "a.jpg"}, "bad value for --if-exists"},
        {{"-o", out, "--filter", "sharp", dir / "a.jpg"}, "unknown filter: 'sharp'"},
        {{"-o", out, "--fast=yes", dir / "a.jpg"}, "takes no value"},
        {{"-o", out, "--max-pixels", "0", dir / "a.jpg"}, "bad pixel limit: '0'"},
        {{"-o", out, "--max-pixels", "268435457", dir / "a.jpg"}, "bad pixel limit"},
        {{"-o", out, "--max-pixels=1e6", dir / "a.jpg"}, "bad pixel limit: '1e6'"},
        {{"-o", out, dir / "a.jpg", "-q"}, "option -q needs a value"},
        {{"-o", out, "--fit", "0x0", dir / "a.jpg"}, "bad box for --fit: '0x0'"},
        {{"-o", out, "--fit", "100", dir / "a.jpg"}, "bad box for --fit"},
        {{"-o", out, "--fit", "10x10", "-W", "5", dir / "a.jpg"}, "--fit replaces -W and -H"},
        {{"-o", out, "--to", "xyz", dir / "a.jpg"}, "no writer for --to xyz (one of: "},
        {{"-o", out, "--set", "WebpQualty=5", dir / "a.jpg"},
         "unknown format option 'WebpQualty' (one of JpegProgressive, "},
        {{"-o", out, "--set", "TiffCompression=lzma", dir / "a.jpg"},
         "bad value for TiffCompression: 'lzma' (none, ccitt-rle, g3, g3-2d, g4, lzw, jpeg, "
         "packbits, zip, deflate, 0 to 10)"},
        {{"-o", out, "--set=JxlEffort=10", dir / "a.jpg"},
         "bad value for JxlEffort: '10' (1 to 9)"},
        {{"-o", out, "--set", "J2kRate", dir / "a.jpg"}, "--set takes NAME=VALUE: 'J2kRate'"},
        {{"-o", out, "--lossless=1", dir / "a.jpg"}, "takes no value"},
        {{"-o", out, "--to", "cur", dir / "a.jpg"}, "no writer for --to cur"},
        {{"-o", out, "--background", "red", dir / "a.jpg"}, "bad colour for --background"},
        {{"-o", out, "--strip=some", dir / "a.jpg"}, "bad value for --strip"},
        {{"-o", out, "--name", "", dir / "a.jpg"}, "the --name pattern is empty"},
        {{"-o", out, "--name", "../{name}", dir / "a.jpg"}, "has a '/': outputs stay in OUTDIR"},
        {{"-o", out, "--name", "{stem}", dir / "a.jpg"}, "unknown field in --name pattern"},
        {{"-o", out, "--help=colours"}, "no help topic 'colours'"},
        {{"-o", out, "--files-from="}, "--files-from needs a file name, or - for stdin"},
    };
    for (const Case& c : cases) {
        const Result r = Batch(c.args);
        EXPECT_EQ(r.status, 2) << c.message;
        // rfind with position 0 can only match at the start, so it returns 0 only when stderr
        // begins with the prefix.
        EXPECT_EQ(r.err.rfind("vardelo-batch: ", 0), 0u) << r.err;
        // Only the first line is searched. The message must be what is reported first, not a
        // phrase that also happens to appear in the usage text.
        EXPECT_NE(r.err.substr(0, r.err.find('\n')).find(c.message), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("Usage: vardelo-batch -o OUTDIR"), std::string::npos);
        EXPECT_EQ(r.out, "");
    }
    // Nothing was touched.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(out), {}), 2);
}

// Help goes to stdout with status 0. The main screen and each topic screen must each fit in 30
// lines, and each topic must show an example.
TEST(BatchCli, HelpExitsZeroOnStdoutAScreenPerTopic) {
    const Result r = Batch({"--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("--help TOPIC"), std::string::npos);
    for (const char* topic : {"size", "output", "presets", "files", "run"}) {
        const Result t = Batch({"--help", topic});
        EXPECT_EQ(t.status, 0) << topic;
        EXPECT_NE(t.out.find("Example"), std::string::npos) << topic;
        // Counting '\n' gives the number of lines of text that ends in a newline. Thirty lines is
        // the most a screen may have.
        EXPECT_LE(std::count(t.out.begin(), t.out.end(), '\n'), 30) << topic;
    }
    EXPECT_LE(std::count(r.out.begin(), r.out.end(), '\n'), 30);
    // The --help=TOPIC form must reach the same screen as --help TOPIC.
    EXPECT_NE(Batch({"--help=output"}).out.find("--if-exists ask|skip|overwrite|rename"),
              std::string::npos);
}

// The format table needs no output folder, reports what the engine really reads and writes, and
// is the one the README shows.
TEST(BatchCli, FormatsListsEveryFormatAsTheReadmeDoes) {
    // --formats needs no -o and no sources. It only prints the table and exits 0.
    const Result r = Batch({"--formats"});
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string readme = ReadFile(std::string(VARDELO_SOURCE_DIR) + "/README.md");
    // The whole output, inside a text fence, must appear word for word in README.md. Any change to
    // the table or its spacing means updating the README as well.
    EXPECT_NE(readme.find("```text\n" + r.out + "```\n"), std::string::npos)
        << "the README's format table differs from --formats:\n"
        << r.out;
    for (const char* line : {"JPEG Bitmap", "Windows Cursor", "Video for Windows", "Adobe PDF"})
        EXPECT_NE(r.out.find(line), std::string::npos) << line;
    // Row returns the line that starts with `name` and a space, or "" when there is none, so a
    // missing row fails the finds below instead of crashing. Searching for "\n" + name matches
    // only at the start of a line; `at` points at that '\n', so the row runs from at + 1 to the
    // next '\n'.
    auto Row = [&](const std::string& name) {
        const size_t at = r.out.find("\n" + name + " ");
        return at == std::string::npos ? std::string()
                                       : r.out.substr(at + 1, r.out.find('\n', at + 1) - at - 1);
    };
    EXPECT_NE(Row("JPEG Bitmap").find("jpg jpeg jpe jif"), std::string::npos);
    // The column values are matched with their exact spacing, so any change in column widths fails
    // these checks too.
    EXPECT_NE(Row("JPEG Bitmap").find("yes   yes    built in"), std::string::npos);
    EXPECT_NE(Row("Windows Cursor").find("yes   no     built in"), std::string::npos);
    EXPECT_NE(Row("Adobe PDF").find("no    no     not built"), std::string::npos);
    EXPECT_NE(Row("WebP").find("webp  "), std::string::npos);
    EXPECT_NE(Row("WebP").find("yes   yes    webp module"), std::string::npos);
    EXPECT_NE(Row("HEIF (HEIC)").find("heic heif hif"), std::string::npos);
    EXPECT_NE(Row("AVIF").find("yes   yes    heif module"), std::string::npos);
    // --formats takes no value, and giving one is a usage error.
    EXPECT_EQ(Batch({"--formats=x"}).status, 2);
}

// A format option set by name reaches the writer and wins over the source's own option; the
// help lists every option from the same table.
TEST(BatchCli, SetOptionsReachTheWriter) {
    TempDir dir;
    std::filesystem::create_directories(dir / "out");
    // ImageMagick writes the source with LZW, so a Deflate or PackBits result can only come from
    // the --set option, not from the source's own setting.
    ASSERT_EQ(std::system(
                  ("convert -size 40x30 gradient:red-blue -compress lzw " + Quote(dir / "src.tif"))
                      .c_str()),
              0);
    // Compression runs tiffinfo and returns the text after "Compression Scheme: " up to the line
    // end; 20 is that label's length. When the label is missing it returns tiffinfo's whole
    // output, so the failing check shows what went wrong.
    auto Compression = [&](const std::string& file) {
        const std::string info = dir / "info";
        std::system(("tiffinfo " + Quote(file) + " >" + Quote(info) + " 2>&1").c_str());
        const std::string text = ReadFile(info);
        const size_t at = text.find("Compression Scheme: ");
        return at == std::string::npos ? text : text.substr(at + 20, text.find('\n', at) - at - 20);
    };
    ASSERT_EQ(Compression(dir / "src.tif"), "LZW");
    // The lowercase option name is accepted, so --set matches format option names regardless of
    // case.
    Result r =
        Batch({"-o", dir / "out", "-W", "0", "--set", "tiffcompression=deflate", dir / "src.tif"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Compression(dir / "out/src.tif"), "Deflate");
    // The later setting wins.
    r = Batch({"-o", dir / "out", "-W", "0", "--if-exists", "overwrite", "--set",
               "TiffCompression=deflate", "--set", "TiffCompression=packbits", dir / "src.tif"});
    EXPECT_EQ(r.status, 0) << r.err;
    // The first run left out/src.tif behind, which is why this run needs --if-exists overwrite. Of
    // the two values for the same name, the last one given is written.
    EXPECT_EQ(Compression(dir / "out/src.tif"), "PackBits");

    // The options help topic must name the options from each format listed.
    const Result help = Batch({"--help", "options"});
    EXPECT_EQ(help.status, 0);
    for (const char* name : {"TiffCompression", "WebpQuality", "JxlEffort", "J2kRate"})
        EXPECT_NE(help.out.find(name), std::string::npos) << name;
}

// {name} turns ".png" into an empty name. The whole run is refused with status 2, and the output
// folder stays empty, even though a.jpg's name is fine. So names are checked for every source
// before any file is written.
TEST(BatchCli, APatternThatGivesAnEmptyNameTouchesNothing) {
    TempDir dir;
    std::filesystem::create_directories(dir / "out");
    WriteFile(dir / "a.jpg", "x");
    WriteFile(dir / ".png", "x");
    const Result r = Batch({"-o", dir / "out", "--name", "{name}", dir / "a.jpg", dir / ".png"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("gives " + dir / ".png" + " an empty name"), std::string::npos) << r.err;
    EXPECT_TRUE(std::filesystem::is_empty(dir / "out"));
}

TEST(BatchCli, UnwritableOutputFolderIsAUsageError) {
    TempDir dir;
    std::filesystem::create_directories(dir / "ro");
    std::filesystem::permissions(dir / "ro", std::filesystem::perms::owner_read |
                                                 std::filesystem::perms::owner_exec);
    // Permissions do not bind root; /proc/self is a folder nobody may create files in.
    std::string folder = dir / "ro";
    // Folder permissions do not stop root, so when the read-only folder is still writable the test
    // falls back to /proc/self. If both are writable, there is nothing to test against and the
    // test is skipped.
    if (::access(folder.c_str(), W_OK) == 0) folder = "/proc/self";
    if (::access(folder.c_str(), W_OK) == 0) GTEST_SKIP() << "no unwritable folder found";
    const Result r = Batch({"-o", folder, dir / "a.jpg"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("is not writable"), std::string::npos);
}

// A source that does not exist fails, and a file that is not an image is skipped. The single
// failure makes the exit status 1, and the summary on stdout counts both.
TEST(BatchCli, FailedFilesGetALineEachAndExitOne) {
    TempDir dir;
    std::filesystem::create_directories(dir / "out");
    WriteFile(dir / "notes.txt", "");
    // With two jobs the two files are handled in parallel, so the checks look for each stderr line
    // anywhere, not in any order.
    const Result r = Batch({"-o", dir / "out", "-j", "2", dir / "gone.jpg", dir / "notes.txt"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(dir / "gone.jpg" + ": "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(dir / "notes.txt" + ": skipped: not an image file this program reads"),
              std::string::npos);
    EXPECT_EQ(r.out, "0 converted, 1 skipped, 1 failed\n");
    EXPECT_FALSE(Exists(dir / "out/gone.jpg")); // no empty file left for the name
}

// --quiet removes the summary and the skip message for notes.txt. The failure for gone.jpg is
// still reported on stderr, and the exit status is still 1.
TEST(BatchCli, QuietKeepsFailuresOnly) {
    TempDir dir;
    std::filesystem::create_directories(dir / "out");
    WriteFile(dir / "notes.txt", "");
    const Result r = Batch({"-o", dir / "out", "--quiet", dir / "gone.jpg", dir / "notes.txt"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.find("notes.txt"), std::string::npos);
    EXPECT_NE(r.err.find("gone.jpg: "), std::string::npos);
}

// --files-from: the list's paths take the option's place among the arguments and are taken as
// written; the dry run shows which sources were taken, in order.
TEST(BatchCli, FileListsJoinTheArgumentsAsWritten) {
    using namespace std::string_literals;
    TempDir dir;
    // A space inside a name, a leading space and an embedded newline show that list entries are
    // taken exactly as written: no trimming and no shell-style parsing.
    const std::vector<std::string> names = {"a.jpg",      "b c.jpg",   " lead.jpg", "new\nline.jpg",
                                            "pics/d.jpg", "first.jpg", "last.jpg"};
    for (const std::string& name : names) WriteFile(dir / name, "");
    std::filesystem::create_directories(dir / "out");
    const std::string a = dir / "a.jpg", bc = dir / "b c.jpg", lead = dir / " lead.jpg",
                      newline = dir / "new\nline.jpg", pics = dir / "pics";
    // Taken together, the cases fix the list's rules. CR before LF is dropped and empty lines are
    // ignored. -0 or --null switches to NUL separators even when it comes after the list option.
    // "-" reads stdin. A folder is scanned. Each list's paths sit where its option stood.
    struct Case {
        const char* name;
        std::string list;            // written to the list file
        std::vector<std::string> at; // arguments after -o OUT --dry-run; "LIST": the file's path
        std::string input;           // standard input
        // The sources the dry run must list, in this order.
        std::vector<std::string> taken;
    } cases[] = {
        {"lines", a + "\n" + bc + "\n" + lead + "\n", {"--files-from", "LIST"}, "", {a, bc, lead}},
        {"no final line end", a + "\n" + bc, {"--files-from=LIST"}, "", {a, bc}},
        {"CRLF and empty lines",
         "\r\n" + a + "\r\n\n" + bc + "\r\n",
         {"--files-from", "LIST"},
         "",
         {a, bc}},
        {"NUL-separated",
         newline + "\0"s + bc + "\0"s,
         {"-0", "--files-from", "LIST"},
         "",
         {newline, bc}},
        {"--null after the list", a + "\0"s + bc, {"--files-from", "LIST", "--null"}, "", {a, bc}},
        {"stdin", "", {"--files-from", "-"}, bc + "\n" + a + "\n", {bc, a}},
        {"a folder in the list is scanned",
         pics + "\n",
         {"--files-from", "LIST"},
         "",
         {dir / "pics/d.jpg"}},
        {"in place among the arguments",
         a + "\n",
         {dir / "first.jpg", "--files-from", "LIST", dir / "last.jpg", "--files-from", "-"},
         bc + "\n",
         {dir / "first.jpg", a, dir / "last.jpg", bc}},
        {"an empty list takes nothing", "", {"--files-from", "LIST"}, "", {}},
    };
    for (const Case& c : cases) {
        // The same list file is rewritten for each case, and each case gets a fresh run of the
        // program.
        WriteFile(dir / "list", c.list);
        std::vector<std::string> args = {"-o", dir / "out", "--dry-run"};
        // "LIST" and "--files-from=LIST" become the real list path here, which keeps the case
        // table short.
        for (const std::string& arg : c.at)
            args.push_back(arg == "LIST"                ? dir / "list"
                           : arg == "--files-from=LIST" ? "--files-from=" + dir / "list"
                                                        : arg);
        const Result r = Batch(args, c.input);
        EXPECT_EQ(r.status, 0) << c.name << r.err;
        // The dry run prints one "source -> target" line per source. For a, that is "DIR/a.jpg ->
        // DIR/out/a.jpg", where the target keeps the source's file name in the output folder.
        std::string expected;
        for (const std::string& source : c.taken)
            expected += source + " -> " + dir / "out/" + ExtractFileName(source) + "\n";
        EXPECT_EQ(r.out, expected) << c.name;
    }
}

// A list that cannot be read is a usage error, and its message starts with the list's name. A
// missing file and a folder both count as unreadable here.
TEST(BatchCli, AFileListThatCannotBeReadIsAUsageError) {
    TempDir dir;
    std::filesystem::create_directories(dir / "out");
    WriteFile(dir / "a.jpg", "");
    for (const std::string& list : {dir / "missing.txt", dir / "out"}) {
        const Result r = Batch({"-o", dir / "out", dir / "a.jpg", "--files-from", list});
        EXPECT_EQ(r.status, 2) << list;
        EXPECT_EQ(r.err.rfind("vardelo-batch: file list '" + list + "': ", 0), 0u) << r.err;
        EXPECT_EQ(r.out, "");
    }
    // --files-from as the last argument, with no value after it, is also a usage error.
    EXPECT_EQ(Batch({"-o", dir / "out", "--files-from"}).status, 2);
}

// A recursive scan of an empty folder finds nothing. That is not an error: the exit status is 0
// and the summary shows three zero counts.
TEST(BatchCli, EmptyFolderConvertsNothingAndExitsZero) {
    TempDir dir;
    std::filesystem::create_directories(dir / "out");
    std::filesystem::create_directories(dir / "in");
    const Result r = Batch({"-o", dir / "out", "-r", "--ext", "png", dir / "in"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "0 converted, 0 skipped, 0 failed\n");
}

} // namespace
} // namespace vardelo

namespace vardelo {
namespace {

// The question comes before the load, so these hold whatever the engine can read.
TEST(BatchCli, AskReadsAnswersAndRepeatsOnNonsense) {
    // In the first case, "s" skips a.jpg. The question for b.jpg then meets end of input, which
    // skips the rest, giving two questions and two skips.
    struct Case {
        const char* input;
        const char* expectedOut;
        int questions;
    } cases[] = {
        {"s\n", "0 converted, 2 skipped, 0 failed\n", 2},
        {"x\nS\n", "0 converted, 2 skipped, 0 failed\n", 2}, // "x" is asked again, S holds for b
        {"", "0 converted, 2 skipped, 0 failed\n", 1},       // end of input skips all
    };
    // Every case gets a fresh folder with both targets present. Two jobs check that the questions
    // still come one at a time, so the answers are read in order.
    for (const Case& c : cases) {
        TempDir dir;
        WriteFile(dir / "out/a.jpg", "old");
        WriteFile(dir / "out/b.jpg", "old");
        const Result r = Batch(
            {"-o", dir / "out", "--if-exists", "ask", "-j", "2", dir / "a.jpg", dir / "b.jpg"},
            c.input);
        EXPECT_EQ(r.status, 0) << c.input << r.err;
        EXPECT_EQ(r.out, c.expectedOut) << c.input;
        // Each question prints "already exists" once, so counting that phrase counts the questions
        // asked.
        size_t asked = 0;
        for (size_t at = r.err.find("already exists"); at != std::string::npos;
             at = r.err.find("already exists", at + 1))
            ++asked;
        EXPECT_EQ(static_cast<int>(asked), c.questions) << c.input << r.err;
        // Whatever the answers, the old a.jpg must still hold its old bytes, not a new output.
        EXPECT_EQ(ReadFile(dir / "out/a.jpg"), "old");
    }
}

// Stdin is a redirected file here, so the program does not read the "o" in it as an answer. No
// question is printed, and the existing target is skipped and left unchanged.
TEST(BatchCli, WithoutATerminalExistingTargetsAreSkipped) {
    TempDir dir;
    WriteFile(dir / "out/a.jpg", "old");
    const Result r = Batch({"-o", dir / "out", dir / "a.jpg"}, "o\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "0 converted, 1 skipped, 0 failed\n");
    EXPECT_EQ(r.err.find("already exists"), std::string::npos);
    EXPECT_EQ(ReadFile(dir / "out/a.jpg"), "old");
}

} // namespace
} // namespace vardelo
