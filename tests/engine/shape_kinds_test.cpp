/*
 * Checks the functions that act on a Shape through its kind: table lookup, normalising, validity,
 * geometry, equality, the point and scalar accessors, and building a shape from a drag with tool
 * settings. Shapes come from make_arrow, rect_create_from_drag or ToolSettings, and the common
 * calls find the kind's own functions by the shape's numeric kind. Normalising changes the shape
 * it is given, the validity check judges the stored values as they are, and geometry works on a
 * normalised copy. Most tests run a table of cases, with SCOPED_TRACE naming the row that failed.
 */
#include "engine/shape_kinds.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string>

#include "engine/arrow_shape.h"
#include "engine/rectangle_shape.h"
#include "engine/tool_settings.h"

namespace tarnwick {
namespace {

// NaN compares unequal even to itself, so the tests below detect it with std::isnan and never with
// EXPECT_EQ.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// Builds a straight arrow by putting the third point midway between a and b. The width is stored
// unchecked, so a NaN, zero or negative width reaches the function under test as it was given.
Shape make_arrow(Vec2 a, Vec2 b, double width) {
    Shape shape;
    shape.kind = arrow_shape_kind;
    shape.width = width;
    store_arrow_params(shape, ArrowParams{a, b, {(a.x + b.x) / 2, (a.y + b.y) / 2}, 10, 26});
    return shape;
}

TEST(ShapeKinds, TableHoldsArrowThenRect) {
    const auto kinds = shape_kinds();
    // The size is asserted, not just expected, because the lines below index both rows.
    ASSERT_EQ(kinds.size(), 2u);
    EXPECT_EQ(kinds[0].id, 1);
    EXPECT_STREQ(kinds[0].name, "arrow");
    EXPECT_EQ(kinds[1].id, 2);
    EXPECT_STREQ(kinds[1].name, "rect");
    for (const ShapeKind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        EXPECT_NE(kind.normalize, nullptr);
        EXPECT_NE(kind.validate, nullptr);
        EXPECT_NE(kind.build_geometry, nullptr);
        EXPECT_NE(kind.drag_handle, nullptr);
        EXPECT_NE(kind.create_from_drag, nullptr);
    }
    EXPECT_NE(kinds[0].rescale, nullptr);
    // A row may leave rescale null, as rect does here, so code that calls it through the table has
    // to test the pointer first.
    EXPECT_EQ(kinds[1].rescale, nullptr);

    struct Case {
        std::int32_t id;
        const char* name;  // null when no row
    };
    // Ids 0 and 3 lie just outside the two rows, and -1 shows that a negative id finds nothing
    // instead of indexing before the table.
    const Case cases[] = {{0, nullptr}, {3, nullptr}, {-1, nullptr}, {1, "arrow"}, {2, "rect"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const ShapeKind* kind = find_shape_kind(c.id);
        if (c.name == nullptr) {
            EXPECT_EQ(kind, nullptr);
        } else {
            ASSERT_NE(kind, nullptr);
            EXPECT_STREQ(kind->name, c.name);
        }
    }
}

// Non-finite and merely out-of-range values are treated differently: the first fall back to a
// default, the second are clamped. An infinite width therefore becomes 2, while a width of -5 is
// raised to the minimum of 1e-9.
TEST(ShapeKinds, NormaliseSanitisesTheCommonFields) {
    struct Case {
        const char* name;
        double width;
        double opacity;
        std::array<double, 3> color;
        std::int32_t variant;
        double expected_width;
        double expected_opacity;
        std::array<double, 3> expected_color;
        std::int32_t expected_variant;
    };
    // Colour channels are handled one by one: {nan, 7, -2} becomes {0.1, 1, 0}, the default for
    // NaN and the nearer end of 0 to 1 for the others. A variant below 1 becomes 1, and 4 stays,
    // so no upper limit shows up to there.
    const Case cases[] = {
        {"width NaN", nan, 1, {0.1, 0.1, 0.1}, 1, 2, 1, {0.1, 0.1, 0.1}, 1},
        {"width infinite", inf, 1, {0.1, 0.1, 0.1}, 1, 2, 1, {0.1, 0.1, 0.1}, 1},
        {"width negative", -5, 1, {0.1, 0.1, 0.1}, 1, 1e-9, 1, {0.1, 0.1, 0.1}, 1},
        {"width zero", 0, 1, {0.1, 0.1, 0.1}, 1, 1e-9, 1, {0.1, 0.1, 0.1}, 1},
        {"width tiny", 1e-12, 1, {0.1, 0.1, 0.1}, 1, 1e-9, 1, {0.1, 0.1, 0.1}, 1},
        {"width kept", 3.5, 1, {0.1, 0.1, 0.1}, 1, 3.5, 1, {0.1, 0.1, 0.1}, 1},
        {"opacity infinite", 2, inf, {0.1, 0.1, 0.1}, 1, 2, 1, {0.1, 0.1, 0.1}, 1},
        {"opacity negative", 2, -0.5, {0.1, 0.1, 0.1}, 1, 2, 0, {0.1, 0.1, 0.1}, 1},
        {"opacity NaN", 2, nan, {0.1, 0.1, 0.1}, 1, 2, 1, {0.1, 0.1, 0.1}, 1},
        {"colour out of range", 2, 1, {nan, 7, -2}, 1, 2, 1, {0.1, 1, 0}, 1},
        {"colour kept", 2, 1, {0.25, 0.5, 0.75}, 1, 2, 1, {0.25, 0.5, 0.75}, 1},
        {"variant zero", 2, 1, {0.1, 0.1, 0.1}, 0, 2, 1, {0.1, 0.1, 0.1}, 1},
        {"variant negative", 2, 1, {0.1, 0.1, 0.1}, -3, 2, 1, {0.1, 0.1, 0.1}, 1},
        {"variant kept", 2, 1, {0.1, 0.1, 0.1}, 4, 2, 1, {0.1, 0.1, 0.1}, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Shape shape = make_arrow({0, 0}, {100, 0}, c.width);
        shape.opacity = c.opacity;
        shape.color = c.color;
        shape.variant = c.variant;
        normalize_shape(&shape);
        EXPECT_EQ(shape.width, c.expected_width);
        EXPECT_EQ(shape.opacity, c.expected_opacity);
        EXPECT_EQ(shape.color, c.expected_color);
        EXPECT_EQ(shape.variant, c.expected_variant);
    }
    normalize_shape(nullptr);  // nothing happens
}

TEST(ShapeKinds, NormaliseAppliesTheKindAfterTheWidth) {
    // The arrow's head floor of three widths sees the normalised width (2), not NaN.
    Shape arrow = make_arrow({0, 0}, {100, 0}, nan);
    // A head length of 1 is under the floor of 3 * 2 = 6, so the kind's step has to raise it.
    // Running that step before the width is repaired would compute the floor from NaN.
    set_shape_scalar(arrow, "head_len", 1);
    normalize_shape(&arrow);
    EXPECT_EQ(arrow.scalars.at("head_len"), 6.0);

    // An unknown kind keeps its maps as they are.
    Shape unknown;
    // No table row has id 9, so no kind-specific step can run and even a NaN coordinate and a
    // negative scalar survive.
    unknown.kind = 9;
    set_shape_point(unknown, "a", Vec2{nan, 1});
    set_shape_scalar(unknown, "hw", -4);
    normalize_shape(&unknown);
    EXPECT_TRUE(std::isnan(unknown.points.at("a").x));
    EXPECT_EQ(unknown.scalars.at("hw"), -4.0);
    EXPECT_EQ(unknown.points.size(), 1u);
}

// The NaN and infinite widths would pass if the check normalised first, since both would turn into
// the drawable width 2.
TEST(ShapeKinds, ValidityChecksTheStoredShapeWithoutNormalising) {
    struct Case {
        const char* name;
        std::int32_t kind;
        double width;
        bool valid;
    };
    const Case cases[] = {
        {"good arrow", arrow_shape_kind, 1, true},
        {"arrow of width 0", arrow_shape_kind, 0, false},
        {"arrow of negative width", arrow_shape_kind, -1, false},
        {"arrow of NaN width", arrow_shape_kind, nan, false},
        {"arrow of infinite width", arrow_shape_kind, inf, false},
        {"unknown kind with a good width", 0, 1, false},
        {"other unknown kind", 3, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Shape shape = make_arrow({0, 0}, {100, 0}, c.width);
        // The kind is replaced after the arrow is built, so the unknown rows keep good points and
        // a good width and can fail only because of the kind.
        shape.kind = c.kind;
        EXPECT_EQ(is_valid_shape(shape), c.valid);
    }
    EXPECT_TRUE(is_valid_shape(rect_create_from_drag({0, 0}, {10, 10}, 1)));
    // The kind's own rule applies: too short for its width.
    EXPECT_FALSE(is_valid_shape(make_arrow({0, 0}, {1, 0}, 4)));
}

TEST(ShapeKinds, GeometryIsBuiltFromANormalisedCopy) {
    // A NaN width is normalised to 2 in the copy, which is a drawable arrow; the stored shape
    // stays as it was.
    const Shape stored = make_arrow({0, 0}, {100, 0}, nan);
    ShapeGeometry geometry;
    ASSERT_TRUE(build_shape_geometry(stored, &geometry));
    EXPECT_TRUE(std::isnan(stored.width));
    ASSERT_EQ(geometry.polylines.size(), 2u);
    EXPECT_EQ(geometry.handles.size(), 4u);

    // The arrow sets no frame, so the bounding box of its polylines frames it.
    EXPECT_TRUE(geometry.has_frame);
    // The limits start far beyond the arrow's coordinates, so the first point read replaces all
    // four.
    double min_x = 1e300, min_y = 1e300, max_x = -1e300, max_y = -1e300;
    for (const auto& polyline : geometry.polylines) {
        for (const Vec2& p : polyline) {
            min_x = std::min(min_x, p.x);
            min_y = std::min(min_y, p.y);
            max_x = std::max(max_x, p.x);
            max_y = std::max(max_y, p.y);
        }
    }
    EXPECT_EQ(max_x, 100.0);
    // The arrow's own points all have y = 0, so a negative minimum shows that the box takes in the
    // head drawn beside the shaft.
    EXPECT_LT(min_y, 0.0);
    EXPECT_EQ(geometry.frame_center, (Vec2{(min_x + max_x) / 2, (min_y + max_y) / 2}));
    EXPECT_EQ(geometry.frame_half_width, (max_x - min_x) / 2);
    EXPECT_EQ(geometry.frame_half_height, (max_y - min_y) / 2);
    EXPECT_EQ(geometry.frame_theta, 0.0);
}

TEST(ShapeKinds, GeometryReplacesWhatTheCallerPassed) {
    // The output is filled with leftovers first: appending to it would give two polylines and
    // eleven handles, and a frame angle left alone would still be 45.
    ShapeGeometry geometry;
    geometry.polylines.push_back({{1, 1}, {2, 2}});
    geometry.handles.push_back({"stale", {0, 0}, ShapeHandleKind::rotate, {0, 0}});
    geometry.has_frame = true;
    geometry.frame_theta = 45;
    ASSERT_TRUE(build_shape_geometry(rect_create_from_drag({0, 0}, {20, 10}, 1), &geometry));
    EXPECT_EQ(geometry.polylines.size(), 1u);
    EXPECT_EQ(geometry.handles.size(), 10u);
    EXPECT_EQ(geometry.handles[0].name, "nw");
    EXPECT_EQ(geometry.frame_theta, 0.0);
    EXPECT_EQ(geometry.frame_center, (Vec2{10, 5}));
}

TEST(ShapeKinds, GeometryRefusals) {
    struct Case {
        const char* name;
        Shape shape;
    };
    // Only the kind is spoiled here; the same arrow with its real kind would give geometry.
    Shape unknown = make_arrow({0, 0}, {100, 0}, 1);
    unknown.kind = 0;
    const Case cases[] = {
        {"unknown kind", unknown},
        {"zero-length arrow", make_arrow({5, 5}, {5, 5}, 1)},
        {"flat rectangle", rect_create_from_drag({0, 0}, {20, 0}, 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ShapeGeometry geometry;
        EXPECT_FALSE(build_shape_geometry(c.shape, &geometry));
    }
    // A null output is refused with false even though the arrow itself is drawable.
    EXPECT_FALSE(build_shape_geometry(make_arrow({0, 0}, {100, 0}, 1), nullptr));
}

TEST(ShapeKinds, EqualityComparesEverythingButTheAnchors) {
    const Shape base = make_arrow({0, 0}, {100, 0}, 1);
    struct Case {
        const char* name;
        void (*change)(Shape&);
        bool equal;
    };
    // Comparison is exact, with no tolerance: moving a y from 0 to 1e-300 already makes the shapes
    // unequal. Scalars that the kind does not use count as well.
    const Case cases[] = {
        {"identical", [](Shape&) {}, true},
        {"anchors differ",
         [](Shape& s) {
             s.anchor_origin = Vec2{5, 5};
             s.anchor_points["a"] = Vec2{1, 2};
         },
         true},
        {"kind", [](Shape& s) { s.kind = 2; }, false},
        {"variant", [](Shape& s) { s.variant = 2; }, false},
        {"width", [](Shape& s) { s.width = 1.5; }, false},
        {"opacity", [](Shape& s) { s.opacity = 0.5; }, false},
        {"blue channel", [](Shape& s) { s.color[2] = 0.2; }, false},
        {"a point's y", [](Shape& s) { s.points["c"].y = 1e-300; }, false},
        {"an ignored scalar", [](Shape& s) { s.scalars["future"] = 1; }, false},
        {"same size, other key",
         [](Shape& s) {
             // Renaming the key keeps the map's size and the stored value, so only a comparison of
             // the keys themselves can see the change.
             const double barb = s.scalars.at("barb");
             s.scalars.erase("barb");
             s.scalars["bard"] = barb;
         },
         false},
        {"NaN width", [](Shape& s) { s.width = nan; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Shape other = base;
        c.change(other);
        EXPECT_EQ(shapes_equal(base, other), c.equal);
        // Both orders are tried because a key present on one side only, such as "future", would be
        // missed by a comparison that walks just the other side's map.
        EXPECT_EQ(shapes_equal(other, base), c.equal);
    }
    Shape with_nan = base;
    // A shape holding NaN is not even equal to itself, so an unequal result does not prove that
    // something was edited.
    with_nan.scalars["barb"] = nan;
    EXPECT_FALSE(shapes_equal(with_nan, with_nan));
}

TEST(ShapeKinds, PointAndScalarAccessors) {
    Shape shape;
    // Asking for a missing point inserts it at (0, 0), so this read changes the map, as the count
    // on the next line shows.
    EXPECT_EQ(shape_point(shape, "center"), (Vec2{0, 0}));
    EXPECT_EQ(shape.points.count("center"), 1u);
    set_shape_point(shape, "center", Vec2{3, 4});
    EXPECT_EQ(shape_point(shape, "center"), (Vec2{3, 4}));
    // The accessor returns a reference into the map, so assigning to x edits the stored point and
    // leaves y at 4.
    shape_point(shape, "center").x = 8;
    EXPECT_EQ(shape.points.at("center"), (Vec2{8, 4}));
    set_shape_scalar(shape, "hw", 1);
    set_shape_scalar(shape, "hw", 2);
    EXPECT_EQ(shape.scalars.at("hw"), 2.0);
    EXPECT_EQ(shape.scalars.size(), 1u);
}

// The line width is limited to 1 to 300 and then divided by the zoom, which is kept at 1e-12 or
// more. So 500 at zoom 2 gives 300 / 2 = 150, and a NaN line width counts as 300, giving 300 / 4 =
// 75.
TEST(ShapeKinds, ShapeFromADragUsesTheToolSettings) {
    struct Case {
        const char* name;
        std::int32_t kind;
        double line_width;
        double zoom;
        double expected_width;
    };
    const Case cases[] = {
        {"wide line at zoom 2", arrow_shape_kind, 500, 2, 150},
        {"thin line at zoom 1", arrow_shape_kind, 0.5, 1, 1},
        {"NaN line width", rect_shape_kind, nan, 4, 75},
        {"negative infinite line width", rect_shape_kind, -inf, 1, 1},
        {"zoom below the floor", rect_shape_kind, 4, 0, 4 / 1e-12},
        {"NaN zoom counts as the floor", rect_shape_kind, 4, nan, 4 / 1e-12},
        {"rect at half zoom", rect_shape_kind, 4, 0.5, 8},
    };
    ToolSettings tools;
    tools.shape_opacity = 0.5;
    tools.shape_color = {0.2, 0.3, 0.4};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tools.line_width = c.line_width;
        // The long drag leaves the ordinary widths plenty of room, so the table tests the width
        // rule and not the limits that a short shape puts on its parts.
        const Shape shape = tools.make_shape_from_drag(c.kind, {0, 0}, {4000, 3000}, c.zoom);
        EXPECT_EQ(shape.kind, c.kind);
        EXPECT_EQ(shape.width, c.expected_width);
        EXPECT_EQ(shape.opacity, 0.5);
        EXPECT_EQ(shape.color, (std::array<double, 3>{0.2, 0.3, 0.4}));
    }
}

TEST(ShapeKinds, ShapeFromADragIsNormalisedBeforeTheToolStyle) {
    ToolSettings tools;
    tools.line_width = 4;
    // Copied as they are, even out of range; the document normalises on storing.
    tools.shape_opacity = 5;
    // Normalising after the style was copied would turn this colour into {1, 0, 0.5} and the
    // opacity into 1, so the values checked below also fix the order of the two steps.
    tools.shape_color = {2, -1, 0.5};

    // Six widths of head are capped at half this short arrow.
    const Shape arrow = tools.make_shape_from_drag(arrow_shape_kind, {0, 0}, {20, 0}, 1);
    // Six widths of 4 would be 24, but half of the 20-long arrow is 10, and the smaller value
    // wins.
    EXPECT_EQ(arrow_params(arrow).head_len, 10.0);
    EXPECT_EQ(arrow.opacity, 5.0);
    EXPECT_EQ(arrow.color, (std::array<double, 3>{2, -1, 0.5}));

    // Dragging up and to the left still gives positive half sizes: 40 / 2 = 20 and 30 / 2 = 15.
    const Shape rect = tools.make_shape_from_drag(rect_shape_kind, {40, 30}, {0, 0}, 1);
    EXPECT_EQ(rect_params(rect).center, (Vec2{20, 15}));
    EXPECT_EQ(rect_params(rect).hw, 20.0);
    EXPECT_EQ(rect_params(rect).hh, 15.0);

    // An unknown kind gives the fallback record with the tool's style.
    const Shape unknown = tools.make_shape_from_drag(7, {0, 0}, {20, 0}, 1);
    // The fallback records kind 0, not the requested 7, and keeps its own width of 2 although the
    // tool's line width is 4; only opacity and colour come from the tool.
    EXPECT_EQ(unknown.kind, 0);
    EXPECT_EQ(unknown.variant, 1);
    EXPECT_EQ(unknown.width, 2.0);
    EXPECT_EQ(unknown.opacity, 5.0);
    EXPECT_EQ(unknown.color, (std::array<double, 3>{2, -1, 0.5}));
    EXPECT_TRUE(unknown.points.empty());
    EXPECT_TRUE(unknown.scalars.empty());
}

}  // namespace
}  // namespace tarnwick
