/*
 * Translates between size combo items and pixel sizes through parallel tables: index i of kWidths
 * and kWidthTexts is item i, with -1 at item 0 and the custom item last. GetPhotoWidth and
 * GetPhotoHeight take a number from the tables or from the custom text. WidthItemFor and
 * HeightItemFor go the other way and fall back to the custom item.
 */
#include "app/size_settings.h"

#include <array>

namespace vardelo {
namespace {

constexpr std::array<int, kSizeItemCount> kWidths = {-1,  1280, 1024, 800, 640, 480,
                                                     200, 150,  100,  50,  0};
constexpr std::array<int, kSizeItemCount> kHeights = {-1,  1024, 800, 600, 480, 360,
                                                      200, 150,  100, 50,  0};
constexpr std::array<std::string_view, kSizeItemCount> kWidthTexts = {
    "", "1280", "1024", "800", "640", "480", "200", "150", "100", "50", ""};
constexpr std::array<std::string_view, kSizeItemCount> kHeightTexts = {
    "", "1024", "800", "600", "480", "360", "200", "150", "100", "50", ""};

bool InRange(int item) {
    return item >= 0 && item < kSizeItemCount;
}

int ItemFor(const std::array<int, kSizeItemCount>& sizes, int size, std::string& customText) {
    // Only items before the custom one are searched, so its table entry 0 is never matched and a
    // size of 0 becomes custom text "0".
    for (int item = 0; item < kSizeItemCustom; ++item)
        if (sizes[size_t(item)] == size) return item;
    // A negative size other than -1, such as -5, is shown as custom "0".
    customText = std::to_string(size < 0 ? 0 : size);
    return kSizeItemCustom;
}

} // namespace

int WidthItemFor(int size, std::string& customText) {
    return ItemFor(kWidths, size, customText);
}
int HeightItemFor(int size, std::string& customText) {
    return ItemFor(kHeights, size, customText);
}

std::string_view WidthItemText(int item) {
    return InRange(item) ? kWidthTexts[item] : "";
}
std::string_view HeightItemText(int item) {
    return InRange(item) ? kHeightTexts[item] : "";
}

int CustomSize(std::string_view text, int whenEmpty) {
    size_t b = 0, e = text.size();
    while (b < e && text[b] == ' ') ++b;
    while (e > b && text[e - 1] == ' ') --e;
    if (b == e) return whenEmpty;
    int value = 0;
    for (size_t i = b; i < e; ++i) {
        // Any non-digit, including an inner blank as in "12 4", makes the side automatic.
        if (text[i] < '0' || text[i] > '9') return kSizeAuto;
        value = value * 10 + (text[i] - '0');
        // Checked after each digit, so value stays below 10^9 and cannot overflow int: 123456789
        // stops at its ninth digit.
        if (value > 99999999) return kSizeAuto; // more digits than any edit holds
    }
    return value;
}

int GetPhotoWidth(int item, std::string_view customText) {
    // The custom item ignores its table entry and reads the text; an empty edit gives 1024 for
    // width and automatic for height.
    if (item == kSizeItemCustom) return CustomSize(customText, kCustomWidthWhenEmpty);
    return InRange(item) ? kWidths[item] : kSizeAuto;
}

int GetPhotoHeight(int item, std::string_view customText) {
    if (item == kSizeItemCustom) return CustomSize(customText, kCustomHeightWhenEmpty);
    return InRange(item) ? kHeights[item] : kSizeAuto;
}

} // namespace vardelo
