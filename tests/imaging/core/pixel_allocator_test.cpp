#include "imaging/core/pixel_allocator.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "imaging/core/platform_bitmap.h"

namespace vardelo {
namespace {

// Small blocks, the huge-page threshold and a photo-sized block, each written end to end
// (the sanitizer catches a block shorter than asked for) and handed back.
TEST(PixelAllocator, BlocksOfEverySizeHoldWhatWasAskedFor) {
    TPixelAllocator allocator;
    for (size_t n :
         {size_t(1), size_t(4095), (size_t(4) << 20) - 1, size_t(4) << 20, size_t(36000054)}) {
        uint8_t* p = allocator.allocate(n);
        ASSERT_NE(p, nullptr) << n;
        std::memset(p, 0xA5, n);
        EXPECT_EQ(p[n - 1], 0xA5) << n;
        allocator.deallocate(p, n);
    }
}

TEST(PixelAllocator, LargeBlocksStartOnAHugePageBoundary) {
    TPixelAllocator allocator;
    const size_t n = size_t(12) << 20;
    uint8_t* p = allocator.allocate(n);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % (size_t(2) << 20), 0u);
    allocator.deallocate(p, n);
}

TEST(PixelAllocator, PlatformBitmapOfAPhotoStartsBlackAndKeepsItsCopy) {
    TPlatformBitmap photo;
    photo.SetSize(4000, 3000);
    const size_t bytes = size_t(photo.RowLength()) * 3000;
    std::vector<uint8_t> zero(size_t(photo.RowLength()), 0);
    for (int y : {0, 1499, 2999})
        EXPECT_EQ(std::memcmp(photo.ScanLine(y), zero.data(), zero.size()), 0);
    photo.ScanLine(2999)[11999] = 7;
    const TPlatformBitmap copy = photo;
    EXPECT_EQ(copy.ScanLine(2999)[11999], 7);
    EXPECT_EQ(std::memcmp(copy.ScanLine(2999), photo.ScanLine(2999), bytes / 3000), 0);
}

} // namespace
} // namespace vardelo
