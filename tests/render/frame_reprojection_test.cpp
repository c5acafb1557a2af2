/*
 * Checks the moving of an old frame's pixels to a new view, and the rectangle helpers that go with
 * it. Reprojection fills a destination buffer from a source buffer and reports the pixels it could
 * not fill as hole rectangles with counts. Its bytes are compared with a plain per-pixel
 * resampling over seeded views, with one worker and with the default number. Smaller tests work
 * out by hand where holes fall, when they become the whole frame, which buffers are refused, how
 * rectangles merge and how a world rectangle maps to client pixels.
 */
#include "render/frame_reprojection.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "engine/canvas_view.h"
#include "render/pixel_buffer.h"

namespace tarnwick {
namespace {

using Bytes = std::vector<uint8_t>;

CanvasView view_at(double x, double y, double zoom, double rotation = 0.0) {
    CanvasView view;
    view.center_x = x;
    view.center_y = y;
    view.zoom = zoom;
    view.rotation_deg = rotation;
    return view;
}

// Wraps the vector's memory without copying it, so the vector must outlive the result and must not
// be resized meanwhile. Writes through the buffer show up in the vector.
PixelBuffer buffer(Bytes& bytes, int32_t w, int32_t h, int32_t order = 1, bool top_down = true) {
    PixelBuffer b;
    b.width = w;
    b.height = h;
    b.data = bytes.data();
    b.size = bytes.size();
    b.channel_order = order;
    b.top_down = top_down;
    return b;
}

// Noise makes neighbouring pixels differ, so a sample taken one pixel off shows. The generator's
// output is fixed by the C++ standard, so a seed gives the same bytes on each run.
Bytes noise(int32_t w, int32_t h, uint32_t seed) {
    std::mt19937 random(seed);
    Bytes bytes(static_cast<size_t>(w) * h * 4);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
    return bytes;
}

// With the default padding and gap of 0 the holes are not widened, which keeps the expected
// numbers easy to work out.
ReprojectionPolicy policy(double max_fraction, int32_t block = 16, int32_t padding = 0,
                          int32_t gap = 0, bool clear = false) {
    ReprojectionPolicy p;
    p.reproject_block = block;
    p.reproject_padding = padding;
    p.reproject_merge_gap = gap;
    p.reproject_max_fraction = max_fraction;
    p.reproject_clear = clear;
    return p;
}

// The resampling written plainly from the pixel buffer's own sample and put, pixel by pixel.
Bytes reference(const PixelBuffer& source, const CanvasView& old_view, const CanvasView& new_view,
                int32_t w, int32_t h, int32_t order, bool top_down, const Bytes& start,
                bool clear) {
    // Starts from the destination's earlier bytes, since without clearing a pixel that has no
    // source keeps what it held.
    Bytes out = start;
    PixelBuffer d = buffer(out, w, h, order, top_down);
    const CanvasView o = sanitize_canvas_view(old_view);
    const CanvasView n = sanitize_canvas_view(new_view);
    const double rn = n.rotation_deg * 0.017453292519943295;
    // Negative because going from the world back to the old frame undoes the old view's turn.
    const double ro = -o.rotation_deg * 0.017453292519943295;
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            // Works from pixel centres, hence the 0.5 here and its removal in sx and sy. In a
            // 200-wide frame panned from 0 to 10 at zoom 1, x = 0 lies at -99.5 + 10 = -89.5 in
            // the world and reads source column -89.5 + 100 - 0.5 = 10. The result is compared bit
            // for bit, so regrouping these sums could change the rounding and fail the test.
            const double dx = (x + 0.5 - std::max(w, 1) / 2.0) / n.zoom;
            const double dy = (y + 0.5 - std::max(h, 1) / 2.0) / n.zoom;
            const double wx = n.center_x + dx * std::cos(rn) - dy * std::sin(rn);
            const double wy = n.center_y + dx * std::sin(rn) + dy * std::cos(rn);
            const double ux = wx - o.center_x;
            const double uy = wy - o.center_y;
            const double sx = (ux * std::cos(ro) - uy * std::sin(ro)) * o.zoom +
                              std::max(source.width, 1) / 2.0 - 0.5;
            const double sy = (uy * std::cos(ro) + ux * std::sin(ro)) * o.zoom +
                              std::max(source.height, 1) / 2.0 - 0.5;
            float r = 0, g = 0, b = 0, a = 0;
            if (source.sample_bilinear(sx, sy, &r, &g, &b, &a)) {
                d.put_pixel(x, y, r, g, b, a);
            } else if (clear) {
                d.put_pixel(x, y, 0, 0, 0, 0);
            }
        }
    }
    return out;
}

