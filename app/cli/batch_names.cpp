/*
 * Works out where each output file goes. PatternNeedsSize tells the caller whether the output size
 * must be known before naming. BatchTargetName builds the file name from the source's stem and
 * extension, a --name pattern and --to. BatchTargetFolder joins the output folder with the item's
 * subfolder under --keep-tree, and SubFolderBelow derives that subfolder from the folder argument
 * a file was found in.
 */
#include "app/cli/batch_names.h"

#include <filesystem>

#include "app/file_names.h"

namespace vardelo {

bool PatternNeedsSize(const std::string& pattern) {
    return pattern.find("{w}") != std::string::npos || pattern.find("{h}") != std::string::npos;
}

std::string BatchTargetName(const TBatchNaming& naming, const TBatchItem& item, int n, int width,
                            int height) {
    const std::string file = ExtractFileName(item.Source);
    const std::string dotExt = ExtractFileExt(file);
    // The stem is the file name without its dotted extension, and ext is that extension without
    // its dot.
    const std::string stem = file.substr(0, file.size() - dotExt.size());
    const std::string ext = dotExt.empty() ? "" : dotExt.substr(1);
    // The extension is chosen with --to first, then the extension picked from the content, then
    // the source's own.
    std::string outExt = !item.Extension.empty() ? item.Extension : ext;
    if (!naming.To.empty()) outExt = naming.To;
    // With no pattern and an unchanged extension, the source's name is kept as it stands. Any
    // change of extension renames, even one of letter case only: --to jpg on "a.JPG" gives
    // "a.jpg".
    if (naming.Pattern.empty() && outExt == ext) return file;

    std::string name;
    if (naming.Pattern.empty()) {
        name = stem;
    } else {
        const std::string& p = naming.Pattern;
        for (size_t i = 0; i < p.size(); ++i) {
            // A character that is not '{', or a '{' with no later '}', is copied as plain text.
            const size_t close = p[i] == '{' ? p.find('}', i) : std::string::npos;
            if (close == std::string::npos) {
                name += p[i];
                continue;
            }
            // The text between the braces picks the field, and an unknown field is copied with its
            // braces. For example, "{name}-{w}px" for photo.jpg at 800 pixels wide gives
            // "photo-800px", then ".jpg" is added.
            const std::string field = p.substr(i + 1, close - i - 1);
            if (field == "name")
                name += stem;
            else if (field == "ext")
                name += ext;
            else if (field == "w")
                name += std::to_string(width);
            else if (field == "h")
                name += std::to_string(height);
            else if (field == "n")
                name += std::to_string(n);
            else
                name += p.substr(i, close - i + 1);
            // Jumps to the closing brace, so the loop's ++i resumes just after it.
            i = close;
        }
    }
    // With no extension, the name gets no trailing dot.
    return outExt.empty() ? name : name + "." + outExt;
}

std::string BatchTargetFolder(const TBatchNaming& naming, const TBatchItem& item) {
    std::string folder = IncludeTrailingSeparator(naming.OutputFolder);
    if (naming.KeepTree && !item.SubFolder.empty())
        folder = IncludeTrailingSeparator(folder + item.SubFolder);
    return folder;
}

std::string SubFolderBelow(const std::string& root, const std::string& file) {
    namespace fs = std::filesystem;
    std::string base = root;
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    const fs::path relative = fs::path(file).parent_path().lexically_normal().lexically_relative(
        fs::path(base).lexically_normal());
    // Returns "" for a file directly in root, where lexically_relative yields ".", or when no
    // relative path exists.
    if (relative.empty() || relative == ".") return {};
    // Any ".." in the relative path means the file lies outside root, so it gets no subfolder.
    for (const fs::path& part : relative)
        if (part == "..") return {};
    return relative.string();
}

} // namespace vardelo
