/*
 * Drives a frame cache through pans, zooms, document edits and refine steps, and compares its
 * front buffer byte for byte with a frame drawn afresh. Document, view and cache carry over from
 * step to step, so order matters: an update takes the document's pending changes and leaves a
 * frame that is exact or marked as needing refinement. A marked frame is finished by planning
 * tiles and running refine steps, or by one completing call. Further tests cover how reduced
 * renders are widened, what the fast-render callback hears and what happens when it throws,
 * resizing, and tables for choosing factors and tiles.
 */
#include "render/frame_cache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/brush_settings.h"
#include "engine/document.h"
#include "render/render_test_support.h"
#include "render/tile_snapshot.h"

namespace tarnwick {
namespace {

using Bytes = std::vector<uint8_t>;

// The tile counts below follow from these sizes: tiles of 64 need 4 columns (240 / 64 = 3.75) and
// 3 rows (160 / 64 = 2.5), tiles of 128 need 2 by 2. A new size means working out those counts,
// the thread shares and the missed pixels again.
constexpr int32_t kW = 240;
constexpr int32_t kH = 160;

CanvasView view_at(double x, double y, double zoom) {
    CanvasView view;
    view.center_x = x;
    view.center_y = y;
    view.zoom = zoom;
    return view;
}

// Every field set, as the view does.
FrameUpdatePolicy policy() {
    FrameUpdatePolicy p;
    p.allow_reprojection = true;
    p.reproject_block = 16;
    p.reproject_padding = 2;
    p.reproject_merge_gap = 8;
    // Holes may take 0.45 of the frame, 17,280 of 38,400 pixels, before a whole frame is drawn
    // instead. The 13-pixel pan below misses 2,080 and stays under that; zooming out from 1.0 to
    // 0.5 misses three quarters and does not.
    p.reproject_max_fraction = 0.45;
    p.reproject_clear = false;
    p.dirty_padding = 2;
    p.dirty_merge_gap = 8;
    p.dirty_max_fraction = 0.6;
    // Factor of the frame drawn after a full invalidation or too large a changed area. With a time
    // budget of 0 the cost estimate gives factor 1, so the reduced frames in the scripted test
    // come from this value.
    p.preview_downsample = 2;
    p.time_budget_us = 0;
    p.us_per_pixel = 0.0;
    p.max_downsample = 4;
    return p;
}

RenderOptions frame_options() {
    RenderOptions o;
    o.threads = 2;
    o.channel_order = 1;
    o.pixel_footprint = 1.0;
    o.pixels_per_thread = 1024;
    return o;
}

// Stands in for the text notes: a pure function of the client pixel.
void stripes(const CanvasView&, int32_t w, int32_t h, uint8_t* data, uint64_t stride,
             const FastRenderRect& rect, const FastRenderFrame&) {
    // Clips the rectangle to the buffer, so one that starts below zero or runs past an edge writes
    // nothing outside.
    for (int32_t y = std::max(rect.y, 0); y < std::min(rect.y + rect.height, h); ++y) {
        for (int32_t x = std::max(rect.x, 0); x < std::min(rect.x + rect.width, w); ++x) {
            // The pattern counts from the buffer's corner, not the rectangle's, so a pixel comes
            // out the same whichever tile it is drawn in: (7, 1) gives 7 + 2 = 9 and is painted,
            // (8, 1) gives 10 and is not. Counting from the rectangle would make refined tiles
            // differ from a full render.
            if ((x + 2 * y) % 9 != 0) continue;
            uint8_t* p = data + static_cast<uint64_t>(y) * stride + static_cast<uint64_t>(x) * 4u;
            p[0] = 40;
            p[1] = 90;
            p[2] = 160;
            p[3] = 255;
        }
    }
}

// Builds three copies of one recorded curve, 30 world units apart, whose first colour component
// falls from 0.8 to 0.2 while the third rises from 0.2 to 0.8. The document is returned with no
// pending changes.
Document scene() {
    Document document;
    const std::vector<PointerSample> curve = test::recorded_stroke("curve");
    for (int i = 0; i < 3; ++i) {
        std::vector<PointerSample> samples = curve;
        // Each pass shifts a fresh copy, so the offsets do not add up: i = 2 moves the curve by
        // 60, not 90.
        for (PointerSample& s : samples) s.x += 30.0 * i;
        BrushSettings brush = brush_preset(i == 1 ? 12 : 1);
        brush.size = 12.0;
        EXPECT_GT(
            Document::add_stroke(&document, samples, {0.8 - 0.3 * i, 0.3, 0.2 + 0.3 * i}, brush, 0),
            0);
    }
    // Brings the tiles up to date with the strokes, then drops the pending changes, so that a
    // later dirty rectangle or full invalidation is one the test itself caused.
    refresh_dirty_tiles(document, 0);
    document.dirty_rects.clear();
    document.full_invalidation = false;
    return document;
}

// The whole frame drawn afresh with the same set-up.
Bytes full_render(FrameCache& cache, Document& document, const CanvasView& view,
                  const PaperSettings& paper) {
    // Laid out like the front buffer, 240 x 160 x 4 = 153,600 bytes without gaps between rows, so
    // the two vectors can be compared whole. The cache under test must therefore be kW by kH.
    Bytes bytes(static_cast<size_t>(kW) * kH * 4, 0);
    // A new cache has no earlier frame to reuse, so a mistake in the tested cache's reuse cannot
    // reach the expected bytes. It needs the same callback, or the stripes would be missing from
    // one side.
    FrameCache reference;
    reference.fast_render = cache.fast_render;
    // EXPECT rather than ASSERT, because ASSERT returns without a value and would not compile in a
    // function that returns one.
    EXPECT_TRUE(reference.render_rect(&document, view, kW, kH, {0, 0, kW, kH}, bytes.data(),
                                      bytes.size(), kW * 4u, paper, frame_options(), nullptr));
    return bytes;
}

// Adds a stroke shrunk to 0.3 of its recorded size, then moved by dx and dy in unscaled world
// units. Unlike those of the scene, its changes stay pending, and the next update picks them up.
void add_stroke(Document& document, double dx, double dy) {
    std::vector<PointerSample> samples = test::recorded_stroke("zigzag");
    for (PointerSample& s : samples) {
        s.x = s.x * 0.3 + dx;
        s.y = s.y * 0.3 + dy;
    }
    EXPECT_GT(Document::add_stroke(&document, samples, {0.1, 0.7, 0.3}, brush_preset(6), 0), 0);
}

// A scripted sequence of updates: exact frames equal a full render; approximate ones say they
// need refining and get a refine plan that finishes them exactly.
TEST(FrameCache, ScriptedUpdatesStayEqualToFullRenders) {
    Document document = scene();
    const PaperSettings paper;
    const WorldRect b = document.content_bounds();
    CanvasView view = view_at((b.min_x + b.max_x) / 2, (b.min_y + b.max_y) / 2, 1.0);
    FrameCache cache;
    cache.fast_render = stripes;
    cache.resize(kW, kH);

    // First frame: full and exact.
    FrameUpdateResult r = cache.update_frame(&document, view, paper, frame_options(), policy());
    ASSERT_TRUE(r.ok);
    EXPECT_TRUE(r.full);
    EXPECT_FALSE(r.needs_refine);
    EXPECT_TRUE(cache.front == full_render(cache, document, view, paper));

    // Nothing changed: nothing rendered.
    r = cache.update_frame(&document, view, paper, frame_options(), policy());
    EXPECT_TRUE(r.ok);
    EXPECT_TRUE(r.rects.empty());
    EXPECT_FALSE(r.full);

    // Pan: reprojected, the holes rendered, approximate; refine steps finish it exactly.
    view.center_x += 13.0;
    r = cache.update_frame(&document, view, paper, frame_options(), policy());
    ASSERT_TRUE(r.ok);
    EXPECT_TRUE(r.reprojected);
    EXPECT_TRUE(r.needs_refine);
    EXPECT_FALSE(r.rects.empty());
    EXPECT_EQ(r.reprojection.missed_pixels, 13u * kH);
    // Planning has to follow the update, which left an approximate frame, and precede refine_step,
    // which draws the planned tiles.
    ASSERT_TRUE(cache.plan_refine({64, -1, -1}));
    EXPECT_EQ(cache.refine_total, 12u);  // 4 x 3 tiles of 64
    uint64_t steps = 0;
    do {
        r = cache.refine_step(&document, view, paper, frame_options(), 0);
        ASSERT_TRUE(r.ok);
        ++steps;
        EXPECT_EQ(r.rects.size(), 1u);  // budget 0: one tile per step
    } while (!r.refine_complete);
    EXPECT_EQ(steps, 12u);
    EXPECT_FALSE(cache.needs_refine);
    EXPECT_TRUE(cache.front == full_render(cache, document, view, paper));

    // Zoom: reprojected and approximate; complete_frame makes it exact.
    view.zoom = 1.3;
    r = cache.update_frame(&document, view, paper, frame_options(), policy());
    ASSERT_TRUE(r.ok);
    EXPECT_TRUE(r.reprojected);
    EXPECT_TRUE(r.needs_refine);
    r = cache.complete_frame(&document, view, paper, frame_options());
    ASSERT_TRUE(r.ok);
    EXPECT_FALSE(r.needs_refine);
    EXPECT_TRUE(cache.front == full_render(cache, document, view, paper));

    // A dirty rectangle on an exact frame: only its padded rectangle, exact.
    add_stroke(document, view.center_x - 20.0, view.center_y - 10.0);
    r = cache.update_frame(&document, view, paper, frame_options(), policy());
    ASSERT_TRUE(r.ok);
    EXPECT_FALSE(r.full);
    ASSERT_FALSE(r.rects.empty());
    uint64_t area = 0;
    for (const FastRenderRect& rect : r.rects) area += uint64_t(rect.width) * rect.height;
    EXPECT_LT(area, uint64_t{kW} * kH / 2);
    EXPECT_FALSE(r.needs_refine);
    // The update takes the pending rectangles off the document, so the next update does not draw
    // the same change again.
    EXPECT_TRUE(document.dirty_rects.empty());
    EXPECT_TRUE(cache.front == full_render(cache, document, view, paper));

    // A full invalidation: a reduced frame, then refined to the exact one.
    document.full_invalidation = true;
    ++document.revision;
    r = cache.update_frame(&document, view, paper, frame_options(), policy());
    ASSERT_TRUE(r.ok);
    EXPECT_TRUE(r.full);
    EXPECT_EQ(r.downsample, 2);
    EXPECT_TRUE(r.needs_refine);
    EXPECT_FALSE(document.full_invalidation);
    ASSERT_TRUE(cache.plan_refine({128, 10, 10}));
    EXPECT_EQ(cache.refine_tiles.front().x, 0);
    EXPECT_EQ(cache.refine_tiles.front().y, 0);
    // With an unlimited budget one step draws the whole plan, here 2 x 2 tiles of 128.
    r = cache.refine_step(&document, view, paper, frame_options(), UINT64_MAX);
    ASSERT_TRUE(r.refine_complete);
    EXPECT_TRUE(cache.front == full_render(cache, document, view, paper));

    // Changed areas covering more than the allowed share: a reduced frame.
    document.dirty_rects.push_back(
        {view.center_x - 100, view.center_y - 70, view.center_x + 100, view.center_y + 70});
    ++document.revision;
    r = cache.update_frame(&document, view, paper, frame_options(), policy());
    ASSERT_TRUE(r.ok);
    EXPECT_TRUE(r.full);
    EXPECT_EQ(r.downsample, 2);
    EXPECT_TRUE(r.needs_refine);
    r = cache.complete_frame(&document, view, paper, frame_options());
    EXPECT_TRUE(cache.front == full_render(cache, document, view, paper));

    // Threads do not force a render; a footprint a hair different does.
    RenderOptions other = frame_options();
    other.threads = 5;
    other.pixels_per_thread = 99999;
    r = cache.update_frame(&document, view, paper, other, policy());
    EXPECT_TRUE(r.ok);
    EXPECT_FALSE(r.full);
    // A difference of one part in ten million must count as a change, so the footprint cannot be
    // compared with a tolerance that wide.
    other.pixel_footprint = 1.0000001;
    r = cache.update_frame(&document, view, paper, other, policy());
    EXPECT_TRUE(r.full);
}

// Reduced-resolution renders take the policy's pixels per worker, asked for with their factor;
// full-resolution ones keep the options' own. Either way the bytes are those of the frame drawn
// with the options' figure alone.
TEST(FrameCache, ReducedRendersTakeThePolicysPixelsPerWorker) {
    // One row of a sequence played on the same caches. A row starts from the frame the row before
    // it left, so rows cannot be reordered or run alone.
    struct Step {
        const char* name;
        double zoom;
        // Offset from the scene's centre, not from the previous row: the last two rows both say
        // 100 and so show the same view.
        double pan;
        bool full_invalidation;
        bool new_stroke;
        // At 100 the 38,400 pixels are estimated at 3,840,000 us against a budget of 30,000. Even
        // a sixteenth of them would take 240,000, so the factor goes to the policy's limit of 4.
        // At 0 there is no estimate and the cost asks for no reduction.
        double us_per_pixel;
        // Factors the policy's function was called with, in order. Empty stands for a
        // full-resolution render, which must not ask.
        std::vector<int32_t> factors_asked;
        uint64_t threads;          // with the policy's figure
        uint64_t threads_without;  // with the options' alone
    };
    // 240 x 160 pixels: 2 shares of 16,384 at full resolution; 120 x 80 at factor 2 and 60 x 40
    // at factor 4 are 9 and 2 shares of 1,024.
    const Step steps[] = {
        {"first frame, full resolution", 1.0, 0.0, false, false, 0.0, {}, 2, 2},
        {"full invalidation, factor 2", 1.0, 0.0, true, false, 0.0, {2}, 8, 1},
        {"zoom out too far to reproject, factor 4", 0.5, 0.0, false, false, 100.0, {4}, 2, 1},
        {"pan, holes at factor 4", 0.5, 100.0, false, false, 100.0, {4}, 1, 1},
        {"new stroke, full resolution", 0.5, 100.0, false, true, 100.0, {}, 1, 1},
    };
    // An update clears the document's pending changes, so the two runs need a document each; with
    // a shared one the second run would find nothing to draw.
    Document documents[2] = {scene(), scene()};
    FrameCache caches[2];
    for (FrameCache& cache : caches) cache.resize(kW, kH);
    const WorldRect b = documents[0].content_bounds();
    const double cx = (b.min_x + b.max_x) / 2;
    const double cy = (b.min_y + b.max_y) / 2;
    RenderOptions options = frame_options();
    // Caps the workers: the reduced frame of 120 x 80 is 9 shares of 1,024 pixels, but the
    // expected count is 8.
    options.threads = 8;
    options.pixels_per_thread = 16384;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        const CanvasView view = view_at(cx + step.pan, cy, step.zoom);
        Bytes bytes[2];
        // Run 0 has the policy's function set, run 1 leaves it unset and falls back on the
        // options' figure. All else is equal, so differing bytes can only come from the split into
        // workers.
        for (int run = 0; run < 2; ++run) {
            Document& document = documents[run];
            if (step.full_invalidation) {
                document.full_invalidation = true;
                ++document.revision;
            }
            if (step.new_stroke) add_stroke(document, cx + 50.0, cy);
            FrameUpdatePolicy p = policy();
            p.time_budget_us = 30000;
            p.us_per_pixel = step.us_per_pixel;
            std::vector<int32_t> asked;
            if (run == 0) {
                p.reduced_pixels_per_thread = [&asked](int32_t factor) {
                    asked.push_back(factor);
                    return uint64_t{1024};
                };
            }
            const FrameUpdateResult r = caches[run].update_frame(&document, view, {}, options, p);
            ASSERT_TRUE(r.ok);
            EXPECT_EQ(r.stats.threads, run == 0 ? step.threads : step.threads_without);
            if (run == 0) {
                EXPECT_EQ(r.downsample, step.factors_asked.empty() ? 1 : step.factors_asked[0]);
                EXPECT_EQ(asked, step.factors_asked);
            }
            bytes[run] = caches[run].front;
        }
        EXPECT_TRUE(bytes[0] == bytes[1]);
    }
}

// A paper image fixed to the screen stays put while the strokes move, so old pixels cannot simply
// be shifted. The 5-pixel pan would miss just 800 of 38,400 pixels, well within the reprojection
// limit, yet the whole frame has to be drawn.
TEST(FrameCache, ScreenAnchoredPaperImageMakesEveryMoveAFullRender) {
    Document document = scene();
    PaperSettings paper;
    paper.use_image = true;
    paper.image_world_anchored = false;
    FrameCache cache;
    cache.resize(kW, kH);
    CanvasView view = view_at(100, 100, 1);
    // The first frame is needed so that the second has something it could reproject; without it a
    // full render would prove nothing.
    ASSERT_TRUE(cache.update_frame(&document, view, paper, frame_options(), policy()).ok);
    view.center_x += 5;
    const FrameUpdateResult r =
        cache.update_frame(&document, view, paper, frame_options(), policy());
    EXPECT_TRUE(r.full);
    EXPECT_FALSE(r.reprojected);
}

// A reduced frame, or a reduced rectangle of one, is its small render (kept in `back`, width /
// factor by height / factor, at least 1 x 1) widened by nearest neighbour: frame pixel (x, y) is
// small pixel (min(x small_w / width, small_w - 1), the same for y), also for sizes the factor
// does not divide; a rectangle leaves the frame outside it alone.
TEST(FrameCache, AReducedFrameIsItsSmallRenderWidened) {
    struct Case {
        int32_t width;
        int32_t height;
        int32_t factor;
        FastRenderRect rect;  // whole frame when empty
    };
    const Case cases[] = {
        {240, 160, 2, {}},
        {243, 161, 4, {}},
        {241, 7, 3, {}},
        {3, 2, 4, {}},
        {9, 1, 2, {}},
        {243, 161, 4, {37, 21, 101, 75}},
        {240, 160, 2, {0, 159, 240, 1}},
        {241, 7, 3, {200, 0, 41, 7}},
        {240, 160, 4, {-5, -3, 20, 9}},
    };
    Document document = scene();
    const WorldRect b = document.content_bounds();
    const CanvasView view = view_at((b.min_x + b.max_x) / 2, (b.min_y + b.max_y) / 2, 1.0);
    // Fill value for the front buffer in the rectangle cases; a byte outside the rectangle that no
    // longer holds it was overwritten.
    constexpr uint8_t untouched = 0x5A;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) + " at " +
                     std::to_string(c.factor) + ", rect " + std::to_string(c.rect.x) + " " +
                     std::to_string(c.rect.y) + " " + std::to_string(c.rect.width) + " " +
                     std::to_string(c.rect.height));
        FrameCache cache;
        cache.fast_render = stripes;
        cache.resize(c.width, c.height);
        const bool whole = c.rect.width == 0;
        if (whole) {
            ASSERT_TRUE(
                cache.render_downsampled(&document, view, {}, frame_options(), c.factor, nullptr));
        } else {
            std::fill(cache.front.begin(), cache.front.end(), untouched);
            RenderStats stats;
            ASSERT_TRUE(cache.render_rect_downsampled(&document, view, {}, frame_options(), c.rect,
                                                      c.factor, &stats));
        }
        // For 243 x 161 at factor 4 the small render is 60 x 40. For 3 x 2 the division gives 0 x
        // 0, which the lower bound turns into a single pixel that fills the frame.
        const int64_t small_w = std::max(c.width / c.factor, 1);
        const int64_t small_h = std::max(c.height / c.factor, 1);
        int64_t differing = 0;
        for (int64_t y = 0; y < c.height; ++y) {
            const int64_t sy = std::min(y * small_h / c.height, small_h - 1);
            for (int64_t x = 0; x < c.width; ++x) {
                // Columns are spread over the true width, not cut into runs of the factor. With
                // 243 columns over 60, x = 4 gives 240 / 243 = 0 and x = 5 gives 300 / 243 = 1, so
                // the first small pixel is five columns wide, not four.
                const int64_t sx = std::min(x * small_w / c.width, small_w - 1);
                const bool inside = whole || (x >= c.rect.x && x < c.rect.x + c.rect.width &&
                                              y >= c.rect.y && y < c.rect.y + c.rect.height);
                for (int64_t k = 0; k < 4; ++k) {
                    // The small buffer is indexed as a whole small frame even when a rectangle was
                    // drawn, so a rectangle's pixels sit at their place in the frame and not at
                    // the buffer's start.
                    const uint8_t expected =
                        inside ? cache.back[static_cast<size_t>((sy * small_w + sx) * 4 + k)]
                               : untouched;
                    if (cache.front[static_cast<size_t>((y * c.width + x) * 4 + k)] != expected) {
                        ++differing;
                    }
                }
            }
        }
        EXPECT_EQ(differing, 0);
    }
}

