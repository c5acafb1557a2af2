/*
 * Checks that rendering through the completed-prefix cache gives the same bytes as rendering
 * without it, and that the cache keeps, drops or restarts its records when it should. Most tests
 * build a scene, edit it or feed it pen samples, then render each state with the cache flag on and
 * off. The cache lives in the document, so what one render records the next may restore, and the
 * order of renders and edits is part of each test. Equal bytes alone would also pass with a cache
 * that did nothing, so several tests require restored-pixel counts above zero. Two tests call the
 * set-up decision and the stroke hash directly, without rendering.
 */
#include "render/completed_prefix_cache.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "engine/brush_settings.h"
#include "engine/document.h"
#include "render/region_render.h"
#include "render/render_test_support.h"
#include "render/shading.h"
#include "render/tile_snapshot.h"

namespace tarnwick {
namespace {

using Bytes = std::vector<uint8_t>;

constexpr int32_t kWidth = 360;
constexpr int32_t kHeight = 240;

BrushSettings density_brush(int32_t preset, double size) {
    BrushSettings brush = brush_preset(preset);
    brush.size = size;
    return brush;
}

// The samples come in by value, so the caller's recording stays as it was and can be shifted again
// from its original place. Only x and y change; the other sample fields pass through.
std::vector<PointerSample> shifted(std::vector<PointerSample> samples, double dx, double dy) {
    for (PointerSample& s : samples) {
        s.x += dx;
        s.y += dy;
    }
    return samples;
}

// One layer of accumulated and wash strokes (and a plain one between them), RGB mixer.
Document density_scene() {
    // Stroke i is moved by (15 i, 12 i), so the five overlap on a diagonal: the last one, i = 4,
    // sits at (60, 48) with size 24 and colour (0.8, 0.6, 0.5). The overlap makes the order of
    // strokes matter to the result.
    Document document;
    const std::vector<PointerSample> zigzag = test::recorded_stroke("zigzag");
    const int32_t presets[] = {12, 13, 1, 12, 13};
    for (int i = 0; i < 5; ++i) {
        // EXPECT rather than ASSERT, because a googletest ASSERT returns without a value and
        // cannot be used in a function that returns a document. A positive result from add_stroke
        // is taken as success.
        EXPECT_GT(Document::add_stroke(&document, shifted(zigzag, 15.0 * i, 12.0 * i),
                                       {0.2 + 0.15 * i, 0.6, 0.9 - 0.1 * i},
                                       density_brush(presets[i], 16.0 + 2.0 * i), 0),
                  0);
    }
    refresh_dirty_tiles(document, 0);
    return document;
}

CanvasView view_over(const Document& document) {
    const WorldRect b = document.content_bounds();
    CanvasView view;
    // The view is centred on the strokes wherever they lie. At zoom 1.2 the 360 x 240 pixels cover
    // 300 x 200 world units.
    view.center_x = (b.min_x + b.max_x) / 2;
    view.center_y = (b.min_y + b.max_y) / 2;
    view.zoom = 1.2;
    return view;
}

RenderOptions options(bool cache) {
    RenderOptions o;
    o.threads = 3;
    o.pixel_footprint = 1.0;
    o.pixels_per_thread = 1024;
    o.use_prefix_cache = cache;
    return o;
}

Bytes render(Document& document, const CanvasView& view, bool cache, RenderStats* stats) {
    // Four bytes a pixel, 360 * 240 * 4 = 345600 in all. The buffer starts at zero in both modes,
    // so pixels a render leaves alone compare equal.
    Bytes bytes(static_cast<size_t>(kWidth) * kHeight * 4, 0);
    EXPECT_TRUE(render_region(&document, view, kWidth, kHeight, {0, 0, kWidth, kHeight},
                              bytes.data(), bytes.size(), {}, options(cache), stats));
    return bytes;
}

// Renders with the cache and without it (the flag off leaves the document's cache alone) and
// requires the same bytes; returns the cached render's statistics.
RenderStats render_both_ways(Document& document, const CanvasView& view, const std::string& step) {
    SCOPED_TRACE(step);
    RenderStats cached;
    RenderStats plain;
    // The cached render must come first. Its statistics then show what survived from the previous
    // step; taken after the loop below, they would count records made within this same step.
    const Bytes with_cache = render(document, view, true, &cached);
    const Bytes without = render(document, view, false, &plain);
    // Comparing inside EXPECT_TRUE keeps a failure to the short message, where EXPECT_EQ would
    // print the contents of both byte vectors.
    EXPECT_TRUE(with_cache == without) << "renders differ";
    EXPECT_EQ(plain.layer_pixels_restored, 0u);
    // Again at every vector width, each now starting from the records the render before left.
    for (const SimdLevel level : test::simd_levels()) {
        const test::SimdLevelScope scope(level);
        // The reference bytes were rendered once, before the level was changed, so this also
        // requires the vector widths to agree with each other, not just the cache with the
        // uncached path. The last of these renders leaves the records that the next call starts
        // from.
        EXPECT_TRUE(render(document, view, true, nullptr) == without)
            << "renders differ at " << simd_level_name(level);
    }
    return cached;
}

void move_pen(Document& document, const PointerSample& sample) {
    // Needs a live stroke already begun. The builder must take the sample before the document is
    // extended, since the dabs and the count of leading dabs that did not change are read from it
    // afterwards.
    LiveStrokeState& live = document.live_stroke;
    live.samples.push_back(sample);
    live.builder.add_sample(sample);
    Document::extend_live_stroke(&document, live.builder.dabs, live.builder.unchanged_prefix);
}

// Every few samples of a recorded live stroke, after its end, after an undo and after the layer
// is hidden, a render that uses the cache equals one that does not.
TEST(CompletedPrefixCache, RendersEqualTheUncachedRenderThroughALiveStroke) {
    Document document = density_scene();
    const CanvasView view = view_over(document);
    uint64_t layer_restored = 0;
    uint64_t live_restored = 0;

    // Fills the records before the pen goes down, so the first render during the stroke already
    // has completed strokes to restore.
    render_both_ways(document, view, "before the stroke");
    const std::vector<PointerSample> curve = shifted(test::recorded_stroke("curve"), 10.0, 5.0);
    ASSERT_GT(Document::begin_live_stroke(&document, curve.front(), {0.9, 0.3, 0.1},
                                          density_brush(12, 14.0), 0),
              0);
    for (size_t i = 1; i < curve.size(); ++i) {
        move_pen(document, curve[i]);
        // The pen moves on for each sample, but only indices 9, 18, 27 and so on, and the last
        // one, are rendered. Several samples therefore pile up between renders, and the finished
        // shape is still checked.
        if (i % 9 != 0 && i + 1 != curve.size()) continue;
        const RenderStats stats = render_both_ways(document, view, "sample " + std::to_string(i));
        layer_restored += stats.layer_pixels_restored;
        live_restored += stats.live_pixels_restored;
        ASSERT_NE(document.prefix_cache, nullptr);
        const Stroke& live =
            document.strokes[static_cast<size_t>(document.live_stroke.stroke_index)];
        // The live stroke's last two spans are never stored.
        EXPECT_EQ(document.prefix_cache->live_span_count,
                  live.spans.size() > 2 ? live.spans.size() - 2 : 0u);
        // A layer record takes 40 bytes a pixel, here 3456000 bytes for the one layer. The total
        // must be strictly larger because the kept stroke hashes are counted too, at 8 bytes each.
        EXPECT_GT(stats.prefix_cache_bytes, 40u * kWidth * kHeight);
    }
    // Summed over the whole stroke, because a single render may rightly restore nothing: while the
    // live stroke has two spans or fewer, none of it is stored.
    EXPECT_GT(layer_restored, 0u);
    EXPECT_GT(live_restored, 0u);

    Document::end_live_stroke(&document);
    const RenderStats ended = render_both_ways(document, view, "after the end");
    // Ending the stroke only adds it after the completed ones. The records of the earlier strokes
    // still hold, so the layer must be restored and not redrawn from its first stroke.
    EXPECT_GT(ended.layer_pixels_restored, 0u);
    render_both_ways(document, view, "again after the end");

    // Undo hides the stroke: its hash changes and the records start over.
    ASSERT_TRUE(document.undo());
    const RenderStats undone = render_both_ways(document, view, "after undo");
    EXPECT_EQ(undone.layer_pixels_restored, 0u);
    render_both_ways(document, view, "again after undo");

    // With its only layer hidden the document has nothing to record, and the cache must be
    // released, not just left unused.
    document.layers[0].visible = false;
    const RenderStats hidden = render_both_ways(document, view, "layer hidden");
    EXPECT_EQ(hidden.prefix_cache_bytes, 0u);
    EXPECT_EQ(document.prefix_cache, nullptr);
}

// A live density stroke whose records were kept for part of the view only. One worker renders
// every tile with the same scratch: tiles that restore the stroke come first, then tiles with no
// records, which draw it from its first span. A fringe pixel the restore leaves with its last
// span (and no density) must not keep the later tiles' same pixel from taking that span's
// density where the span has grown wider.
TEST(CompletedPrefixCache, RestoredLiveRecordsLeaveNothingBehindForLaterTiles) {
    for (const int32_t preset : {12, 13}) {
        SCOPED_TRACE(preset);
        Document document;
        ASSERT_GT(Document::begin_live_stroke(&document, {4, 40, 0, 1, 0, 0}, {0.8, 0.3, 0.1},
                                              density_brush(preset, 10.0), 0),
                  0);
        std::vector<StrokeDab> dabs(3);
        // One long span whose radius grows from 3 at x = 4 to 25 at x = 300. At x = 64, where the
        // first render stops, it is about 3 + 22 * 60 / 296 = 7.5, so tiles further right cover
        // rows that the restored tiles only touch at the fringe.
        dabs[0].p0 = {4, 40};
        dabs[0].p1 = {300, 40};
        dabs[0].r0 = 3;
        dabs[0].r1 = 25;
        // The last two spans are never kept: two small ones far from the first.
        dabs[1].p0 = dabs[1].p1 = {20, 200};
        dabs[2].p0 = dabs[2].p1 = {24, 200};
        dabs[1].r0 = dabs[1].r1 = dabs[2].r0 = dabs[2].r1 = 2;
        for (StrokeDab& dab : dabs) {
            dab.color = {0.8, 0.3, 0.1};
            dab.opacity = 0.7;
            dab.hardness = 0.8;
        }
        // The dabs are set by hand instead of coming from the builder, and 0 says that no earlier
        // dab is unchanged. Of the three spans only the first, 3 - 2 = 1, can be recorded.
        Document::extend_live_stroke(&document, dabs, 0);
        CanvasView view;
        // Centred on (180, 120) at zoom 1, one world unit is one pixel and the view spans world x
        // from 0 to 360, so the dab coordinates can be read as pixels.
        view.center_x = kWidth / 2.0;
        view.center_y = kHeight / 2.0;
        view.zoom = 1.0;
        RenderOptions one_worker = options(true);
        // With more workers, a tile without records could go to one whose scratch no restoring
        // tile had used, and the test could pass by luck.
        one_worker.threads = 1;
        // The buffer has the full view size whatever the width, and the rectangle starts at the
        // left edge, so results of different calls can be compared byte for byte.
        auto render_rect = [&](const RenderOptions& o, int32_t width, RenderStats* stats) {
            Bytes bytes(static_cast<size_t>(kWidth) * kHeight * 4, 0);
            EXPECT_TRUE(render_region(&document, view, kWidth, kHeight, {0, 0, width, kHeight},
                                      bytes.data(), bytes.size(), {}, o, stats));
            return bytes;
        };
        // Records for the two left tile columns only, then the whole view.
        render_rect(one_worker, 64, nullptr);
        RenderStats stats;
        const Bytes cached = render_rect(one_worker, kWidth, &stats);
        // Without this the comparison below could pass simply because no tile took the restore
        // path.
        EXPECT_GT(stats.live_pixels_restored, 0u);
        RenderOptions plain = one_worker;
        plain.use_prefix_cache = false;
        EXPECT_TRUE(cached == render_rect(plain, kWidth, nullptr)) << "renders differ";
    }
}

// As the view repaints during a stroke: each step the pen moves on and a rectangle of the view
// is drawn, so the records describe some parts of the view and not others. Seeded rectangles
// on one worker and on three, each render equal to the uncached one.
TEST(CompletedPrefixCache, RectanglesRenderedThroughALiveStrokeEqualTheUncachedRender) {
    for (const int32_t threads : {1, 3}) {
        SCOPED_TRACE(threads);
        Document document = density_scene();
        const CanvasView view = view_over(document);
        const std::vector<PointerSample> curve = shifted(test::recorded_stroke("curve"), 10, 5);
        ASSERT_GT(Document::begin_live_stroke(&document, curve.front(), {0.9, 0.3, 0.1},
                                              density_brush(13, 14.0), 0),
                  0);
        // The thread count is set before the options are copied, so the two renders differ in the
        // cache flag alone.
        RenderOptions cached = options(true);
        cached.threads = threads;
        RenderOptions plain = cached;
        plain.use_prefix_cache = false;
        // The seed is fixed for each thread count, 12 and 14, so a run can be repeated. Standard
        // libraries may map the generator's output to ranges differently, which is why a failure
        // prints the rectangle itself.
        std::mt19937 random(static_cast<uint32_t>(11 + threads));
        uint64_t restored = 0;
        for (size_t i = 1; i < curve.size(); ++i) {
            move_pen(document, curve[i]);
            if (i % 4 != 0) continue;
            const int32_t x = std::uniform_int_distribution<int32_t>(0, kWidth - 1)(random);
            const int32_t y = std::uniform_int_distribution<int32_t>(0, kHeight - 1)(random);
            // The size is drawn after the corner and limited by it: x = 300 allows widths from 1
            // to 60. The rectangle is therefore never empty and never leaves the view.
            const int32_t w = std::uniform_int_distribution<int32_t>(1, kWidth - x)(random);
            const int32_t h = std::uniform_int_distribution<int32_t>(1, kHeight - y)(random);
            Bytes with_cache(static_cast<size_t>(kWidth) * kHeight * 4, 0);
            Bytes without = with_cache;
            RenderStats stats;
            ASSERT_TRUE(render_region(&document, view, kWidth, kHeight, {x, y, w, h},
                                      with_cache.data(), with_cache.size(), {}, cached, &stats));
            ASSERT_TRUE(render_region(&document, view, kWidth, kHeight, {x, y, w, h},
                                      without.data(), without.size(), {}, plain, nullptr));
            // The whole buffer is compared, not just the rectangle, so a stray write outside it by
            // one of the renders shows up as well. ASSERT stops at the first bad rectangle, before
            // later renders build on its records.
            ASSERT_TRUE(with_cache == without)
                << "sample " << i << ": " << x << ", " << y << ", " << w << " x " << h;
            restored += stats.live_pixels_restored;
        }
        EXPECT_GT(restored, 0u);
    }
}

TEST(CompletedPrefixCache, ViewChangesResetTheRecordsAndNewStrokesKeepThem) {
    Document document = density_scene();
    CanvasView view = view_over(document);
    render_both_ways(document, view, "first");
    EXPECT_GT(render_both_ways(document, view, "same view").layer_pixels_restored, 0u);
    view.center_x += 1.0 / view.zoom;  // one pixel of pan
    // Even a pan by one whole pixel must throw the records away; they are not shifted to the new
    // position. The renders inside this call record the new view, which is why the next call
    // restores again.
    EXPECT_EQ(render_both_ways(document, view, "panned").layer_pixels_restored, 0u);
    EXPECT_GT(render_both_ways(document, view, "panned again").layer_pixels_restored, 0u);
    ASSERT_GT(Document::add_stroke(&document, shifted(test::recorded_stroke("curve"), 30, 0),
                                   {0.1, 0.1, 0.1}, density_brush(13, 12.0), 0),
              0);
    refresh_dirty_tiles(document, 0);
    // Unlike an undo, an added stroke leaves the earlier strokes and their hashes as they were, so
    // the records of the first five remain a valid start and only the new stroke has to be drawn
    // over them.
    EXPECT_GT(render_both_ways(document, view, "a stroke added").layer_pixels_restored, 0u);
}

// One row of the set-up table: an edit to the document, a view size, and whether layer records and
// live-stroke records are expected for the two together.
struct SetUpCase {
    const char* name;
    std::function<void(Document&)> change;
    int32_t width;
    int32_t height;
    bool layers_used;
    bool live_used;
};

// Which renders may use the cache, from the set-up alone.
TEST(CompletedPrefixCache, SetUpDecidesFromModesTipsLayersAndTheBudget) {
    // The sizes bracket the default budget. At 1920 x 1080 one layer takes 40 * 2073600 = 82.9
    // million bytes and fits, but 32 more a pixel for the live stroke makes 149.3 million and does
    // not; two layers need 165.9 million. At 1280 x 720 two layers and the live stroke need 103.2
    // million and fit. A change to the default budget or the record sizes may need new rows.
    const SetUpCase cases[] = {
        {"1920 x 1080, one layer: layer records only", [](Document&) {}, 1920, 1080, true, false},
        {"1920 x 1080, two layers: none", [](Document& d) { test::add_layer(d, 7); }, 1920, 1080,
         false, false},
        {"1280 x 720, two layers: both", [](Document& d) { test::add_layer(d, 7); }, 1280, 720,
         true, true},
        {"no density stroke: none",
         [](Document& d) {
             // The live stroke is already in the list when the change runs, so it loses its
             // density mode along with the completed ones.
             for (Stroke& s : d.strokes) s.render_mode = 0;
         },
         320, 200, false, false},
        {"a completed tip stroke: none", [](Document& d) { d.strokes[1].tip_id = 1; }, 320, 200,
         false, false},
        {"a pigment mixer: none", [](Document& d) { d.mixer_mode = 1; }, 320, 200, false, false},
        {"live stroke changes colour: no live records",
         [](Document& d) {
             Stroke& live = d.strokes[static_cast<size_t>(d.live_stroke.stroke_index)];
             // A single span of another colour is enough to rule out live records. The layer
             // records do not depend on the live stroke and stay in use.
             live.spans.back().color[2] += 0.01;
         },
         320, 200, true, false},
    };
    for (const SetUpCase& c : cases) {
        SCOPED_TRACE(c.name);
        Document document = density_scene();
        const std::vector<PointerSample> curve = test::recorded_stroke("curve");
        ASSERT_GT(Document::begin_live_stroke(&document, curve.front(), {0.9, 0.3, 0.1},
                                              density_brush(12, 14.0), 0),
                  0);
        // Gives the live stroke some length before the change runs; the colour row reads its last
        // span, which must exist.
        for (size_t i = 1; i < 12; ++i) move_pen(document, curve[i]);
        // An empty cache is put in place beforehand so that the rows expecting none show it being
        // dropped. Had the pointer started null, that check would prove nothing.
        document.prefix_cache = std::make_shared<CompletedPrefixCache>();
        c.change(document);
        // Must follow the change, since a row may have added a layer and both the decision and the
        // expected size depend on the visible layers.
        const VisibleLayers visible = visible_layers(document);
        PrefixCacheRequest request;
        request.width = c.width;
        request.height = c.height;
        request.enabled = true;
        request.budget = RenderOptions{}.prefix_cache_budget;
        request.rgb_mixer = document.mixer_mode == 0;
        // Strokes before the live one count as completed, so its index is their number: 5, for
        // scene strokes 0 to 4.
        request.completed_strokes = document.live_stroke.stroke_index;
        const PrefixCacheUse use = set_up_prefix_cache(document, visible, request);
        EXPECT_EQ(use.cache != nullptr, c.layers_used);
        EXPECT_EQ(document.prefix_cache != nullptr, c.layers_used);  // dropped when unused
        EXPECT_EQ(use.live_index >= 0, c.live_used);
        if (use.cache != nullptr) {
            const uint64_t pixels = static_cast<uint64_t>(c.width) * c.height;
            // 8 bytes for each of the 5 stroke hashes, 40 a pixel for each visible layer and 32 a
            // pixel for the live stroke. For 1280 x 720 with two layers that is 40 + 73728000 +
            // 29491200 = 103219240.
            EXPECT_EQ(use.cache->bytes_used, 8u * 5 + 40u * pixels * visible.layers.size() +
                                                 (c.live_used ? 32u * pixels : 0u));
        }
    }
}

TEST(CompletedPrefixCache, ContentHashCoversExactlyTheStrokeIdentity) {
    Document document = density_scene();
    const Stroke base = document.strokes[0];
    const uint64_t all = hash_stroke_content(base, UINT64_MAX);
    EXPECT_EQ(all, hash_stroke_content(base, base.spans.size()));
    // The second argument is the number of leading spans to hash. Counts beyond the end stop at
    // the last span, so UINT64_MAX means the whole stroke.
    EXPECT_EQ(all, hash_stroke_content(base, base.spans.size() + 5));
    Stroke prefix = base;
    prefix.spans.resize(3);
    // Hashing the first 3 spans must equal hashing a stroke that has only those 3. The full span
    // count must therefore stay out of the hash, or a growing stroke could not be recognised by
    // its unchanged beginning.
    EXPECT_EQ(hash_stroke_content(base, 3), hash_stroke_content(prefix, UINT64_MAX));
    EXPECT_NE(hash_stroke_content(base, 3), hash_stroke_content(base, 4));

    struct Change {
        const char* name;
        std::function<void(Stroke&)> apply;
        bool hashed;
    };
    // The flag says whether the field belongs to the hash, and the rows marked false matter as
    // much: those fields must leave it alone. The shift of 1e-9 demands full precision, since at
    // ordinary coordinates it would be lost in a float.
    const Change changes[] = {
        {"id", [](Stroke& s) { s.id += 1; }, true},
        {"layer", [](Stroke& s) { s.layer_id = 3; }, true},
        {"erase", [](Stroke& s) { s.erase = 1; }, true},
        {"visible", [](Stroke& s) { s.visible = false; }, true},
        {"enabled", [](Stroke& s) { s.enabled = false; }, true},
        {"render mode", [](Stroke& s) { s.render_mode = 3; }, true},
        {"oriented", [](Stroke& s) { s.oriented = true; }, true},
        {"stamped", [](Stroke& s) { s.stamped = true; }, true},
        {"aspect", [](Stroke& s) { s.aspect += 0.01; }, true},
        {"accumulation cap", [](Stroke& s) { s.accumulation_cap -= 0.01; }, true},
        {"falloff exponent", [](Stroke& s) { s.falloff_exponent += 0.5; }, true},
        {"span p1 y", [](Stroke& s) { s.spans[2].p1.y += 1e-9; }, true},
        {"span angle", [](Stroke& s) { s.spans[2].angle_deg = 10.0; }, true},
        {"span blue", [](Stroke& s) { s.spans[2].color[2] = 0.0; }, true},
        {"span bounds", [](Stroke& s) { s.spans[2].bounds.max_y += 1.0; }, true},
        {"tip id", [](Stroke& s) { s.tip_id = 4; }, false},
        {"flow", [](Stroke& s) { s.flow = 0.123; }, false},
        {"frames", [](Stroke& s) { s.frames.resize(s.spans.size()); }, false},
    };
    for (const Change& c : changes) {
        SCOPED_TRACE(c.name);
        // Each row starts from a fresh copy, so one change cannot hide or cause the result of
        // another.
        Stroke changed = base;
        c.apply(changed);
        EXPECT_EQ(hash_stroke_content(changed, UINT64_MAX) != all, c.hashed);
    }
}

// The cache keeps the completed strokes' hashes from render to render instead of hashing every
// stroke again; after any edit they must still be the hashes of the strokes as they are.
TEST(CompletedPrefixCache, KeptStrokeHashesFollowEveryEdit) {
    Document document = density_scene();
    const CanvasView view = view_over(document);
    const std::vector<PointerSample> curve = shifted(test::recorded_stroke("curve"), 10.0, 5.0);
    struct Edit {
        const char* name;
        std::function<void(Document&)> apply;
    };
    // The edits run in this order on one document and build on each other: the stroke must be
    // begun before it is extended, and redo needs the undo before it. An ASSERT inside one of
    // these functions leaves only that function, so later edits still run after a failure.
    const Edit edits[] = {
        {"nothing", [](Document&) {}},
        {"a live stroke begun",
         [&](Document& d) {
             ASSERT_GT(Document::begin_live_stroke(&d, curve.front(), {0.9, 0.3, 0.1},
                                                   density_brush(12, 14.0), 0),
                       0);
         }},
        {"the live stroke extended",
         [&](Document& d) {
             for (size_t i = 1; i < curve.size() / 2; ++i) move_pen(d, curve[i]);
         }},
        {"the live stroke ended",
         [&](Document& d) {
             // Picks up at the index where the previous edit stopped. With 40 samples that edit
             // feeds 1 to 19 and this one 20 to 39, so none is skipped or fed twice.
             for (size_t i = curve.size() / 2; i < curve.size(); ++i) move_pen(d, curve[i]);
             Document::end_live_stroke(&d);
         }},
        {"undo", [](Document& d) { ASSERT_TRUE(d.undo()); }},
        {"redo", [](Document& d) { ASSERT_TRUE(d.redo()); }},
        {"undo twice", [](Document& d) { ASSERT_TRUE(d.undo() && d.undo()); }},
        {"a stroke drops the redo tail",
         [&](Document& d) {
             ASSERT_GT(Document::add_stroke(&d, shifted(curve, 20.0, 0.0), {0.1, 0.1, 0.1},
                                            density_brush(13, 12.0), 0),
                       0);
         }},
        {"the world origin moved",
         [](Document& d) {
             ASSERT_TRUE(d.rebase_origin({1.0e7, -3.0e6}, nullptr));
         }},
    };
    for (const Edit& edit : edits) {
        SCOPED_TRACE(edit.name);
        edit.apply(document);
        refresh_dirty_tiles(document, 0);
        // The kept hashes are brought up to date by a render, so this has to come between the edit
        // and the comparison below.
        render_both_ways(document, view, edit.name);
        ASSERT_NE(document.prefix_cache, nullptr);
        // While a stroke is live, only those before it have kept hashes; once it has ended it
        // counts too. An undone stroke is hidden but stays in the list, so it is still included.
        const uint64_t completed = document.live_stroke.active
                                       ? static_cast<uint64_t>(document.live_stroke.stroke_index)
                                       : document.strokes.size();
        const std::vector<uint64_t>& kept = document.prefix_cache->stroke_hashes;
        // ASSERT, because the loop below indexes the kept hashes up to this count and would read
        // past the end of a shorter list.
        ASSERT_EQ(kept.size(), completed);
        for (uint64_t i = 0; i < completed; ++i)
            EXPECT_EQ(kept[i], hash_stroke_content(document.strokes[i], UINT64_MAX)) << i;
    }
}

}  // namespace
}  // namespace tarnwick
