/*
 * Checks the raw pixel buffer: turning a channel value into a byte, deciding whether a buffer
 * description is usable, writing single pixels and reading blended ones. The tests lay the buffer
 * over a plain byte vector, so they can compare exact positions in memory for both channel orders
 * and both row directions. Writes and reads outside the pixels must be refused without touching
 * the padding or the outputs.
 */
#include "render/pixel_buffer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace tarnwick {
namespace {

// The buffer only points into the vector, which must outlive it and must not be resized meanwhile.
// Channel and row order keep their defaults until a test sets them.
PixelBuffer buffer_over(std::vector<uint8_t>& bytes, int32_t width, int32_t height,
                        uint64_t stride = 0) {
    PixelBuffer buffer;
    buffer.width = width;
    buffer.height = height;
    buffer.stride = stride;
    buffer.data = bytes.data();
    buffer.size = bytes.size();
    return buffer;
}

TEST(ChannelByte, RoundsHalvesToEvenAndClampsWithNaNAsOne) {
    struct Case {
        double v;
        int expected;
    };
    // The pair 2.5 to 2 and 3.5 to 4 tells ties-to-even from always rounding up or down. NaN
    // becomes 255, unlike in the paper colour, where a NaN channel becomes 0.
    const Case cases[] = {
        {0.0, 0},
        {1.0, 255},
        {0.5, 128},  // 127.5
        {126.5 / 255, 126},
        {2.5 / 255, 2},
        {3.5 / 255, 4},
        {-0.25, 0},
        {7.0, 255},
        {std::numeric_limits<double>::quiet_NaN(), 255},
        {-std::numeric_limits<double>::infinity(), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.v);
        EXPECT_EQ(channel_byte(c.v), c.expected);
    }
}

TEST(PixelBufferTest, ValidityOfSidesStrideAndSize) {
    // Holds 32 bytes, as much as the widest valid case needs: a stride of 16 over 2 rows.
    std::vector<uint8_t> bytes(4 * 3 * 2 + 8);
    struct Case {
        const char* name;
        int32_t width;
        int32_t height;
        uint64_t stride;
        uint64_t size;
        bool null_data;
        bool expected;
    };
    // Over 8 rows this stride comes to 2^65 bytes, which wraps to 0 in 64 bits. That case also
    // claims the largest possible size, so only an overflow check can reject it.
    const uint64_t huge = uint64_t{1} << 62;
    const Case cases[] = {
        {"tight", 3, 2, 0, 24, false, true},
        {"explicit tight stride", 3, 2, 12, 24, false, true},
        {"wide stride", 3, 2, 16, 32, false, true},
        {"stride one byte short", 3, 2, 11, 24, false, false},
        {"size one byte short", 3, 2, 0, 23, false, false},
        {"stride times height overflows", 3, 8, huge, ~uint64_t{0}, false, false},
        {"zero width", 0, 2, 0, 24, false, false},
        {"negative height", 3, -2, 0, 24, false, false},
        {"no data", 3, 2, 0, 24, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PixelBuffer buffer = buffer_over(bytes, c.width, c.height, c.stride);
        // Replaces the vector's real size with the claimed one. It may be larger than the memory
        // behind it, so nothing may be written before validity has been checked.
        buffer.size = c.size;
        if (c.null_data) buffer.data = nullptr;
        EXPECT_EQ(buffer.is_valid(), c.expected);
        // Fails only if an unusable buffer accepts a write. For valid buffers the result is not
        // checked here.
        EXPECT_FALSE(buffer.put_pixel(0, 0, 1, 1, 1, 1) && !c.expected);
    }
}

TEST(PixelBufferTest, PutPixelFollowsChannelAndRowOrder) {
    for (const int32_t order : {0, 1}) {
        for (const bool top_down : {true, false}) {
            SCOPED_TRACE(::testing::Message() << "order " << order << " top-down " << top_down);
            std::vector<uint8_t> bytes(16 * 3, 7);  // 3 x 3 pixels, stride 16
            PixelBuffer buffer = buffer_over(bytes, 3, 3, 16);
            buffer.channel_order = order;
            buffer.top_down = top_down;
            // The values differ per channel so that a swap is visible: 0.5 becomes 127.5 and
            // rounds to 128, and 0.25 becomes 63.75 and rounds to 64.
            ASSERT_TRUE(buffer.put_pixel(2, 0, 1.0f, 0.5f, 0.0f, 0.25f));
            // In a bottom-up buffer of 3 rows, client row 0 is stored as buffer row 2, so pixel
            // (2, 0) starts at byte 2 x 16 + 8 = 40.
            const size_t row = top_down ? 0 : 2;
            const uint8_t* pixel = bytes.data() + row * 16 + 8;
            EXPECT_EQ(pixel[0], order == 1 ? 0 : 255);
            EXPECT_EQ(pixel[1], 128);
            EXPECT_EQ(pixel[2], order == 1 ? 255 : 0);
            EXPECT_EQ(pixel[3], 64);
            // The padding at the end of each row is never touched.
            for (size_t r = 0; r < 3; ++r) {
                for (size_t i = 12; i < 16; ++i) EXPECT_EQ(bytes[r * 16 + i], 7);
            }
            // One step outside on each of the four sides. An unchecked x of 3 would land in the
            // padding of the same row.
            for (const auto& [x, y] : {std::pair{-1, 0}, {3, 0}, {0, -1}, {0, 3}}) {
                EXPECT_FALSE(buffer.put_pixel(x, y, 0, 0, 0, 0));
            }
        }
    }
}

TEST(PixelBufferTest, SampleBilinearInterpolatesInsideTheBuffer) {
    // 2 x 2 pixels R, G, B, A, bottom-up rows, B, G, R, A order.
    std::vector<uint8_t> bytes = {// buffer row 0 = client row 1
                                  30, 0, 0, 255, 90, 0, 0, 255,
                                  // buffer row 1 = client row 0
                                  0, 0, 0, 0, 60, 51, 255, 255};
    PixelBuffer buffer = buffer_over(bytes, 2, 2);
    buffer.channel_order = 1;
    buffer.top_down = false;
    float r = -1, g = -1, b = -1, a = -1;
    // Whole coordinates hit a pixel exactly, with no half-pixel offset. Client row 0 is the second
    // buffer row, whose second pixel holds B = 60, G = 51, R = 255.
    ASSERT_TRUE(buffer.sample_bilinear(1.0, 0.0, &r, &g, &b, &a));
    EXPECT_EQ(r, 1.0f);
    EXPECT_EQ(g, 51.0f / 255.0f);
    EXPECT_EQ(b, 60.0f / 255.0f);
    EXPECT_EQ(a, 1.0f);
    ASSERT_TRUE(buffer.sample_bilinear(0.5, 0.5, &r, &g, &b, &a));
    const float b00 = 0.0f, b10 = 60.0f / 255.0f, b01 = 30.0f / 255.0f, b11 = 90.0f / 255.0f;
    // Blends along x first and then along y, in float, because the result is compared exactly. In
    // bytes: (0 + 60) / 2 = 30 and (30 + 90) / 2 = 60 give 45. The transparent pixel counts fully,
    // so colours are not weighted by alpha.
    EXPECT_EQ(b, (0.5f * b00 + 0.5f * b10) * 0.5f + (0.5f * b01 + 0.5f * b11) * 0.5f);
    EXPECT_EQ(a, 0.75f);
    // The last pixel has no neighbour to the right or below, so the sampler must not read beyond
    // it.
    ASSERT_TRUE(buffer.sample_bilinear(1.0, 1.0, &r, &g, &b, &a));  // the last pixel itself
    EXPECT_EQ(b, b11);

    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (const auto& [x, y] : {std::pair{1.0001, 0.0},
                               {0.0, 1.0001},
                               {-0.0001, 0.0},
                               {nan, 0.0},
                               {0.0, std::numeric_limits<double>::infinity()}}) {
        SCOPED_TRACE(::testing::Message() << x << ", " << y);
        // The marker shows that a refused sample leaves the output as it was.
        r = -1;
        EXPECT_FALSE(buffer.sample_bilinear(x, y, &r, &g, &b, &a));
        EXPECT_EQ(r, -1.0f);
    }
    EXPECT_FALSE(buffer.sample_bilinear(0, 0, nullptr, &g, &b, &a));
}

}  // namespace
}  // namespace tarnwick
