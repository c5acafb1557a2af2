// The canvas view's frame rules: the cost estimate, refine tiles, preview
// factors, the caret period, the brush ring's size and box, the render
// options with the workers they give a paint, and the performance lines.

#include "app/view/view_frame_rules.h"

#include "engine/brush_settings.h"
#include "engine/document.h"
#include "render/frame_cache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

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

// The preview seam for tests: only "2" and "4" force a factor, and a forced
// policy takes that factor for any area that may be previewed, where the
// plain policy follows the estimate.
TEST(ViewFrameRules, ForcedPreviewFactor) {
    const std::vector<std::pair<const char*, int32_t>> values = {
        {nullptr, 1}, {"", 1}, {"1", 1}, {"2", 2}, {"4", 4}, {"3", 1}, {"8", 1}, {"4x", 1}};
    for (const auto& [value, factor] : values) {
        EXPECT_EQ(forced_preview_factor(value), factor) << (value ? value : "(none)");
    }
    for (const uint64_t pixels : {uint64_t{1}, uint64_t{4096}, uint64_t{1920} * 1080}) {
        EXPECT_EQ(tarnwick::choose_downsample(pixels, view_paint_policy(0.0, 1)), 1);
        EXPECT_EQ(tarnwick::choose_downsample(pixels, view_paint_policy(0.0, 1, 2)), 2);
        EXPECT_EQ(tarnwick::choose_downsample(pixels, view_paint_policy(0.01, 1, 4)), 4);
    }
    EXPECT_EQ(view_paint_policy(0.0, 1, 4).preview_downsample, 4);
    EXPECT_EQ(view_paint_policy(0.0, 2).preview_downsample, 2);
    EXPECT_EQ(view_paint_policy(0.5, 1).us_per_pixel, 0.5);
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
    // A paint's share follows the cost estimate; a refine step's does not.
    EXPECT_EQ(view_render_options(RenderPurpose::paint, 0.1).pixels_per_thread, 5000u);
    EXPECT_EQ(view_render_options(RenderPurpose::refine, 0.001).pixels_per_thread, 2048u);
}

TEST(ViewFrameRules, PaintPixelsPerThreadFollowTheCostEstimate) {
    struct Case {
        const char* name;
        double us_per_px;
        int32_t downsample;
        uint64_t expected;
    };
    const double infinity = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {"no estimate", 0.0, 1, 16384},
        {"negative", -1.0, 1, 16384},
        {"not a number", std::numeric_limits<double>::quiet_NaN(), 1, 16384},
        {"cheap pixels keep the most", 0.001, 1, 16384},
        {"exactly the most", 500.0 / 16384.0, 1, 16384},
        {"500 us of work each", 0.1, 1, 5000},
        {"rounded down", 0.3, 1, 2048},
        {"exactly the refine share", 500.0 / 2048.0, 1, 2048},
        {"just above it", 500.0 / 2049.5, 1, 2049},
        {"costly pixels keep the refine share", 40.0, 1, 2048},
        {"infinite", infinity, 1, 2048},
        // A drawn pixel of a reduced frame stands for factor squared
        // full-resolution pixels of the estimate.
        {"factor 2 costs 4 times per pixel", 0.025, 2, 5000},
        {"factor 4 costs 16 times per pixel", 0.00625, 4, 5000},
        {"factor 4 of a slow drawing", 0.0562, 4, 2048},
        {"factor 2 of a slow drawing", 0.0562, 2, 2224},
        {"factor 4 of cheap pixels keeps the most", 0.001, 4, 16384},
        {"factor 4 just at the most", 500.0 / 16384.0 / 16.0, 4, 16384},
        {"factor 4 infinite", infinity, 4, 2048},
        {"factor 0 counts as 1", 0.1, 0, 5000},
        {"negative factor counts as 1", 0.1, -4, 5000},
        {"factor 0 without an estimate", 0.0, 0, 16384},
        // A reduced frame is only drawn for a costly frame.
        {"factor 2 without an estimate", 0.0, 2, 2048},
        {"factor 4 without an estimate", -1.0, 4, 2048},
        {"factor 4 with NaN", std::numeric_limits<double>::quiet_NaN(), 4, 2048},
        {"a factor whose square no int holds", 1e-3, 1 << 20, 2048},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(paint_pixels_per_thread(c.us_per_px, c.downsample), c.expected) << c.name;
    }
}

// Pixels of the preview of a w x h frame at `factor`, as the frame cache
// sizes it.
uint64_t preview_pixels(int w, int h, int32_t factor) {
    return static_cast<uint64_t>(std::max(w / factor, 1)) *
           static_cast<uint64_t>(std::max(h / factor, 1));
}

