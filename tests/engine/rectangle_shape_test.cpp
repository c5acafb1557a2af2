/*
 * Checks the rectangle shape from its stored parameters to its outline, handles and frame, and
 * back again when a handle is dragged. A test usually gets a shape from make_rect or
 * rect_create_from_drag, lets rect_normalize or rect_drag_handle change it in place, and reads the
 * result through rect_params or through freshly built geometry. Half sizes are measured from the
 * centre, angles are in degrees, and y grows downwards, so "n" is the side with the smaller y.
 * Exact comparisons are used where the arithmetic comes out even; rotated and curved results get a
 * small tolerance.
 */
#include "engine/rectangle_shape.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "engine/shape_kinds.h"

namespace tarnwick {
namespace {

// Hides the C library function of the same name inside this namespace, so the tables below can use
// the bare word as a double.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// Stores the parameters without calling rect_normalize, so a test can hand negative, infinite or
// NaN values to the function it checks.
Shape make_rect(Vec2 center, double hw, double hh, double theta, double radius, double width) {
    Shape shape;
    shape.kind = rect_shape_kind;
    shape.width = width;
    store_rect_params(shape, RectParams{center, hw, hh, theta, radius});
    return shape;
}

double distance(Vec2 p, Vec2 q) {
    return std::hypot(p.x - q.x, p.y - q.y);
}

// The pointer refers into geometry.handles, so it holds only while that geometry is alive and its
// handle list unchanged. An unknown name gives null.
const ShapeHandle* find_handle(const ShapeGeometry& geometry, const std::string& name) {
    for (const ShapeHandle& handle : geometry.handles) {
        if (handle.name == name) return &handle;
    }
    return nullptr;
}

// Builds new geometry on every call, so the answer reflects the shape as it is now, also right
// after a drag. ASSERT macros cannot be used in a function that returns a value; a missing handle
// is therefore reported with EXPECT and answered with NaN, which makes the caller's own
// comparisons fail too instead of reading through null.
Vec2 handle_position(const Shape& shape, const std::string& name) {
    ShapeGeometry geometry;
    EXPECT_TRUE(rect_build_geometry(shape, geometry));
    const ShapeHandle* handle = find_handle(geometry, name);
    EXPECT_NE(handle, nullptr) << name;
    return handle != nullptr ? handle->position : Vec2{nan, nan};
}

TEST(RectangleShape, OnlyACentreReadsZeroSizesAndIsInvalid) {
    Shape shape;
    shape.kind = rect_shape_kind;
    // Only the point is stored, no scalars at all, so every size, the angle and the radius must
    // read as 0 rather than fail. The zero sizes then make the shape invalid.
    set_shape_point(shape, "center", Vec2{4, 5});
    const RectParams params = rect_params(shape);
    EXPECT_EQ(params.center, (Vec2{4, 5}));
    EXPECT_EQ(params.hw, 0.0);
    EXPECT_EQ(params.hh, 0.0);
    EXPECT_EQ(params.theta, 0.0);
    EXPECT_EQ(params.radius, 0.0);
    EXPECT_FALSE(rect_validate(shape));
}

TEST(RectangleShape, NormaliseClampsEachParameter) {
    struct Case {
        const char* name;
        RectParams in;
        RectParams expected;
    };
    // Angles lose whole turns but keep their sign: 725 gives 5 and -370 gives -10, while -350 is
    // already within a turn and stays. The radius limit depends on the half sizes after their own
    // repair: -7 becomes 7 before radius 9 is cut to 7, and an infinite half height becomes 0,
    // which forces radius 3 down to 0.
    const Case cases[] = {
        {"angle above a turn", {{0, 0}, 10, 10, 725, 0}, {{0, 0}, 10, 10, 5, 0}},
        {"angle below minus a turn", {{0, 0}, 10, 10, -370, 0}, {{0, 0}, 10, 10, -10, 0}},
        {"angle of a full turn", {{0, 0}, 10, 10, 360, 0}, {{0, 0}, 10, 10, 0, 0}},
        {"angle within a turn is kept", {{0, 0}, 10, 10, -350, 0}, {{0, 0}, 10, 10, -350, 0}},
        {"angle NaN", {{0, 0}, 10, 10, nan, 0}, {{0, 0}, 10, 10, 0, 0}},
        {"radius above the smaller half size", {{0, 0}, 20, 30, 0, 50}, {{0, 0}, 20, 30, 0, 20}},
        {"negative radius", {{0, 0}, 20, 30, 0, -3}, {{0, 0}, 20, 30, 0, 0}},
        {"radius infinite", {{0, 0}, 20, 30, 0, inf}, {{0, 0}, 20, 30, 0, 0}},
        {"negative half width", {{0, 0}, -7, 30, 0, 0}, {{0, 0}, 7, 30, 0, 0}},
        {"radius clamped to the absolute half size", {{0, 0}, -7, 30, 0, 9}, {{0, 0}, 7, 30, 0, 7}},
        {"infinite half height", {{0, 0}, 7, inf, 0, 3}, {{0, 0}, 7, 0, 0, 0}},
        {"non-finite centre", {{1, nan}, 7, 8, 0, 0}, {{0, 0}, 7, 8, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Shape shape = make_rect(c.in.center, c.in.hw, c.in.hh, c.in.theta, c.in.radius, 1);
        rect_normalize(shape);
        const RectParams out = rect_params(shape);
        EXPECT_EQ(out.center, c.expected.center);
        EXPECT_EQ(out.hw, c.expected.hw);
        EXPECT_EQ(out.hh, c.expected.hh);
        EXPECT_EQ(out.theta, c.expected.theta);
        EXPECT_EQ(out.radius, c.expected.radius);
        // Normalising must overwrite the centre and the four scalars (two half sizes, angle,
        // radius) where they are, not add further entries.
        EXPECT_EQ(shape.points.size(), 1u);
        EXPECT_EQ(shape.scalars.size(), 4u);
    }
}

TEST(RectangleShape, ValidationNeedsBothSidesAboveAQuarterWidth) {
    struct Case {
        const char* name;
        Vec2 end;
        double width;
        bool valid;
    };
    // The full side is compared, not the half size, and it must be strictly greater. With width 4
    // the limit is 1: a drag to (1, 10) has a side of exactly 1 and fails, while sides of 1.5
    // pass.
    const Case cases[] = {
        {"narrow at exactly a quarter width", {1, 10}, 4, false},
        {"flat at exactly a quarter width", {10, -1}, 4, false},
        {"both above", {1.5, -1.5}, 4, true},
        {"a point", {0, 0}, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(rect_validate(rect_create_from_drag({0, 0}, c.end, c.width)), c.valid);
    }
    EXPECT_FALSE(rect_validate(make_rect({0, 0}, nan, 10, 0, 0, 1)));
    EXPECT_FALSE(rect_validate(make_rect({inf, 0}, 10, 10, 0, 0, 1)));
    // Neither angle nor radius is checked.
    EXPECT_TRUE(rect_validate(make_rect({0, 0}, 10, 10, nan, nan, 1)));
}

TEST(RectangleShape, SquareOutlineIsFourRotatedCornersClosed) {
    struct Case {
        const char* name;
        double theta;
        std::vector<Vec2> expected;
    };
    // For the first case the centre (10, 7) with half sizes 15 and 4 gives x from -5 to 25 and y
    // from 3 to 11. In the second the top left corner, local (-15, -4), lands at (10 + 4, 7 - 15)
    // = (14, -8), and the corner order stays the same.
    const Case cases[] = {
        {"axis aligned", 0, {{-5, 3}, {25, 3}, {25, 11}, {-5, 11}, {-5, 3}}},
        // A quarter turn clockwise on screen: local (x, y) lies at centre + (-y, x).
        {"quarter turn", 90, {{14, -8}, {14, 22}, {6, 22}, {6, -8}, {14, -8}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Shape shape = make_rect({10, 7}, 15, 4, c.theta, 0, 1);
        ShapeGeometry geometry;
        ASSERT_TRUE(rect_build_geometry(shape, geometry));
        ASSERT_EQ(geometry.polylines.size(), 1u);
        const std::vector<Vec2>& outline = geometry.polylines[0];
        ASSERT_EQ(outline.size(), c.expected.size());
        for (std::size_t i = 0; i < outline.size(); ++i) {
            EXPECT_NEAR(outline[i].x, c.expected[i].x, 1e-12) << "point " << i;
            EXPECT_NEAR(outline[i].y, c.expected[i].y, 1e-12) << "point " << i;
        }
        // Exact on purpose, although the corners above have a tolerance: the closing point has to
        // repeat the first one, or a tiny gap would remain.
        EXPECT_EQ(outline.back(), outline.front());
    }
}

TEST(RectangleShape, RoundedOutlineFollowsTheCornerArcs) {
    struct Case {
        const char* name;
        double radius;
        double width;
        std::size_t points;
    };
    // A corner of n steps has n + 1 points, and one more point closes the outline. Eight steps
    // give 4 * 9 + 1 = 37, and a single chord gives 4 * 2 + 1 = 9.
    const Case cases[] = {
        // Tolerance 1/16: step angle 2 acos(0.99375) ~ 0.2237, 8 steps per quarter.
        {"radius 10", 10, 1, 37},
        // The tolerance reaches the radius: each corner is cut by one chord.
        {"radius at the tolerance", 1.0 / 16, 1, 9},
        {"radius below the tolerance", 0.01, 1, 9},
        // A tiny tolerance against a large radius is capped at 64 steps per quarter.
        {"huge radius", 1e6, 1e-6, 4 * 65 + 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Half sizes of at least three times the radius keep the radius from being cut and leave a
        // straight piece between the corners. The tolerances below scale with this value because
        // it reaches 3e6 in the last case.
        const double half = std::max(c.radius, 1.0) * 3;
        const Shape shape = make_rect({0, 0}, half, half, 0, c.radius, c.width);
        ShapeGeometry geometry;
        ASSERT_TRUE(rect_build_geometry(shape, geometry));
        const std::vector<Vec2>& outline = geometry.polylines[0];
        ASSERT_EQ(outline.size(), c.points);
        EXPECT_EQ(outline.back(), outline.front());
        // Starts at the right end of the top edge and runs clockwise on screen.
        EXPECT_NEAR(outline[0].x, half - c.radius, 1e-9 * half);
        EXPECT_NEAR(outline[0].y, -half, 1e-9 * half);
        // The closing point is left out of the division. With 37 points each corner owns 9, so
        // indices 0 to 8 belong to the first arc and 9 to 17 to the second.
        const std::size_t per_corner = (c.points - 1) / 4;
        // Listed in the order the outline visits them: top right, bottom right, bottom left, top
        // left.
        const Vec2 corner_centers[4] = {{half - c.radius, -(half - c.radius)},
                                        {half - c.radius, half - c.radius},
                                        {-(half - c.radius), half - c.radius},
                                        {-(half - c.radius), -(half - c.radius)}};
        // Stops before the closing point, whose index divided by per_corner would be 4, one past
        // the end of corner_centers.
        for (std::size_t i = 0; i + 1 < outline.size(); ++i) {
            EXPECT_NEAR(distance(outline[i], corner_centers[i / per_corner]), c.radius, 1e-9 * half)
                << "point " << i;
        }
    }
}

TEST(RectangleShape, CornerRadiusOnAThinRectangleBecomesAStadium) {
    // The radius is held to the smaller half size, so the two arcs at each end meet on the
    // long axis and the outline stays inside the box.
    Shape shape = make_rect({0, 0}, 20, 0.5, 0, 0, 1);
    // The pointer is 10 to the right of the left edge at -20, which asks for radius 10. The half
    // height of 0.5 is smaller and wins.
    ASSERT_TRUE(rect_drag_handle(shape, "round", Vec2{-10, 0}));
    EXPECT_EQ(rect_params(shape).radius, 0.5);
    ShapeGeometry geometry;
    // Goes through the general builder instead of rect_build_geometry, so the shape's kind has to
    // lead to the rectangle code.
    ASSERT_TRUE(build_shape_geometry(shape, &geometry));
    const std::vector<Vec2>& outline = geometry.polylines[0];
    // Tolerance 1/16 against radius 0.5: step angle 2 acos(0.875) ~ 1.01, two steps per quarter.
    ASSERT_EQ(outline.size(), 13u);
    for (const Vec2& p : outline) {
        EXPECT_LE(std::fabs(p.x), 20 + 1e-12);
        EXPECT_LE(std::fabs(p.y), 0.5 + 1e-12);
    }
    // The right end is a half circle about (19.5, 0): the first corner ends and the second
    // starts on the axis.
    for (std::size_t i : {2u, 3u}) {
        // Each corner has three points here, so point 2 ends the first and point 3 starts the
        // second. Half height minus radius is 0, which puts both corner centres at (19.5, 0) and
        // makes the two points coincide.
        EXPECT_NEAR(outline[i].x, 20, 1e-12) << "point " << i;
        EXPECT_NEAR(outline[i].y, 0, 1e-12) << "point " << i;
    }
}

TEST(RectangleShape, HandlesAndFrame) {
    const Shape shape = make_rect({10, 20}, 6, 4, 0, 1, 1);
    ShapeGeometry geometry;
    ASSERT_TRUE(rect_build_geometry(shape, geometry));
    struct Expected {
        const char* name;
        Vec2 position;
        ShapeHandleKind kind;
        Vec2 direction;
    };
    // The order matters, since the loop compares by index. "rotate" sits at the same place as "n",
    // so only name and kind tell them apart. "round" lies on the top edge, one radius in from the
    // left: 10 - 6 + 1 = 5.
    const Expected expected[] = {
        {"nw", {4, 16}, ShapeHandleKind::resize, {-1, -1}},
        {"ne", {16, 16}, ShapeHandleKind::resize, {1, -1}},
        {"se", {16, 24}, ShapeHandleKind::resize, {1, 1}},
        {"sw", {4, 24}, ShapeHandleKind::resize, {-1, 1}},
        {"n", {10, 16}, ShapeHandleKind::resize, {0, -1}},
        {"e", {16, 20}, ShapeHandleKind::resize, {1, 0}},
        {"s", {10, 24}, ShapeHandleKind::resize, {0, 1}},
        {"w", {4, 20}, ShapeHandleKind::resize, {-1, 0}},
        {"rotate", {10, 16}, ShapeHandleKind::rotate, {0, -1}},
        {"round", {5, 16}, ShapeHandleKind::head_or_radius, {0, 0}},
    };
    // Must stop the test on a mismatch, because the loop indexes the handles by the expected
    // count.
    ASSERT_EQ(geometry.handles.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(expected[i].name);
        const ShapeHandle& handle = geometry.handles[i];
        EXPECT_EQ(handle.name, expected[i].name);
        EXPECT_EQ(handle.position, expected[i].position);
        EXPECT_EQ(handle.kind, expected[i].kind);
        EXPECT_EQ(handle.direction, expected[i].direction);
    }
    EXPECT_TRUE(geometry.has_frame);
    EXPECT_EQ(geometry.frame_center, (Vec2{10, 20}));
    EXPECT_EQ(geometry.frame_half_width, 6.0);
    EXPECT_EQ(geometry.frame_half_height, 4.0);
    EXPECT_EQ(geometry.frame_theta, 0.0);
}

TEST(RectangleShape, RotatedHandlesPointOutwardsAndTheFrameKeepsDegrees) {
    const Shape shape = make_rect({0, 0}, 6, 4, 30, 0, 1);
    ShapeGeometry geometry;
    ASSERT_TRUE(rect_build_geometry(shape, geometry));
    const ShapeHandle* rotate = find_handle(geometry, "rotate");
    ASSERT_NE(rotate, nullptr);
    // The unrotated direction (0, -1) turned by 30 degrees is (sin 30, -cos 30).
    EXPECT_NEAR(rotate->direction.x, 0.5, 1e-15);
    EXPECT_NEAR(rotate->direction.y, -std::sqrt(3.0) / 2, 1e-15);
    const ShapeHandle* corner = find_handle(geometry, "se");
    ASSERT_NE(corner, nullptr);
    // Corner directions are not normalised.
    EXPECT_NEAR(std::hypot(corner->direction.x, corner->direction.y), std::sqrt(2.0), 1e-15);
    // The frame hands on the stored angle in degrees, untouched by any conversion to radians, so
    // it can be compared exactly.
    EXPECT_EQ(geometry.frame_theta, 30.0);
}

TEST(RectangleShape, ResizeKeepsTheOppositeSideAndAtLeastTheLineWidth) {
    struct Case {
        const char* name;
        const char* handle;
        Vec2 point;
        RectParams expected;
    };
    // Start: width 1, centre (0, 0), half sizes 10.
    const Case cases[] = {
        {"corner outwards", "se", {30, 10}, {{10, 0}, 20, 10, 0, 0}},
        {"opposite corner outwards", "nw", {-30, -20}, {{-10, -5}, 20, 15, 0, 0}},
        {"edge outwards", "n", {5, -25}, {{0, -7.5}, 10, 17.5, 0, 0}},
        {"edge inwards", "w", {-4, 100}, {{3, 0}, 7, 10, 0, 0}},
        // Across the opposite side the side keeps the line width on that axis.
        {"edge across the opposite side", "e", {-50, 3}, {{-9, 0}, 1, 10, 0, 0}},
        {"corner across both sides", "sw", {40, -40}, {{9, -9}, 1, 1, 0, 0}},
        {"edge onto the opposite side", "s", {0, -10}, {{0, -9}, 10, 1, 0, 0}},
    };
    // Each dragged side moves to the pointer and the opposite side stays. For "se" at (30, 10) the
    // left side remains at -10, so the centre is (30 - 10) / 2 = 10 and the half width 20. An edge
    // handle ignores the other coordinate, as the 100 in the "w" case shows. When "e" is pulled
    // past the left side, the half width stops at 1, the line width, and the centre at -10 + 1 =
    // -9.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Shape shape = make_rect({0, 0}, 10, 10, 0, 0, 1);
        ASSERT_TRUE(rect_drag_handle(shape, c.handle, c.point));
        const RectParams out = rect_params(shape);
        EXPECT_EQ(out.center, c.expected.center);
        EXPECT_EQ(out.hw, c.expected.hw);
        EXPECT_EQ(out.hh, c.expected.hh);
        EXPECT_EQ(out.theta, 0.0);
        EXPECT_EQ(out.radius, 0.0);
    }
}

TEST(RectangleShape, ResizingARotatedRectangleMovesOnlyTheDraggedSides) {
    struct Case {
        const char* handle;
        const char* fixed;  // handle on the side that must stay put
    };
    const Case cases[] = {
        {"nw", "se"}, {"ne", "sw"}, {"se", "nw"}, {"sw", "ne"},
        {"n", "s"},   {"e", "w"},   {"s", "n"},   {"w", "e"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.handle);
        Shape shape = make_rect({3, -2}, 12, 7, 37, 0, 0.5);
        // Read before the drag, which changes the shape in place and moves its centre; only the
        // opposite handle is a fixed point to compare with.
        const Vec2 fixed_before = handle_position(shape, c.fixed);
        const Vec2 dragged = handle_position(shape, c.handle);
        // Pull the handle outwards along the rectangle's diagonal directions.
        const Vec2 target{dragged.x + (dragged.x - 3) * 0.5, dragged.y + (dragged.y + 2) * 0.5};
        // The target is 1.5 times as far from the centre as the handle was. For "e", local x goes
        // from 12 to 18 while the left side stays at -12, so the half width becomes 15 and the
        // centre shifts by 3 along the rotated axis.
        ASSERT_TRUE(rect_drag_handle(shape, c.handle, target));
        const Vec2 fixed_after = handle_position(shape, c.fixed);
        EXPECT_NEAR(fixed_after.x, fixed_before.x, 1e-12);
        EXPECT_NEAR(fixed_after.y, fixed_before.y, 1e-12);
        // The target lies on the line from the centre through the handle, so an edge handle
        // lands on it as well as a corner.
        const Vec2 moved = handle_position(shape, c.handle);
        EXPECT_NEAR(moved.x, target.x, 1e-12);
        EXPECT_NEAR(moved.y, target.y, 1e-12);
        EXPECT_EQ(rect_params(shape).theta, 37.0);
    }
}

TEST(RectangleShape, RotateHandleTurnsTowardsThePointer) {
    struct Case {
        const char* name;
        Vec2 point;
        double theta;
    };
    // Start: centre (5, 5), theta 30.
    const Case cases[] = {
        {"straight above", {5, -20}, 0}, {"to the right", {50, 5}, 90},
        {"straight below", {5, 8}, 180}, {"to the left", {-1, 5}, 270},
        {"above left", {0, 0}, -45},     {"on the centre keeps the angle", {5, 5}, 30},
    };
    // The expected angle is the pointer's direction from the centre plus 90 degrees, so that a
    // pointer straight above gives 0. Above left has direction -135 and gives -45, and to the left
    // has 180 and gives 270: the result is not brought into a single range such as 0 to 360. On
    // the centre there is no direction, so the old angle stays.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Shape shape = make_rect({5, 5}, 10, 10, 30, 0, 1);
        ASSERT_TRUE(rect_drag_handle(shape, "rotate", c.point));
        const RectParams out = rect_params(shape);
        EXPECT_NEAR(out.theta, c.theta, 1e-12);
        EXPECT_EQ(out.center, (Vec2{5, 5}));
        EXPECT_EQ(out.hw, 10.0);
    }
}

TEST(RectangleShape, RoundHandleSetsTheRadiusFromTheLeftEdge) {
    struct Case {
        const char* name;
        Vec2 point;
        double radius;
    };
    // Start: centre (0, 0), hw 20, hh 10.
    const Case cases[] = {
        {"inside the corner", {-15, -10}, 5},
        {"off the edge vertically", {-12, 40}, 8},
        {"beyond the centre", {5, 0}, 10},
        {"left of the left edge", {-30, 0}, 0},
    };
    // The radius is the pointer's distance from the left edge at -20, with y ignored: -15 gives 5.
    // At x = 5 the distance 25 is cut to the half height 10, and at -30 it would be -10 and
    // becomes 0.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Shape shape = make_rect({0, 0}, 20, 10, 0, 0, 1);
        ASSERT_TRUE(rect_drag_handle(shape, "round", c.point));
        EXPECT_EQ(rect_params(shape).radius, c.radius);
    }
    // Along the rotated x axis: a quarter turn maps local x onto world y.
    Shape turned = make_rect({0, 0}, 20, 10, 90, 0, 1);
    // World y = -14 is local x = -14, which is 6 from the left edge.
    ASSERT_TRUE(rect_drag_handle(turned, "round", Vec2{0, -14}));
    EXPECT_NEAR(rect_params(turned).radius, 6, 1e-12);
}

TEST(RectangleShape, UnknownHandlesAndNonFinitePointsAreRefused) {
    const Shape original = make_rect({1, 2}, 10, 8, 15, 2, 1);
    struct Case {
        const char* handle;
        Vec2 point;
    };
    // Names must match exactly, including case and a trailing blank. The last three rows use valid
    // handles with a coordinate that is not finite.
    const Case cases[] = {
        {"NW", {0, 0}},       {"north", {0, 0}},    {"se ", {0, 0}},    {"", {0, 0}},
        {"head", {0, 0}},     {"Rotate", {0, 0}},   {"radius", {0, 0}}, {"se", {nan, 0}},
        {"rotate", {0, inf}}, {"round", {-inf, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("handle '") + c.handle + "'");
        // A fresh copy per case, so the comparison below shows that a refused drag left the shape
        // as it was.
        Shape shape = original;
        EXPECT_FALSE(rect_drag_handle(shape, c.handle, c.point));
        EXPECT_TRUE(shapes_equal(shape, original));
    }
}

TEST(RectangleShape, CreateFromDragSpansTheDraggedBox) {
    // Dragged leftwards on purpose: the half width has to come from the absolute difference, |4 -
    // 10| / 2 = 3, and the centre from the mean, (10 + 4) / 2 = 7.
    const Shape shape = rect_create_from_drag({10, 20}, {4, 30}, 2);
    EXPECT_EQ(shape.kind, rect_shape_kind);
    EXPECT_EQ(shape.variant, 1);
    EXPECT_EQ(shape.width, 2.0);
    EXPECT_EQ(shape.opacity, 1.0);
    const RectParams params = rect_params(shape);
    EXPECT_EQ(params.center, (Vec2{7, 25}));
    EXPECT_EQ(params.hw, 3.0);
    EXPECT_EQ(params.hh, 5.0);
    EXPECT_EQ(params.theta, 0.0);
    EXPECT_EQ(params.radius, 0.0);
    EXPECT_EQ(shape.points.size(), 1u);
    EXPECT_EQ(shape.scalars.size(), 4u);
}

}  // namespace
}  // namespace tarnwick
