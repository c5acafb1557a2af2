/*
 * Checks how a brush stroke is cut into spans and how the records derived from those spans are
 * kept in step with them. Single spans come from Document::build_span, which clamps its input and
 * may refuse it; whole strokes go through finalize_stroke, or straight to build_dab_frames, which
 * refills chunks, frames and pigments from a given span onwards. Where exact bounds or bad input
 * matter, the spans are filled by hand instead. Tests share no state, and most expected numbers
 * are exact, so a changed order of arithmetic can fail them.
 */
#include "engine/stroke.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "engine/document.h"

namespace tarnwick {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kPi = 3.141592653589793;

// Holds the radii at 2 and 3, the hardness at 0.5 and the angle at 30, so a caller varies only the
// document, the end points and the opacity. The larger radius, 3, is the one that shows up in the
// padded bounds.
bool span_from(const Document& document, Vec2 p0, Vec2 p1, StrokeSpan* out, double opacity = 1.0) {
    return Document::build_span(&document, p0, p1, 2, 3, {0.25, 0.5, 0.75}, opacity, 0.5, 30, out);
}

TEST(StrokeTest, BuildSpanRefusesPointsOutsideTheWorld) {
    Document document(128, 0, 4096);
    // The shifted origin shows that the limit of 1e12 is measured from world_origin and not from
    // zero: x = 1000 + 1e12 is accepted because it lies exactly 1e12 from the origin.
    document.world_origin = {1000, -1000};
    struct Case {
        Vec2 p1;
        bool accepted;
    };
    const Case cases[] = {
        {{1000 + 1e12, 0}, true},
        {{1000 - 1e12, -1000 + 1e12}, true},
        {{1000 + 1.0001e12, 0}, false},
        {{0, -1000 - 1.0001e12}, false},
        {{kNaN, 0}, false},
        {{0, kInf}, false},
        {{-kInf, 0}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.p1.x << "," << c.p1.y);
        StrokeSpan span;
        // The point is tried at both ends, since one bad end is enough to refuse the span.
        EXPECT_EQ(span_from(document, {0, 0}, c.p1, &span), c.accepted);
        EXPECT_EQ(span_from(document, c.p1, {0, 0}, &span), c.accepted);
    }
    StrokeSpan span;
    EXPECT_FALSE(Document::build_span(nullptr, {0, 0}, {1, 1}, 1, 1, {0, 0, 0}, 1, 1, 0, &span));
    EXPECT_FALSE(
        Document::build_span(&document, {0, 0}, {1, 1}, 1, 1, {0, 0, 0}, 1, 1, 0, nullptr));
}

TEST(StrokeTest, BuildSpanClampsFieldsAndPadsBounds) {
    Document document(128, 0, 4096);
    StrokeSpan span;
    // NaN does not clamp the same way everywhere: as a radius it becomes 0 here, as a colour
    // channel or hardness it becomes 1. The other values go to the nearest limit, so -1 gives 0
    // and 1.5 gives 1.
    ASSERT_TRUE(Document::build_span(&document, {0, 0}, {10, 0}, -1, kNaN, {kNaN, 2, -1}, 1.5, kNaN,
                                     725, &span));
    EXPECT_EQ(span.r0, 0);
    EXPECT_EQ(span.r1, 0);
    EXPECT_EQ(span.color, (std::array<double, 3>{1, 1, 0}));
    EXPECT_EQ(span.opacity, 1);
    EXPECT_EQ(span.hardness, 1);
    EXPECT_EQ(span.angle_deg, 725);  // stored unchanged until its bounds are updated
    // With both radii at 0 nothing is padded, and the bounds are the bare box of the segment.
    EXPECT_EQ(span.bounds, (WorldRect{0, 0, 10, 0}));

    ASSERT_TRUE(span_from(document, {0, 0}, {10, 0}, &span));
    // The pad is the larger radius, 3, plus a slack of 5e-7.
    const double pad = 3 + 0.5 * 1e-6;
    EXPECT_EQ(span.bounds, (WorldRect{-pad, -pad, 10 + pad, pad}));

    // The pad grows with the second constructor argument: 3 + 4 / 2 gives 5 on every side.
    Document rough(128, 4, 4096);
    ASSERT_TRUE(span_from(rough, {0, 0}, {10, 0}, &span));
    EXPECT_EQ(span.bounds, (WorldRect{-5, -5, 15, 5}));

    // The refusal of faint spans does not start at exactly 0, as 1e-12 is refused too.
    EXPECT_FALSE(span_from(document, {0, 0}, {1, 0}, &span, 0.0));
    EXPECT_FALSE(span_from(document, {0, 0}, {1, 0}, &span, 1e-12));
    EXPECT_TRUE(span_from(document, {0, 0}, {1, 0}, &span, kNaN));  // NaN opacity clamps to 1
    EXPECT_EQ(span.opacity, 1);
}

TEST(StrokeTest, BuildSpanTakesSelectionCoverageAtTheMidpoint) {
    Document document(128, 0, 4096);
    SelectionShape shape;
    shape.group_id = 1;
    shape.points = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    shape.bounds = {0, 0, 10, 10};
    document.selection.shapes.push_back(shape);
    document.selection.order = {0};

    // The midpoints are (3, 3), (25, 25) and (5, 5). The last span has both ends outside the 10 by
    // 10 square and still passes, so the ends play no part.
    StrokeSpan span;
    EXPECT_TRUE(span_from(document, {2, 2}, {4, 4}, &span));
    EXPECT_FALSE(span_from(document, {20, 20}, {30, 30}, &span));  // coverage 0 at the midpoint
    EXPECT_TRUE(span_from(document, {-10, 5}, {20, 5}, &span));    // midpoint inside

    // The selection stays in place but is no longer consulted, so the span refused above is now
    // built.
    document.clip_to_selection = false;
    EXPECT_TRUE(span_from(document, {20, 20}, {30, 30}, &span));
}

// Fills the fields directly instead of calling build_span, so that values such as a radius of -2
// reach the code under test unclamped. The bounds keep their default until the caller or the
// tested function sets them.
StrokeSpan plain_span(Vec2 p0, Vec2 p1, double r0, double r1) {
    StrokeSpan span;
    span.p0 = p0;
    span.p1 = p1;
    span.r0 = r0;
    span.r1 = r1;
    span.opacity = 1;
    return span;
}

TEST(StrokeTest, FinalizeClampsFieldsAndRebuildsDerivedRecords) {
    const Document document(128, 0, 4096);
    // A stroke without spans still has to be cleaned: the old bounds and the two pigments belong
    // to nothing, so finalizing cannot simply return early.
    Stroke empty;
    empty.bounds = {5, 5, 6, 6};
    empty.tip_id = -3;
    empty.aspect = kNaN;
    empty.pigments.resize(2);
    document.finalize_stroke(empty);
    EXPECT_EQ(empty.bounds, WorldRect{});
    EXPECT_EQ(empty.tip_id, 0);
    EXPECT_EQ(empty.aspect, 1);
    EXPECT_TRUE(empty.frames.empty());
    EXPECT_TRUE(empty.chunks.empty());
    EXPECT_TRUE(empty.pigments.empty());

    Stroke stroke;
    // Below the floor the aspect is raised to 0.05, whereas NaN above turned into 1.
    stroke.aspect = 0.01;
    stroke.spans.push_back(plain_span({0, 0}, {10, 0}, -2, 1));
    stroke.spans.push_back(plain_span({10, 0}, {10, 20}, 1, 1));
    // Angles are wrapped by full turns: 190 - 360 = -170.
    stroke.spans[1].angle_deg = 190;
    document.finalize_stroke(stroke);
    EXPECT_EQ(stroke.aspect, 0.05);
    EXPECT_EQ(stroke.spans[0].r0, 0);
    EXPECT_EQ(stroke.spans[1].angle_deg, -170);
    // The radius of -2 counts as 0, so the largest radius is 1. Both spans fit in one chunk, whose
    // bounds must therefore equal those of the stroke.
    const double pad = 1 + 0.5 * 1e-6;
    EXPECT_EQ(stroke.bounds, (WorldRect{-pad, -pad, 10 + pad, 20 + pad}));
    ASSERT_EQ(stroke.chunks.size(), 1u);
    EXPECT_EQ(stroke.chunks[0].count, 2u);
    EXPECT_EQ(stroke.chunks[0].bounds, stroke.bounds);
}

// Lays spans of length 1 end to end along x. Their bounds are set by hand and not padded in x, so
// the box of a run can be read off its indices: spans 32 to 63 give x from 32 to 64.
Stroke stroke_of(uint32_t spans) {
    Stroke stroke;
    for (uint32_t i = 0; i < spans; ++i) {
        StrokeSpan span = plain_span({double(i), 0}, {double(i + 1), 0}, 1, 1);
        span.bounds = {double(i), -1, double(i + 1), 1};
        stroke.spans.push_back(span);
    }
    return stroke;
}

TEST(StrokeTest, ChunksCoverRunsOf32AndRebuildFromTheRunOfTheFirstSpan) {
    // One span more than a full run, which forces a second chunk holding a single span.
    Stroke stroke = stroke_of(33);
    build_dab_frames(stroke, 0, false);
    ASSERT_EQ(stroke.chunks.size(), 2u);
    EXPECT_EQ(stroke.chunks[0].first, 0u);
    EXPECT_EQ(stroke.chunks[0].count, 32u);
    EXPECT_EQ(stroke.chunks[0].bounds, (WorldRect{0, -1, 32, 1}));
    EXPECT_EQ(stroke.chunks[1].first, 32u);
    EXPECT_EQ(stroke.chunks[1].count, 1u);

    Stroke longer = stroke_of(70);
    build_dab_frames(longer, 0, false);
    longer.chunks[0].bounds = {-7, -7, -7, -7};  // marks a chunk that must be kept
    longer.chunks[1].bounds = {-7, -7, -7, -7};  // and one that must be rebuilt
    // Span 40 lies in chunk 40 / 32 = 1, so rebuilding starts at span 32 and leaves chunk 0 alone.
    // The last chunk holds 70 - 64 = 6 spans.
    build_dab_frames(longer, 40, false);
    ASSERT_EQ(longer.chunks.size(), 3u);
    EXPECT_EQ(longer.chunks[0].bounds, (WorldRect{-7, -7, -7, -7}));
    EXPECT_EQ(longer.chunks[1].first, 32u);
    EXPECT_EQ(longer.chunks[1].bounds, (WorldRect{32, -1, 64, 1}));
    EXPECT_EQ(longer.chunks[2].count, 6u);

    // A first span past the end rebuilds nothing but keeps the list consistent.
    build_dab_frames(longer, 1000, false);
    EXPECT_EQ(longer.chunks.size(), 3u);
}

// Records missing before the first span asked for are built too, so that the chunks still
// cover every span (the cell grid indexes a long stroke by its chunks) and no frame or pigment
// is left zero.
TEST(StrokeTest, RebuildFromALaterSpanFillsRecordsThatAreMissingBeforeIt) {
    // The tip is needed because a stroke with tip_id 0 gets no frames. Two equal strokes are made,
    // one built from span 40 and one from span 0, and their records must match.
    const auto tipped = [] {
        Stroke stroke = stroke_of(70);
        stroke.tip_id = 1;
        for (StrokeSpan& span : stroke.spans) span.color = {0.2, 0.4, 0.6};
        return stroke;
    };
    Stroke stroke = tipped();
    build_dab_frames(stroke, 40, true);
    ASSERT_EQ(stroke.chunks.size(), 3u);
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(stroke.chunks[i].first, 32 * i);
        EXPECT_EQ(stroke.chunks[i].count, i < 2 ? 32u : 6u);
    }
    EXPECT_EQ(stroke.chunks[0].bounds, (WorldRect{0, -1, 32, 1}));
    ASSERT_EQ(stroke.frames.size(), 70u);
    ASSERT_EQ(stroke.pigments.size(), 70u);
    Stroke whole = tipped();
    build_dab_frames(whole, 0, true);
    for (size_t i = 0; i < 70; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(stroke.frames[i].half_width, whole.frames[i].half_width);
        EXPECT_EQ(stroke.frames[i].center, whole.frames[i].center);
        // Compared byte by byte, so both ways of building must give identical bits and not just
        // close values.
        EXPECT_EQ(std::memcmp(&stroke.pigments[i], &whole.pigments[i], sizeof(PigmentLatent)), 0);
    }