// The fast-render callback hears which frame it draws for: a reduced render draws the small
// buffer with the zoom scaled down, and says so with its factor and the frame's own view, so
// that what depends on sizes on screen can be decided as at full size.
TEST(FrameCache, TheCallbackHearsTheFrameAndTheFactorOfEveryRender) {
    Document document = scene();
    const WorldRect b = document.content_bounds();
    CanvasView view = view_at((b.min_x + b.max_x) / 2, (b.min_y + b.max_y) / 2, 1.5);
    view.rotation_deg = 400;  // the frame's view is the sanitised one
    const CanvasView sane = sanitize_canvas_view(view);
    // What one callback run was told, held by value because the arguments are references that need
    // not outlast the call.
    struct Heard {
        CanvasView drawn;
        int32_t width;
        FastRenderFrame frame;
    };
    std::vector<Heard> heard;
    FrameCache cache;
    cache.fast_render = [&](const CanvasView& drawn, int32_t w, int32_t h, uint8_t* data,
                            uint64_t stride, const FastRenderRect& rect,
                            const FastRenderFrame& frame) {
        heard.push_back({drawn, w, frame});
        stripes(drawn, w, h, data, stride, rect, frame);
    };
    cache.resize(kW, kH);
    struct Case {
        const char* name;
        // Kept as a function so that the render runs inside the loop, after the record of the
        // previous case has been cleared.
        std::function<bool()> render;
        int32_t factor;
        int32_t buffer_width;
    };
    const Case cases[] = {
        {"full", [&] { return cache.render_full(&document, view, {}, frame_options(), nullptr); },
         1, kW},
        {"reduced by 2",
         [&] { return cache.render_downsampled(&document, view, {}, frame_options(), 2, nullptr); },
         2, kW / 2},
        {"a rectangle reduced by 4",
         [&] {
             RenderStats stats;
             return cache.render_rect_downsampled(&document, view, {}, frame_options(),
                                                  {10, 10, 50, 40}, 4, &stats);
         },
         4, kW / 4},
        {"a rectangle at full size",
         [&] {
             return cache.render_rect(&document, view, kW, kH, {0, 0, 8, 8}, cache.front.data(),
                                      cache.front.size(), kW * 4u, {}, frame_options(), nullptr);
         },
         1, kW},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        heard.clear();
        ASSERT_TRUE(c.render());
        // The options allow two threads, yet the callback must run once per render, not once per
        // worker.
        ASSERT_EQ(heard.size(), 1u);
        EXPECT_EQ(heard[0].frame.view, sane);
        EXPECT_EQ(heard[0].frame.downsample, c.factor);
        EXPECT_EQ(heard[0].width, c.buffer_width);
        // A zoom of 1.5 is drawn at 1.5 x 120 / 240 = 0.75 for factor 2 and at 0.375 for factor 4.
        // The rectangle cases follow the same rule, as their buffer has the width of the whole
        // frame, full or reduced.
        EXPECT_DOUBLE_EQ(heard[0].drawn.zoom, sane.zoom * c.buffer_width / kW);
        EXPECT_EQ(heard[0].drawn.rotation_deg, sane.rotation_deg);
    }
}

