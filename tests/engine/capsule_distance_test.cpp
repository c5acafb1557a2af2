#include "engine/capsule_distance.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tarnwick {
namespace {

TEST(CapsuleDistanceTest, MeasuresToTheTaperedCapsule) {
    struct Case {
        const char* name;
        Vec2 q;
        Vec2 p0;
        Vec2 p1;
        double r0;
        double r1;
        double expected;
    };
    const Case cases[] = {
        {"coincident ends use the larger radius", {3, 4}, {0, 0}, {0, 0}, 1, 2, 3},
        {"beside the midpoint of a 0-to-10 taper", {50, 20}, {0, 0}, {100, 0}, 0, 10, 15},
        {"on the axis is inside", {50, 0}, {0, 0}, {100, 0}, 5, 5, -5},
        {"before the start measures to p0 with r0", {-3, 4}, {0, 0}, {100, 0}, 1, 9, 4},
        {"past the end measures to p1 with r1", {103, 4}, {0, 0}, {100, 0}, 1, 9, -4},
        {"diagonal axis", {0, 10}, {0, 0}, {10, 10}, 1, 1, std::sqrt(50.0) - 1},
        // Ends 1e-9 apart are closer than min(3 x 1e-6, 1e-8): a disc of the larger radius,
        // not a capsule that starts with radius 1.
        {"ends closer than the threshold form a disc", {0, 10}, {0, 0}, {1e-9, 0}, 1, 3, 7},
        {"zero radii and zero length give the point distance", {6, 8}, {0, 0}, {0, 0}, 0, 0, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_DOUBLE_EQ(capsule_distance(c.q, c.p0, c.p1, c.r0, c.r1), c.expected);
    }
}

TEST(CapsuleDistanceTest, ShortSpanAboveTheThresholdStaysACapsule) {
    // Ends 1e-7 apart with radius 1: the threshold is min(1e-6, 1e-8) = 1e-8, so the span keeps
    // its taper and the point beside p0 sees r0 rather than the larger radius.
    const double d = capsule_distance({0, 10}, {0, 0}, {1e-7, 0}, 1, 3);
    EXPECT_NEAR(d, 9.0, 1e-6);
}

TEST(CapsuleDistanceTest, NonFiniteInputGivesNoFiniteDistance) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_FALSE(capsule_distance({nan, 0}, {0, 0}, {10, 0}, 1, 1) <= 1e300);
    EXPECT_FALSE(capsule_distance({0, 0}, {0, 0}, {nan, 0}, 1, 1) <= 1e300);
}

}  // namespace
}  // namespace tarnwick
