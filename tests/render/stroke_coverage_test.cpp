/*
 * Checks how a stroke covers a point, stage by stage: the signed distance from the point to a
 * span's shape, the falloff that turns distance into coverage, the sampled brush tip, and the
 * rules that join the spans of one stroke into a running coverage. Spans and strokes are filled in
 * by hand and passed straight to the functions, so nothing has to be committed to a document. The
 * closed form of the stroke density is also compared with a numerical integration, and the last
 * test covers a span's pigment record.
 */
#include "render/stroke_coverage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "engine/capsule_distance.h"
#include "engine/document.h"
#include "render/sdf_tip.h"

namespace tarnwick {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Sets the geometry and paint fields directly, without Document::build_span, and leaves the other
// members at their defaults. Different radii give a taper.
StrokeSpan make_span(Vec2 p0, Vec2 p1, double r0, double r1, double opacity = 1.0,
                     double hardness = 1.0) {
    StrokeSpan span;
    span.p0 = p0;
    span.p1 = p1;
    span.r0 = r0;
    span.r1 = r1;
    span.opacity = opacity;
    span.hardness = hardness;
    span.color = {0.2, 0.4, 0.6};
    return span;
}

Stroke stroke_of_mode(StrokeRenderMode mode, double cap = 1.0) {
    Stroke stroke;
    stroke.render_mode = static_cast<int32_t>(mode);
    stroke.accumulation_cap = cap;
    return stroke;
}

TEST(SpanDistance, FollowsTheStrokesShape) {
    const StrokeSpan span = make_span({0, 0}, {100, 0}, 4, 4);
    const StrokeSpan dab = make_span({10, 10}, {10, 10}, 6, 6);
    Stroke plain;
    Stroke stamped;
    stamped.stamped = true;
    Stroke stamped_tip;
    stamped_tip.stamped = true;
    stamped_tip.tip_id = 3;
    Stroke round_oriented;
    round_oriented.oriented = true;
    round_oriented.aspect = 1.0;
    Stroke flat_oriented;
    flat_oriented.oriented = true;
    flat_oriented.aspect = 0.5;
    Stroke nan_aspect;
    nan_aspect.oriented = true;
    nan_aspect.aspect = kNaN;
    StrokeSpan turned = dab;
    turned.angle_deg = 90.0;

    struct Case {
        const char* name;
        const Stroke* stroke;
        const StrokeSpan* span;
        Vec2 q;
        double expected;
    };
    // Negative values are inside the shape. The point (0, 0) shows what a tip changes: a stamped
    // stroke without one measures from the disc at (50, 0), 50 - 4 = 46, while with a tip it
    // measures from the capsule and lies 4 deep inside.
    const Case cases[] = {
        {"plain: the capsule", &plain, &span, {50, 10}, 6.0},
        {"stamped: the disc at the midpoint", &stamped, &span, {50, 10}, 6.0},
        {"stamped: far from the midpoint", &stamped, &span, {0, 0}, 46.0},
        {"stamped with a tip: the capsule", &stamped_tip, &span, {0, 0}, -4.0},
        {"oriented, aspect 1: a circle", &round_oriented, &dab, {10, 20}, 4.0},
        {"oriented, NaN aspect counts as 1", &nan_aspect, &dab, {10, 20}, 4.0},
        // Semi-axes 6 along the dab and 3 across it (aspect 0.5).
        {"oriented: along the long axis", &flat_oriented, &dab, {22, 10}, 6.0},
        {"oriented: across it", &flat_oriented, &dab, {10, 16}, 3.0},
        {"oriented, turned 90 degrees", &flat_oriented, &turned, {10, 22}, 6.0},
        {"oriented: at the centre", &flat_oriented, &dab, {10, 10}, -3.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(span_distance(*c.stroke, *c.span, c.q), c.expected, 1e-12);
    }
    // Plain strokes share the hit test's capsule exactly.
    const StrokeSpan taper = make_span({0, 0}, {100, 0}, 0, 10);
    // Half way along, the radius has grown to 5, so the distance is 20 - 5 = 15. The comparison is
    // exact because a difference in rounding would let drawing and hit testing disagree at the
    // edge.
    EXPECT_EQ(span_distance(plain, taper, {50, 20}),
              capsule_distance({50, 20}, {0, 0}, {100, 0}, 0, 10));
    EXPECT_EQ(span_distance(plain, taper, {50, 20}), 15.0);
}

TEST(EdgeFalloff, SmoothstepBetweenTheCoreAndHalfAFootprintOutside) {
    struct Case {
        const char* name;
        double radius;
        double hardness;
        double footprint;
        double d;
        double expected;
    };
    // The rows fit an inner end at e = -(1 - hardness) x radius - w and an outer end at +w, where
    // w is half the footprint, or a tiny share of the radius when the footprint is 0 or NaN.
    // Radius 10, hardness 0.5 and footprint 2 give -5 - 1 = -6 and +1, with the middle at -2.5.
    const Case cases[] = {
        // w = 5e-7: the edge falls from -w to +w.
        {"hard, f 0, inner end", 10, 1, 0, -5e-7, 1.0},
        {"hard, f 0, outer end", 10, 1, 0, 5e-7, 0.0},
        {"hard, f 0, middle", 10, 1, 0, 0.0, 0.5},
        // w = 1, e = -6.
        {"half hard, f 2, inner end", 10, 0.5, 2, -6, 1.0},
        {"half hard, f 2, outer end", 10, 0.5, 2, 1, 0.0},
        {"half hard, f 2, middle", 10, 0.5, 2, -2.5, 0.5},
        {"half hard, f 2, deep inside", 10, 0.5, 2, -9, 1.0},
        {"NaN hardness counts as hard", 10, kNaN, 2, -1, 1.0},
        // A zero radius and footprint leave no width: a step at 0.
        {"step inside", 0, 1, 0, -1e-300, 1.0},
        {"step at 0", 0, 1, 0, 0.0, 0.0},
        {"NaN footprint falls back to the radius floor", 10, 1, kNaN, 5e-7, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const StrokeSpan span = make_span({0, 0}, {0, 0}, c.radius, c.radius, 1.0, c.hardness);
        EXPECT_NEAR(edge_falloff(span, c.d, c.footprint), c.expected, 1e-12);
    }
}

TEST(SpanCoverage, CutsOffAtTheReachAndAppliesOpacity) {
    Document document;
    Stroke plain;
    const StrokeSpan span = make_span({0, 0}, {100, 0}, 5, 5, 0.6, 1.0);
    EXPECT_EQ(span_coverage(&document, plain, span, {50, 0}, nullptr, 1.0), 0.6);
    EXPECT_EQ(span_coverage(&document, plain, span, {50, 50}, nullptr, 1.0), 0.0);
    EXPECT_EQ(span_coverage(nullptr, plain, span, {50, 0}, nullptr, 1.0), 0.0);
    // Half a footprint outside the radius the edge has fallen to 0.
    EXPECT_EQ(span_coverage(&document, plain, span, {50, 5.5}, nullptr, 1.0), 0.0);
    EXPECT_NEAR(span_coverage(&document, plain, span, {50, 5.0}, nullptr, 1.0), 0.3, 1e-12);

    // A footprint that is not usable takes the document's min_radius, in the edge as in the reach.
    Document soft(128.0, 2.0);
    for (const double footprint : {kNaN, 0.0, -1.0, std::numeric_limits<double>::infinity()}) {
        SCOPED_TRACE(footprint);
        EXPECT_EQ(span_coverage(&soft, plain, span, {50, 5.5}, nullptr, footprint),
                  span_coverage(&soft, plain, span, {50, 5.5}, nullptr, 2.0));
    }
    // Without this, the equalities above could hold with 0 on both sides. A footprint of 2 ends
    // the edge 1 outside the radius, so 0.5 outside it the result is 0.15625 x 0.6, about 0.094.
    EXPECT_GT(span_coverage(&soft, plain, span, {50, 5.5}, nullptr, kNaN), 0.0);
}

TEST(SpanCoverage, HardBuildUpEdgeIsAStep) {
    Document document;
    Stroke stroke = stroke_of_mode(StrokeRenderMode::build_up);
    const StrokeSpan span = make_span({0, 0}, {0, 0}, 10, 10, 0.35, 1.0);
    EXPECT_EQ(span_coverage(&document, stroke, span, {0, 0}, nullptr, 1.0), 0.35);
    // The radius itself still counts as covered, and the footprint of 1 does not widen the edge:
    // 0.001 farther out the coverage is 0.
    EXPECT_EQ(span_coverage(&document, stroke, span, {10, 0}, nullptr, 1.0), 0.35);
    EXPECT_EQ(span_coverage(&document, stroke, span, {10.001, 0}, nullptr, 1.0), 0.0);

    // A soft one falls as exp(-ln 2 x^k) over 0.8 of its soft part and is cut below 1/4096.
    stroke.falloff_exponent = 2.0;
    const StrokeSpan soft = make_span({0, 0}, {0, 0}, 10, 10, 1.0, 0.5);
    EXPECT_EQ(span_coverage(&document, stroke, soft, {5, 0}, nullptr, 1.0), 1.0);
    // The soft part runs from 5 to 10 and 0.8 of it is 4, so 9 lies at x = 1, where the curve has
    // fallen to one half.
    EXPECT_NEAR(span_coverage(&document, stroke, soft, {9, 0}, nullptr, 1.0), 0.5, 1e-12);
    // The reach counts outward from the radius. 1/4096 is 2^-12, met where x^2 = 12, so the cut
    // lies near 5 + 4 x 3.46 = 18.9, or 8.9 beyond the radius. The checks below bracket it by one
    // percent on either side.
    const double reach = span_radius(document, stroke, soft);
    EXPECT_GT(span_coverage(&document, stroke, soft, {10 + reach * 0.99, 0}, nullptr, 1.0), 0.0);
    EXPECT_EQ(span_coverage(&document, stroke, soft, {10 + reach * 1.01, 0}, nullptr, 1.0), 0.0);
}

// A valid tip whose profile turns a distance d in [-4, 4] into coverage 1 - (d + 4) / 8.
SdfBrushTip linear_tip(int32_t width, int32_t height, std::vector<float> distances) {
    SdfBrushTip tip;
    tip.width = width;
    tip.height = height;
    tip.distances = std::move(distances);
    tip.min_distance = -4.0f;
    tip.max_distance = 4.0f;
    // Two entries make a straight line: the first belongs to min_distance, the last to
    // max_distance.
    tip.profile = {1.0f, 0.0f};
    return tip;
}

TEST(SpanTipCoverage, SamplesTheTipInTheSpansFrame) {
    Document document;
    const int32_t tip_id = Document::add_tip(&document, linear_tip(2, 2, {-4, 0, 2, 4}));
    ASSERT_GT(tip_id, 0);
    Stroke stroke;
    stroke.tip_id = tip_id;
    // Frame: centre (5, 0), half length 5 + 2 = 7, half width 2.
    stroke.spans.push_back(make_span({0, 0}, {10, 0}, 2, 2));
    // The span has to be in the stroke before its frame is built, and the reference below is taken
    // after push_back, which may move the elements.
    build_dab_frames(stroke, 0, false);
    const StrokeSpan& span = stroke.spans[0];

    // Tip coordinate (0.25, 0.75): X = 0.25, Y = 0.75 on the 2 x 2 grid, in floats.
    const Vec2 q{5 + (0.25 - 0.5) * 14, (0.75 - 0.5) * 4};
    const float top = 0.25f * 0.0f + 0.75f * -4.0f;
    const float bottom = 0.25f * 4.0f + 0.75f * 2.0f;
    // Top is -3 and bottom 2.5, so d = 0.25 x -3 + 0.75 x 2.5 = 1.125, a coverage of 1 - 5.125 /
    // 8, about 0.36. The sums are done in floats because the comparison below is exact.
    const float d = 0.25f * top + 0.75f * bottom;
    TipMemo memo;
    EXPECT_EQ(span_tip_coverage(&document, stroke, span, q, &memo, 0.0),
              static_cast<double>(sdf_tip_coverage(document.tips.at(tip_id), d)));
    EXPECT_EQ(memo.tip_id, tip_id);
    EXPECT_EQ(memo.tip, &document.tips.at(tip_id));

    // A span copied out of its stroke has no stored frame: the frame made on the spot agrees.
    const StrokeSpan copy = span;
    EXPECT_EQ(span_tip_coverage(&document, stroke, copy, q, nullptr, 0.0),
              span_tip_coverage(&document, stroke, span, q, nullptr, 0.0));

    // A footprint widens the box filter: width = tip width x f x il x 0.5 tip pixels.
    const float width = static_cast<float>(2.0 * 3.0 * (1.0 / 7.0) * 0.5);
    EXPECT_EQ(span_tip_coverage(&document, stroke, span, q, nullptr, 3.0),
              static_cast<double>(sdf_tip_coverage_filtered(document.tips.at(tip_id), d, width)));
}

TEST(SpanTipCoverage, WindowMemoAndMissingTips) {
    Document document;
    const int32_t inside_id =
        Document::add_tip(&document, linear_tip(4, 4, std::vector<float>(16, -4.0f)));
    Stroke stroke;
    stroke.tip_id = inside_id;
    stroke.spans.push_back(make_span({0, 0}, {10, 0}, 2, 2));
    build_dab_frames(stroke, 0, false);
    const StrokeSpan& span = stroke.spans[0];
    // Turns a tip coordinate into a world point on the axis: 0.5 is the centre x = 5, and 0 to 1
    // covers 14 units, from -2 to 12.
    auto at_tip_x = [](double x) { return Vec2{5 + (x - 0.5) * 14, 0}; };

    // Outside [-0.25, 1.25] nothing; inside the window the field decides (all ink here).
    EXPECT_EQ(span_tip_coverage(&document, stroke, span, at_tip_x(-0.3), nullptr, 0.0), 0.0);
    EXPECT_EQ(span_tip_coverage(&document, stroke, span, at_tip_x(-0.2), nullptr, 0.0), 1.0);
    EXPECT_EQ(span_tip_coverage(&document, stroke, span, at_tip_x(1.2), nullptr, 0.0), 1.0);
    EXPECT_EQ(span_tip_coverage(&document, stroke, span, at_tip_x(1.3), nullptr, 0.0), 0.0);
    // The capsule's edge still bounds the stroke's coverage.
    EXPECT_EQ(span_coverage(&document, stroke, span, at_tip_x(-0.2), nullptr, 1.0), 0.0);
    EXPECT_EQ(span_coverage(&document, stroke, span, {5, 0}, nullptr, 0.0), 1.0);

    // A memo holding another tip is replaced by a lookup; a missing tip gives 0 and is memoised
    // as null.
    TipMemo memo{inside_id + 7, &document.tips.at(inside_id)};
    EXPECT_EQ(span_tip_coverage(&document, stroke, span, {5, 0}, &memo, 0.0), 1.0);
    EXPECT_EQ(memo.tip_id, inside_id);
    Stroke missing = stroke;
    missing.tip_id = 99;
    // The memo still points at the tip found before; that pointer must not be used for id 99.
    EXPECT_EQ(span_tip_coverage(&document, missing, span, {5, 0}, &memo, 0.0), 0.0);
    EXPECT_EQ(memo.tip_id, 99);
    EXPECT_EQ(memo.tip, nullptr);
    EXPECT_EQ(span_tip_coverage(nullptr, stroke, span, {5, 0}, nullptr, 0.0), 0.0);
    Stroke untipped = stroke;
    untipped.tip_id = 0;
    EXPECT_EQ(span_tip_coverage(&document, untipped, span, {5, 0}, nullptr, 0.0), 0.0);
    // A stored tip that is not valid (a file could hold one) covers nothing.
    document.tips[50] = SdfBrushTip{};
    Stroke broken = stroke;
    broken.tip_id = 50;
    EXPECT_EQ(span_tip_coverage(&document, broken, span, {5, 0}, nullptr, 0.0), 0.0);
}

TEST(StrokeRule, WorkedCoveragesOfTwoOverlappingSpans) {
    struct Case {
        const char* name;
        StrokeRenderMode mode;
        double cap;
        double after_first;
        double after_second;
    };
    const Case cases[] = {
        {"plain keeps the larger", StrokeRenderMode::plain, 1.0, 0.4, 0.7},
        {"build-up, cap 1", StrokeRenderMode::build_up, 1.0, 0.4, 0.82},
        {"build-up, cap 0.5", StrokeRenderMode::build_up, 0.5, 0.4, 0.5},
        {"build-up, cap 0 draws nothing", StrokeRenderMode::build_up, 0.0, 0.0, 0.0},
        {"build-up, NaN cap counts as 1", StrokeRenderMode::build_up, kNaN, 0.4, 0.82},
    };
    const StrokeSpan span = make_span({0, 0}, {10, 0}, 5, 5);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Stroke stroke = stroke_of_mode(c.mode, c.cap);
        StrokeCoverageState state;
        accumulate_span(stroke, 0, span, {5, 0}, 0.4, false, state);
        EXPECT_NEAR(state.coverage, c.after_first, 1e-15);
        accumulate_span(stroke, 1, span, {5, 0}, 0.7, false, state);
        EXPECT_NEAR(state.coverage, c.after_second, 1e-15);
        // The largest single span coverage is tracked apart from mode and cap: it is 0.7 even
        // where a cap of 0 draws nothing.
        EXPECT_EQ(state.best_coverage, 0.7);
    }
    // A NaN span coverage counts as full.
    EXPECT_EQ(combine_opacity_flow(stroke_of_mode(StrokeRenderMode::plain), 0.2, kNaN), 1.0);
}

TEST(StrokeRule, DensityOnTheAxisGivesTheSpansFlowAndCountsEachSpanOnce) {
    const Stroke stroke = stroke_of_mode(StrokeRenderMode::accumulated);
    for (const double hardness : {0.0, 0.3, 1.0}) {
        SCOPED_TRACE(hardness);
        const StrokeSpan span = make_span({0, 0}, {100, 0}, 5, 5, 0.5, hardness);
        EXPECT_EQ(sample_flow(stroke, span), 0.5);
        // Coverage is 1 - exp(-density), so a flow of 0.5 needs -ln(1 - 0.5), about 0.693. The
        // point is far from both ends, so a whole dab passes over it, and the result is the same
        // at each hardness.
        const double density = segment_density(span, {50, 0}, sample_flow(stroke, span));
        EXPECT_NEAR(density, -std::log(0.5), 1e-12);

        StrokeCoverageState state;
        // The second argument is the span's index, by which the state knows a repeat: 4 again adds
        // nothing, while 5 adds another ln 2 and gives 1 - 0.25 = 0.75, although the geometry is
        // the same.
        accumulate_span(stroke, 4, span, {50, 0}, 0.5, false, state);
        EXPECT_NEAR(state.coverage, 0.5, 1e-12);
        // The same span again right after: not added.
        accumulate_span(stroke, 4, span, {50, 0}, 0.5, false, state);
        EXPECT_NEAR(state.coverage, 0.5, 1e-12);
        // Another span adds its density.
        accumulate_span(stroke, 5, span, {50, 0}, 0.5, false, state);
        EXPECT_NEAR(state.coverage, 0.75, 1e-12);
    }
}

TEST(StrokeRule, WashStaysBelowItsCap) {
    Stroke stroke = stroke_of_mode(StrokeRenderMode::wash, 0.3);
    stroke.flow = 0.4;
    std::mt19937_64 random(0x5eed0005);
    std::uniform_real_distribution<double> offset(-6.0, 6.0);
    StrokeCoverageState state;
    for (uint64_t i = 0; i < 60; ++i) {
        // The second end lies on the x axis at most 6 from the tested point, inside the radius of
        // 8, so each span reaches it.
        const StrokeSpan span =
            make_span({offset(random), offset(random)}, {offset(random), 0}, 8, 8, 0.3, 0.5);
        accumulate_span(stroke, i, span, {0, 0}, 0.3, false, state);
        EXPECT_LE(state.coverage, 0.3);
    }
    // Shows that the wash does climb close to its cap, which a coverage stuck at 0 would not.
    EXPECT_GT(state.coverage, 0.29);
}

// The dab profile of a constant-radius span integrated along the span by Simpson's rule.
double numeric_density(const StrokeSpan& span, Vec2 q, double flow) {
    const double r = span.r0;
    const double r2 = r * r;
    const double c0 = std::clamp(span.hardness, 0.0, 1.0) * r;
    // The profile is 1 in the core of radius c0 and ((r2 - d2) / (r2 - c0^2))^2 from there to the
    // rim, so it joins 1 at the core and 0 at the rim. The floor keeps the division finite at
    // hardness 1, where the core fills the dab.
    const double norm = 1.0 / std::pow(std::max(r2 * 1e-12, r2 - c0 * c0), 2);
    auto profile = [&](double d2) {
        if (d2 <= c0 * c0) return 1.0;
        if (d2 >= r2) return 0.0;
        return norm * (r2 - d2) * (r2 - d2);
    };
    // Normalisation: the integral across one whole dab.
    const int steps = 20000;
    auto integrate = [&](auto&& f, double a, double b) {
        const double h = (b - a) / steps;
        double sum = f(a) + f(b);
        for (int i = 1; i < steps; ++i) sum += f(a + i * h) * (i % 2 == 1 ? 4.0 : 2.0);
        return sum * h / 3.0;
    };
    const double dab = integrate([&](double s) { return profile(s * s); }, -r, r);
    // Scales the profile so that a whole dab passing over the point deposits -ln(1 - flow). The
    // limit of 0.99 keeps the logarithm finite at a flow of 1.
    const double gain = -std::log(1.0 - std::min(0.99, flow)) / dab;
    const double dx = span.p1.x - span.p0.x;
    const double dy = span.p1.y - span.p0.y;
    // The steps along the span are divided by this length, so a zero-length span cannot be
    // integrated here.
    const double l = std::sqrt(dx * dx + dy * dy);
    auto at = [&](double s) {
        const double cx = span.p0.x + dx * s / l - q.x;
        const double cy = span.p0.y + dy * s / l - q.y;
        return profile(cx * cx + cy * cy);
    };
    return integrate(at, 0.0, l) * gain;
}

TEST(SegmentDensity, ClosedFormMatchesIntegratingTheDabProfile) {
    std::mt19937_64 random(0x5eed0006);
    std::uniform_real_distribution<double> coordinate(-15.0, 45.0);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int i = 0; i < 40; ++i) {
        StrokeSpan span = make_span({0, 0}, {30, 10}, 6, 6, 1.0, unit(random));
        const Vec2 q{coordinate(random), coordinate(random) * 0.5};
        const double flow = 0.05 + 0.9 * unit(random);
        SCOPED_TRACE(::testing::Message()
                     << "q (" << q.x << ", " << q.y << ") hardness " << span.hardness);
        // The tolerance is for the numerical side: the profile has a kink at the core, where
        // Simpson's rule loses accuracy.
        EXPECT_NEAR(segment_density(span, q, flow), numeric_density(span, q, flow), 2e-6);
    }
    // A single dab (zero length) is the profile at the point times R and the gain.
    const StrokeSpan dab = make_span({0, 0}, {0, 0}, 4, 4, 1.0, 0.0);
    const double at_centre = segment_density(dab, {0, 0}, 0.5);
    EXPECT_GT(at_centre, 0.0);
    // Half way out, with no hard core, the profile is (1 - 4/16)^2 = 0.5625 of its centre value.
    EXPECT_NEAR(segment_density(dab, {2, 0}, 0.5), at_centre * std::pow(1 - 4.0 / 16.0, 2), 1e-12);
    EXPECT_EQ(segment_density(dab, {4, 0}, 0.5), 0.0);
    EXPECT_EQ(segment_density(dab, {0, 0}, 0.0), 0.0);
    EXPECT_EQ(density_integral(3.0, 1.0, 2.0, 2.0), 0.0);
    EXPECT_EQ(density_integral(3.0, 1.0, 2.0, 1.0), 0.0);
}

TEST(SpanPigment, StoredRecordOrMadeFromTheClampedColour) {
    Stroke stroke;
    stroke.spans.push_back(make_span({0, 0}, {1, 0}, 1, 1));
    stroke.spans[0].color = {1.5, -0.2, kNaN};
    // No records have been built yet, so this one is made from the colour, with 1.5 cut to 1, -0.2
    // raised to 0 and NaN taken as 1.
    const PigmentLatent made = span_pigment(stroke, 0, stroke.spans[0]);
    PigmentLatent expected;
    rgb_to_pigment(1.0f, 0.0f, 1.0f, &expected);
    EXPECT_EQ(made.c0, expected.c0);
    EXPECT_EQ(made.r, expected.r);
    EXPECT_EQ(made.b, expected.b);
    build_dab_frames(stroke, 0, true);
    // Changing the record shows which source is used: the altered value comes back, so it was read
    // and not made anew.
    stroke.pigments[0].c0 = 0.125f;
    EXPECT_EQ(span_pigment(stroke, 0, stroke.spans[0]).c0, 0.125f);
}

}  // namespace
}  // namespace tarnwick
