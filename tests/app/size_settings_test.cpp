/*
 * Tests that check how a size list item and the custom edit text become a photo width or height.
 * Fixed items give fixed numbers whatever the edit holds, item 0 gives -1, the custom item parses
 * the edit text, and items outside the list give -1.
 */
#include "app/size_settings.h"

#include <gtest/gtest.h>

namespace vardelo {
namespace {

// The edit text "9   " must not affect fixed items, and items above 0 also show their number as
// list text.
TEST(SizeSettings, EveryItemYieldsItsNumber) {
    const int widths[] = {-1, 1280, 1024, 800, 640, 480, 200, 150, 100, 50};
    const int heights[] = {-1, 1024, 800, 600, 480, 360, 200, 150, 100, 50};
    for (int item = 0; item < 10; ++item) {
        EXPECT_EQ(GetPhotoWidth(item, "9   "), widths[item]) << item;
        EXPECT_EQ(GetPhotoHeight(item, "9   "), heights[item]) << item;
        if (item > 0) {
            EXPECT_EQ(WidthItemText(item), std::to_string(widths[item]));
            EXPECT_EQ(HeightItemText(item), std::to_string(heights[item]));
        }
    }
    EXPECT_EQ(GetPhotoWidth(kDefaultWidthItem, ""), 1024);
    EXPECT_EQ(GetPhotoHeight(kDefaultHeightItem, ""), -1);
}

// Blanks around the number are ignored and leading zeros read as decimal ("0042" is 42). An empty
// or all-blank edit gives the defaults 1024 and -1, zero passes through, and inner blanks or
// letters give -1.
TEST(SizeSettings, CustomItemReadsTheEdit) {
    struct Case {
        const char* text;
        int width;
        int height;
    } cases[] = {
        {"    ", 1024, -1}, {"", 1024, -1},       {"300 ", 300, 300},
        {" 300", 300, 300}, {"9999", 9999, 9999}, {"0   ", 0, 0},
        {"0042", 42, 42},   {"1 2 ", -1, -1},     {"12a ", -1, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GetPhotoWidth(kSizeItemCustom, c.text), c.width) << '"' << c.text << '"';
        EXPECT_EQ(GetPhotoHeight(kSizeItemCustom, c.text), c.height) << '"' << c.text << '"';
    }
}

// -1 and 11 both lie outside the list.
TEST(SizeSettings, ItemOutsideTheListIsAutomatic) {
    EXPECT_EQ(GetPhotoWidth(-1, ""), -1);
    EXPECT_EQ(GetPhotoHeight(11, ""), -1);
}

} // namespace
} // namespace vardelo