// Seeded views of every kind (whole-pixel pans that take the row copy, sub-pixel pans, zooms,
// rotations, channel and row order changes) give the reference bytes.
TEST(ReprojectFrame, EqualsThePlainResamplingBitForBit) {
    std::mt19937 random(1234);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    constexpr int32_t w = 512;
    constexpr int32_t h = 300;  // four workers where the machine has four threads
    // The remainders by 3, 4, 5 and 7 vary channel order, kind of move and row order out of step
    // with each other, so the 24 cases mix them.
    for (int i = 0; i < 24; ++i) {
        SCOPED_TRACE(::testing::Message() << "case " << i);
        Bytes source_bytes = noise(w, h, static_cast<uint32_t>(i));
        const int32_t source_order = i % 3 == 0 ? 0 : 1;
        const int32_t order = i % 4 == 1 ? 0 : 1;
        const bool top_down = i % 5 != 2;
        const PixelBuffer source = buffer(source_bytes, w, h, source_order, i % 7 != 3);
        const CanvasView old_view =
            view_at(1000.0 * unit(random), -500.0 * unit(random), 0.5 + 2.0 * unit(random),
                    i % 4 == 3 ? 360.0 * unit(random) - 180.0 : 0.0);
        CanvasView new_view = old_view;
        switch (i % 4) {
            case 0:  // whole-pixel pan
                // Rounds to whole pixels first and then divides by the zoom, because centres are
                // in world units: 7 pixels at zoom 2 are 3.5 units. Rounding after the division
                // would give a sub-pixel pan.
                new_view.center_x += std::floor(40.0 * unit(random) - 20.0) / old_view.zoom;
                new_view.center_y += std::floor(40.0 * unit(random) - 20.0) / old_view.zoom;
                break;
            case 1:  // sub-pixel pan
                new_view.center_x += 13.37 * unit(random) / old_view.zoom;
                break;
            case 2:  // zoom about the centre
                new_view.zoom *= 0.6 + unit(random);
                break;
            default:  // turn
                new_view.rotation_deg += 30.0 * unit(random);
                break;
        }
        // Even cases are the whole-pixel pans and zooms, odd ones the sub-pixel pans and turns, so
        // clearing is tested with the first two and keeping the old bytes with the others.
        const bool clear = i % 2 == 0;
        const Bytes start = noise(w, h, 999u + static_cast<uint32_t>(i));
        Bytes out = start;
        PixelBuffer destination = buffer(out, w, h, order, top_down);
        std::vector<FastRenderRect> holes;
        ReprojectionStats stats;
        ASSERT_TRUE(reproject_frame(source, old_view, new_view, &destination,
                                    policy(1.0, 16, 0, 0, clear), &holes, &stats));
        EXPECT_TRUE(out ==
                    reference(source, old_view, new_view, w, h, order, top_down, start, clear));
        // One worker writes the same bytes and finds the same holes.
        Bytes single = start;
        PixelBuffer one = buffer(single, w, h, order, top_down);
        std::vector<FastRenderRect> one_holes;
        ReprojectionStats one_stats;
        ASSERT_TRUE(reproject_frame(source, old_view, new_view, &one, policy(1.0, 16, 0, 0, clear),
                                    &one_holes, &one_stats, 1));
        EXPECT_TRUE(single == out);
        EXPECT_EQ(one_stats.missed_pixels, stats.missed_pixels);
        EXPECT_EQ(one_holes.size(), holes.size());
    }
}

