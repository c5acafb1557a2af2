#include "render/sdf_tip.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <utility>
#include <vector>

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

// ---- building ----

namespace tarnwick {
namespace {

// FNV-1a over every byte a brush file would store of the tip.
uint64_t tip_digest(const SdfBrushTip& tip) {
    uint64_t hash = 0xcbf29ce484222325ULL;
    const auto add = [&](const void* data, std::size_t size) {
        const auto* bytes = static_cast<const unsigned char*>(data);
        for (std::size_t i = 0; i < size; ++i) {
            hash ^= bytes[i];
            hash *= 0x100000001b3ULL;
        }
    };
    add(&tip.width, sizeof tip.width);
    add(&tip.height, sizeof tip.height);
    add(&tip.min_distance, sizeof tip.min_distance);
    add(&tip.max_distance, sizeof tip.max_distance);
    add(tip.distances.data(), tip.distances.size() * sizeof(float));
    add(tip.profile.data(), tip.profile.size() * sizeof(float));
    return hash;
}

struct Picture {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<float> coverage;
};

// Coverage that falls linearly from 1 to 0 across a band `ramp` pixels wide around the line
// through `edge` with unit normal (nx, ny) pointing out of the ink: the exact signed distance of
// every pixel centre to the threshold-0.5 contour is known.
Picture linear_edge(int32_t width, int32_t height, double nx, double ny, double edge, double ramp) {
    Picture picture{width, height, {}};
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            const double d = nx * x + ny * y - edge;
            picture.coverage.push_back(static_cast<float>(std::clamp(0.5 - d / ramp, 0.0, 1.0)));
        }
    }
    return picture;
}

// A disc whose pixels hold their covered area, sampled 8 x 8 per pixel.
Picture disc(int32_t side, double cx, double cy, double radius) {
    Picture picture{side, side, {}};
    for (int32_t y = 0; y < side; ++y) {
        for (int32_t x = 0; x < side; ++x) {
            int inside = 0;
            for (int sy = 0; sy < 8; ++sy) {
                for (int sx = 0; sx < 8; ++sx) {
                    const double px = x - 0.5 + (sx + 0.5) / 8.0 - cx;
                    const double py = y - 0.5 + (sy + 0.5) / 8.0 - cy;
                    inside += px * px + py * py <= radius * radius ? 1 : 0;
                }
            }
            picture.coverage.push_back(static_cast<float>(inside) / 64.0f);
        }
    }
    return picture;
}

SdfBrushTip build(const Picture& picture, double threshold = 0.5, int32_t profile_size = 256) {
    SdfTipBuildOptions options;
    options.threshold = threshold;
    options.profile_size = profile_size;
    SdfBrushTip tip;
    EXPECT_TRUE(build_sdf_tip(picture.width, picture.height, picture.coverage, options, &tip));
    EXPECT_TRUE(tip.is_valid());
    return tip;
}

TEST(BuildSdfTip, SingleInkPixel) {
    const SdfBrushTip tip = build({1, 1, {1.0f}});
    EXPECT_EQ(tip.width, 1);
    EXPECT_EQ(tip.height, 1);
    ASSERT_EQ(tip.distances.size(), 1u);
    EXPECT_EQ(tip.distances[0], -static_cast<float>(std::hypot(1.0, 1.0)));
    EXPECT_EQ(tip.min_distance, -1.0f);
    EXPECT_EQ(tip.max_distance, 1.0f);
    // A step at distance 0: entry k sits at -1 + 2k / 255.
    ASSERT_EQ(tip.profile.size(), 256u);
    for (std::size_t k = 0; k < 256; ++k) EXPECT_EQ(tip.profile[k], k <= 127 ? 1.0f : 0.0f) << k;
}

TEST(BuildSdfTip, RefusedInputsLeaveTheTipUntouched) {
    SdfTipBuildOptions wide;
    wide.max_side = 20000;
    const SdfTipBuildOptions usual;
    struct Case {
        const char* name;
        int32_t width;
        int32_t height;
        std::size_t values;
        const SdfTipBuildOptions& options;
    };
    const Case cases[] = {
        {"zero width", 0, 4, 0, usual},
        {"zero height", 4, 0, 0, usual},
        {"negative width", -4, 4, 16, usual},
        {"above the hard limit", 16385, 1, 16385, wide},
        {"above the maximum side", 2049, 1, 2049, usual},
        {"tall above the maximum side", 1, 2049, 2049, usual},
        {"one value short", 4, 4, 15, usual},
        {"one value long", 4, 4, 17, usual},
    };
    SdfBrushTip sentinel;
    sentinel.width = 7;
    sentinel.profile = {0.25f};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<float> coverage(c.values, 1.0f);
        SdfBrushTip tip = sentinel;
        EXPECT_FALSE(build_sdf_tip(c.width, c.height, coverage, c.options, &tip));
        EXPECT_EQ(tip_digest(tip), tip_digest(sentinel));
    }
    EXPECT_FALSE(build_sdf_tip(1, 1, std::vector<float>{1.0f}, usual, nullptr));

    // The limits themselves are accepted.
    SdfBrushTip tip;
    EXPECT_TRUE(build_sdf_tip(2048, 1, std::vector<float>(2048, 1.0f), usual, &tip));
    EXPECT_TRUE(build_sdf_tip(1, 16384, std::vector<float>(16384, 1.0f), wide, &tip));
}

