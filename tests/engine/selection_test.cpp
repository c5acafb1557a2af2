#include "engine/selection.h"

#include <gtest/gtest.h>

#include <limits>

namespace tarnwick {
namespace {

// A polygon shape with its bounds set the way the selection code keeps them.
SelectionShape polygon_shape(int32_t group_id, int32_t mode, std::vector<Vec2> points) {
    SelectionShape shape;
    shape.group_id = group_id;
    shape.mode = mode;
    shape.points = std::move(points);
    WorldRect b{shape.points[0].x, shape.points[0].y, shape.points[0].x, shape.points[0].y};
    for (const Vec2& p : shape.points) b = union_rect(b, WorldRect{p.x, p.y, p.x, p.y});
    shape.bounds = b;
    return shape;
}

std::vector<Vec2> square(double x0, double y0, double x1, double y1) {
    return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
}

TEST(SelectionTest, DefaultSetHasOneActiveGroupAndNoSelection) {
    const SelectionSet set;
    ASSERT_EQ(set.groups.size(), 1u);
    EXPECT_EQ(set.groups[0].id, 1);
    EXPECT_EQ(set.groups[0].name, "Selection 1");
    EXPECT_TRUE(set.groups[0].enabled);
    EXPECT_EQ(set.next_group_id, 2);
    EXPECT_EQ(set.current_group_id, 1);
    EXPECT_EQ(set.active_group_ids, std::vector<int32_t>{1});
    EXPECT_FALSE(set.has_selection());
    EXPECT_EQ(set.coverage_at({0, 0}), 0.0);
}

TEST(SelectionTest, LaterShapesOverrideEarlierOnesWithinAGroup) {
    SelectionSet set;
    set.shapes.push_back(polygon_shape(1, 0, square(0, 0, 10, 10)));
    set.shapes.push_back(polygon_shape(1, 2, square(4, 4, 6, 6)));

    set.order = {0};
    EXPECT_TRUE(set.has_selection());
    struct Case {
        Vec2 point;
        double coverage;
    };
    for (const Case& c : {Case{{5, 5}, 1}, Case{{0, 5}, 1}, Case{{10, 10}, 1}, Case{{10.5, 5}, 0},
                          Case{{-1e-6, 5}, 0}}) {
        SCOPED_TRACE(testing::Message() << c.point.x << "," << c.point.y);
        EXPECT_EQ(set.coverage_at(c.point), c.coverage);
    }

    set.order = {0, 1};  // the subtracting square comes later: a hole
    EXPECT_EQ(set.coverage_at({5, 5}), 0.0);
    EXPECT_EQ(set.coverage_at({2, 2}), 1.0);

    set.order = {1, 0};  // earlier subtraction is overridden
    EXPECT_EQ(set.coverage_at({5, 5}), 1.0);

    set.order = {0, 7, -1};  // invalid entries are skipped
    EXPECT_EQ(set.coverage_at({5, 5}), 1.0);
}

TEST(SelectionTest, OnlyEnabledActiveGroupsAndDrawableShapesCount) {
    SelectionSet set;
    set.groups.push_back(SelectionGroup{2, "Other", true});
    set.shapes.push_back(polygon_shape(2, 0, square(0, 0, 10, 10)));
    set.order = {0};
    EXPECT_FALSE(set.has_selection());  // group 2 is not active
    EXPECT_EQ(set.coverage_at({5, 5}), 0.0);

    set.active_group_ids = {9, 2};  // 9 names no group and is skipped
    EXPECT_TRUE(set.has_selection());
    EXPECT_EQ(set.coverage_at({5, 5}), 1.0);

    set.groups[1].enabled = false;
    EXPECT_FALSE(set.has_selection());
    EXPECT_EQ(set.coverage_at({5, 5}), 0.0);

    set.groups[1].enabled = true;
    set.shapes[0].visible = false;
    EXPECT_FALSE(set.has_selection());
    EXPECT_EQ(set.coverage_at({5, 5}), 0.0);

    set.shapes[0].visible = true;
    set.shapes[0].mode = 3;  // counts for has_selection, changes no coverage
    EXPECT_TRUE(set.has_selection());
    EXPECT_EQ(set.coverage_at({5, 5}), 0.0);

    SelectionSet line;
    line.shapes.push_back(polygon_shape(1, 0, {{0, 0}, {10, 10}}));
    line.order = {0};
    EXPECT_FALSE(line.has_selection());
    EXPECT_EQ(line.coverage_at({5, 5}), 0.0);
}

TEST(SelectionTest, CoverageNeedsThePointInsideTheStoredBounds) {
    SelectionSet set;
    set.shapes.push_back(polygon_shape(1, 0, square(0, 0, 10, 10)));
    set.order = {0};
    set.shapes[0].bounds = WorldRect{0, 0, 4, 4};
    EXPECT_EQ(set.coverage_at({2, 2}), 1.0);
    EXPECT_EQ(set.coverage_at({5, 5}), 0.0);
    EXPECT_EQ(set.coverage_at({std::numeric_limits<double>::quiet_NaN(), 2}), 0.0);
}

TEST(SelectionTest, PointInPolygonEdgesAndEvenOddRule) {
    const std::vector<Vec2> triangle{{0, 0}, {10, 0}, {5, 10}};
    EXPECT_TRUE(point_in_polygon(triangle, {5, 0}));  // on the horizontal edge
    EXPECT_TRUE(point_in_polygon(triangle, {0, 0}));  // a corner
    EXPECT_TRUE(point_in_polygon(triangle, {5, 3}));
    EXPECT_FALSE(point_in_polygon(triangle, {5, -1e-6}));

    const std::vector<Vec2> unit = square(0, 0, 1, 1);
    EXPECT_FALSE(point_in_polygon(unit, {0.5, -1e-6}));
    EXPECT_FALSE(point_in_polygon(unit, {1 + 1e-6, 0.5}));
    EXPECT_TRUE(point_in_polygon(unit, {1, 0.5}));

    // The edge tolerance bounds the cross product of the edge and the point, which is the
    // distance from the edge times the edge's length: a longer edge tolerates less distance.
    struct Case {
        double side;
        double below;  // distance below the middle of the bottom edge
        bool inside;
    };
    const Case cases[] = {
        {1, 0.5e-9, true},  {1, 2e-9, false},      {10, 0.5e-10, true},
        {10, 2e-10, false}, {1000, 0.5e-12, true}, {1000, 2e-12, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "side " << c.side << ", " << c.below << " below");
        EXPECT_EQ(point_in_polygon(square(0, 0, c.side, c.side), {c.side / 2, -c.below}), c.inside);
    }

    // A self-overlapping star: its centre is outside under the even-odd rule.
    const std::vector<Vec2> star{{0, 3}, {2, -3}, {-3, 1}, {3, 1}, {-2, -3}};
    EXPECT_FALSE(point_in_polygon(star, {0, 0}));
    EXPECT_TRUE(point_in_polygon(star, {0, 2}));

    EXPECT_FALSE(point_in_polygon({{0, 0}, {1, 1}}, {0.5, 0.5}));
}

}  // namespace
}  // namespace tarnwick