TEST(ReprojectFrame, PanLeavesAStripOfHoles) {
    constexpr int32_t w = 200;
    constexpr int32_t h = 120;
    Bytes source_bytes = noise(w, h, 7);
    const PixelBuffer source = buffer(source_bytes, w, h);
    Bytes out(source_bytes.size(), 0);
    PixelBuffer destination = buffer(out, w, h);
    std::vector<FastRenderRect> holes;
    ReprojectionStats stats;
    ASSERT_TRUE(reproject_frame(source, view_at(0, 0, 1), view_at(10, 0, 1), &destination,
                                policy(0.45, 16, 2, 4), &holes, &stats));
    EXPECT_EQ(stats.missed_pixels, 10u * h);
    // Columns 190..199 lie in block columns 11 and 12, each 8 blocks high.
    EXPECT_EQ(stats.missed_blocks, 16u);
    // The two block columns touch and come out as one rectangle.
    ASSERT_EQ(holes.size(), 1u);
    EXPECT_EQ(holes[0].x, 174);  // block column 11 starts at 176, less the padding
    // The padding stops at the frame's edge; otherwise the right side would be at 202.
    EXPECT_EQ(holes[0].x + holes[0].width, w);
    EXPECT_EQ(holes[0].y, 0);
    EXPECT_EQ(holes[0].height, h);
    // The rest moved by ten pixels.
    for (int32_t y = 0; y < h; ++y) {
        // Covers columns 0 to 189, the ones that have a source ten columns to the right, and
        // compares the first byte of each pixel.
        for (int32_t x = 0; x + 10 < w; ++x) {
            ASSERT_EQ(out[(static_cast<size_t>(y) * w + x) * 4],
                      source_bytes[(static_cast<size_t>(y) * w + x + 10) * 4]);
        }
    }
}

