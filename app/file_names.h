// File names and the file list: the extension test every listed path passes, and the target
// path a source is written to.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace vardelo {

// The accepted extensions, shared by the open dialog's first filter and the file list.
inline constexpr const char* kAcceptedExtensions =
    "*.jpg;*.gif;*.bmp;*.jp2;*.j2k;*.jpc;*.jpeg;*.png;*.psd;*.avi;*.pcx;*.dcx;*.dib;*.rle;*.tga;"
    "*.pbm;*.pgm;*.ppm;*.ico;*.wmf;*.emf;*.cur;*.tif;*.webp;*.jxl;*.heic;*.heif;*.hif;*.avif";

// The text after the last "/" (the whole path when there is none).
std::string ExtractFileName(const std::string& path);
// From the last "." of the file name, dot included; empty when the name has no dot.
std::string ExtractFileExt(const std::string& path);
// `folder` with one "/" at its end.
std::string IncludeTrailingSeparator(const std::string& folder);
// Output folder, a "/" when it lacks one, and the source's file name with its extension.
std::string TargetPath(const std::string& folder, const std::string& source);
// The same with the extension `to` (no dot) in place of the source's; empty `to` keeps it.
std::string TargetPath(const std::string& folder, const std::string& source, const std::string& to);

// The list's test: the lower-cased extension is not empty and occurs anywhere in
// kAcceptedExtensions. A plain substring test: .JPG and .jpeg pass, so do fragments such as .jp
// or .t; .tiff does not.
bool IsAcceptedFile(const std::string& path);

// The file list: source paths in conversion order. The same path may stand several times.
using TFileList = std::vector<std::string>;

// Appends `path` when IsAcceptedFile; a rejected path is dropped silently. True when added.
bool AddFileToList(TFileList& list, const std::string& path);
// Exchange the item with its neighbour; return the item's new index (unchanged at an end or for
// an index outside the list).
int MoveSelectedUp(TFileList& list, int selected);
int MoveSelectedDown(TFileList& list, int selected);
// Several selected items moved one place up (`up`) or down: each that has an unselected
// neighbour on that side trades places with it; a block at the list's end stays. `selected`
// (one flag per item) is updated; the result lists the pairs of places that traded, in order.
std::vector<std::pair<int, int>> MoveSelection(std::vector<bool>& selected, bool up);
// Removes the item when the index is in the list.
void DeleteSelectedFile(TFileList& list, int selected);

} // namespace vardelo
