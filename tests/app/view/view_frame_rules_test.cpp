// The canvas view's frame rules: the cost estimate, refine tiles, preview
// factors, the caret period, the brush ring's size and box, the render
// options and the performance lines.

#include "app/view/view_frame_rules.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

TEST(ViewFrameRules, CostEstimateRisesAtOnceAndDecays) {
    struct Case {
        const char* name;
        double estimate;
        uint64_t pixels;
        uint64_t render_us;
        int32_t downsample;
        double expected;
    };
    const Case cases[] = {
        {"first estimate taken at once", 0.0, 10000, 500, 1, 0.05},
        {"rise taken at once", 0.01, 10000, 500, 1, 0.05},
        {"fall decays 30 percent", 0.1, 10000, 500, 1, 0.3 * 0.05 + 0.7 * 0.1},
        {"4095 pixels are too few", 0.1, 4095, 100000, 1, 0.1},
        {"4096 pixels count", 0.0, 4096, 4096, 1, 1.0},
        {"zero time leaves it", 0.1, 100000, 0, 1, 0.1},
        {"downsample counts full-resolution area", 0.0, 1024, 2048, 2, 2.0},
        {"downsample 2 of 1023 pixels is too few", 0.5, 1023, 2048, 2, 0.5},
        {"downsample below 1 counts as 1", 0.0, 2000, 2000, 0, 0.0},
        {"negative downsample counts as 1", 0.0, 5000, 5000, -4, 1.0},
        {"no pixels", 0.2, 0, 100, 4, 0.2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_DOUBLE_EQ(fold_us_per_pixel(c.estimate, c.pixels, c.render_us, c.downsample),
                         c.expected);
    }
}

TEST(ViewFrameRules, RefineTileSide) {
    struct Case {
        double us_per_px;
        int32_t expected;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {0.0, 256},                      // no estimate
        {-1.0, 256},                     // no estimate
        {nan, 256},                      // no estimate
        {0.02, 992},                     // root 1000, rounded down to a multiple of 32
        {10.0, 128},                     // root 44, raised to 128
        {0.3, 256},                      // root 258.2
        {1e-300, 1024},                  // a root far beyond any int, clamped before converting
        {inf, 128},     {0.0190, 1024},  // root 1025.98
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.us_per_px);
        EXPECT_EQ(refine_tile_side(c.us_per_px), c.expected);
    }
}

TEST(ViewFrameRules, InteractionPreviewAndCaretPeriod) {
    EXPECT_EQ(interaction_preview_downsample(0), 1);
    EXPECT_EQ(interaction_preview_downsample(20000), 1);
    EXPECT_EQ(interaction_preview_downsample(20001), 2);
    EXPECT_EQ(interaction_preview_downsample(80000), 2);
    EXPECT_EQ(interaction_preview_downsample(80001), 4);

    EXPECT_EQ(caret_blink_interval_ms(1000), 500);
    EXPECT_EQ(caret_blink_interval_ms(1060), 530);
    EXPECT_EQ(caret_blink_interval_ms(0), 500);   // blinking off
    EXPECT_EQ(caret_blink_interval_ms(1), 500);   // half is 0
    EXPECT_EQ(caret_blink_interval_ms(-1), 500);  // no blinking
}

TEST(ViewFrameRules, BrushRingRadiusAndBox) {
    EXPECT_EQ(brush_ring_radius(1.0, 12.0), 6);
    EXPECT_EQ(brush_ring_radius(1.0, 13.0), 7);  // 6.5 rounds away from zero
    EXPECT_EQ(brush_ring_radius(1.5, 12.0), 9);
    EXPECT_EQ(brush_ring_radius(1.0, 1.0), 2);  // never below 2
    EXPECT_EQ(brush_ring_radius(1.0, 6.0), 3);

    // Size 6 at scale 1: r 3, margin 4, extent 7.
    const PixelBox box = brush_cursor_box(100, 50, 1.0, 6.0);
    EXPECT_EQ(box.left, 93);
    EXPECT_EQ(box.top, 43);
    EXPECT_EQ(box.right, 108);
    EXPECT_EQ(box.bottom, 58);
    // Scale 2, size 20: r 20, margin 8, extent 28.
    const PixelBox big = brush_cursor_box(0, 0, 2.0, 20.0);
    EXPECT_EQ(big.left, -28);
    EXPECT_EQ(big.right, 29);
    // A tiny brush at a small scale: r 2 and margin 4 at least.
    const PixelBox tiny = brush_cursor_box(10, 10, 0.25, 0.5);
    EXPECT_EQ(tiny.left, 4);
    EXPECT_EQ(tiny.bottom, 17);
}

