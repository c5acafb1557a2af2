#include "engine/numeric.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <vector>

namespace tarnwick {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

bool same_bits(double a, double b) {
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

// Each clamp on the values where the two conventions part: NaN, both infinities, the ends of
// the range and just beyond them. Results are compared bit for bit, so -0 counts too.
TEST(NumericTest, EachClampFollowsTheNaNRuleItsNameSays) {
    struct Case {
        double in;
        double clamp01;          // non-finite -> 0
        double unit_nan_to_one;  // upper clamp first
        double non_negative;     // NaN -> 0, +inf stays
        double world_length;     // NaN -> 0, at most the world's width
    };
    const Case cases[] = {
        {kNaN, 0, 1, 0, 0},
        {kInf, 0, 1, kInf, kWorldExtent},
        {-kInf, 0, 0, 0, 0},
        {-1, 0, 0, 0, 0},
        {-0.0, -0.0, 0, 0, 0},
        {0.25, 0.25, 0.25, 0.25, 0.25},
        {1, 1, 1, 1, 1},
        {1.5, 1, 1, 1.5, 1.5},
        {3e12, 1, 1, 3e12, kWorldExtent},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "x = " << c.in);
        EXPECT_TRUE(same_bits(clamp01(c.in), c.clamp01)) << clamp01(c.in);
        EXPECT_TRUE(same_bits(clamp_unit_nan_to_one(c.in), c.unit_nan_to_one));
        EXPECT_TRUE(same_bits(non_negative_nan_to_zero(c.in), c.non_negative));
        EXPECT_TRUE(same_bits(world_length_nan_to_zero(c.in), c.world_length));
    }
    EXPECT_EQ(clamp_unit_nan_to_one(std::numeric_limits<float>::quiet_NaN()), 1.0f);
    EXPECT_EQ(clamp_nan_to_high(kNaN, -1, 1), 1.0);
    EXPECT_EQ(clamp_nan_to_high(-kInf, -1, 1), -1.0);
    EXPECT_EQ(finite_or(kNaN, 7), 7.0);
    EXPECT_EQ(finite_or(-kInf, 7), 7.0);
    EXPECT_EQ(finite_or(-3, 7), -3.0);
}

TEST(NumericTest, TheWorldEndsAreInsideAndAnythingBeyondOrNonFiniteIsNot) {
    const Vec2 origin{1e6, -1e6};
    EXPECT_TRUE(within_world(Vec2{origin.x + kWorldReach, origin.y - kWorldReach}, origin));
    EXPECT_FALSE(within_world(Vec2{origin.x + kWorldReach * (1 + 1e-15), origin.y}, origin));
    EXPECT_FALSE(within_world(Vec2{origin.x, origin.y - kWorldReach - 1e-3 * kWorldReach}, origin));
    EXPECT_FALSE(within_world(Vec2{kNaN, 0}, origin));
    EXPECT_FALSE(within_world(Vec2{0, kInf}, origin));
    EXPECT_EQ(kWorldExtent, 2 * kWorldReach);
}

// A list cut at a limit grows by doubling below the limit and never reserves beyond it.
TEST(NumericTest, ReserveWithinDoublesUpToTheLimitOnly) {
    std::vector<int> list;
    reserve_within(list, 3, 10);
    EXPECT_EQ(list.capacity(), 3u);
    list.resize(3);
    reserve_within(list, 4, 10);
    EXPECT_EQ(list.capacity(), 6u);
    list.resize(6);
    reserve_within(list, 7, 10);
    EXPECT_EQ(list.capacity(), 10u);  // doubling would give 12
    reserve_within(list, 5, 10);
    EXPECT_EQ(list.capacity(), 10u);  // room enough: nothing happens
}

}  // namespace
}  // namespace tarnwick
