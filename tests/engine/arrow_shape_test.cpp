/*
 * Checks arrows from creation by a drag through normalising, validating, building geometry,
 * dragging handles and rescaling with the stroke width. An arrow is a generic Shape whose keyed
 * points and scalars are read as an ArrowParams: tail a, tip b, curve control c, head length and
 * barb angle in degrees. The tests store parameters in a shape, run an arrow function on it and
 * read the result back. Values are compared exactly except where trigonometry or curve flattening
 * needs a tolerance.
 */
#include "engine/arrow_shape.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "engine/shape_kinds.h"

namespace tarnwick {
namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// Stores the parameters as given, without arrow_normalize, so that a test can start from an
// out-of-range head, a NaN point or zero length.
Shape make_arrow(Vec2 a, Vec2 b, Vec2 c, double head_len, double barb, double width) {
    Shape shape;
    shape.kind = arrow_shape_kind;
    shape.width = width;
    store_arrow_params(shape, ArrowParams{a, b, c, head_len, barb});
    return shape;
}

double distance(Vec2 p, Vec2 q) {
    return std::hypot(p.x - q.x, p.y - q.y);
}

TEST(ArrowShape, MissingKeysReadAsDefaultsAndAZeroLengthArrowIsInvalid) {
    Shape shape;
    shape.kind = arrow_shape_kind;
    set_shape_point(shape, "a", Vec2{3, 4});
    const ArrowParams params = arrow_params(shape);
    EXPECT_EQ(params.b, (Vec2{3, 4}));
    EXPECT_EQ(params.c, (Vec2{3, 4}));
    EXPECT_EQ(params.head_len, 0.0);
    EXPECT_EQ(params.barb, 26.0);
    EXPECT_FALSE(arrow_validate(shape));
    EXPECT_FALSE(is_valid_shape(shape));
}

// The barb is held to 5..85 degrees and a NaN becomes 26. The head is at most half the length and
// at least three widths, or half the length where that is less. A non-finite head first becomes
// 0.35 of half the length and then meets the same limits. Points are repaired before the head is
// limited: a tip that falls back to the tail leaves length 0 and so head 0.
TEST(ArrowShape, NormaliseClampsEachParameter) {
    struct Case {
        const char* name;
        ArrowParams in;
        double width;
        ArrowParams expected;
    };
    // This arrow is 100 long and used at width 1, so its head may run from 3 to 50. In the thick
    // cases half the length is 10 and three widths are 30, so the head ends at 10 whatever it was.
    const Vec2 o{0, 0};
    const Vec2 tip{100, 0};
    const Vec2 mid{50, 0};
    const Case cases[] = {
        {"barb below range", {o, tip, mid, 20, 2}, 1, {o, tip, mid, 20, 5}},
        {"barb above range", {o, tip, mid, 20, 100}, 1, {o, tip, mid, 20, 85}},
        {"barb NaN", {o, tip, mid, 20, nan}, 1, {o, tip, mid, 20, 26}},
        {"head capped at half the length", {o, tip, mid, 80, 26}, 1, {o, tip, mid, 50, 26}},
        {"head raised to three widths", {o, tip, mid, 1, 26}, 1, {o, tip, mid, 3, 26}},
        {"head NaN becomes 0.35 of half", {o, tip, mid, nan, 26}, 1, {o, tip, mid, 17.5, 26}},
        {"head infinite counts as missing", {o, tip, mid, inf, 26}, 1, {o, tip, mid, 17.5, 26}},
        {"head negative is raised", {o, tip, mid, -4, 26}, 1, {o, tip, mid, 3, 26}},
        // Floor and cap meet at half the length when three widths exceed it.
        {"thick short arrow, long head",
         {o, {20, 0}, {10, 0}, 100, 26},
         10,
         {o, {20, 0}, {10, 0}, 10, 26}},
        {"thick short arrow, no head",
         {o, {20, 0}, {10, 0}, 0, 26},
         10,
         {o, {20, 0}, {10, 0}, 10, 26}},
        {"thick short arrow, NaN head",
         {o, {20, 0}, {10, 0}, nan, 26},
         10,
         {o, {20, 0}, {10, 0}, 10, 26}},
        {"non-finite tail goes to the origin",
         {{nan, 5}, tip, mid, 20, 26},
         1,
         {o, tip, mid, 20, 26}},
        {"non-finite tip falls back to the tail",
         {{7, 1}, {inf, 0}, mid, 20, 26},
         1,
         {{7, 1}, {7, 1}, mid, 0, 26}},
        {"non-finite control goes to the midpoint",
         {o, tip, {0, -inf}, 20, 26},
         1,
         {o, tip, mid, 20, 26}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Shape shape = make_arrow(c.in.a, c.in.b, c.in.c, c.in.head_len, c.in.barb, c.width);
        arrow_normalize(shape);
        const ArrowParams out = arrow_params(shape);
        EXPECT_EQ(out.a, c.expected.a);
        EXPECT_EQ(out.b, c.expected.b);
        EXPECT_EQ(out.c, c.expected.c);
        EXPECT_EQ(out.head_len, c.expected.head_len);
        EXPECT_EQ(out.barb, c.expected.barb);
    }
}

// The maps are inspected directly because arrow_params would hide a missing key behind its
// default. The control, head and barb are absent at first and must be written out, while an
// unrelated scalar has to survive.
TEST(ArrowShape, NormaliseWritesEveryKeyAndKeepsUnknownOnes) {
    Shape shape;
    shape.kind = arrow_shape_kind;
    set_shape_point(shape, "a", Vec2{0, 0});
    set_shape_point(shape, "b", Vec2{40, 0});
    set_shape_scalar(shape, "future", 9);
    arrow_normalize(shape);
    EXPECT_EQ(shape.points.size(), 3u);
    EXPECT_EQ(shape.points.count("c"), 1u);
    EXPECT_EQ(shape.scalars.count("head_len"), 1u);
    EXPECT_EQ(shape.scalars.count("barb"), 1u);
    EXPECT_EQ(shape.scalars.at("future"), 9.0);
}

TEST(ArrowShape, ValidationNeedsALengthAboveAQuarterWidth) {
    struct Case {
        const char* name;
        Vec2 tip;
        double width;
        bool valid;
    };
    const Case cases[] = {
        {"exactly a quarter width", {1, 0}, 4, false},
        {"just above a quarter width", {1.0000001, 0}, 4, true},
        {"long thin", {100, 0}, 1, true},
        {"zero length", {0, 0}, 1, false},
        {"very long", {1e308, 0}, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Shape shape = make_arrow({0, 0}, c.tip, {c.tip.x / 2, c.tip.y / 2}, 3, 26, c.width);
        EXPECT_EQ(arrow_validate(shape), c.valid);
    }
    // A length that overflows is not drawable.
    const Shape huge = make_arrow({-1e308, 0}, {1e308, 0}, {0, 0}, 3, 26, 1);
    // The x difference is 2e308, past the largest double of about 1.8e308, so the length is
    // infinite. The 1e308 case above still fits.
    EXPECT_FALSE(arrow_validate(huge));
    const Shape nan_control = make_arrow({0, 0}, {10, 0}, {nan, 0}, 3, 26, 1);
    EXPECT_FALSE(arrow_validate(nan_control));

    // A drag shorter than w / 4 is refused.
    EXPECT_FALSE(arrow_validate(arrow_create_from_drag({5, 5}, {5.5, 5}, 2)));
    EXPECT_TRUE(arrow_validate(arrow_create_from_drag({5, 5}, {5.6, 5}, 2)));
}

// The result is a unit vector from the control to the tip, the direction in which the curve
// arrives. If those coincide, the tail takes the control's place; if the tail coincides too, the
// answer is (1, 0).
TEST(ArrowShape, DirectionFallsBackFromControlToTailToXAxis) {
    EXPECT_EQ(arrow_direction({{0, 0}, {10, 0}, {10, -5}, 0, 26}), (Vec2{0, 1}));
    EXPECT_EQ(arrow_direction({{0, 10}, {10, 10}, {10, 10}, 0, 26}), (Vec2{1, 0}));
    // The x-axis fallback could not give (0, -1), so this shows that the tail is consulted; the
    // line before expects (1, 0) either way.
    EXPECT_EQ(arrow_direction({{0, 0}, {0, -3}, {0, -3}, 0, 26}), (Vec2{0, -1}));
    EXPECT_EQ(arrow_direction({{2, 2}, {2, 2}, {2, 2}, 0, 26}), (Vec2{1, 0}));
    // A control point whose distance to the tip overflows is skipped.
    EXPECT_EQ(arrow_direction({{1e308, 0}, {1e308, 5}, {-1e308, 5}, 0, 26}), (Vec2{0, 1}));
}

TEST(ArrowShape, StraightShaftHasTwoPoints) {
    const Shape shape = make_arrow({1, 2}, {101, 2}, {51, 2}, 10, 26, 1);
    ShapeGeometry geometry;
    ASSERT_TRUE(arrow_build_geometry(shape, geometry));
    ASSERT_EQ(geometry.polylines.size(), 2u);
    EXPECT_EQ(geometry.polylines[0], (std::vector<Vec2>{{1, 2}, {101, 2}}));
    EXPECT_FALSE(geometry.has_frame);
}

// The shaft is a quadratic curve cut into n steps of equal parameter, which gives n + 1 points.
// The count grows with the square root of the bend over the tolerance. The extreme bend would need
// sqrt(2e9 / 0.00025), over two million segments, and stops at the limit.
TEST(ArrowShape, BentShaftStaysWithinTheFlatteningTolerance) {
    struct Case {
        const char* name;
        Vec2 c;
        double width;
        std::size_t points;
    };
    const Case cases[] = {
        // |a - 2c + b| = 80, tolerance 1/16: n = ceil(sqrt(80 / 0.25)) = 18.
        {"moderate bend", {50, 40}, 1, 19},
        // The segment count is capped at 256.
        {"extreme bend", {50, 1e9}, 1e-3, 257},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Shape shape = make_arrow({0, 0}, {100, 0}, c.c, 5, 26, c.width);
        ShapeGeometry geometry;
        ASSERT_TRUE(arrow_build_geometry(shape, geometry));
        const std::vector<Vec2>& shaft = geometry.polylines[0];
        ASSERT_EQ(shaft.size(), c.points);
        EXPECT_EQ(shaft.front(), (Vec2{0, 0}));
        EXPECT_EQ(shaft.back(), (Vec2{100, 0}));
    }
    // Where the count is not capped, the midpoint of every chord lies within w / 16 of the
    // curve at the middle parameter.
    const double width = 1;
    const Shape shape = make_arrow({0, 0}, {100, 0}, {50, 40}, 5, 26, width);
    ShapeGeometry geometry;
    ASSERT_TRUE(arrow_build_geometry(shape, geometry));
    const std::vector<Vec2>& shaft = geometry.polylines[0];
    const double n = double(shaft.size() - 1);
    for (std::size_t i = 0; i + 1 < shaft.size(); ++i) {
        const double t = (double(i) + 0.5) / n;
        const Vec2 curve{2 * t * (1 - t) * 50 + t * t * 100, 2 * t * (1 - t) * 40};
        const Vec2 chord{(shaft[i].x + shaft[i + 1].x) / 2, (shaft[i].y + shaft[i + 1].y) / 2};
        // The gap is the same for each segment, 80 / (4 * 18 * 18) = 0.0617, just under the 0.0625
        // allowed. With 17 segments it would be 0.0692, so the bound also guards the rounding up
        // of n.
        EXPECT_LE(distance(curve, chord), width / 16) << "segment " << i;
    }
}

// The head is one polyline running barb, tip, barb. Each barb end lies head_len from the tip,
// turned by the barb angle to one side of the back direction: 10 at 30 degrees gives about (91.34,
// -5) and (91.34, 5). The head handle sits on the first of them.
TEST(ArrowShape, HeadBarbsMeetTheTipAtTheBarbAngle) {
    // Shaft pointing along +x at the tip; back is -x.
    const Shape shape = make_arrow({0, 0}, {100, 0}, {50, 0}, 10, 30, 1);
    ShapeGeometry geometry;
    ASSERT_TRUE(arrow_build_geometry(shape, geometry));
    ASSERT_EQ(geometry.polylines.size(), 2u);
    const std::vector<Vec2>& head = geometry.polylines[1];
    ASSERT_EQ(head.size(), 3u);
    EXPECT_EQ(head[1], (Vec2{100, 0}));
    EXPECT_NEAR(head[0].x, 100 - 10 * std::cos(M_PI / 6), 1e-12);
    EXPECT_NEAR(head[0].y, -10 * std::sin(M_PI / 6), 1e-12);
    EXPECT_NEAR(head[2].x, 100 - 10 * std::cos(M_PI / 6), 1e-12);
    EXPECT_NEAR(head[2].y, 10 * std::sin(M_PI / 6), 1e-12);

    struct Expected {
        const char* name;
        Vec2 position;
        ShapeHandleKind kind;
    };
    const Expected expected[] = {
        {"a", {0, 0}, ShapeHandleKind::end_point},
        {"b", {100, 0}, ShapeHandleKind::end_point},
        {"curve", {50, 0}, ShapeHandleKind::curve_control},
        {"head", head[0], ShapeHandleKind::head_or_radius},
    };
    ASSERT_EQ(geometry.handles.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(geometry.handles[i].name, expected[i].name);
        EXPECT_EQ(geometry.handles[i].position, expected[i].position);
        EXPECT_EQ(geometry.handles[i].kind, expected[i].kind);
        EXPECT_EQ(geometry.handles[i].direction, (Vec2{0, 0}));
    }
}

// A stored head length of 0 draws no head, yet the fourth handle stays available on the tip.
// Geometry uses the stored value as it is; arrow_normalize would raise this 0 to three widths.
TEST(ArrowShape, WithoutAHeadThereIsOnePolylineAndTheHeadHandleSitsOnTheTip) {
    const Shape shape = make_arrow({0, 0}, {30, 40}, {15, 20}, 0, 26, 1);
    ShapeGeometry geometry;
    ASSERT_TRUE(arrow_build_geometry(shape, geometry));
    EXPECT_EQ(geometry.polylines.size(), 1u);
    ASSERT_EQ(geometry.handles.size(), 4u);
    EXPECT_EQ(geometry.handles[3].name, "head");
    EXPECT_EQ(geometry.handles[3].position, (Vec2{30, 40}));
}

// Moving an end carries the control along by half the movement: the tip going 10 right takes the
// control from (50, -20) to (55, -20). The result obeys the head limits of arrow_normalize, as the
// last case shows.
TEST(ArrowShape, DraggingHandles) {
    struct Case {
        const char* name;
        const char* handle;
        Vec2 point;
        ArrowParams expected;
    };
    // Start: width 1, (0, 0) -> (100, 0) bent up through (50, -20), head 10 at 26 degrees.
    const Case cases[] = {
        {"tip moves the control by half", "b", {110, 0}, {{0, 0}, {110, 0}, {55, -20}, 10, 26}},
        {"tail moves the control by half", "a", {0, 20}, {{0, 20}, {100, 0}, {50, -10}, 10, 26}},
        {"curve sets the control", "curve", {30, 30}, {{0, 0}, {100, 0}, {30, 30}, 10, 26}},
        // Onto the tip: no length, so the barb angle is kept and the head is raised to 3w.
        {"head onto the tip", "head", {100, 0}, {{0, 0}, {100, 0}, {50, -20}, 3, 26}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Shape shape = make_arrow({0, 0}, {100, 0}, {50, -20}, 10, 26, 1);
        ASSERT_TRUE(arrow_drag_handle(shape, c.handle, c.point));
        const ArrowParams out = arrow_params(shape);
        EXPECT_EQ(out.a, c.expected.a);
        EXPECT_EQ(out.b, c.expected.b);
        EXPECT_EQ(out.c, c.expected.c);
        EXPECT_EQ(out.head_len, c.expected.head_len);
        EXPECT_EQ(out.barb, c.expected.barb);
    }
}

// The distance from the tip becomes the head length, and the angle from the back direction becomes
// the barb. Both are then limited, here to 3..50 and 5..85, so a distance of 80 gives 50, 1 degree
// gives 5 and 150 degrees gives 85.
TEST(ArrowShape, DraggingTheHeadSetsLengthAndAngleAgainstTheShaft) {
    struct Case {
        const char* name;
        double angle;     // degrees from the back direction
        double distance;  // from the tip
        double head_len;
        double barb;
    };
    const Case cases[] = {
        {"inside the limits", 40, 20, 20, 40},
        {"beyond half the length", 40, 80, 50, 40},
        {"nearly along the shaft", 1, 20, 20, 5},
        {"ahead of the tip", 150, 20, 20, 85},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Straight arrow along +x; the back direction is -x.
        Shape shape = make_arrow({0, 0}, {100, 0}, {50, 0}, 10, 26, 1);
        const double angle = c.angle * M_PI / 180;
        // The point lies on the +y side although the head handle sits on the -y side, so the angle
        // must be read without a sign.
        const Vec2 point{100 - c.distance * std::cos(angle), c.distance * std::sin(angle)};
        ASSERT_TRUE(arrow_drag_handle(shape, "head", point));
        const ArrowParams out = arrow_params(shape);
        EXPECT_NEAR(out.head_len, c.head_len, 1e-12);
        EXPECT_NEAR(out.barb, c.barb, 1e-12);
    }
}

// Names must match exactly: case, a trailing space and a shortened name all matter, and c is no
// handle because the control is dragged as curve. The last three cases pair real names with
// non-finite points. A refused drag must leave the shape untouched.
TEST(ArrowShape, UnknownHandlesAndNonFinitePointsAreRefused) {
    const Shape original = make_arrow({0, 0}, {100, 0}, {50, -20}, 10, 26, 1);
    struct Case {
        const char* handle;
        Vec2 point;
    };
    const Case cases[] = {
        {"B", {10, 10}},     {"Head", {10, 10}},  {"head ", {10, 10}}, {"curv", {10, 10}},
        {"c", {10, 10}},     {"", {10, 10}},      {"nw", {10, 10}},    {"b", {nan, 0}},
        {"curve", {0, inf}}, {"head", {-inf, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("handle '") + c.handle + "'");
        Shape shape = original;
        EXPECT_FALSE(arrow_drag_handle(shape, c.handle, c.point));
        EXPECT_TRUE(shapes_equal(shape, original));
    }
}

TEST(ArrowShape, CreateFromDragIsNotNormalised) {
    const Shape shape = arrow_create_from_drag({0, 0}, {10, 4}, 3);
    EXPECT_EQ(shape.kind, arrow_shape_kind);
    EXPECT_EQ(shape.variant, 1);
    EXPECT_EQ(shape.width, 3.0);
    EXPECT_EQ(shape.opacity, 1.0);
    const ArrowParams params = arrow_params(shape);
    EXPECT_EQ(params.a, (Vec2{0, 0}));
    EXPECT_EQ(params.b, (Vec2{10, 4}));
    EXPECT_EQ(params.c, (Vec2{5, 2}));
    // Six widths, longer than half this arrow; the caller's normalisation caps it.
    EXPECT_EQ(params.head_len, 18.0);
    EXPECT_EQ(params.barb, 26.0);
    EXPECT_EQ(shape.points.size(), 3u);
    EXPECT_EQ(shape.scalars.size(), 2u);
}

// The head is multiplied by width / previous width, so 12 becomes 24 when the width goes from 2 to
// 4. Where that ratio is unusable the head keeps its length, and a missing head is written out as
// 0.
TEST(ArrowShape, RescaleScalesTheHeadWithTheWidth) {
    struct Case {
        const char* name;
        double width;
        double previous_width;
        bool has_head;
        double expected_head;
    };
    const Case cases[] = {
        {"doubled", 4, 2, true, 24},           {"halved", 1, 2, true, 6},
        {"no previous width", 4, 0, true, 12}, {"negative previous width", 4, -1, true, 12},
        {"NaN width", nan, 2, true, 12},       {"missing head counts as 0", 4, 2, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Shape shape = make_arrow({0, 0}, {100, 0}, {50, 0}, 12, 26, c.width);
        if (!c.has_head) shape.scalars.erase("head_len");
        arrow_rescale(shape, c.previous_width);
        ASSERT_EQ(shape.scalars.count("head_len"), 1u);
        EXPECT_EQ(shape.scalars.at("head_len"), c.expected_head);
    }
}

}  // namespace
}  // namespace tarnwick