TEST(ViewFrameRules, RenderOptionsDifferOnlyInPixelsPerThread) {
    const tarnwick::RenderOptions paint = view_render_options(RenderPurpose::paint);
    const tarnwick::RenderOptions refine = view_render_options(RenderPurpose::refine);
    for (const tarnwick::RenderOptions* options : {&paint, &refine}) {
        EXPECT_EQ(options->supersample, 1);
        EXPECT_EQ(options->threads, 0);
        EXPECT_EQ(options->stride, 0u);
        EXPECT_TRUE(options->top_down);
        EXPECT_FALSE(options->premultiplied);
        EXPECT_EQ(options->channel_order, 1);
        EXPECT_EQ(options->pixel_footprint, 1.0);
        EXPECT_TRUE(options->use_tile_rasterizer);
        EXPECT_TRUE(options->use_prefix_cache);
        EXPECT_EQ(options->prefix_cache_budget, 134217728u);
        EXPECT_TRUE(options->tint_outside_world);
        EXPECT_FALSE(options->background_from_buffer);
    }
    EXPECT_EQ(paint.pixels_per_thread, 16384u);
    EXPECT_EQ(refine.pixels_per_thread, 2048u);
}

TEST(ViewFrameRules, PerfFrameDue) {
    struct Case {
        const char* name;
        bool written_before;
        int64_t ns_since_last;
        bool live_or_panning;
        bool full;
        uint64_t elapsed_us;
        bool expected;
    };
    const Case cases[] = {
        {"first full frame", false, 0, false, true, 10, true},
        {"first small idle frame", false, 0, false, false, 19999, false},
        {"slow frame", true, 250000000, false, false, 20000, true},
        {"throttled full frame", true, 249999999, false, true, 50000, false},
        {"live stroke frame", true, 300000000, true, false, 1, true},
        {"small idle frame later", true, 900000000, false, false, 100, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(perf_frame_due(c.written_before, c.ns_since_last, c.live_or_panning, c.full,
                                 c.elapsed_us),
                  c.expected);
    }
}

TEST(ViewFrameRules, PerfLines) {
    PerfFrameFigures frame;
    frame.full = true;
    frame.approximate = true;
    frame.rects = 1;
    frame.rect_area_px = 2073600;
    frame.frame_area_px = 2073600;
    frame.elapsed_us = 12345;
    frame.render_us = 12000;
    frame.threads = 8;
    frame.preview_downsample = 2;
    frame.us_per_px = 0.0123456789;
    frame.strokes = 3;
    frame.spans = 140;
    EXPECT_EQ(perf_frame_line(frame),
              "PERF Frame full=1 reprojected=0 approximate=1 rects=1 rect_area_px=2073600 "
              "frame_area_px=2073600 elapsed_us=12345 render_us=12000 threads=8 preview_ds=2 "
              "us_per_px=0.0123457 strokes=3 spans=140");

    PerfRefineFigures refine;
    refine.tiles = 40;
    refine.ticks = 3;
    refine.tile_px = 256;
    refine.elapsed_us = 350000;
    refine.render_us = 90000;
    refine.threads = 8;
    refine.us_per_px = 0.25;
    EXPECT_EQ(perf_refine_line(refine),
              "PERF Refine tiles=40 ticks=3 tile_px=256 elapsed_us=350000 render_us=90000 "
              "threads=8 us_per_px=0.25");

    EXPECT_STREQ(input_source_name(InputSource::mouse), "mouse");
    EXPECT_STREQ(input_source_name(InputSource::pen), "pen");
    EXPECT_STREQ(input_source_name(InputSource::agent), "agent");
}

}  // namespace