TEST(ReprojectFrame, HoleShareDecidesBetweenRectanglesAndTheWholeFrame) {
    constexpr int32_t w = 200;
    constexpr int32_t h = 160;
    Bytes source_bytes = noise(w, h, 3);
    const PixelBuffer source = buffer(source_bytes, w, h);
    struct Case {
        const char* name;
        double zoom_out;
        double max_fraction;
        int32_t block;
        // Expected part of the frame without a source. Zooming out by 1.25 shrinks the old frame
        // to 0.8 of each side, 0.64 of the area, which leaves 0.36; by 2 it leaves 0.75.
        double share;
        bool too_many;
    };
    const Case cases[] = {
        {"zoom out 1.25", 1.25, 0.45, 16, 0.36, false},
        {"zoom out 2", 2.0, 0.45, 16, 0.75, true},
        {"fraction 0 always the whole frame", 1.0, 0.0, 16, 0.0, true},
        {"NaN fraction counts as 1", 2.0, std::nan(""), 16, 0.75, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes out(source_bytes.size(), 0);
        PixelBuffer destination = buffer(out, w, h);
        std::vector<FastRenderRect> holes;
        ReprojectionStats stats;
        ASSERT_TRUE(reproject_frame(source, view_at(0, 0, 1), view_at(0, 0, 1.0 / c.zoom_out),
                                    &destination, policy(c.max_fraction, c.block), &holes, &stats));
        EXPECT_NEAR(static_cast<double>(stats.missed_pixels) / (w * h), c.share, 0.01);
        EXPECT_EQ(stats.too_many_missed, c.too_many);
        EXPECT_EQ(stats.missed_rects, holes.size());
        // Past the limit the holes are replaced by one rectangle of the whole frame, so a caller
        // can draw the list the same way in both cases.
        if (c.too_many) {
            ASSERT_EQ(holes.size(), 1u);
            EXPECT_EQ(holes[0].width, w);
            EXPECT_EQ(holes[0].height, h);
        } else if (c.share > 0.0) {
            EXPECT_GT(holes.size(), 0u);
            uint64_t area = 0;
            for (const FastRenderRect& r : holes) area += uint64_t(r.width) * r.height;
            // Holes are made of whole blocks, so they may cover more than the missed pixels but
            // not less.
            EXPECT_GE(area, stats.missed_pixels);
        }
    }
}

TEST(ReprojectFrame, BlockBelowFiveMeansFourAndBadBuffersAreRefused) {
    constexpr int32_t w = 40;
    constexpr int32_t h = 40;
    Bytes source_bytes = noise(w, h, 5);
    const PixelBuffer source = buffer(source_bytes, w, h);
    Bytes out(source_bytes.size(), 0x77);
    PixelBuffer destination = buffer(out, w, h);
    std::vector<FastRenderRect> holes;
    ReprojectionStats stats;
    ASSERT_TRUE(reproject_frame(source, view_at(0, 0, 1), view_at(3, 0, 1), &destination,
                                policy(1.0, 3), &holes, &stats));
    // A pan of 3 misses columns 37 to 39, which lie in the block column 36 to 39, with 40 / 4 = 10
    // blocks down. Blocks of 3 would give two columns of 14.
    EXPECT_EQ(stats.missed_blocks, 10u);  // one column of 4 x 4 blocks
    PixelBuffer premultiplied = destination;
    premultiplied.premultiplied = true;
    // Taken after the successful call. The refused buffers below share the same memory, so a write
    // before the refusal would show in the last comparison.
    Bytes before = out;
    EXPECT_FALSE(reproject_frame(source, view_at(0, 0, 1), view_at(3, 0, 1), &premultiplied,
                                 policy(1.0), &holes, &stats));
    EXPECT_FALSE(reproject_frame(source, view_at(0, 0, 1), view_at(3, 0, 1), nullptr, policy(1.0),
                                 &holes, &stats));
    PixelBuffer broken = destination;
    // Far short of the 40 x 40 x 4 = 6,400 bytes the buffer's sides call for.
    broken.size = 10;
    EXPECT_FALSE(reproject_frame(source, view_at(0, 0, 1), view_at(3, 0, 1), &broken, policy(1.0),
                                 &holes, &stats));
    EXPECT_EQ(out, before);
}

TEST(MergeRects, MergesNeighboursThatWasteLittle) {
    struct Case {
        const char* name;
        std::vector<FastRenderRect> in;
        int32_t gap;
        std::vector<FastRenderRect> out;
    };
    // Touching edges merge at gap 0. The wasteful pair would need a square of 110, 12,100 pixels
    // for 200, so even a gap of 1000 keeps it apart. In the last row the piece at 40 touches
    // nothing until the others have grown to 0 to 40, so it has to be looked at again after a
    // merge.
    const Case cases[] = {
        {"gap 1 merges", {{0, 0, 10, 10}, {11, 0, 10, 10}}, 1, {{0, 0, 21, 10}}},
        {"gap 0 keeps apart",
         {{0, 0, 10, 10}, {11, 0, 10, 10}},
         0,
         {{0, 0, 10, 10}, {11, 0, 10, 10}}},
        {"near but wasteful",
         {{0, 0, 10, 10}, {100, 100, 10, 10}},
         1000,
         {{0, 0, 10, 10}, {100, 100, 10, 10}}},
        {"clipped and empty dropped",
         {{-5, -5, 10, 10}, {3, 3, 0, 4}, {295, 0, 20, 5}},
         0,
         {{0, 0, 5, 5}, {295, 0, 5, 5}}},
        {"a merge restarts the pass",
         {{0, 0, 10, 10}, {40, 0, 10, 10}, {10, 0, 10, 10}, {20, 0, 20, 10}},
         0,
         {{0, 0, 50, 10}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<FastRenderRect> out = merge_rects(c.in, 300, 200, c.gap);
        ASSERT_EQ(out.size(), c.out.size());
        for (size_t i = 0; i < out.size(); ++i) {
            EXPECT_EQ(out[i].x, c.out[i].x);
            EXPECT_EQ(out[i].y, c.out[i].y);
            EXPECT_EQ(out[i].width, c.out[i].width);
            EXPECT_EQ(out[i].height, c.out[i].height);
        }
    }
    EXPECT_TRUE(merge_rects({{0, 0, 10, 10}}, 0, 10, 0).empty());
}

TEST(WorldRectToClientRect, PadsTheCoveringPixels) {
    const CanvasView view = view_at(0, 0, 1);
    // World (x, y) shows at client (x + 50, y + 40) in a 100 x 80 view.
    struct Case {
        // Given as min x, min y, max x, max y. A minimum above its maximum or an infinite side
        // gives an empty result.
        WorldRect r;
        int32_t padding;
        FastRenderRect out;
    };
    // World -40 is client 10, a single pixel, and padding 2 makes it 8 to 12, five wide. World
    // -39.5 is 10.5, which takes in pixels 10 and 11 and gives six. A padding of -3 counts as 0.
    const Case cases[] = {
        {{-40, -20, -40, -20}, 2, {8, 18, 5, 5}},     {{-39.5, -20, -39.5, -20}, 2, {8, 18, 6, 5}},
        {{-40, -20, -30, -10}, -3, {10, 20, 11, 11}}, {{1, 0, 0, 0}, 2, {0, 0, 0, 0}},
        {{0, 0, INFINITY, 0}, 2, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        const FastRenderRect out = world_rect_to_client_rect(view, 100, 80, c.r, c.padding);
        EXPECT_EQ(out.x, c.out.x);
        EXPECT_EQ(out.y, c.out.y);
        EXPECT_EQ(out.width, c.out.width);
        EXPECT_EQ(out.height, c.out.height);
    }
    const FastRenderRect none = world_rect_to_client_rect(view, 0, 80, {0, 0, 1, 1}, 0);
    EXPECT_EQ(none.width, 0);
}

}  // namespace
}  // namespace tarnwick
