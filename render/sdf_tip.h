#pragma once

// Brush tips as signed-distance fields: building a tip from a grid of coverage values, the exact
// Euclidean distance transforms the builder runs on, and the profile lookups the span coverage
// samples. Tips are stored in brush and document files and hashed into brush identities, so the
// arithmetic here is fixed to the bit: distance transforms run in doubles and store floats, the
// tip's field and profile are floats, and the lookups compute in floats.

#include <cstdint>
#include <span>
#include <vector>

#include "engine/brush_tips.h"

namespace tarnwick {

// How a colour pixel becomes coverage. Any value other than alpha and brightness counts as ink.
inline constexpr int32_t channel_mode_alpha = 0;       // A / 255
inline constexpr int32_t channel_mode_ink = 1;         // 1 - mean of R, G, B: dark ink on paper
inline constexpr int32_t channel_mode_brightness = 2;  // mean of R, G, B

// Neither side of a tip may exceed this, whatever the options allow.
inline constexpr int32_t sdf_tip_side_limit = 16384;

// Squared distances at or above this mean "no seed"; transforms write no_seed_squared_distance.
inline constexpr double no_seed_threshold = 1e19;
inline constexpr double no_seed_squared_distance = 1e20;

struct SdfTipBuildOptions {
    // Coverage at and above which a pixel is ink; used clamped to [0, 1], a NaN counts as 0.5.
    double threshold = 0.5;
    // Entries of the coverage profile; values below 2 mean 2.
    int32_t profile_size = 256;
    // Largest accepted width and height (also capped by sdf_tip_side_limit).
    int32_t max_side = 2048;
    int32_t channel_mode = channel_mode_ink;
};

// True when a picture of width x height pixels may become a tip under these options: both sides
// at least 1 and at most the options' maximum side and sdf_tip_side_limit.
bool sdf_tip_size_allowed(int64_t width, int64_t height, const SdfTipBuildOptions& options);

// True when some value of the grid, clamped as the builder clamps it, is ink under the options'
// threshold. The bitmap entry points refuse pictures without ink, which would paint nothing.
bool coverage_has_ink(std::span<const float> coverage, const SdfTipBuildOptions& options);

// Builds a tip from width x height coverage values (row-major, top row first, each used clamped
// to [0, 1] with a NaN counting as 0). Fails, leaving `tip` untouched, for a null tip, a size
// that sdf_tip_size_allowed refuses, a grid that does not hold exactly width x height values, or
// when memory runs out. A threshold above every coverage value still builds a tip: its field is
// +hypot(width, height) everywhere and it covers nothing.
bool build_sdf_tip(int32_t width, int32_t height, std::span<const float> coverage,
                   const SdfTipBuildOptions& options, SdfBrushTip* tip);

// Exact 1-D squared distance transform (lower envelope of parabolas): d[q] = min over p of
// (q - p)^2 + f[p]. When `winners` is given it receives, for each q, a p that attains the
// minimum. Values of f at or above no_seed_squared_distance stand for "no sample here".
std::vector<double> distance_transform_1d(std::span<const double> f,
                                          std::vector<int32_t>* winners = nullptr);

// Squared Euclidean distance in pixels from every pixel to the nearest seed (a non-zero byte of
// the width x height row-major mask), as floats; no_seed_squared_distance everywhere when there
// is no seed. Empty for a non-positive size or a mask that does not hold width x height bytes.
std::vector<float> distance_transform_2d(int32_t width, int32_t height,
                                         std::span<const uint8_t> seeds);

struct NearestSeedField {
    // Euclidean (not squared) distance to the nearest seed; no_seed_squared_distance without one.
    std::vector<float> distances;
    // Index y * width + x of that seed, -1 without one.
    std::vector<int32_t> nearest;
};

// distance_transform_2d that also tells which seed is nearest. Both vectors are empty for the
// inputs distance_transform_2d refuses.
NearestSeedField distance_transform_2d_nearest(int32_t width, int32_t height,
                                               std::span<const uint8_t> seeds);

// Bilinear sample of a row-major grid at (x, y) in pixel units, pixel centres at integers;
// positions outside the grid take the nearest edge samples, and each sample is clamped to
// [0, 1] first. 0 for a non-positive size or a grid shorter than width x height.
double sample_grid_bilinear(std::span<const float> grid, int32_t width, int32_t height, double x,
                            double y);

// Profile lookups of a valid tip. `d` is a signed distance in tip pixels (negative inside the
// ink). Both are computed in floats so that every build draws the same bytes.

// The coverage profile sampled linearly at `d`; distances beyond the profile's range take its
// end entries. A tip whose range has collapsed is a hard step at 0.
float sdf_tip_coverage(const SdfBrushTip& tip, float d);

// The mean of the profile at d - width/2, d and d + width/2: a box filter as wide as one output
// sample (in tip pixels). A width that is not positive and finite gives the plain lookup.
float sdf_tip_coverage_filtered(const SdfBrushTip& tip, float d, float width);

}  // namespace tarnwick