TEST(FrameCache, ResizeKeepsOrDropsTheFrame) {
    Document document = scene();
    FrameCache cache;
    cache.resize(kW, kH);
    // A reduced frame, because plan_refine refuses an exact one and the test needs a plan that a
    // resize could drop.
    ASSERT_TRUE(
        cache.render_downsampled(&document, view_at(100, 100, 1), {}, frame_options(), 2, nullptr));
    ASSERT_TRUE(cache.plan_refine({64, -1, -1}));
    cache.resize(kW, kH);  // same size: nothing happens
    EXPECT_TRUE(cache.valid);
    EXPECT_TRUE(cache.needs_refine);
    EXPECT_EQ(cache.refine_total, 12u);
    // One zero side is enough to drop everything: both buffers, the valid mark and the planned
    // tiles. An update then reports failure instead of drawing.
    cache.resize(0, 5);
    EXPECT_EQ(cache.width, 0);
    EXPECT_TRUE(cache.front.empty());
    EXPECT_TRUE(cache.back.empty());
    EXPECT_FALSE(cache.valid);
    EXPECT_EQ(cache.refine_total, 0u);
    EXPECT_FALSE(cache.update_frame(&document, view_at(0, 0, 1), {}, frame_options(), policy()).ok);
}

TEST(FrameCache, ChooseDownsampleExamples) {
    struct Case {
        uint64_t budget;
        double us_per_pixel;
        int32_t max;
        uint64_t pixels;
        int32_t factor;
    };
    // 1920 x 1080 is 2,073,600 pixels. At 0.02 us that is 41,472, over the budget of 30,000, and
    // factor 2 brings it to 10,368. At 0.1 it is 207,360; factor 2 leaves 51,840, and although
    // factor 3 would fit with 23,040, the answer is 4. A limit of 9 still gives 4, and a limit of
    // 0 counts as 1.
    const Case cases[] = {
        {30000, 0.001, 4, 1920 * 1080, 1},
        {30000, 0.1, 4, 1920 * 1080, 4},
        {30000, 1.0, 4, 1920 * 1080, 4},
        {30000, 0.02, 4, 1920 * 1080, 2},
        {0, 1.0, 4, 1920 * 1080, 1},
        {30000, 0.0, 4, 1920 * 1080, 1},
        {30000, 1.0, 4, 0, 1},
        {30000, 1.0, 9, 1920 * 1080, 4},
        {30000, 1.0, 0, 1920 * 1080, 1},
    };
    for (const Case& c : cases) {
        FrameUpdatePolicy p = policy();
        p.time_budget_us = c.budget;
        p.us_per_pixel = c.us_per_pixel;
        p.max_downsample = c.max;
        EXPECT_EQ(choose_downsample(c.pixels, p), c.factor)
            << c.budget << " " << c.us_per_pixel << " " << c.max << " " << c.pixels;
    }
}

