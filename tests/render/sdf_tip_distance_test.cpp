// The exact distance transforms and the bilinear sampler the tip builder runs on.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "render/sdf_tip.h"

namespace tarnwick {
namespace {

// Checks the distance transforms in two ways, then the grid sampler on values worked out by hand.
// Random seed masks go through a reference assembled from the 1-D transform, which the 2-D results
// must equal bit for bit, and through an exhaustive search, which they must equal as exact
// distances. Because the reference itself calls distance_transform_1d, that function is first
// compared with a direct minimum over its samples. Masks come from fixed generator seeds, so a
// failing case repeats from run to run.
const float no_seed_float = static_cast<float>(no_seed_squared_distance);

// Marks a pixel as a seed when a raw 32-bit draw falls below density times the largest draw. The
// C++ standard fixes the sequence of std::mt19937 but not the output of the library distributions,
// so raw draws give the same mask on every platform. A low density can leave the mask without a
// seed, so callers that need one set a pixel themselves.
std::vector<uint8_t> random_mask(int32_t width, int32_t height, double density, uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<uint8_t> mask(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    const auto limit = static_cast<uint32_t>(density * 4294967295.0);
    for (uint8_t& byte : mask) byte = random() < limit ? 1 : 0;
    return mask;
}

// The transform as the plain two-pass definition: every column through the 1-D transform with
// 0 at seeds and no_seed_squared_distance elsewhere, stored as floats; then every row of those
// floats through the 1-D transform again.
struct ReferenceField {
    std::vector<float> squared;
    // Row-major index, y * width + x, of the seed that won the pixel.
    std::vector<int32_t> nearest;
};

// The column pass leaves at each pixel the squared vertical distance to the nearest seed of its
// own column; the row pass adds the squared horizontal offset and takes the minimum across
// columns.
ReferenceField reference_transform(int32_t width, int32_t height,
                                   const std::vector<uint8_t>& seeds) {
    const std::size_t w = static_cast<std::size_t>(width);
    const std::size_t h = static_cast<std::size_t>(height);
    std::vector<float> columns(w * h);
    std::vector<int32_t> column_winner(w * h);
    for (std::size_t x = 0; x < w; ++x) {
        std::vector<double> f(h);
        for (std::size_t y = 0; y < h; ++y) {
            f[y] = seeds[y * w + x] != 0 ? 0.0 : no_seed_squared_distance;
        }
        std::vector<int32_t> winners;
        const std::vector<double> d = distance_transform_1d(f, &winners);
        for (std::size_t y = 0; y < h; ++y) {
            // Narrowing between the passes is part of the definition: the row pass must read the
            // rounded values, since carrying doubles through could change the last bits of the
            // result.
            columns[y * w + x] = static_cast<float>(d[y]);
            column_winner[y * w + x] = winners[y];
        }
    }
    ReferenceField result{std::vector<float>(w * h), std::vector<int32_t>(w * h)};
    for (std::size_t y = 0; y < h; ++y) {
        std::vector<double> f(columns.begin() + static_cast<std::ptrdiff_t>(y * w),
                              columns.begin() + static_cast<std::ptrdiff_t>((y + 1) * w));
        std::vector<int32_t> winners;
        const std::vector<double> d = distance_transform_1d(f, &winners);
        for (std::size_t x = 0; x < w; ++x) {
            const int32_t column = winners[x];
            result.squared[y * w + x] = static_cast<float>(d[x]);
            // The row pass names only the winning column; the seed's row is that column's own
            // winner at the same y. At width 13, column 4 with column winner 2 gives 2 * 13 + 4 =
            // 30.
            result.nearest[y * w + x] =
                column_winner[y * w + static_cast<std::size_t>(column)] * width + column;
        }
    }
    return result;
}

// Returns the int64_t maximum when the mask has no seed, so callers plant one first.
int64_t brute_force_squared(int32_t width, int32_t height, const std::vector<uint8_t>& seeds,
                            int32_t x, int32_t y) {
    int64_t best = std::numeric_limits<int64_t>::max();
    for (int32_t sy = 0; sy < height; ++sy) {
        for (int32_t sx = 0; sx < width; ++sx) {
            if (seeds[static_cast<std::size_t>(sy * width + sx)] == 0) continue;
            const int64_t dx = sx - x;
            const int64_t dy = sy - y;
            best = std::min(best, dx * dx + dy * dy);
        }
    }
    return best;
}

TEST(DistanceTransform1d, MatchesTheMinimumOverAllSamples) {
    std::mt19937 random(7);
    for (int n : {1, 2, 3, 5, 17, 64}) {
        for (int round = 0; round < 20; ++round) {
            // Integer samples keep every step exact; some samples are absent.
            std::vector<double> f(static_cast<std::size_t>(n));
            for (double& value : f) {
                value = random() % 4 == 0 ? no_seed_squared_distance
                                          : static_cast<double>(random() % 200);
            }
            std::vector<int32_t> winners;
            const std::vector<double> d = distance_transform_1d(f, &winners);
            ASSERT_EQ(d.size(), f.size());
            ASSERT_EQ(winners.size(), f.size());
            for (int q = 0; q < n; ++q) {
                double best = std::numeric_limits<double>::infinity();
                for (int p = 0; p < n; ++p) {
                    best = std::min(best, static_cast<double>((q - p) * (q - p)) + f[p]);
                }
                SCOPED_TRACE(::testing::Message() << "n " << n << " round " << round << " q " << q);
                // If all samples are absent, as often happens at n = 1, there is no real minimum
                // to match: the output need only stay at or above the threshold, and its winner is
                // not checked.
                if (best >= no_seed_threshold) {
                    EXPECT_GE(d[q], no_seed_threshold);
                    continue;
                }
                EXPECT_EQ(d[q], best);
                const int32_t p = winners[static_cast<std::size_t>(q)];
                ASSERT_GE(p, 0);
                ASSERT_LT(p, n);
                // Ties have several right winners, so a winner is judged by the cost it reaches,
                // not by its index. With f = {0, 1} and q = 1, both samples cost 1.
                EXPECT_EQ(static_cast<double>((q - p) * (q - p)) + f[p], best);
            }
        }
    }
    EXPECT_TRUE(distance_transform_1d({}).empty());
}

// The two-pass transforms give the plain definition's floats and nearest seeds bit for bit,
// including thin grids, empty columns and rows, and sparse and dense masks.
TEST(DistanceTransform2d, EqualsTheColumnThenRowDefinitionBitForBit) {
    struct Case {
        int32_t width;
        int32_t height;
        double density;
    };
    // At density 0.02 a 13 x 9 mask has about 117 * 0.02 = 2.3 seeds, so many columns are empty
    // and the row pass must carry distances across them. The grids one pixel wide or high reduce
    // one pass to a single sample.
    const Case cases[] = {{1, 1, 1.0},  {1, 9, 0.2},   {9, 1, 0.2},     {13, 9, 0.02},
                          {13, 9, 0.3}, {32, 17, 0.9}, {40, 40, 0.004}, {64, 5, 0.05}};
    uint32_t seed = 1;
    for (const Case& c : cases) {
        for (int round = 0; round < 4; ++round) {
            std::vector<uint8_t> mask = random_mask(c.width, c.height, c.density, seed++);
            mask[static_cast<std::size_t>(seed) % mask.size()] = 1;  // at least one seed
            SCOPED_TRACE(::testing::Message() << c.width << " x " << c.height << " density "
                                              << c.density << " round " << round);
            const ReferenceField reference = reference_transform(c.width, c.height, mask);
            const std::vector<float> squared = distance_transform_2d(c.width, c.height, mask);
            const NearestSeedField nearest = distance_transform_2d_nearest(c.width, c.height, mask);
            ASSERT_EQ(squared.size(), mask.size());
            ASSERT_EQ(nearest.distances.size(), mask.size());
            for (std::size_t i = 0; i < mask.size(); ++i) {
                // Bit patterns are compared because float equality would accept -0 for 0.
                ASSERT_EQ(std::bit_cast<uint32_t>(squared[i]),
                          std::bit_cast<uint32_t>(reference.squared[i]))
                    << "pixel " << i;
                // Exact indices are required here, so equidistant seeds must be resolved as the
                // two 1-D passes resolve them.
                ASSERT_EQ(nearest.nearest[i], reference.nearest[i]) << "pixel " << i;
                // The root is taken in double from the squared value already narrowed to float,
                // then narrowed again; another order of rounding could differ in the last bit.
                const float expected = static_cast<float>(
                    std::sqrt(std::max(static_cast<double>(reference.squared[i]), 0.0)));
                ASSERT_EQ(std::bit_cast<uint32_t>(nearest.distances[i]),
                          std::bit_cast<uint32_t>(expected))
                    << "pixel " << i;
            }
        }
    }
}

// The largest possible squared distance on this grid is 22 * 22 + 18 * 18 = 808, which a float
// holds exactly, so the comparisons need no tolerance.
TEST(DistanceTransform2d, IsTheExactEuclideanDistanceToTheNearestSeed) {
    const int32_t width = 23;
    const int32_t height = 19;
    for (double density : {0.01, 0.1, 0.5}) {
        for (uint32_t seed = 100; seed < 103; ++seed) {
            std::vector<uint8_t> mask = random_mask(width, height, density, seed);
            mask[static_cast<std::size_t>(seed) % mask.size()] = 1;
            SCOPED_TRACE(::testing::Message() << "density " << density << " seed " << seed);
            const std::vector<float> squared = distance_transform_2d(width, height, mask);
            const NearestSeedField nearest = distance_transform_2d_nearest(width, height, mask);
            for (int32_t y = 0; y < height; ++y) {
                for (int32_t x = 0; x < width; ++x) {
                    const std::size_t i = static_cast<std::size_t>(y * width + x);
                    const int64_t best = brute_force_squared(width, height, mask, x, y);
                    ASSERT_EQ(squared[i], static_cast<float>(best)) << x << ", " << y;
                    const int32_t index = nearest.nearest[i];
                    ASSERT_GE(index, 0);
                    ASSERT_NE(mask[static_cast<std::size_t>(index)], 0) << x << ", " << y;
                    const int64_t dx = index % width - x;
                    const int64_t dy = index / width - y;
                    // Any seed at the minimum distance passes, so this test does not depend on how
                    // ties are broken.
                    EXPECT_EQ(dx * dx + dy * dy, best) << x << ", " << y;
                    EXPECT_EQ(nearest.distances[i],
                              static_cast<float>(std::sqrt(static_cast<double>(best))));
                }
            }
        }
    }
}

TEST(DistanceTransform2d, NoSeedAndBadSizes) {
    const std::vector<uint8_t> empty_mask(12, 0);
    const std::vector<float> squared = distance_transform_2d(4, 3, empty_mask);
    ASSERT_EQ(squared.size(), 12u);
    for (float value : squared) EXPECT_EQ(value, no_seed_float);
    const NearestSeedField nearest = distance_transform_2d_nearest(4, 3, empty_mask);
    ASSERT_EQ(nearest.nearest.size(), 12u);
    for (std::size_t i = 0; i < 12; ++i) {
        // Without a seed the distance field holds the same sentinel as the squared field, not its
        // square root, and the index is -1.
        EXPECT_EQ(nearest.distances[i], no_seed_float);
        EXPECT_EQ(nearest.nearest[i], -1);
    }

    struct Case {
        const char* name;
        int32_t width;
        int32_t height;
        std::size_t bytes;
    };
    // The masks are filled with seeds, so an empty result comes from the refused size and not from
    // a lack of seeds.
    const Case refused[] = {{"zero width", 0, 3, 0},
                            {"negative height", 4, -3, 12},
                            {"short mask", 4, 3, 11},
                            {"long mask", 4, 3, 13}};
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> mask(c.bytes, 1);
        EXPECT_TRUE(distance_transform_2d(c.width, c.height, mask).empty());
        const NearestSeedField field = distance_transform_2d_nearest(c.width, c.height, mask);
        EXPECT_TRUE(field.distances.empty());
        EXPECT_TRUE(field.nearest.empty());
    }
}

TEST(SampleGridBilinear, InterpolatesClampsAndHoldsTheEdges) {
    // 3 x 2 grid; 2 and -1 are read as 1 and 0.
    const std::vector<float> grid = {0.0f, 0.5f, 2.0f, 1.0f, -1.0f, 0.25f};
    struct Case {
        double x;
        double y;
        double expected;
    };
    // Values are clamped before blending: (1.5, 0) gives (0.5 + 1) / 2 = 0.75, where the raw 2
    // would give 1.25. At (0.5, 0.5) the rows give 0.25 and 0.5, whose mean is 0.375.
    const Case cases[] = {
        {0.0, 0.0, 0.0},   {1.0, 0.0, 0.5},   {2.0, 0.0, 1.0},   {2.0, 1.0, 0.25},
        {0.5, 0.0, 0.25},  {1.5, 0.0, 0.75},  {0.0, 0.5, 0.5},   {0.5, 0.5, 0.375},
        {-5.0, -5.0, 0.0}, {10.0, 0.0, 1.0},  {10.0, 9.0, 0.25}, {1.0, 0.25, 0.375},
        {-0.5, 0.0, 0.0},  {2.75, 1.0, 0.25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.x << ", " << c.y);
        EXPECT_DOUBLE_EQ(sample_grid_bilinear(grid, 3, 2, c.x, c.y), c.expected);
    }
    // Converting a double this large to an integer is undefined in C++, so the coordinate has to
    // be held to the edge before any cell index is formed.
    const double huge = 1e300;
    EXPECT_EQ(sample_grid_bilinear(grid, 3, 2, -huge, -huge), 0.0);
    // A NaN coordinate comes through as NaN, while a grid that does not fit its stated size reads
    // as 0.
    EXPECT_TRUE(std::isnan(sample_grid_bilinear(grid, 3, 2, std::nan(""), 0.0)));
    EXPECT_EQ(sample_grid_bilinear(grid, 4, 2, 0.5, 0.5), 0.0);  // grid too short
    EXPECT_EQ(sample_grid_bilinear(grid, 0, 2, 0.5, 0.5), 0.0);
}

}  // namespace
}  // namespace tarnwick
