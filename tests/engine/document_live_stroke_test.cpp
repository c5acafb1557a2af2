#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "engine/dab_generator.h"
#include "engine/document.h"
#include "engine/tool_settings.h"
#include "support/allocation_probe.h"

namespace tarnwick {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr std::array<double, 3> kInk = {0.1, 0.2, 0.3};

// A wavy pen path with rising time and changing pressure; sample 0 has time 0 as the view's
// first sample does.
std::vector<PointerSample> wavy_path(int count, double step = 3.0) {
    std::vector<PointerSample> samples;
    for (int i = 0; i < count; ++i) {
        PointerSample s;
        s.x = 10.0 + step * i;
        s.y = 40.0 * std::sin(i * 0.11);
        s.t = i / 120.0;
        s.pressure = 0.55 + 0.4 * std::sin(i * 0.07);
        s.tilt_x = 0.3 * std::cos(i * 0.05);
        s.tilt_y = 0.2;
        samples.push_back(s);
    }
    return samples;
}

// The brush the view makes for `preset` at zoom 1.
BrushSettings preset_brush(int32_t preset) {
    ToolSettings tools;
    tools.preset = preset;
    tools.normalize();
    return tools.make_brush_settings(1.0, 1.0);
}

// A hard round brush without stabiliser or curve fit, spaced at every sample: its live dabs
// equal the dabs of a rebuild from the same samples.
BrushSettings unsmoothed_brush() {
    BrushSettings brush = brush_preset(6);
    brush.size = 6;
    brush.spacing = 0;
    brush.smoothing = 0;
    brush.smoothing_tolerance = 0;
    brush.stabiliser_mode = 0;
    return brush;
}

// Feeds samples after the first as the view does on pointer moves: record the sample, give it
// to the builder, extend with the builder's dabs and unchanged prefix.
void move_pen(Document& document, const PointerSample& sample) {
    LiveStrokeState& live = document.live_stroke;
    ASSERT_TRUE(live.active);
    ASSERT_TRUE(live.builder.initialised);
    live.samples.push_back(sample);
    live.builder.add_sample(sample);
    Document::extend_live_stroke(&document, live.builder.dabs, live.builder.unchanged_prefix);
}

int32_t draw(Document& document, const std::vector<PointerSample>& samples,
             const BrushSettings& brush) {
    const int32_t id = Document::begin_live_stroke(&document, samples.front(), kInk, brush, 0);
    for (size_t i = 1; i < samples.size() && id != 0; ++i) move_pen(document, samples[i]);
    return id;
}

bool same_span(const StrokeSpan& a, const StrokeSpan& b) {
    return a.p0 == b.p0 && a.p1 == b.p1 && a.r0 == b.r0 && a.r1 == b.r1 && a.color == b.color &&
           a.opacity == b.opacity && a.hardness == b.hardness && a.angle_deg == b.angle_deg &&
           a.bounds == b.bounds;
}

bool contains(const WorldRect& outer, const WorldRect& inner) {
    return outer.min_x <= inner.min_x && outer.min_y <= inner.min_y && outer.max_x >= inner.max_x &&
           outer.max_y >= inner.max_y;
}

testing::AssertionResult same_strokes(const Stroke& a, const Stroke& b) {
    if (a.spans.size() != b.spans.size()) {
        return testing::AssertionFailure()
               << "span counts " << a.spans.size() << " vs " << b.spans.size();
    }
    for (size_t i = 0; i < a.spans.size(); ++i) {
        if (!same_span(a.spans[i], b.spans[i])) {
            return testing::AssertionFailure() << "span " << i << " differs";
        }
    }
    if (!(a.bounds == b.bounds)) return testing::AssertionFailure() << "bounds differ";
    if (a.erase != b.erase || a.oriented != b.oriented || a.aspect != b.aspect ||
        a.tip_id != b.tip_id || a.render_mode != b.render_mode) {
        return testing::AssertionFailure() << "stroke flags differ";
    }
    if (a.chunks.size() != b.chunks.size() || a.frames.size() != b.frames.size()) {
        return testing::AssertionFailure() << "derived record counts differ";
    }
    for (size_t i = 0; i < a.chunks.size(); ++i) {
        if (a.chunks[i].first != b.chunks[i].first || a.chunks[i].count != b.chunks[i].count ||
            !(a.chunks[i].bounds == b.chunks[i].bounds)) {
            return testing::AssertionFailure() << "chunk " << i << " differs";
        }
    }
    for (size_t i = 0; i < a.frames.size(); ++i) {
        if (!(a.frames[i].center == b.frames[i].center) ||
            !(a.frames[i].axis_u == b.frames[i].axis_u) ||
            a.frames[i].half_width != b.frames[i].half_width ||
            a.frames[i].inv_half_length != b.frames[i].inv_half_length) {
            return testing::AssertionFailure() << "frame " << i << " differs";
        }
    }
    return testing::AssertionSuccess();
}

// True when no cell and no oversized entry of the grid refers to `index`.
bool grid_forgets(const Document& document, int32_t index) {
    for (const auto& [key, list] : document.cell_grid.cells) {
        if (std::find(list.begin(), list.end(), index) != list.end()) return false;
    }
    const std::vector<int32_t>& oversized = document.cell_grid.oversized;
    return std::find(oversized.begin(), oversized.end(), index) == oversized.end();
}

bool grid_equals_rebuild(Document& document) {
    const CellGrid live = document.cell_grid;
    document.rebuild_cell_grid();
    return live.cells == document.cell_grid.cells && live.oversized == document.cell_grid.oversized;
}

struct PresetCase {
    const char* name;
    int32_t preset;
};

const PresetCase kPresets[] = {
    {"pencil", 0},      {"paintbrush", 1},   {"marker", 2}, {"soft cell", 3},    {"build-up", 4},
    {"calligraphy", 5}, {"hard", 6},         {"strand", 7}, {"fude (taper)", 8}, {"mixer", 9},
    {"eraser", 10},     {"accumulated", 12}, {"wash", 13},
};

// The stroke stored after pen-up is exactly the stroke built in one go from the same samples,
// whatever the brush, and it is indexed in the grid exactly like any committed stroke.
TEST(LiveStrokeTest, FinishedStrokeEqualsWholeStrokeBuild) {
    const std::vector<PointerSample> samples = wavy_path(150);
    for (const PresetCase& c : kPresets) {
        SCOPED_TRACE(c.name);
        const BrushSettings brush = preset_brush(c.preset);
        Document live_document;
        ASSERT_EQ(draw(live_document, samples, brush), 1);
        Document::end_live_stroke(&live_document);
        EXPECT_FALSE(live_document.live_stroke.active);

        Document built_document;
        ASSERT_EQ(Document::add_stroke(&built_document, samples, kInk, brush, 0), 1);

        ASSERT_EQ(live_document.strokes.size(), 1u);
        EXPECT_FALSE(live_document.strokes[0].spans.empty());
        EXPECT_TRUE(same_strokes(live_document.strokes[0], built_document.strokes[0]));
        EXPECT_TRUE(grid_equals_rebuild(live_document));
    }
}

// After every pointer move: the returned area covers every span that changed, appeared or went
// away; an extension that changes no span returns the empty rectangle without stepping the
// revision; the stroke's bounds and chunks are those of a full recomputation; and the grid
// finds the stroke wherever one of its spans lies.
TEST(LiveStrokeTest, EveryExtensionReportsWhatChanged) {
    const std::vector<PointerSample> samples = wavy_path(120, 4.5);
    for (const PresetCase& c : kPresets) {
        SCOPED_TRACE(c.name);
        Document document;
        ASSERT_GT(
            Document::begin_live_stroke(&document, samples[0], kInk, preset_brush(c.preset), 0), 0);
        const int32_t index = document.live_stroke.stroke_index;
        for (size_t n = 1; n < samples.size(); ++n) {
            SCOPED_TRACE(testing::Message() << "sample " << n);
            const std::vector<StrokeSpan> before = document.strokes[0].spans;
            const uint64_t revision = document.revision;
            LiveStrokeState& live = document.live_stroke;
            live.samples.push_back(samples[n]);
            live.builder.add_sample(samples[n]);
            const WorldRect changed = Document::extend_live_stroke(&document, live.builder.dabs,
                                                                   live.builder.unchanged_prefix);

            const Stroke& stroke = document.strokes[0];
            bool any_change = before.size() != stroke.spans.size();
            for (size_t i = 0; i < std::max(before.size(), stroke.spans.size()); ++i) {
                const bool in_old = i < before.size();
                const bool in_new = i < stroke.spans.size();
                if (in_old && in_new && same_span(before[i], stroke.spans[i])) continue;
                any_change = true;
                if (in_old) {
                    ASSERT_TRUE(contains(changed, before[i].bounds)) << "old span " << i;
                }
                if (in_new) {
                    ASSERT_TRUE(contains(changed, stroke.spans[i].bounds)) << "span " << i;
                }
            }
            if (any_change) {
                EXPECT_EQ(document.revision, revision + 1);
            } else {
                EXPECT_EQ(changed, empty_rect());
                EXPECT_EQ(document.revision, revision);
            }

            Stroke reference = stroke;
            build_dab_frames(reference, 0, false);
            if (!stroke.spans.empty()) {
                WorldRect bounds = stroke.spans[0].bounds;
                for (const StrokeSpan& span : stroke.spans)
                    bounds = union_rect(bounds, span.bounds);
                reference.bounds = bounds;
            }
            ASSERT_TRUE(same_strokes(stroke, reference));
            for (const StrokeSpan& span : stroke.spans) {
                const std::vector<int32_t> found = document.strokes_in_rect(span.bounds, 64);
                ASSERT_NE(std::find(found.begin(), found.end(), index), found.end());
            }
        }
    }
}

TEST(LiveStrokeTest, TapWithPlainBrushLeavesOneSpanWithCoincidentEnds) {
    Document document;
    const PointerSample tap{25, 30, 0, 1, 0, 0};
    ASSERT_EQ(Document::begin_live_stroke(&document, tap, kInk, preset_brush(1), 0), 1);
    EXPECT_EQ(document.journal.size(), 1u);
    Document::end_live_stroke(&document);
    ASSERT_EQ(document.strokes.size(), 1u);
    const Stroke& stroke = document.strokes[0];
    ASSERT_EQ(stroke.spans.size(), 1u);
    EXPECT_EQ(stroke.spans[0].p0, stroke.spans[0].p1);
    EXPECT_EQ(stroke.spans[0].p0, (Vec2{25, 30}));
    EXPECT_EQ(document.journal.size(), 1u);
    EXPECT_FALSE(document.live_stroke.active);
}

// A strand brush draws nothing until the pen moves, so a tap leaves a stroke without spans,
// which is removed together with its order and journal entries.
TEST(LiveStrokeTest, StrandTapRemovesTheStrokeAndItsJournalEntry) {
    Document document;
    const PointerSample tap{-40, 12, 0, 1, 0, 0};
    ASSERT_EQ(Document::begin_live_stroke(&document, tap, kInk, preset_brush(7), 0), 1);
    ASSERT_EQ(document.strokes.size(), 1u);
    EXPECT_TRUE(document.strokes[0].spans.empty());
    EXPECT_EQ(document.journal.size(), 1u);
    document.dirty_rects.clear();
    const uint64_t revision = document.revision;

    const WorldRect repaint = Document::end_live_stroke(&document);
    EXPECT_EQ(repaint, (WorldRect{-40, 12, -40, 12}));
    EXPECT_TRUE(document.strokes.empty());
    EXPECT_TRUE(document.stroke_order.empty());
    EXPECT_EQ(document.stroke_cursor, 0u);
    EXPECT_TRUE(document.journal.empty());
    EXPECT_EQ(document.journal_cursor, 0u);
    EXPECT_TRUE(grid_forgets(document, 0));
    EXPECT_EQ(document.revision, revision + 1);
    EXPECT_FALSE(document.live_stroke.active);
    EXPECT_EQ(document.next_stroke_id, 2);  // ids are not given twice
}

// With an unsmoothed brush the rebuild at pen-up equals what was drawn live: nothing is
// repainted and the stroke is left as it was.
TEST(LiveStrokeTest, RebuildEqualToLiveResultReportsTheEmptyRectangle) {
    Document document;
    const std::vector<PointerSample> samples = wavy_path(60);
    ASSERT_EQ(draw(document, samples, unsmoothed_brush()), 1);
    const Stroke drawn = document.strokes[0];
    ASSERT_EQ(drawn.spans.size(), samples.size() - 1);
    const uint64_t revision = document.revision;
    const size_t dirty = document.dirty_rects.size();

    EXPECT_EQ(Document::end_live_stroke(&document), empty_rect());
    EXPECT_EQ(document.revision, revision);
    EXPECT_EQ(document.dirty_rects.size(), dirty);
    EXPECT_TRUE(same_strokes(document.strokes[0], drawn));
    EXPECT_FALSE(document.live_stroke.active);
    EXPECT_TRUE(grid_equals_rebuild(document));
}

TEST(LiveStrokeTest, RepeatedExtensionChangesNothing) {
    Document document;
    const std::vector<PointerSample> samples = wavy_path(40);
    ASSERT_EQ(draw(document, samples, unsmoothed_brush()), 1);
    const Stroke drawn = document.strokes[0];
    const uint64_t revision = document.revision;
    const size_t dirty = document.dirty_rects.size();

    // The same sample again moves nothing.
    move_pen(document, samples.back());
    // The same dab list again changes no span.
    const LiveStrokeState& live = document.live_stroke;
    EXPECT_EQ(Document::extend_live_stroke(&document, live.builder.dabs, 0), empty_rect());
    EXPECT_EQ(Document::extend_live_stroke(&document, live.builder.dabs, live.builder.dabs.size()),
              empty_rect());

    EXPECT_EQ(document.revision, revision);
    EXPECT_EQ(document.dirty_rects.size(), dirty);
    EXPECT_TRUE(same_strokes(document.strokes[0], drawn));
}

// A first dab that switches erasing changes how every span draws, so all spans are replaced
// and the whole stroke is repainted, whatever the caller said may be kept.
TEST(LiveStrokeTest, FirstDabSwitchingEraseReplacesEverySpan) {
    Document document;
    ASSERT_EQ(draw(document, wavy_path(30), unsmoothed_brush()), 1);
    const WorldRect whole = document.strokes[0].bounds;
    std::vector<StrokeDab> dabs = document.live_stroke.builder.dabs;
    for (StrokeDab& dab : dabs) dab.erase = 1;
    const uint64_t revision = document.revision;

    const WorldRect changed = Document::extend_live_stroke(&document, dabs, dabs.size());
    EXPECT_EQ(changed, whole);
    EXPECT_EQ(document.strokes[0].erase, 1);
    EXPECT_EQ(document.revision, revision + 1);
}

// A stroke that is not the newest entry keeps its place and history entry when cancelled: it
// is hidden, and stays indexed so that showing it again finds it.
TEST(LiveStrokeTest, CancellingAStrokeThatIsNotTheNewestOnlyHidesIt) {
    struct Case {
        const char* name;
        bool later_order_entry;  // else a later stroke record outside the order
    };
    for (const Case c : {Case{"later order entry", true}, Case{"later stroke record", false}}) {
        SCOPED_TRACE(c.name);
        Document document;
        const std::vector<PointerSample> first = wavy_path(20);
        ASSERT_EQ(Document::add_stroke(&document, first, kInk, unsmoothed_brush(), 0), 1);
        std::vector<PointerSample> second = wavy_path(20);
        for (PointerSample& s : second) s.y += 500;
        ASSERT_EQ(draw(document, second, unsmoothed_brush()), 2);
        if (c.later_order_entry) {
            document.stroke_order.push_back(0);
            document.stroke_cursor = document.stroke_order.size();
        } else {
            document.strokes.push_back(Stroke{});
        }
        const uint64_t revision = document.revision;
        const size_t journal = document.journal.size();
        const WorldRect bounds = document.strokes[1].bounds;

        Document::cancel_live_stroke(&document);
        EXPECT_FALSE(document.live_stroke.active);
        ASSERT_GE(document.strokes.size(), 2u);
        EXPECT_FALSE(document.strokes[1].visible);
        EXPECT_FALSE(document.strokes[1].spans.empty());
        EXPECT_EQ(document.journal.size(), journal);
        EXPECT_EQ(document.revision, revision + 1);
        ASSERT_FALSE(document.dirty_rects.empty());
        EXPECT_EQ(document.dirty_rects.back(), bounds);

        document.strokes[1].visible = true;
        const std::vector<int32_t> found = document.strokes_in_rect(bounds, 64);
        EXPECT_NE(std::find(found.begin(), found.end(), 1), found.end());
    }
}

TEST(LiveStrokeTest, CancellingTheNewestStrokeRemovesItWithItsEntries) {
    Document document;
    ASSERT_EQ(Document::add_stroke(&document, wavy_path(10), kInk, unsmoothed_brush(), 0), 1);
    ASSERT_EQ(draw(document, wavy_path(50), preset_brush(1)), 2);
    const WorldRect bounds = document.strokes[1].bounds;
    const uint64_t revision = document.revision;

    Document::cancel_live_stroke(&document);
    EXPECT_EQ(document.strokes.size(), 1u);
    EXPECT_EQ(document.stroke_order, std::vector<int32_t>{0});
    EXPECT_EQ(document.stroke_cursor, 1u);
    EXPECT_EQ(document.journal.size(), 1u);
    EXPECT_EQ(document.journal_cursor, 1u);
    EXPECT_TRUE(grid_forgets(document, 1));
    EXPECT_TRUE(grid_equals_rebuild(document));
    EXPECT_EQ(document.revision, revision + 1);
    EXPECT_EQ(document.dirty_rects.back(), bounds);
    EXPECT_EQ(document.live_stroke.stroke_index, -1);
}

// A save may already have ended the stroke: ending or cancelling again does nothing.
TEST(LiveStrokeTest, EndAndCancelAreHarmlessWithoutALiveStroke) {
    Document document;
    ASSERT_EQ(draw(document, wavy_path(20), preset_brush(1)), 1);
    Document::end_live_stroke(&document);
    const Stroke stroke = document.strokes[0];
    const uint64_t revision = document.revision;
    const size_t dirty = document.dirty_rects.size();

    EXPECT_EQ(Document::end_live_stroke(&document, PointerSample{1, 2, 3, 1, 0, 0}), empty_rect());
    Document::cancel_live_stroke(&document);
    EXPECT_EQ(Document::extend_live_stroke(&document, {}, 0), empty_rect());
    Document::cancel_live_stroke(nullptr);
    EXPECT_EQ(Document::end_live_stroke(nullptr), empty_rect());

    EXPECT_EQ(document.strokes.size(), 1u);
    EXPECT_TRUE(document.strokes[0].visible);
    EXPECT_TRUE(same_strokes(document.strokes[0], stroke));
    EXPECT_EQ(document.revision, revision);
    EXPECT_EQ(document.dirty_rects.size(), dirty);
}

TEST(LiveStrokeTest, BeginRefusesBadSamplesAndASecondStroke) {
    struct Case {
        const char* name;
        double x;
        double y;
        bool accepted;
    };
    const Vec2 origin{5e11, -2e11};
    const Case cases[] = {
        {"NaN x", kNaN, 0, false},
        {"infinite y", 0, kInf, false},
        {"beyond origin + 1e12", origin.x + 1e12 + 1, origin.y, false},
        {"beyond origin - 1e12", origin.x, origin.y - 1e12 - 1, false},
        {"at origin + 1e12", origin.x + 1e12, origin.y - 1e12, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Document document;
        document.world_origin = origin;
        const BrushSettings before = document.brush_style;
        const int32_t id = Document::begin_live_stroke(
            &document, PointerSample{c.x, c.y, 0, 1, 0, 0}, kInk, preset_brush(2), 0);
        if (!c.accepted) {
            EXPECT_EQ(id, 0);
            EXPECT_TRUE(document.strokes.empty());
            EXPECT_TRUE(document.journal.empty());
            EXPECT_EQ(document.revision, 0u);
            EXPECT_EQ(document.brush_style.size, before.size);
            EXPECT_FALSE(document.live_stroke.active);
            continue;
        }
        EXPECT_EQ(id, 1);
        EXPECT_EQ(
            Document::begin_live_stroke(&document, PointerSample{origin.x, origin.y, 0, 1, 0, 0},
                                        kInk, preset_brush(2), 0),
            0);
        EXPECT_EQ(document.strokes.size(), 1u);
        EXPECT_EQ(document.live_stroke.stroke_id, 1);
    }
    EXPECT_EQ(Document::begin_live_stroke(nullptr, PointerSample{}, kInk, BrushSettings{}, 0), 0);
}

// The stroke goes to the named layer when it exists, else to the active layer; the brush is
// stored sanitised.
TEST(LiveStrokeTest, NewStrokesChooseTheirLayerAndStoreTheBrush) {
    Document document;
    document.layers.push_back(Layer{7, "Ink", true, 1.0, 0});
    document.active_layer = 0;
    BrushSettings brush = preset_brush(1);
    brush.opacity = 3;
    ASSERT_EQ(
        Document::begin_live_stroke(&document, PointerSample{0, 0, 0, 1, 0, 0}, kInk, brush, 7), 1);
    Document::end_live_stroke(&document);
    ASSERT_EQ(Document::add_stroke(&document, wavy_path(5), kInk, brush, 42), 2);
    EXPECT_EQ(document.strokes[0].layer_id, 7);
    EXPECT_EQ(document.strokes[1].layer_id, 0);
    EXPECT_EQ(document.brush_style.opacity, 1.0);
}

TEST(LiveStrokeTest, WholeStrokesAreRefusedWithoutSamplesOrDuringALiveStroke) {
    Document document;
    EXPECT_EQ(Document::add_stroke(&document, {}, kInk, preset_brush(1), 0), 0);
    EXPECT_EQ(Document::add_stroke(nullptr, wavy_path(3), kInk, preset_brush(1), 0), 0);
    EXPECT_EQ(Document::add_stroke_dabs(&document, {}, 0, std::nullopt, 0), 0);

    ASSERT_EQ(draw(document, wavy_path(5), preset_brush(1)), 1);
    BrushSettings brush = preset_brush(2);
    brush.size = 31;
    EXPECT_EQ(Document::add_stroke(&document, wavy_path(8), kInk, brush, 0), 0);
    EXPECT_EQ(document.strokes.size(), 1u);
    EXPECT_EQ(document.brush_style.size, 31);  // stored before the refusal
}

// Refused dabs are left out; the first accepted dab gives the stroke its flags.
TEST(LiveStrokeTest, ReadyDabsTakeTheirFlagsFromTheFirstAcceptedDab) {
    Document document;
    StrokeDab refused;
    refused.p0 = {kNaN, 0};
    refused.p1 = {1, 0};
    refused.r0 = refused.r1 = 2;
    StrokeDab faint = refused;
    faint.p0 = {0, 0};
    faint.opacity = 0;
    EXPECT_EQ(Document::add_stroke_dabs(&document, std::vector<StrokeDab>{refused, faint}, 0,
                                        std::nullopt, 0),
              0);
    EXPECT_TRUE(document.strokes.empty());

    StrokeDab first = faint;
    first.opacity = 0.5;
    first.erase = 1;
    first.oriented = true;
    first.aspect = 0.01;
    first.tip_id = 3;
    first.stamped = true;
    StrokeDab second = first;
    second.p0 = {4, 4};
    second.p1 = {9, 4};
    second.erase = 0;
    second.tip_id = 5;
    ASSERT_EQ(Document::add_stroke_dabs(&document, std::vector<StrokeDab>{refused, first, second},
                                        0, std::nullopt, 12),
              1);
    const Stroke& stroke = document.strokes[0];
    EXPECT_EQ(stroke.spans.size(), 2u);
    EXPECT_EQ(stroke.erase, 1);
    EXPECT_TRUE(stroke.oriented);
    EXPECT_EQ(stroke.aspect, 0.05);
    EXPECT_EQ(stroke.tip_id, 3);
    EXPECT_TRUE(stroke.stamped);
    EXPECT_EQ(stroke.shape_id, 12);
    EXPECT_EQ(stroke.frames.size(), 2u);
    EXPECT_EQ(stroke.bounds, union_rect(stroke.spans[0].bounds, stroke.spans[1].bounds));
}

// While drawing, the grid may keep the stroke in a cell its end has left; queries still answer
// by the stroke's bounds, and once the stroke ends its index is exact again.
TEST(LiveStrokeTest, GridIndexIsExactOnceTheStrokeEnds) {
    Document document;
    ASSERT_EQ(draw(document, wavy_path(200), unsmoothed_brush()), 1);
    std::vector<StrokeDab> dabs = document.live_stroke.builder.dabs;
    StrokeDab far = dabs.back();
    far.p0 = far.p1;
    far.p1 = {far.p0.x + 300, far.p0.y + 700};
    dabs.push_back(far);
    const WorldRect far_cell{far.p1.x, far.p1.y, far.p1.x, far.p1.y};
    Document::extend_live_stroke(&document, dabs, dabs.size() - 1);
    EXPECT_EQ(document.strokes_in_rect(far_cell, 64), std::vector<int32_t>{0});

    dabs.pop_back();
    Document::extend_live_stroke(&document, dabs, dabs.size());
    EXPECT_TRUE(document.strokes_in_rect(far_cell, 64).empty());

    Document::end_live_stroke(&document);
    EXPECT_TRUE(grid_equals_rebuild(document));
}

// True when a query of any cell that one of the stroke's chunks touches finds the stroke:
// either every such cell lists `index`, or the stroke is in the oversized list.
testing::AssertionResult every_chunk_cell_finds(const Document& document, const Stroke& stroke,
                                                int32_t index) {
    const std::vector<int32_t>& oversized = document.cell_grid.oversized;
    if (std::binary_search(oversized.begin(), oversized.end(), index)) {
        return testing::AssertionSuccess();
    }
    for (const StrokeChunk& chunk : stroke.chunks) {
        const CellRange range = cell_range(chunk.bounds, document.cell_size);
        for (int64_t y = range.y0; y <= range.y1; ++y) {
            for (int64_t x = range.x0; x <= range.x1; ++x) {
                const auto cell = document.cell_grid.cells.find(TileKey{x, y});
                if (cell == document.cell_grid.cells.end() ||
                    std::find(cell->second.begin(), cell->second.end(), index) ==
                        cell->second.end()) {
                    return testing::AssertionFailure()
                           << "cell " << x << "," << y << " of chunk " << chunk.first;
                }
            }
        }
    }
    return testing::AssertionSuccess();
}

// While a stroke is drawn its grid registration grows with the changed chunks only. Whatever
// the cell size (few cells, many cells, more than a stroke may be indexed in), every cell that
// the stroke's chunks touch finds it after every move, and ending or cancelling the stroke
// leaves the grid exactly as a full rebuild makes it.
TEST(LiveStrokeTest, GridFindsTheLiveStrokeInEveryCellItsChunksTouch) {
    const std::vector<PointerSample> samples = wavy_path(160, 4.5);
    for (const double cell_size : {128.0, 8.0, 2.0}) {
        SCOPED_TRACE(testing::Message() << "cell size " << cell_size);
        Document document(cell_size);
        // An earlier stroke across the same cells, so that cells are shared.
        ASSERT_EQ(Document::add_stroke(&document, wavy_path(40, 12.0), kInk, preset_brush(2), 0),
                  1);
        ASSERT_EQ(Document::begin_live_stroke(&document, samples[0], kInk, preset_brush(1), 0), 2);
        const int32_t index = document.live_stroke.stroke_index;
        for (size_t n = 1; n < samples.size(); ++n) {
            SCOPED_TRACE(testing::Message() << "sample " << n);
            move_pen(document, samples[n]);
            ASSERT_TRUE(every_chunk_cell_finds(document, document.strokes[1], index));
        }

        Document cancelled = document;
        Document::cancel_live_stroke(&cancelled);
        EXPECT_TRUE(grid_forgets(cancelled, index));
        EXPECT_TRUE(grid_equals_rebuild(cancelled));

        Document::end_live_stroke(&document);
        EXPECT_TRUE(grid_equals_rebuild(document));
    }
}

// A live stroke holds at most 2^20 spans; dabs beyond are cut, and a cut list no longer
// vouches for dab i being span i.
TEST(LiveStrokeTest, LiveStrokeHoldsAtMostTwoToTheTwentySpans) {
    Document document;
    ASSERT_EQ(Document::begin_live_stroke(&document, PointerSample{0, 0, 0, 1, 0, 0}, kInk,
                                          unsmoothed_brush(), 0),
              1);
    const uint64_t limit = Document::kMaxLiveSpans;
    ASSERT_EQ(limit, 1048576u);
    std::vector<StrokeDab> dabs(limit + 3, document.live_stroke.builder.dabs.front());
    for (size_t i = 0; i < dabs.size(); ++i) {
        dabs[i].p0 = {static_cast<double>(i % 1000) * 0.01, 0};
        dabs[i].p1 = {dabs[i].p0.x + 0.01, 0};
    }

    const std::span<const StrokeDab> exactly(dabs.data(), limit);
    EXPECT_FALSE(is_empty(Document::extend_live_stroke(&document, exactly, 0)));
    EXPECT_EQ(document.strokes[0].spans.size(), limit);
    EXPECT_EQ(document.live_stroke.aligned_dabs, limit);

    const uint64_t revision = document.revision;
    EXPECT_EQ(Document::extend_live_stroke(&document, dabs, limit), empty_rect());
    EXPECT_EQ(document.strokes[0].spans.size(), limit);
    EXPECT_EQ(document.live_stroke.aligned_dabs, 0u);
    EXPECT_EQ(document.revision, revision);
    EXPECT_EQ(document.strokes[0].chunks.size(), limit / kSpansPerChunk);
}

// Extending a long stroke at its end touches the end only: the span array is neither copied
// nor rebuilt.
TEST(LiveStrokeTest, ExtendingALongStrokeDoesNotCopyItsSpans) {
    Document document;
    ASSERT_EQ(draw(document, wavy_path(2000, 1.0), unsmoothed_brush()), 1);
    std::vector<StrokeDab> dabs = document.live_stroke.builder.dabs;
    const size_t span_bytes = document.strokes[0].spans.size() * sizeof(StrokeSpan);
    ASSERT_GT(span_bytes, 100'000u);
    dabs.back().opacity *= 0.5;
    StrokeDab extra = dabs.back();
    extra.p0 = extra.p1;
    extra.p1.x += 1;
    dabs.push_back(extra);
    document.strokes[0].spans.reserve(dabs.size() + 1);

    testing_support::AllocationProbe probe;
    const WorldRect changed = Document::extend_live_stroke(&document, dabs, dabs.size() - 2);
    EXPECT_LT(probe.largest(), span_bytes / 8);
    EXPECT_FALSE(is_empty(changed));
    EXPECT_EQ(document.strokes[0].spans.size(), dabs.size());
}

}  // namespace
}  // namespace tarnwick
