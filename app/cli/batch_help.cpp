// vardelo-batch's help: an overview that fits one screen, and one screen per topic.
#include <string_view>
#include <utility>

#include "app/cli/batch_options.h"
#include "app/format_options.h"

namespace vardelo {

// The -h overview. The topics it lists are the keys of kTopics plus "options", which
// BatchHelpTopic builds on its own. It is a raw string, so quotes, braces and line breaks stand
// exactly as printed. The exit status line here and the one in the "run" topic are separate texts,
// and they are kept in step by hand.
const char* const kBatchUsage =
    R"(Usage: vardelo-batch -o OUTDIR [options] FILE|FOLDER...

Resizes and re-encodes image files into OUTDIR, each under its own name and in its own
format, exactly as the Vardelo window does with the same settings.

  -o OUTDIR    output folder (must exist and be writable)
  -W N|auto    target width (default 1024)      -H N|auto   target height (default auto)
  -q 0..100    JPEG quality (default 80)        -j N        files at once (default: CPUs)
  -r           scan subfolders of FOLDER arguments
  -h, --help   this overview; --help TOPIC shows a topic's options with examples
  --formats    the formats the engine reads and writes, with their extensions

Topics:
  size     -W -H --fit --fill --shrink-only --auto-rotate --filter --fast
  output   --to --background --strip --srgb --max-bytes --keep-smaller --keep-dates --name
           --keep-tree --if-exists --in-place -q
  presets  --preset --config: the window's saved settings
  files    -r --ext --files-from -0 --max-pixels, and which files are taken
  run      -j --dry-run --json --quiet --strict, exit status
  options  the format options of --set NAME=VALUE and --lossless

Exit status: 0 all files done, 1 some file failed, 2 usage error.
)";

