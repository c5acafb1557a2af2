// The brush preview: a fixed stroke drawn with the brush and rendered into 96 x 48 ink bytes.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "brush_file_test_support.h"
#include "persist/brush_identity.h"
#include "persist/brush_record.h"

namespace tarnwick {
namespace {

using persist_test::built_tip;

BrushRecord round_brush() {
    BrushRecord r;
    r.tip = built_tip(32, 32, 13.0, 13.0, 256);
    return r;
}

uint8_t ink_at(const std::vector<uint8_t>& thumbnail, int x, int y) {
    return thumbnail[static_cast<size_t>(y) * kBrushThumbnailWidth + static_cast<size_t>(x)];
}

TEST(BrushThumbnailTest, InkFollowsTheSinePathAndNothingElse) {
    std::vector<uint8_t> thumbnail;
    ASSERT_TRUE(render_brush_thumbnail(round_brush(), &thumbnail));
    ASSERT_EQ(thumbnail.size(), 4608u);

    // Where the pressure is high (t from 0.2 to 0.8) the path's own pixel is well inked; the view
    // is centred on the world origin at zoom 1, so world (x, y) is pixel (x + 48, y + 24).
    for (int i = 10; i <= 38; ++i) {
        const double t = i / 48.0;
        const double x = (0.08 + 0.84 * t) * 96.0 - 48.0;
        const double y = std::sin(2.0 * std::numbers::pi * t) * 48.0 * 0.16;
        const int px = static_cast<int>(std::floor(x + 48.0));
        const int py = static_cast<int>(std::floor(y + 24.0));
        EXPECT_GT(ink_at(thumbnail, px, py), 128) << "sample " << i;
    }
    // Far from the path (more than the brush radius of about 10 pixels) there is no ink.
    for (const auto& [x, y] : {std::pair{0, 0}, {95, 0}, {0, 47}, {95, 47}, {48, 0}, {48, 47}}) {
        EXPECT_EQ(ink_at(thumbnail, x, y), 0) << x << ", " << y;
    }
    // The path is a sine with rows growing downwards: on the left half the ink lies below the
    // middle row, on the right half above it.
    EXPECT_GT(ink_at(thumbnail, 31, 31), 128);
    EXPECT_EQ(ink_at(thumbnail, 31, 8), 0);
    EXPECT_GT(ink_at(thumbnail, 65, 16), 128);
    EXPECT_EQ(ink_at(thumbnail, 65, 40), 0);
}

TEST(BrushThumbnailTest, SameBytesOnEveryRun) {
    std::vector<uint8_t> first;
    std::vector<uint8_t> second;
    BrushRecord r = round_brush();
    r.dynamics.spacing = 0.0;  // raised to the smallest spacing the preview allows
    r.dynamics.flow = 3.0;     // applied as 1
    ASSERT_TRUE(render_brush_thumbnail(r, &first));
    ASSERT_TRUE(render_brush_thumbnail(r, &second));
    EXPECT_EQ(first, second);
    std::vector<uint8_t> plain;
    ASSERT_TRUE(render_brush_thumbnail(round_brush(), &plain));
    EXPECT_EQ(plain.size(), first.size());
}

TEST(BrushThumbnailTest, DynamicsShowInThePreview) {
    std::vector<uint8_t> full;
    ASSERT_TRUE(render_brush_thumbnail(round_brush(), &full));
    // Without pressure to size the stroke thins where the pressure drops.
    BrushRecord faint = round_brush();
    faint.dynamics.pressure_size = 0.0;
    std::vector<uint8_t> light;
    ASSERT_TRUE(render_brush_thumbnail(faint, &light));
    uint64_t full_ink = 0;
    uint64_t light_ink = 0;
    for (size_t i = 0; i < full.size(); ++i) {
        full_ink += full[i];
        light_ink += light[i];
    }
    EXPECT_LT(light_ink, full_ink);
    EXPECT_GT(light_ink, 0u);
}

TEST(BrushThumbnailTest, RefusedWithoutAUsableTip) {
    std::vector<uint8_t> out = {7, 7};
    BrushRecord no_tip;
    EXPECT_FALSE(render_brush_thumbnail(no_tip, &out));
    BrushRecord collapsed = round_brush();
    collapsed.tip.max_distance = collapsed.tip.min_distance;
    EXPECT_FALSE(render_brush_thumbnail(collapsed, &out));
    EXPECT_EQ(out, (std::vector<uint8_t>{7, 7}));
    EXPECT_FALSE(render_brush_thumbnail(round_brush(), nullptr));
}

TEST(BrushPreviewTest, StyleSetsSizeColoursAndChannelOrder) {
    // The thumbnail is the default style's red channel, inverted.
    std::vector<uint8_t> thumbnail;
    ASSERT_TRUE(render_brush_thumbnail(round_brush(), &thumbnail));
    std::vector<uint8_t> pixels;
    ASSERT_TRUE(render_brush_preview(round_brush(), BrushPreviewStyle{}, &pixels));
    ASSERT_EQ(pixels.size(), thumbnail.size() * 4);
    for (size_t i = 0; i < thumbnail.size(); ++i) ASSERT_EQ(255 - pixels[i * 4], thumbnail[i]) << i;

    // A wide preview in B, G, R, A on off-white paper with dark grey ink.
    BrushPreviewStyle style;
    style.width = 200;
    style.height = 40;
    style.brush_size = 40 * 0.42;
    style.ink = {0.1, 0.1, 0.1};
    style.paper = {0.98, 0.5, 0.98};
    style.channel_order = 1;
    ASSERT_TRUE(render_brush_preview(round_brush(), style, &pixels));
    ASSERT_EQ(pixels.size(), 200u * 40 * 4);
    // Corner: bare paper, green lower than blue and red.
    EXPECT_EQ(pixels[0], 250);  // blue
    EXPECT_EQ(pixels[1], 128);  // green
    EXPECT_EQ(pixels[2], 250);  // red
    EXPECT_EQ(pixels[3], 0);    // no stroke
    // On the path at its middle (t = 0.5, world (0.08 + 0.42) * 200 - 100 = 0, y 0): the ink.
    const size_t middle = (20u * 200 + 100) * 4;
    EXPECT_NEAR(pixels[middle], 26, 2);
    EXPECT_NEAR(pixels[middle + 1], 26, 2);
    EXPECT_GE(pixels[middle + 3], 250);
}

TEST(BrushPreviewTest, ARefusedTipFailsOrDrawsRound) {
    BrushRecord no_tip;
    std::vector<uint8_t> pixels = {7};
    EXPECT_FALSE(render_brush_preview(no_tip, BrushPreviewStyle{}, &pixels));
    EXPECT_EQ(pixels, std::vector<uint8_t>{7});
    BrushPreviewStyle style;
    style.refused_tip = RefusedTip::draw_round_tip;
    ASSERT_TRUE(render_brush_preview(no_tip, style, &pixels));
    const size_t middle = (24u * 96 + 48) * 4;
    EXPECT_LT(pixels[middle], 64);
    for (const auto& [width, height] : {std::pair{0, 10}, {10, 0}, {-3, -3}}) {
        style.width = width;
        style.height = height;
        EXPECT_FALSE(render_brush_preview(round_brush(), style, &pixels))
            << width << " x " << height;
    }
    EXPECT_FALSE(render_brush_preview(round_brush(), BrushPreviewStyle{}, nullptr));
}

}  // namespace
}  // namespace tarnwick