TEST(FrameCache, PlanRefineExamples) {
    struct Case {
        int32_t w;
        int32_t h;
        RefinePlan plan;
        // Tile side really used: a request for 100 becomes 96, 10 is raised to 64 and 5000 lowered
        // to 2048.
        int32_t side;
        FastRenderRect first;
    };
    // The first tile is the one holding the focus, and -1, -1 stands for the frame's centre. For
    // sides of 96 the centre (400, 300) lies in column 4 and row 3, at (384, 288). Focus (0, 599)
    // lies in the bottom row, where 600 - 512 leaves a height of 88.
    const Case cases[] = {
        {800, 600, {100, -1, -1}, 96, {384, 288, 96, 96}},
        {800, 600, {10, -1, -1}, 64, {384, 256, 64, 64}},
        {800, 600, {5000, -1, -1}, 2048, {0, 0, 800, 600}},
        {800, 600, {256, -1, -1}, 256, {256, 256, 256, 256}},
        {800, 600, {256, 0, 599}, 256, {0, 512, 256, 88}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.plan.tile_size);
        FrameCache cache;
        EXPECT_FALSE(cache.plan_refine(c.plan));  // no frame
        // The marks are set by hand, as planning needs no drawn pixels: it is refused without a
        // valid frame, refused again for an exact one and accepted once refinement is due.
        cache.resize(c.w, c.h);
        cache.valid = true;
        EXPECT_FALSE(cache.plan_refine(c.plan));  // exact frame
        cache.needs_refine = true;
        ASSERT_TRUE(cache.plan_refine(c.plan));
        const int32_t columns = (c.w + c.side - 1) / c.side;
        const int32_t rows = (c.h + c.side - 1) / c.side;
        EXPECT_EQ(cache.refine_total, uint64_t(columns) * rows);
        const FastRenderRect& f = cache.refine_tiles.front();
        EXPECT_EQ(f.x, c.first.x);
        EXPECT_EQ(f.y, c.first.y);
        EXPECT_EQ(f.width, c.first.width);
        EXPECT_EQ(f.height, c.first.height);
        int32_t narrowest = c.side;
        for (const FastRenderRect& t : cache.refine_tiles) narrowest = std::min(narrowest, t.width);
        // The last column is cut at the frame's edge: 800 % 96 = 32. When the side exceeds the
        // frame, as with 2048, the remainder is the frame's own width of 800.
        EXPECT_EQ(narrowest, c.w % c.side == 0 ? c.side : c.w % c.side);
    }
}