namespace {

// Maps each topic name to its help text, searched in order by BatchHelpTopic. The texts are string
// literals with static storage, so the returned pointers stay valid for the whole run. A name
// added here is at once accepted by --help NAME, because ParseBatchArguments asks BatchHelpTopic.
// The overview's Topics list and the "no help topic" message in ParseBatchArguments are separate
// text and need the same change.
constexpr std::pair<std::string_view, const char*> kTopics[] = {
    {"size", R"(Size options (vardelo-batch --help size)

  -W N|auto            target width in pixels, 0 keeps the source width (default 1024)
  -H N|auto            target height in pixels, 0 keeps the source height (default auto);
                       auto derives the side from the other one, keeping the aspect ratio
  --fit WxH            fit inside a W x H box keeping the aspect ratio (the side that limits
                       more decides); either side may be auto; replaces -W and -H
  --fill WxH           cover a W x H box keeping the aspect ratio, then cut its centre to
                       exactly W x H (square thumbnails); replaces -W and -H
  --shrink-only        never enlarge: an image already inside the target keeps its size
  --auto-rotate        turn JPEG and TIFF images upright by their EXIF orientation first,
                       store orientation 1; the size applies to the upright image
  --filter NAME        none|triangle|hermite|bell|bspline|lanczos3|mitchell|nearest|linear|
                       fastlinear|bilinear|bicubic|projectbw|projectwb (default none:
                       nearest neighbour, fast but aliased); with a filter, JPEG sources are
                       decoded at the reduced scale that leaves twice the target
  --fast               decode JPEG sources at a reduced scale that just covers the target

Examples:
  vardelo-batch -o out --fit 1920x1080 --shrink-only photos/
  vardelo-batch -o out -W 1024 --auto-rotate phone/*.jpg
  vardelo-batch -o thumbs --fill 256x256 --filter lanczos3 photos/
)"},
    {"output", R"(Output options (vardelo-batch --help output)

  -q 0..100            JPEG quality (default 80)
  --to EXT             write every output in the format of EXT (jpg, png, tif...), named
                       after its source; that format's options take their defaults
  --background COLOR   what transparency becomes in a format without it, with --to
                       (#RRGGBB, white or black; default white)
  --strip [all|gps]    drop EXIF, IPTC, XMP and comments, keep the ICC profile; all: the
                       profile too; gps: only the location (EXIF GPS, XMP exif:GPS...)
  --max-bytes N[k|M]   lossy outputs: the largest quality up to -q whose file fits (at most
                       8 encodes); one that does not fit at quality 1 is written so, warned
  --keep-smaller       a source written in its own format at its own size is copied instead
                       when the new file would be larger
  --keep-dates         outputs take their source's modification time
  --srgb               colours from the ICC profile to sRGB, which the output then carries;
                       a profile --to or --strip all would drop is applied so in any case
  --name PATTERN       output names from {name} {ext} {w} {h} {n} (n counts files from 1)
  --keep-tree          with FOLDER arguments, mirror each file's subfolder under OUTDIR
  --if-exists ask|skip|overwrite|rename
                       when the target exists (default: ask on a terminal, skip otherwise);
                       rename writes NAME.EXT(1).EXT
  --in-place           a target that is one of the sources replaces it (else it is skipped)
  --set NAME=VALUE     a format option of the outputs (--help options lists them); repeatable
  --lossless           every output lossless where its format can be (WebP, JPEG XL, JPEG 2000)

Examples:
  vardelo-batch -o out --to jpg --background '#000000' icons/*.png
  vardelo-batch -o out -r --keep-tree --name '{name}-{w}px' ~/Pictures
  vardelo-batch -o . --in-place --strip -W 0 -H 0 *.jpg
  vardelo-batch -o web --max-bytes 300k --strip gps --keep-dates photos/
)"},
    {"presets", R"(Presets (vardelo-batch --help presets)

  --preset NAME        start from a preset saved in the window (Presets menu): its size,
                       format, quality, filter, metadata and file options, and its output
                       folder when -o is not given; the other options apply over it
  --config FILE        read presets from FILE instead of the window's config.ini

Example:
  vardelo-batch --preset "Web 1600" photos/
)"},
    {"files", R"(Files (vardelo-batch --help files)

  -r                   scan subfolders of FOLDER arguments (not hidden ones, not links)
  --ext EXT            only entries of FOLDER arguments matching *.EXT (default *), letter
                       case ignored; with -r this applies to subfolder names too
  --files-from LIST    the paths in LIST too, one a line, where the option stands among the
                       FILE|FOLDER arguments; - reads standard input. Lines are taken as they
                       are (blanks kept; a CR at the end and empty lines dropped)
  -0, --null           the lists are NUL-separated, as find -print0 writes them
  --max-pixels N       refuse sources of more than N pixels (default and most: 268435456)

Every file whose extension names a format the engine reads is taken (.jpg, .tiff, .jif,
.j2c, .targa...); a file with an unknown extension is taken when its content is such a
format, and its output gets that format's extension. Files the engine cannot read (camera
RAW, PostScript, PDF) are skipped with a line saying why.

Examples:
  vardelo-batch -o out -r --ext tif scans/
  find ~/Pictures -name '*.jpg' -print0 | vardelo-batch -o out -0 --files-from -
)"},
    {"run", R"(Running (vardelo-batch --help run)

  -j N                 convert N files at once (default: number of processors)
  --dry-run            print each source and the target it would get (and whether that
                       target exists), touch nothing
  --json               one JSON object per file on standard output (source, target, result,
                       reason, warnings, sizes, seconds) in place of the progress bar and
                       summary
  --quiet              no progress bar, notes or summary; failures and warnings are still
                       reported
  --strict             a damaged file that its reader could only partly decode (data ending
                       early, corrupt segments) fails with nothing written; without it such a
                       file is written as far as it could be read and reported "converted
                       with warnings" (JSON result "warning")

Exit status: 0 all files done (skipped files included), 1 some file failed or the run was
interrupted, 2 usage error (nothing was touched).

Example:
  vardelo-batch -o out --json -W 800 photos/ | jq -r 'select(.result=="failed").source'
)"},
};

} // namespace

// Returns the help text of a topic, or nullptr for an unknown name. ParseBatchArguments uses the
// null result in two ways: to decide whether the word after --help is a topic it should consume,
// and to reject an unknown --help=TOPIC. Names match exactly, letter case included, so "Size" is
// not found.
const char* BatchHelpTopic(const std::string& topic) {
    // Searches the fixed topics first, a linear search over the five entries of kTopics.
    for (const auto& [name, text] : kTopics)
        if (name == topic) return text;
    // "options" cannot sit in the constexpr kTopics table because its text comes from a function
    // call, FormatOptionsHelp(), made at run time.
    if (topic == "options") {
        // Written from the options' own table, so the help cannot drift from what --set takes.
        static const std::string text =
            "Format options (vardelo-batch --help options)\n\n"
            "--set NAME=VALUE sets one for every output of its format; names ignore letter case,\n"
            "values are numbers or the words shown. Later settings win.\n\n" +
            FormatOptionsHelp() +
            "\nExamples:\n"
            "  vardelo-batch -o out --to webp --set WebpQuality=90 photos/\n"
            "  vardelo-batch -o out --to tif --set TiffCompression=deflate scans/\n";
        // The text is a function-local static, built once on the first call, and C++ makes that
        // initialisation thread-safe. Its c_str() pointer therefore outlives this call, like the
        // pointers of kTopics, and later calls return the same pointer without rebuilding the
        // text.
        return text.c_str();
    }
    // Every other name yields nullptr, the empty string included.
    return nullptr;
}

} // namespace vardelo
