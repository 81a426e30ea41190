// The output size and quality settings: the items of the two size combo boxes and the numbers
// they stand for. -1 is an automatic side (derived from the other one, aspect kept) and 0 keeps
// the source's side.
#pragma once

#include <string>
#include <string_view>

namespace vardelo {

constexpr int kSizeAuto = -1;
constexpr int kSizeItemCount = 11;
constexpr int kSizeItemCustom = 10;   // the custom item, read from the edit beside the box
constexpr int kDefaultWidthItem = 2;  // "1024"
constexpr int kDefaultHeightItem = 0; // automatic
constexpr int kDefaultJpegQuality = 80;
constexpr int kCustomWidthWhenEmpty = 1024;
constexpr int kCustomHeightWhenEmpty = kSizeAuto;

// Caption of a fixed item (1..9); items 0 and 10 take StringItemAuto and StringItemSpecial.
std::string_view WidthItemText(int item);
std::string_view HeightItemText(int item);

// The size for the selected combo item; `customText` (the four-character masked edit) is read
// only for the custom item. An item outside 0..10 counts as automatic.
int GetPhotoWidth(int item, std::string_view customText);
int GetPhotoHeight(int item, std::string_view customText);

// The combo item that gives `size` (the first fixed item or the automatic one), else the custom
// item with `customText` set to the number.
int WidthItemFor(int size, std::string& customText);
int HeightItemFor(int size, std::string& customText);

// The custom rule: blanks around the digits are dropped; nothing left gives `whenEmpty`;
// a text that is not a plain decimal number (an inner blank) gives -1.
int CustomSize(std::string_view text, int whenEmpty);

} // namespace vardelo
