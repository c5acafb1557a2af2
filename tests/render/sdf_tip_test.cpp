#include "render/sdf_tip.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tarnwick {
namespace {

SdfBrushTip tip_with_profile(float min_distance, float max_distance, std::vector<float> profile) {
    SdfBrushTip tip;
    tip.width = 1;
    tip.height = 1;
    tip.distances = {0.0f};
    tip.min_distance = min_distance;
    tip.max_distance = max_distance;
    tip.profile = std::move(profile);
    return tip;
}

TEST(SdfTipCoverage, SamplesTheProfileLinearlyAndHoldsItsEnds) {
    const SdfBrushTip tip = tip_with_profile(-2.0f, 2.0f, {1.0f, 0.75f, 0.25f, 0.0f, 0.0f});
    struct Case {
        float d;
        float expected;
    };
    const Case cases[] = {
        {-2.0f, 1.0f},
        {-1.0f, 0.75f},
        {-1.5f, 0.875f},
        {0.0f, 0.25f},
        {0.5f, 0.125f},
        {2.0f, 0.0f},
        {-50.0f, 1.0f},
        {50.0f, 0.0f},
        {-std::numeric_limits<float>::infinity(), 1.0f},
        {std::numeric_limits<float>::infinity(), 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.d);
        EXPECT_EQ(sdf_tip_coverage(tip, c.d), c.expected);
    }
    // A NaN distance reads the first entry rather than indexing with garbage.
    EXPECT_EQ(sdf_tip_coverage(tip, std::nanf("")), 1.0f);
}

TEST(SdfTipCoverage, CollapsedRangeIsAHardStep) {
    const SdfBrushTip tip = tip_with_profile(1.0f, 1.0f, {0.5f});
    EXPECT_EQ(sdf_tip_coverage(tip, 0.0f), 1.0f);
    EXPECT_EQ(sdf_tip_coverage(tip, -3.0f), 1.0f);
    EXPECT_EQ(sdf_tip_coverage(tip, 1e-7f), 0.0f);
}

TEST(SdfTipCoverage, FilteredAveragesThreeLookupsInFloats) {
    const SdfBrushTip tip = tip_with_profile(-2.0f, 2.0f, {1.0f, 0.75f, 0.25f, 0.0f, 0.0f});
    for (float width : {0.0f, -1.0f, std::numeric_limits<float>::infinity(), std::nanf("")}) {
        SCOPED_TRACE(width);
        EXPECT_EQ(sdf_tip_coverage_filtered(tip, -0.5f, width), sdf_tip_coverage(tip, -0.5f));
    }
    const float expected =
        (sdf_tip_coverage(tip, -1.0f) + sdf_tip_coverage(tip, 0.0f) + sdf_tip_coverage(tip, 1.0f)) *
        0.33333334f;
    EXPECT_EQ(sdf_tip_coverage_filtered(tip, 0.0f, 2.0f), expected);
}

}  // namespace
}  // namespace tarnwick