TEST(BuildSdfTip, ProfileHasAtLeastTwoEntries) {
    const Picture picture = disc(12, 5.5, 5.5, 3.7);
    for (const auto& [requested, expected] :
         {std::pair{-3, 2}, std::pair{0, 2}, std::pair{1, 2}, std::pair{2, 2}, std::pair{7, 7}}) {
        SCOPED_TRACE(requested);
        EXPECT_EQ(build(picture, 0.5, requested).profile.size(),
                  static_cast<std::size_t>(expected));
    }
}

// Straight edges at several angles. A partially covered pixel within a pixel of the edge finds
// its crossing along the coverage gradient, exactly for a linear ramp; other pixels add their
// distance to the nearest such pixel, which is exact only when that pixel lies along the normal
// (axis-aligned edges) and otherwise within a pixel.
TEST(BuildSdfTip, FieldIsTheSignedDistanceToAStraightEdge) {
    struct Case {
        const char* name;
        double angle_degrees;
        double edge;
        double tolerance;  // for pixels that are not themselves at the edge
    };
    const Case cases[] = {
        {"vertical", 0.0, 10.3, 5e-4},
        {"horizontal", 90.0, 7.8, 5e-4},
        {"diagonal", 45.0, 12.25, 1.0},
        {"steep", 70.0, 9.6, 1.0},
    };
    const int32_t width = 24;
    const int32_t height = 16;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const double angle = c.angle_degrees * 3.14159265358979323846 / 180.0;
        const double nx = std::cos(angle);
        const double ny = std::sin(angle);
        const Picture picture = linear_edge(width, height, nx, ny, c.edge, 4.0);
        const SdfBrushTip tip = build(picture);
        for (int32_t y = 0; y < height; ++y) {
            for (int32_t x = 0; x < width; ++x) {
                const double exact = nx * x + ny * y - c.edge;
                if (std::fabs(exact) > 2.5) continue;
                const float field = tip.distances[static_cast<std::size_t>(y * width + x)];
                // The gradient at the picture's border sees clamped neighbours and so a skewed
                // normal; only the sign is sure there.
                const bool interior = x > 0 && y > 0 && x < width - 1 && y < height - 1;
                const double tolerance = !interior                ? 1.0
                                         : std::fabs(exact) < 0.7 ? 5e-4
                                                                  : c.tolerance;
                EXPECT_NEAR(field, exact, tolerance) << x << ", " << y;
            }
        }
    }
}

// The profile read at a pixel's own distance gives back that pixel's coverage, and it never
// rises with distance.
TEST(BuildSdfTip, ProfileReproducesTheEdgeAndNeverRises) {
    const Picture picture = linear_edge(32, 8, 1.0, 0.0, 15.4, 6.0);
    const SdfBrushTip tip = build(picture);
    EXPECT_FLOAT_EQ(tip.min_distance, -2.4f);
    EXPECT_FLOAT_EQ(tip.max_distance, 2.6f);
    for (std::size_t k = 1; k < tip.profile.size(); ++k) {
        EXPECT_LE(tip.profile[k], tip.profile[k - 1]) << k;
    }
    EXPECT_GT(tip.profile.front(), 0.9f);
    EXPECT_LT(tip.profile.back(), 0.1f);
    // The end bins also collect the pixels beyond the range; pixels inside it are their own.
    for (std::size_t i = 0; i < picture.coverage.size(); ++i) {
        const float d = tip.distances[i];
        if (!(d > tip.min_distance + 0.1f && d < tip.max_distance - 0.1f)) continue;
        EXPECT_NEAR(sdf_tip_coverage(tip, d), picture.coverage[i], 1e-3) << "pixel " << i;
    }

    // A disc's sampled area coverage gives a profile from about 1 to about 0.
    const SdfBrushTip round = build(disc(40, 19.3, 20.1, 12.6));
    EXPECT_GT(round.profile.front(), 0.9f);
    EXPECT_LT(round.profile.back(), 0.1f);
    for (std::size_t k = 1; k < round.profile.size(); ++k) {
        EXPECT_LE(round.profile[k], round.profile[k - 1]) << k;
    }
    EXPECT_EQ(sdf_tip_coverage(round, round.min_distance), round.profile.front());
    EXPECT_EQ(sdf_tip_coverage(round, round.max_distance), round.profile.back());
    EXPECT_EQ(sdf_tip_coverage(round, round.min_distance - 100.0f), round.profile.front());
    EXPECT_EQ(sdf_tip_coverage(round, round.max_distance + 100.0f), round.profile.back());
}