// A callback that always throws: the update succeeds, the strokes are drawn, and each call logs
// the message once.
TEST(FrameCache, ThrowingCallbackIsLoggedOncePerCall) {
    Document document = scene();
    const WorldRect b = document.content_bounds();
    const CanvasView view = view_at((b.min_x + b.max_x) / 2, (b.min_y + b.max_y) / 2, 1.0);
    FrameCache cache;
    int calls = 0;
    cache.fast_render = [&](const CanvasView&, int32_t, int32_t, uint8_t*, uint64_t,
                            const FastRenderRect&, const FastRenderFrame&) {
        ++calls;
        throw std::runtime_error("Invalid text render surface");
    };
    cache.resize(kW, kH);
    // Compared with all that is written to stderr during a call, so a second copy or any other
    // message fails the test.
    const std::string line = "[ERROR] Fast-render callback failed: Invalid text render surface\n";

    testing::internal::CaptureStderr();
    FrameUpdateResult r = cache.update_frame(&document, view, {}, frame_options(), policy());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), line);
    ASSERT_TRUE(r.ok);
    // The strokes are drawn over the paper the failed callback left.
    FrameCache plain;
    plain.resize(kW, kH);
    ASSERT_TRUE(plain.render_full(&document, view, {}, frame_options(), nullptr));
    size_t stroke_pixels = 0;
    for (size_t i = 3; i < cache.front.size(); i += 4) stroke_pixels += cache.front[i] != 0;
    EXPECT_GT(stroke_pixels, 100u);

    // A reduced frame, refined in several steps: one line per call, however many tiles.
    document.full_invalidation = true;
    ++document.revision;
    testing::internal::CaptureStderr();
    r = cache.update_frame(&document, view, {}, frame_options(), policy());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), line);
    ASSERT_TRUE(cache.plan_refine({64, -1, -1}));
    testing::internal::CaptureStderr();
    r = cache.refine_step(&document, view, {}, frame_options(), UINT64_MAX);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), line);
    EXPECT_TRUE(r.refine_complete);
    EXPECT_GT(r.rects.size(), 1u);
    testing::internal::CaptureStderr();
    // The frame is already exact at this point, but the expected line shows that completing it
    // runs the callback again.
    r = cache.complete_frame(&document, view, {}, frame_options());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), line);
    EXPECT_TRUE(r.ok);
    // Four calls on the cache logged four lines, while the callback ran more often than that,
    // because the refine step alone covers several tiles.
    EXPECT_GT(calls, 4);
}

}  // namespace
}  // namespace tarnwick
