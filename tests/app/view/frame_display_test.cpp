// The display image: the frame's pixels with alpha forced to 0xFF, copied
// only where a paint covers, drawn without blending.

#include "app/view/frame_display.h"

#include <QPainter>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace {

// A frame of B, G, R, A bytes whose alpha bytes take every value, zero included.
std::vector<uint8_t> seeded_frame(int width, int height, uint32_t seed) {
    // The cast comes before the multiplications so that the whole product is computed in size_t,
    // not int.
    std::vector<uint8_t> bytes(static_cast<size_t>(width) * height * 4);
    std::mt19937 random(seed);
    for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(random());
    // Random bytes alone need not include a zero alpha, so every fourth pixel (bytes 3, 19, 35 and
    // so on) gets one whatever the seed.
    for (size_t i = 3; i < bytes.size(); i += 16) bytes[i] = 0;
    return bytes;
}

// Builds the 0xAARRGGBB value that QImage::pixel returns, leaving the frame's own alpha byte out.
// Bytes 0x10, 0x20, 0x30, 0x00 give 0xFF302010.
uint32_t expected_pixel(const std::vector<uint8_t>& frame, int width, int x, int y) {
    const size_t at = (static_cast<size_t>(y) * width + x) * 4;
    return 0xFF000000u | (uint32_t{frame[at + 2]} << 16) | (uint32_t{frame[at + 1]} << 8) |
           frame[at];
}

TEST(FrameDisplay, CopiesWithAlphaForcedAndTouchesOnlyTheRegion) {
    const int width = 37, height = 23;
    const std::vector<uint8_t> first = seeded_frame(width, height, 1);
    FrameDisplay display;
    display.copy_from_frame(first.data(), width, height, QRegion(5, 5, 3, 3));
    // A new image takes the whole frame, whatever the region.
    ASSERT_EQ(display.image().size(), QSize(width, height));
    ASSERT_EQ(display.image().format(), QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            ASSERT_EQ(display.image().pixel(x, y), expected_pixel(first, width, x, y))
                << x << "," << y;
        }
    }

    // Another seed gives other pixels, so a pixel left from the first copy can be told from a
    // newly copied one.
    const std::vector<uint8_t> second = seeded_frame(width, height, 2);
    const std::vector<uint8_t> second_copy = second;
    QRegion region(2, 3, 10, 4);
    // Within the 37 by 23 frame this rectangle covers only x 30 to 36 and y 0 to 22. Columns 12 to
    // 29 lie in neither rectangle, so copying the region's bounding box would fail the check
    // below.
    region += QRect(30, 0, 20, 40);  // reaches beyond the frame
    display.copy_from_frame(second.data(), width, height, region);
    EXPECT_EQ(second, second_copy) << "the frame itself is never modified";
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const bool inside = region.contains(QPoint(x, y));
            const uint32_t want = expected_pixel(inside ? second : first, width, x, y);
            ASSERT_EQ(display.image().pixel(x, y), want) << x << "," << y;
        }
    }
    // The count goes up once per call, though the second region is made of several rectangles.
    EXPECT_EQ(display.blit_count(), 2u);
}

TEST(FrameDisplay, NothingForAnEmptyFrame) {
    FrameDisplay display;
    const std::vector<uint8_t> frame = seeded_frame(4, 4, 3);
    // Each of the three calls breaks one condition alone: a null pointer, a zero width, a negative
    // height.
    display.copy_from_frame(nullptr, 4, 4, QRegion(0, 0, 4, 4));
    display.copy_from_frame(frame.data(), 0, 4, QRegion(0, 0, 4, 4));
    display.copy_from_frame(frame.data(), 4, -1, QRegion(0, 0, 4, 4));
    EXPECT_TRUE(display.image().isNull());
    EXPECT_EQ(display.blit_count(), 0u);
}

TEST(FrameDisplay, DrawsOpaquePixelsIntoEitherTargetFormat) {
    const int width = 16, height = 9;
    std::vector<uint8_t> frame = seeded_frame(width, height, 4);
    // With blending, or with the alpha copied as it is, these pixels would come out transparent in
    // the premultiplied target.
    for (size_t i = 3; i < frame.size(); i += 4) frame[i] = 0;  // every alpha byte 0
    FrameDisplay display;
    display.copy_from_frame(frame.data(), width, height, QRegion(0, 0, width, height));
    for (const QImage::Format format :
         {QImage::Format_RGB32, QImage::Format_ARGB32_Premultiplied}) {
        QImage target(width, height, format);
        target.fill(0x12345678u);
        // Untouched pixels are compared with this copy, not with the fill constant, because
        // pixel() converts what it reads according to the format.
        const QImage before = target.copy();
        {
            // The inner scope ends the painter before the target's pixels are read.
            QPainter painter(&target);
            display.draw(painter, QRegion(0, 0, 8, height));
        }
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const uint32_t want =
                    x < 8 ? expected_pixel(frame, width, x, y) : before.pixel(x, y);
                ASSERT_EQ(target.pixel(x, y), want) << format << " " << x << "," << y;
            }
        }
    }
}

}  // namespace