// On a curved edge the field is within a pixel of the true distance and has its sign wherever
// the pixel is more than a pixel from the edge.
TEST(BuildSdfTip, DiscFieldFollowsTheCircle) {
    struct Case {
        int32_t side;
        double radius;
    };
    for (const Case& c : {Case{40, 12.6}, Case{20, 5.1}, Case{74, 30.3}}) {
        SCOPED_TRACE(c.radius);
        const double cx = c.side / 2.0 - 0.7;
        const double cy = c.side / 2.0 + 0.1;
        const SdfBrushTip tip = build(disc(c.side, cx, cy, c.radius));
        for (int32_t y = 0; y < c.side; ++y) {
            for (int32_t x = 0; x < c.side; ++x) {
                const double exact = std::hypot(x - cx, y - cy) - c.radius;
                const float field = tip.distances[static_cast<std::size_t>(y * c.side + x)];
                EXPECT_NEAR(field, exact, 1.0) << x << ", " << y;
                if (std::fabs(exact) > 1.0) {
                    EXPECT_EQ(field > 0.0f, exact > 0.0) << x << ", " << y;
                }
            }
        }
    }
}

// Without ink the field is +hypot(w, h) everywhere (too flat to quantise) and covers nothing;
// all ink gives -hypot(w, h). Both have a step profile.
TEST(BuildSdfTip, PicturesWithoutAnEdge) {
    const float radius = static_cast<float>(std::hypot(6.0, 3.0));
    struct Case {
        const char* name;
        float coverage;
        double threshold;
        float field;
    };
    const Case cases[] = {
        {"threshold above every value", 0.6f, 0.7, radius},
        {"blank", 0.0f, 0.5, radius},
        {"all ink", 1.0f, 0.5, -radius},
        {"all ink at threshold 0", 0.0f, 0.0, -radius},
        {"NaN coverage is blank", std::nanf(""), 0.5, radius},
        {"NaN threshold is 0.5", 0.6f, std::nan(""), -radius},
        {"threshold above 1 is 1", 1.0f, 3.0, -radius},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SdfBrushTip tip = build({6, 3, std::vector<float>(18, c.coverage)}, c.threshold);
        for (float value : tip.distances) EXPECT_EQ(value, c.field);
        EXPECT_EQ(tip.min_distance, -1.0f);
        EXPECT_EQ(tip.max_distance, 1.0f);
        EXPECT_EQ(tip.profile.front(), 1.0f);
        EXPECT_EQ(tip.profile.back(), 0.0f);
        EXPECT_EQ(sdf_tip_coverage(tip, tip.distances[0]), c.field > 0 ? 0.0f : 1.0f);
    }
}

// The field is stored on 65536 levels between its extremes.
TEST(BuildSdfTip, FieldIsQuantised) {
    const SdfBrushTip tip = build(disc(24, 11.2, 12.7, 7.3));
    const auto [low, high] = std::minmax_element(tip.distances.begin(), tip.distances.end());
    const double span = static_cast<double>(*high) - *low;
    ASSERT_GT(span, 0.0);
    for (float value : tip.distances) {
        const double level = (value - *low) / span * 65535.0;
        EXPECT_NEAR(level, std::nearbyint(level), 1e-2) << value;
    }
}

// Brush files store and hash these bytes: the same picture gives the same tip on every run and
// every build of the program.
TEST(BuildSdfTip, SameBytesOnEveryRun) {
    Picture picture = disc(48, 23.4, 21.9, 15.2);
    std::mt19937 random(11);
    for (float& c : picture.coverage) {
        c = std::clamp(c + static_cast<float>(random() % 101) / 1000.0f - 0.05f, 0.0f, 1.0f);
    }
    const SdfBrushTip first = build(picture, 0.35);
    const SdfBrushTip second = build(picture, 0.35);
    EXPECT_EQ(tip_digest(first), tip_digest(second));
    // Recorded digests: a change here changes the identity of every stored brush.
    EXPECT_EQ(tip_digest(first), 0xfa221574063f4873u) << std::hex << tip_digest(first);
    const SdfBrushTip small = build(disc(17, 8.0, 8.5, 5.1), 0.5, 64);
    EXPECT_EQ(tip_digest(small), 0xf75cf09e10b7f306u) << std::hex << tip_digest(small);
}

}  // namespace
}  // namespace tarnwick
