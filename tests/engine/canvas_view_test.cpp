/*
 * Checks the canvas view maths: wrapping angles, repairing unusable view values, and mapping
 * points between world and client coordinates. Table rows run through loops whose trace identifies
 * the failing input. Two of the mapping tests feed the result of world_to_client into
 * client_to_world and expect the starting point back. The tests share only constants, so they can
 * run in any order.
 */
#include "engine/canvas_view.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tarnwick {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(CanvasViewTest, NormalizeDegreesWrapsIntoHalfOpenRange) {
    struct Case {
        double in;
        double out;
    };
    // The upper end is excluded, so 180 becomes -180, and so does 540, which is two full turns
    // above -180.
    const Case cases[] = {{180, -180},   {-180, -180}, {540, -180},      {-190, 170},
                          {359.5, -0.5}, {0, 0},       {179.75, 179.75}, {-540, -180},
                          {720, 0},      {kNaN, 0},    {kInf, 0},        {-kInf, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(normalize_degrees(c.in), c.out);
    }
}

TEST(CanvasViewTest, SanitizeReplacesBadZoomCentreAndRotation) {
    struct Case {
        CanvasView in;
        CanvasView out;
    };
    // A zoom that is zero, negative or not finite becomes 1, while a finite positive one is
    // clamped to 1e-12..1e12. Centre coordinates are repaired separately: {5, kInf} keeps its 5.
    const Case cases[] = {
        {{1, 2, 0, 0}, {1, 2, 1, 0}},        {{1, 2, -3, 0}, {1, 2, 1, 0}},
        {{1, 2, kNaN, 0}, {1, 2, 1, 0}},     {{1, 2, kInf, 0}, {1, 2, 1, 0}},
        {{1, 2, 1e13, 0}, {1, 2, 1e12, 0}},  {{1, 2, 1e-13, 0}, {1, 2, 1e-12, 0}},
        {{kNaN, -kInf, 2, 0}, {0, 0, 2, 0}}, {{5, kInf, 2, 270}, {5, 0, 2, -90}},
        {{5, 6, 2, kNaN}, {5, 6, 2, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.in.center_x << "," << c.in.center_y << " zoom "
                                        << c.in.zoom << " rot " << c.in.rotation_deg);
        const CanvasView v = sanitize_canvas_view(c.in);
        EXPECT_EQ(v, c.out);
    }
}

TEST(CanvasViewTest, DefaultViewMapsAboutTheClientCentre) {
    const CanvasView view;
    const Vec2 origin = world_to_client(view, {0, 0}, 100, 50);
    EXPECT_EQ(origin.x, 50);
    EXPECT_EQ(origin.y, 25);
    const Vec2 right = world_to_client(view, {10, 0}, 100, 50);
    EXPECT_EQ(right.x, 60);
    EXPECT_EQ(right.y, 25);
}

TEST(CanvasViewTest, PositiveRotationTurnsWorldXTowardsClientUp) {
    // Client y grows downwards, so 10 world units turned upwards land at 50 - 10 = 40.
    const CanvasView view{0, 0, 1, 90};
    const Vec2 p = world_to_client(view, {10, 0}, 100, 100);
    EXPECT_NEAR(p.x, 50, 1e-12);
    EXPECT_NEAR(p.y, 40, 1e-12);
    const Vec2 back = client_to_world(view, p, 100, 100);
    EXPECT_NEAR(back.x, 10, 1e-12);
    EXPECT_NEAR(back.y, 0, 1e-12);
}

TEST(CanvasViewTest, ClientSizeBelowOneCountsAsOne) {
    const CanvasView view;
    for (int32_t width : {0, -5, 1}) {
        SCOPED_TRACE(width);
        // An effective width of 1 puts the client centre at 1 / 2 = 0.5.
        EXPECT_EQ(world_to_client(view, {0, 0}, width, width).x, 0.5);
        EXPECT_EQ(client_to_world(view, {0.5, 0.5}, width, width).x, 0.0);
    }
}

TEST(CanvasViewTest, ClientToWorldInvertsWorldToClientAcrossZoomRange) {
    struct Case {
        double zoom;
        double rotation;
        Vec2 center;
        Vec2 world;
    };
    // Offsets are matched to the zoom so that client values stay moderate: 3e11 units at 1e-12 is
    // 0.3 pixels, and 3e-10 units at 1e12 is 300.
    const Case cases[] = {
        {1e-12, 0, {0, 0}, {3e11, -7e11}},
        {1e-12, 33, {1e11, 2e11}, {-4e11, 5e11}},
        {1e12, 0, {0.25, -0.5}, {0.25 + 3e-10, -0.5 - 1e-10}},
        {1e12, -120, {1000, 1000}, {1000 + 1e-10, 1000 - 2e-10}},
        {1, 90, {0, 0}, {10, 0}},
        {2.5, 179.5, {-30, 40}, {12.5, -7.25}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "zoom " << c.zoom << " rotation " << c.rotation);
        const CanvasView view{c.center.x, c.center.y, c.zoom, c.rotation};
        const Vec2 client = world_to_client(view, c.world, 1920, 1080);
        // A failed ASSERT leaves the whole test, so later rows do not run.
        ASSERT_TRUE(std::isfinite(client.x) && std::isfinite(client.y));
        const Vec2 back = client_to_world(view, client, 1920, 1080);
        // Rounding error is relative to the pixel size in world units and to the magnitude of
        // the coordinates involved.
        const double scale = std::max({std::fabs(c.world.x), std::fabs(c.world.y),
                                       std::fabs(c.center.x), std::fabs(c.center.y), 1e3 / c.zoom});
        // For zoom 1 and world x 10 the scale is 1e3, which allows an error of 1e-9.
        EXPECT_NEAR(back.x, c.world.x, scale * 1e-12);
        EXPECT_NEAR(back.y, c.world.y, scale * 1e-12);
    }
}

}  // namespace
}  // namespace tarnwick
