// The limits every stroke obeys whichever way it is made: at most kMaxStrokeSpans spans (so a
// saved document can always be read back, and a stroke build takes memory in proportion to the
// limit, not to the length of the path), sizes and radii no larger than the world, and no
// point outside the world.

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <functional>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "document_test_support.h"
#include "engine/dab_generator.h"
#include "engine/document.h"
#include "engine/history.h"
#include "engine/numeric.h"
#include "support/allocation_probe.h"

namespace tarnwick {
namespace {

using test::same_stroke;
using test::stroke_through;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr std::array<double, 3> kInk = {0.2, 0.3, 0.4};
// Samples this far apart, at spacing 1, make about seven times the span limit.
constexpr double kFarStep = 999'000.0;

// A hard round brush resampled at every world unit, without stabiliser or curve fit.
BrushSettings unit_spaced_brush() {
    BrushSettings brush = brush_preset(6);
    brush.size = 2;
    brush.spacing = 1;
    brush.smoothing = 0;
    brush.smoothing_tolerance = 0;
    brush.stabiliser_mode = 0;
    return brush;
}

std::vector<PointerSample> far_apart_samples() {
    std::vector<PointerSample> samples;
    for (int i = 0; i < 8; ++i) samples.push_back({kFarStep * i, 0.0, i / 120.0, 1.0, 0.0, 0.0});
    return samples;
}

bool finite_rect(const WorldRect& r) {
    return std::isfinite(r.min_x) && std::isfinite(r.min_y) && std::isfinite(r.max_x) &&
           std::isfinite(r.max_y);
}

struct SpanPath {
    const char* name;
    std::function<int32_t(Document&)> make;  // returns the stroke id
};

void PrintTo(const SpanPath& path, std::ostream* out) {
    *out << path.name;
}

int32_t whole_stroke(Document& d) {
    const std::vector<PointerSample> samples = far_apart_samples();
    return Document::add_stroke(&d, samples, kInk, unit_spaced_brush(), 0);
}

// Pen down, a far move through the builder, then pen up one far step on: the
// finishing rebuild sees every sample.
int32_t live_stroke(Document& d) {
    const std::vector<PointerSample> samples = far_apart_samples();
    const int32_t id = Document::begin_live_stroke(&d, samples[0], kInk, unit_spaced_brush(), 0);
    LiveStrokeState& live = d.live_stroke;
    for (size_t i = 1; i < 2; ++i) {
        live.samples.push_back(samples[i]);
        live.builder.add_sample(samples[i]);
        Document::extend_live_stroke(&d, live.builder.dabs, live.builder.unchanged_prefix);
    }
    Document::end_live_stroke(&d, samples[2]);
    return id;
}

int32_t ready_dabs(Document& d) {
    std::vector<StrokeDab> dabs(kMaxStrokeSpans + 10);
    for (size_t i = 0; i < dabs.size(); ++i) {
        dabs[i].p0 = {static_cast<double>(i), 0.0};
        dabs[i].p1 = {static_cast<double>(i + 1), 0.0};
        dabs[i].r0 = dabs[i].r1 = 1.0;
    }
    return Document::add_stroke_dabs(&d, dabs, 0, std::nullopt, 0);
}

class SpanLimitTest : public testing::TestWithParam<SpanPath> {};

// Every way of making spans, fed about seven times more path than a stroke may hold, keeps the
// first kMaxStrokeSpans pieces of the path and allocates no block larger than a bounded build
// needs (the stabiliser's segment list of kMaxOutputPoints - 1 segments is the largest).
TEST_P(SpanLimitTest, KeepsTheFirstPiecesOfThePathAndMemoryFollowsTheLimit) {
    ASSERT_EQ(kMaxStrokeSpans, 1048576u);
    ASSERT_EQ(Document::kMaxLiveSpans, kMaxStrokeSpans);
    const size_t largest_allowed = StrokeStabilizer::kMaxOutputPoints * sizeof(StrokeSegment);

    Document document;
    int32_t id = 0;
    size_t largest = 0;
    {
        testing_support::AllocationProbe probe;
        id = GetParam().make(document);
        largest = probe.largest();
    }
    ASSERT_EQ(id, 1);
    const Stroke& stroke = document.strokes[0];
    ASSERT_EQ(stroke.spans.size(), kMaxStrokeSpans);
    // The kept spans are the first pieces of the path, one world unit each.
    EXPECT_EQ(stroke.spans.front().p0.x, 0.0);
    EXPECT_EQ(stroke.spans.back().p1.x, static_cast<double>(kMaxStrokeSpans));
    EXPECT_EQ(stroke.chunks.size(), kMaxStrokeSpans / kSpansPerChunk);
    EXPECT_LE(largest, largest_allowed);
    EXPECT_FALSE(document.live_stroke.active);
}

INSTANTIATE_TEST_SUITE_P(StrokeLimits, SpanLimitTest,
                         testing::Values(SpanPath{"whole stroke", whole_stroke},
                                         SpanPath{"live stroke", live_stroke},
                                         SpanPath{"ready dabs", ready_dabs}),
                         [](const testing::TestParamInfo<SpanPath>& info) {
                             std::string name = info.param.name;
                             std::replace(name.begin(), name.end(), ' ', '_');
                             return name;
                         });

TEST(StrokeLimits, ASelectionTransformKeepsTheFirstSpansOfAnOverlongStroke) {
    Document document;
    ASSERT_EQ(document.commit_stroke(stroke_through(document, {{0, 0}, {1, 0}}, 1.0)), 1);
    Stroke overlong = document.strokes[0];
    const StrokeSpan piece = overlong.spans[0];
    overlong.spans.assign(kMaxStrokeSpans + 5, piece);
    for (size_t i = 0; i < overlong.spans.size(); ++i) {
        overlong.spans[i].p0.y = overlong.spans[i].p1.y = static_cast<double>(i);
    }
    ASSERT_TRUE(document.apply_selection_transform({overlong}, document.world_origin));
    const Stroke& stored = document.strokes[0];
    ASSERT_EQ(stored.spans.size(), kMaxStrokeSpans);
    EXPECT_EQ(stored.spans.back().p0.y, static_cast<double>(kMaxStrokeSpans - 1));
    EXPECT_EQ(stored.bounds.max_y, stored.spans.back().bounds.max_y);
}

// A brush of any finite size draws a stroke whose spans, bounds, content bounds and undo
// preview stay finite: sizes and radii are bounded by the world's width.
TEST(StrokeLimits, SizesAndRadiiAreBoundedByTheWorld) {
    BrushSettings huge = brush_preset(4);  // build-up: the widest soft-edge margin
    huge.size = DBL_MAX;
    huge.falloff_exponent = 0.1;
    huge.hardness = 0;
    EXPECT_EQ(sanitize_brush_settings(huge).size, kWorldExtent);

    struct SizeCase {
        double size;
        double brush;  // sanitize_brush_settings: a non-finite size is the default 8
        double style;  // sanitize_stroke_style: a NaN size is 0
    };
    const SizeCase sizes[] = {
        {DBL_MAX, kWorldExtent, kWorldExtent},
        {kInf, 8, kWorldExtent},
        {kNaN, 8, 0},
        {2e12, 2e12, 2e12},
        {1.5e12, 1.5e12, 1.5e12},
        {-kInf, 8, 0},
    };
    for (const SizeCase& c : sizes) {
        SCOPED_TRACE(testing::Message() << "size " << c.size);
        BrushSettings brush;
        brush.size = c.size;
        EXPECT_EQ(sanitize_brush_settings(brush).size, c.brush);
        StrokeStyle style;
        style.size = c.size;
        EXPECT_EQ(sanitize_stroke_style(style).size, c.style);
    }

    struct RadiusCase {
        double radius;
        double stored;
    };
    const RadiusCase radii[] = {{DBL_MAX, kWorldExtent},
                                {kInf, kWorldExtent},
                                {kNaN, 0},
                                {-1, 0},
                                {3e12, kWorldExtent},
                                {5, 5}};
    const Document empty;
    for (const RadiusCase& c : radii) {
        SCOPED_TRACE(testing::Message() << "radius " << c.radius);
        StrokeSpan span;
        ASSERT_TRUE(Document::build_span(&empty, {0, 0}, {1, 0}, c.radius, 1.0, kInk, 1.0, 1.0, 0.0,
                                         &span));
        EXPECT_EQ(span.r0, c.stored);
        EXPECT_TRUE(finite_rect(span.bounds));
        Stroke stroke;
        stroke.render_mode = static_cast<int32_t>(StrokeRenderMode::build_up);
        stroke.falloff_exponent = 0.1;
        span.hardness = 0;
        span.r1 = c.radius;  // as a file may hold it
        empty.update_span_bounds(stroke, span);
        EXPECT_LE(span.r1, kWorldExtent);
        EXPECT_TRUE(finite_rect(span.bounds));
    }

    Document document;
    const std::vector<PointerSample> samples = {{0, 0, 0, 1, 0, 0}, {10, 0, 0.1, 1, 0, 0}};
    ASSERT_EQ(Document::add_stroke(&document, samples, kInk, huge, 0), 1);
    const Stroke& stroke = document.strokes[0];
    ASSERT_FALSE(stroke.spans.empty());
    for (const StrokeSpan& span : stroke.spans) {
        EXPECT_LE(span.r0, kWorldReach);  // half the size
        EXPECT_TRUE(finite_rect(span.bounds));
    }
    EXPECT_TRUE(finite_rect(stroke.bounds));
    EXPECT_TRUE(finite_rect(document.content_bounds()));
    const HistoryPreview preview = document.history_preview(false);
    ASSERT_TRUE(preview.valid);
    EXPECT_TRUE(finite_rect(preview.before));
    EXPECT_TRUE(finite_rect(preview.after));
}

// A transform whose strokes would hold a point that is not finite or lies beyond the world
// is refused as a whole: no stroke, revision or changed area moves. The world's edge itself
// is still inside.
TEST(StrokeLimits, ASelectionTransformOutsideTheWorldChangesNothing) {
    struct Case {
        const char* name;
        Vec2 shift;     // added to every point of the second listed stroke
        Vec2 recorded;  // origin the list is expressed in
        bool accepted;
    };
    const Case cases[] = {
        {"at the edge", {kWorldReach - 10.0, 0}, {0, 0}, true},
        {"one unit beyond the edge", {kWorldReach - 9.0, 0}, {0, 0}, false},
        {"beyond the lower edge in y", {0, -kWorldReach - 6.0}, {0, 0}, false},
        {"NaN point", {kNaN, 0}, {0, 0}, false},
        {"infinite point", {0, kInf}, {0, 0}, false},
        {"moved beyond by the origin difference", {0, 0}, {-kWorldReach, 0}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Document document;
        ASSERT_EQ(document.commit_stroke(stroke_through(document, {{0, 0}, {10, 0}}, 1.0)), 1);
        ASSERT_EQ(document.commit_stroke(stroke_through(document, {{0, 5}, {10, 5}}, 1.0)), 2);
        std::vector<Stroke> list = {document.strokes[0], document.strokes[1]};
        for (StrokeSpan& span : list[1].spans) {
            span.p0 = span.p0 + c.shift;
            span.p1 = span.p1 + c.shift;
        }
        const std::vector<Stroke> before = document.strokes;
        const uint64_t revision = document.revision;
        const std::vector<WorldRect> dirty = document.dirty_rects;

        EXPECT_EQ(document.apply_selection_transform(list, c.recorded), c.accepted);
        if (c.accepted) {
            EXPECT_EQ(document.strokes[1].spans.back().p1.x, kWorldReach);
            continue;
        }
        ASSERT_EQ(document.strokes.size(), before.size());
        for (size_t i = 0; i < before.size(); ++i) {
            EXPECT_TRUE(same_stroke(document.strokes[i], before[i])) << "stroke " << i;
        }
        EXPECT_EQ(document.revision, revision);
        EXPECT_EQ(document.dirty_rects.size(), dirty.size());
    }
}

}  // namespace
}  // namespace tarnwick