    // Existing entries before the first span are kept as they are.
    stroke.frames[3].half_width = -1;
    // Frames 10 to 39 are now missing before the first span asked for. They must be filled in,
    // while the marked frame 3 survives.
    stroke.frames.resize(10);
    build_dab_frames(stroke, 40, true);
    EXPECT_EQ(stroke.frames[3].half_width, -1);
    EXPECT_EQ(stroke.frames[20].half_width, whole.frames[20].half_width);
}

TEST(StrokeTest, DabFramesFollowDirectionStampAndOrientation) {
    Stroke stroke;
    stroke.tip_id = 1;
    stroke.spans.push_back(plain_span({0, 0}, {0, 10}, 2, 4));  // along +y
    stroke.spans.push_back(plain_span({5, 5}, {5, 5}, 1, 1));   // a single dab
    build_dab_frames(stroke, 0, false);
    ASSERT_EQ(stroke.frames.size(), 2u);
    // The half width is the mean radius, (2 + 4) / 2 = 3, and axis_v is axis_u turned by a further
    // 90 degrees.
    const DabFrame& f = stroke.frames[0];
    EXPECT_EQ(f.center, (Vec2{0, 5}));
    // The tolerance leaves room for rounding in a rotation: cos(kPi / 2) is about 6e-17, not 0.
    EXPECT_NEAR(f.axis_u.x, 0, 1e-15);
    EXPECT_NEAR(f.axis_u.y, 1, 1e-15);
    EXPECT_NEAR(f.axis_v.x, -1, 1e-15);
    EXPECT_EQ(f.half_width, 3);
    EXPECT_EQ(f.inv_half_width, 1.0 / 3);
    EXPECT_EQ(f.inv_half_length, 1.0 / 8);             // 10 / 2 + 3
    EXPECT_EQ(stroke.frames[1].axis_u, (Vec2{1, 0}));  // zero length: rotation 0

    // Stamping drops the segment length from the half length, and the aspect narrows only the
    // width: the half length stays 3 while the half width becomes 3 x 0.5 = 1.5.
    stroke.stamped = true;
    stroke.oriented = true;
    stroke.aspect = 0.5;
    stroke.spans[1].angle_deg = 90;
    build_dab_frames(stroke, 0, false);
    EXPECT_EQ(stroke.frames[0].inv_half_length, 1.0 / 3);  // stamped: half length = half width
    EXPECT_EQ(stroke.frames[0].half_width, 1.5);           // oriented: scaled by aspect
    EXPECT_NEAR(stroke.frames[1].axis_u.x, std::cos(kPi / 2), 1e-15);
    EXPECT_NEAR(stroke.frames[1].axis_u.y, 1, 1e-15);
    // A piece with a direction turns by its direction plus its angle: +y and 90 degrees.
    stroke.spans[0].angle_deg = 90;
    build_dab_frames(stroke, 0, false);
    EXPECT_NEAR(stroke.frames[0].axis_u.x, -1, 1e-15);
    EXPECT_NEAR(stroke.frames[0].axis_u.y, 0, 1e-15);
    EXPECT_NEAR(stroke.frames[0].axis_v.y, -1, 1e-15);

    // Each call brings both lists into line with its input: no tip empties the frames, and a false
    // last argument empties the pigments left by the call before.
    stroke.tip_id = 0;
    build_dab_frames(stroke, 0, true);
    EXPECT_TRUE(stroke.frames.empty());
    EXPECT_EQ(stroke.pigments.size(), 2u);
    build_dab_frames(stroke, 0, false);
    EXPECT_TRUE(stroke.pigments.empty());
}

TEST(StrokeTest, UpdateSpanBoundsUsesTheBuildUpMargin) {
    const Document document(128, 0, 4096);
    Stroke stroke;
    stroke.render_mode = static_cast<int32_t>(StrokeRenderMode::build_up);
    StrokeSpan span = plain_span({0, 0}, {0, 0}, 1, 1);
    span.hardness = 0;
    // This is the step that normalises an angle which build_span stores as given; NaN becomes 0.
    span.angle_deg = kNaN;
    document.update_span_bounds(stroke, span);
    EXPECT_EQ(span.angle_deg, 0);
    EXPECT_NEAR(span.bounds.max_x, 9.6, 1e-12);  // 12 * 0.8 * r
    EXPECT_NEAR(span.bounds.min_y, -9.6, 1e-12);
}

}  // namespace
}  // namespace tarnwick