// Whenever the view draws a reduced-resolution preview of a frame of a usual
// window size, the preview's pixels make work for at least 8 workers: the
// cheaper its pixels, the more of them each worker takes. A preview comes
// from the cost rule on the estimate, or while a shape is dragged from the
// cost of the last full frame, when the estimate may have come from previews
// only (each folded in over the full-resolution area it stood for).
TEST(ViewFrameRules, EveryPreviewTheViewDrawsFeedsEightWorkers) {
    tarnwick::FrameUpdatePolicy policy;
    policy.time_budget_us = paint_time_budget_us;
    policy.max_downsample = 4;
    const int sizes[][2] = {{1024, 640}, {1280, 720}, {1920, 1080}, {3840, 2160}};
    for (const auto& size : sizes) {
        const uint64_t pixels = static_cast<uint64_t>(size[0]) * static_cast<uint64_t>(size[1]);
        for (double us_per_px = 1e-4; us_per_px < 100.0; us_per_px *= 1.1) {
            policy.us_per_pixel = us_per_px;
            const int32_t factor = tarnwick::choose_downsample(pixels, policy);
            if (factor == 1) continue;
            EXPECT_GE(preview_pixels(size[0], size[1], factor) /
                          paint_pixels_per_thread(us_per_px, factor),
                      8u)
                << size[0] << " x " << size[1] << " at " << us_per_px << " us per pixel, factor "
                << factor;
        }
        // A drag whose last full frame cost just over the threshold of its
        // factor, drawn as previews long enough that the estimate settled on
        // their time over the full-resolution area.
        for (const uint64_t cost_us : {uint64_t{20001}, uint64_t{80001}, uint64_t{400000}}) {
            const int32_t factor = interaction_preview_downsample(cost_us);
            const double preview_us = static_cast<double>(cost_us) / (factor * factor);
            const double us_per_px = preview_us / static_cast<double>(pixels);
            EXPECT_GE(preview_pixels(size[0], size[1], factor) /
                          paint_pixels_per_thread(us_per_px, factor),
                      8u)
                << size[0] << " x " << size[1] << " after a frame of " << cost_us << " us, factor "
                << factor;
        }
    }
}

// The share only decides how many workers render: a slow drawing's preview
// drawn with the options of the fixed share, of the full-resolution share and
// of the share of a reduced frame takes 2, 2 or 8 workers at factor 4, and its
// bytes are the same every time.
TEST(ViewFrameRules, PaintWorkersLeaveThePreviewBytesAlone) {
    tarnwick::Document document;
    for (int index = 0; index < 400; ++index) {
        const double x = -480.0 + (index * 37) % 900;
        const double y = -300.0 + (index * 23) % 580;
        const std::array<tarnwick::PointerSample, 4> samples{{
            {x, y, 0.00, 0.6, 0.0, 0.0},
            {x + 20.0, y + 6.0, 0.01, 1.0, 0.0, 0.0},
            {x + 40.0, y - 4.0, 0.02, 0.8, 0.0, 0.0},
            {x + 60.0, y + 3.0, 0.03, 0.5, 0.0, 0.0},
        }};
        tarnwick::BrushSettings brush = tarnwick::brush_preset(index % 4);
        brush.size = 4.0 + index % 5;
        ASSERT_GT(
            tarnwick::Document::add_stroke(&document, samples, {0.1, 0.2 + 0.001 * index, 0.5},
                                           brush, document.active_layer),
            0);
    }
    tarnwick::PaperSettings paper;
    tarnwick::CanvasView view;
    view.zoom = 0.5;
    struct Share {
        const char* name;
        uint64_t pixels_per_thread;
        uint64_t threads_at_4;
        uint64_t threads_at_2;
    };
    // A 1024 x 640 frame: 40,960 preview pixels at factor 4, 163,840 at
    // factor 2. An estimate of 0.0562 us per pixel is the 1,000-stroke
    // benchmark drawing's.
    const Share shares[] = {
        {"fixed", paint_max_pixels_per_thread, 2, 8},
        {"full resolution", paint_pixels_per_thread(0.0562), 4, 8},
        {"factor 4", paint_pixels_per_thread(0.0562, 4), 8, 8},
        {"factor 4 without an estimate", paint_pixels_per_thread(0.0, 4), 8, 8},
    };
    for (const int32_t factor : {4, 2}) {
        SCOPED_TRACE("factor " + std::to_string(factor));
        std::vector<uint8_t> first;
        for (const Share& share : shares) {
            SCOPED_TRACE(share.name);
            tarnwick::RenderOptions options = view_render_options(RenderPurpose::paint);
            options.pixels_per_thread = share.pixels_per_thread;
            // Fixed, so that the worker counts do not depend on the machine.
            options.threads = 8;
            tarnwick::FrameCache cache;
            cache.resize(1024, 640);
            tarnwick::FrameUpdateResult result;
            ASSERT_TRUE(cache.render_downsampled(&document, view, paper, options, factor, &result));
            EXPECT_EQ(result.stats.threads, factor == 4 ? share.threads_at_4 : share.threads_at_2);
            if (first.empty()) {
                first = cache.front;
            } else {
                EXPECT_TRUE(cache.front == first);
            }
        }
    }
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
