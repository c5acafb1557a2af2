#include "render/sdf_tip.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <new>
#include <utility>

namespace tarnwick {

namespace {

// Sentinels that bound the lower envelope's intervals; far beyond any intersection that finite
// samples and no_seed_squared_distance can produce.
constexpr double envelope_low = -1e30;
constexpr double envelope_high = 1e30;

// Pixels whose coverage lies strictly between half a byte step above 0 and below 1 carry
// sub-pixel edge information.
constexpr double partial_coverage_low = 0.00196078431372549;  // 0.5 / 255
constexpr double partial_coverage_high = 0.9980392156862745;  // 254.5 / 255

// Pixels well inside the anti-aliased edge decide the distance range of the profile.
constexpr double edge_band_low = 0.02;
constexpr double edge_band_high = 0.98;

constexpr double sqrt2 = 1.4142135623730951;
constexpr double crossing_margin = 1e-9;
constexpr int edge_bisection_steps = 24;
// A nearer edge seed replaces the coarse distance only this far beyond the coarse value.
constexpr double edge_seed_reach = 1.5;
constexpr double field_quantisation_steps = 65535.0;

// Coverage clamped to [0, 1]; a NaN is no coverage.
float clamp_coverage(float value) {
    return value >= 0.0f ? (value <= 1.0f ? value : 1.0f) : 0.0f;
}

double clamp_unit(double value) {
    return value >= 0.0 ? (value <= 1.0 ? value : 1.0) : 0.0;
}

double clamp_symmetric(double value, double limit) {
    return std::min(std::max(value, -limit), limit);
}

// Scratch space of one lower envelope over up to n samples: the parabolas kept (v) and the
// boundaries between them (z, one more).
struct EnvelopeWorkspace {
    std::vector<int32_t> vertices;
    std::vector<double> boundaries;

    explicit EnvelopeWorkspace(std::size_t n) : vertices(n), boundaries(n + 1) {}
};

// The exact lower envelope of the parabolas (q - p)^2 + f[p], evaluated at every q < n. Every
// step is written out in doubles in one fixed order, because the results end up in tip bytes.
void lower_envelope(const double* f, int32_t n, double* d, int32_t* winners,
                    EnvelopeWorkspace& workspace) {
    if (n < 1) return;
    int32_t* v = workspace.vertices.data();
    double* z = workspace.boundaries.data();
    int32_t k = 0;
    v[0] = 0;
    z[0] = envelope_low;
    z[1] = envelope_high;
    for (int32_t q = 1; q < n; ++q) {
        const double dq = static_cast<double>(q);
        const double lifted_q = f[q] + dq * dq;
        const auto intersection = [&](int32_t p) {
            const double dp = static_cast<double>(p);
            return (lifted_q - (f[p] + dp * dp)) / (2.0 * dq - 2.0 * dp);
        };
        double s = intersection(v[k]);
        while (s <= z[k] && k > 0) {
            --k;
            s = intersection(v[k]);
        }
        ++k;
        v[k] = q;
        z[k] = s;
        z[k + 1] = envelope_high;
    }
    k = 0;
    for (int32_t q = 0; q < n; ++q) {
        const double dq = static_cast<double>(q);
        while (z[k + 1] < dq) ++k;
        const int32_t p = v[k];
        const double offset = dq - static_cast<double>(p);
        d[q] = offset * offset + f[p];
        if (winners != nullptr) winners[q] = p;
    }
}

bool grid_size_matches(int32_t width, int32_t height, std::size_t size) {
    return width >= 1 && height >= 1 &&
           static_cast<uint64_t>(size) ==
               static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
}

// The vertical pass of the 2-D transform for a binary mask: for every pixel, the row of the
// nearest seed in its column, or -1 for a column without seeds. With samples of 0 and
// no_seed_squared_distance the lower envelope along a column reduces to "nearest seed above or
// below, the upper one on a tie", which two row-order sweeps find exactly and cache-friendly.
void nearest_seed_rows(int32_t width, int32_t height, std::span<const uint8_t> seeds,
                       std::vector<int32_t>& rows) {
    const std::size_t w = static_cast<std::size_t>(width);
    rows.assign(w * static_cast<std::size_t>(height), -1);
    // Downward sweep: the nearest seed at or above each pixel.
    for (int32_t y = 0; y < height; ++y) {
        const std::size_t base = static_cast<std::size_t>(y) * w;
        for (std::size_t x = 0; x < w; ++x) {
            if (seeds[base + x] != 0) {
                rows[base + x] = y;
            } else if (y > 0) {
                rows[base + x] = rows[base - w + x];
            }
        }
    }
    // Upward sweep: take the nearest seed below when it is strictly nearer.
    std::vector<int32_t> below(w, -1);
    for (int32_t y = height - 1; y >= 0; --y) {
        const std::size_t base = static_cast<std::size_t>(y) * w;
        for (std::size_t x = 0; x < w; ++x) {
            if (seeds[base + x] != 0) below[x] = y;
            const int32_t lower = below[x];
            if (lower < 0) continue;
            const int32_t upper = rows[base + x];
            if (upper < 0 || lower - y < y - upper) rows[base + x] = lower;
        }
    }
}

// The horizontal pass: each row's column distances, rounded to floats as a vertical pass that
// stores its results would leave them, through the lower envelope. `store` receives each row's
// offset, its squared distances (doubles) and the winning column of every pixel.
template <typename Store>
void transform_rows(int32_t width, int32_t height, const std::vector<int32_t>& seed_rows,
                    Store&& store) {
    const std::size_t w = static_cast<std::size_t>(width);
    const double no_seed = static_cast<double>(static_cast<float>(no_seed_squared_distance));
    std::vector<double> f(w);
    std::vector<double> d(w);
    std::vector<int32_t> winners(w);
    EnvelopeWorkspace workspace(w);
    for (int32_t y = 0; y < height; ++y) {
        const std::size_t base = static_cast<std::size_t>(y) * w;
        for (std::size_t x = 0; x < w; ++x) {
            const int32_t row = seed_rows[base + x];
            if (row < 0) {
                f[x] = no_seed;
            } else {
                const double offset = static_cast<double>(y - row);
                f[x] = static_cast<double>(static_cast<float>(offset * offset));
            }
        }
        lower_envelope(f.data(), width, d.data(), winners.data(), workspace);
        store(base, d.data(), winners.data());
    }
}

bool any_seed(std::span<const uint8_t> seeds) {
    return std::any_of(seeds.begin(), seeds.end(), [](uint8_t b) { return b != 0; });
}

// Bilinear sample without the size checks; `grid` holds width x height values.
double sample_bilinear(const float* grid, int32_t width, int32_t height, double x, double y) {
    const double floor_x = std::floor(x);
    const double floor_y = std::floor(y);
    // Indices are clamped in doubles first, so that no out-of-range or NaN value is converted.
    const auto index = [](double v, int32_t size) -> std::size_t {
        if (!(v > 0.0)) return 0;
        if (v >= static_cast<double>(size - 1)) return static_cast<std::size_t>(size - 1);
        return static_cast<std::size_t>(v);
    };
    const std::size_t x0 = index(floor_x, width);
    const std::size_t x1 = index(floor_x + 1.0, width);
    const std::size_t row0 = index(floor_y, height) * static_cast<std::size_t>(width);
    const std::size_t row1 = index(floor_y + 1.0, height) * static_cast<std::size_t>(width);
    const double c00 = clamp_coverage(grid[row0 + x0]);
    const double c10 = clamp_coverage(grid[row0 + x1]);
    const double c01 = clamp_coverage(grid[row1 + x0]);
    const double c11 = clamp_coverage(grid[row1 + x1]);
    const double fx = x - floor_x;
    const double fy = y - floor_y;
    return (1.0 - fy) * ((1.0 - fx) * c00 + fx * c10) + fy * ((1.0 - fx) * c01 + fx * c11);
}

// The threshold in use: clamped to [0, 1], a NaN taken as the default.
double build_threshold(const SdfTipBuildOptions& options) {
    return std::isnan(options.threshold) ? SdfTipBuildOptions{}.threshold
                                         : clamp_unit(options.threshold);
}

// Everything the builder works on: the clamped coverage, the ink mask and the signed field.
struct TipGrids {
    int32_t width = 0;
    int32_t height = 0;
    double threshold = 0.0;
    float radius = 0.0f;  // hypot(width, height): the field's bound
    std::vector<float> coverage;
    std::vector<uint8_t> ink;
    std::vector<float> field;
};

void classify_pixels(std::span<const float> input, TipGrids& grids) {
    const std::size_t n = input.size();
    grids.coverage.resize(n);
    grids.ink.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        const float c = clamp_coverage(input[i]);
        grids.coverage[i] = c;
        grids.ink[i] = static_cast<double>(c) >= grids.threshold ? 1 : 0;
    }
}

// Whole-pixel signed distance: distance to the nearest ink pixel minus distance to the nearest
// paper pixel, +radius for a picture without ink and -radius for one that is all ink.
void build_coarse_field(TipGrids& grids) {
    const std::vector<float> to_ink = distance_transform_2d(grids.width, grids.height, grids.ink);
    std::vector<uint8_t> paper(grids.ink.size());
    for (std::size_t i = 0; i < paper.size(); ++i) paper[i] = grids.ink[i] == 0 ? 1 : 0;
    const std::vector<float> to_paper = distance_transform_2d(grids.width, grids.height, paper);
    const double radius = grids.radius;
    grids.field.resize(grids.ink.size());
    for (std::size_t i = 0; i < grids.field.size(); ++i) {
        const bool no_ink = to_ink[i] >= no_seed_threshold;
        const bool no_paper = to_paper[i] >= no_seed_threshold;
        double value = 0.0;
        if (no_ink && !no_paper) {
            value = radius;
        } else if (no_paper && !no_ink) {
            value = -radius;
        } else if (!no_ink && !no_paper) {
            value = std::sqrt(static_cast<double>(to_ink[i])) -
                    std::sqrt(static_cast<double>(to_paper[i]));
        }
        grids.field[i] = static_cast<float>(clamp_symmetric(value, radius));
    }
}

struct EdgeSeeds {
    std::vector<uint8_t> mask;
    std::vector<double> value;  // signed distance of the pixel to the edge, seeds only
    bool any = false;
};

// Partially covered pixels locate the threshold crossing along the coverage gradient to a
// fraction of a pixel; each such pixel becomes a seed carrying its signed distance to the edge.
EdgeSeeds find_edge_seeds(const TipGrids& grids) {
    EdgeSeeds seeds;
    const std::size_t n = grids.coverage.size();
    seeds.mask.assign(n, 0);
    seeds.value.assign(n, 0.0);
    const int32_t width = grids.width;
    const int32_t height = grids.height;
    const float* c = grids.coverage.data();
    const auto at = [&](int32_t x, int32_t y) {
        x = std::clamp(x, 0, width - 1);
        y = std::clamp(y, 0, height - 1);
        return static_cast<double>(c[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                                     static_cast<std::size_t>(x)]);
    };
    // Samples at p +- n are convex blends of the 3 x 3 neighbourhood, so the crossing test below
    // cannot pass unless that neighbourhood holds values on both sides of the threshold. The
    // margin covers rounding in the blend; skipping is then exact, and it spares the grain
    // inside the ink most of the work.
    const auto threshold_crossed_near = [&](int32_t x, int32_t y) {
        double low = 1.0;
        double high = 0.0;
        for (int32_t dy = -1; dy <= 1; ++dy) {
            for (int32_t dx = -1; dx <= 1; ++dx) {
                const double value = at(x + dx, y + dy);
                low = std::min(low, value);
                high = std::max(high, value);
            }
        }
        return high > grids.threshold - crossing_margin && low < grids.threshold + crossing_margin;
    };
    const auto excess = [&](double x, double y) {
        return sample_bilinear(c, width, height, x, y) - grids.threshold;
    };
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            const std::size_t i = static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                                  static_cast<std::size_t>(x);
            const double coverage = c[i];
            if (!(coverage > partial_coverage_low && coverage < partial_coverage_high)) continue;
            if (!threshold_crossed_near(x, y)) continue;
            const double gx = sqrt2 * (at(x + 1, y) - at(x - 1, y)) +
                              (at(x + 1, y - 1) - at(x - 1, y - 1)) +
                              (at(x + 1, y + 1) - at(x - 1, y + 1));
            const double gy = sqrt2 * (at(x, y + 1) - at(x, y - 1)) +
                              (at(x - 1, y + 1) - at(x - 1, y - 1)) +
                              (at(x + 1, y + 1) - at(x + 1, y - 1));
            const double g = std::sqrt(gx * gx + gy * gy);
            if (g <= 1e-9) continue;
            // Unit step towards lower coverage.
            const double nx = -gx / g;
            const double ny = -gy / g;
            const double px = static_cast<double>(x);
            const double py = static_cast<double>(y);
            if (!(excess(px - nx, py - ny) > 0.0 && excess(px + nx, py + ny) < 0.0)) continue;
            double lo = -1.0;
            double hi = 1.0;
            for (int step = 0; step < edge_bisection_steps; ++step) {
                const double m = (lo + hi) / 2.0;
                if (excess(px + m * nx, py + m * ny) > 0.0) {
                    lo = m;
                } else {
                    hi = m;
                }
            }
            const double e = -(lo + hi) / 2.0;
            if (!std::isfinite(e) || std::fabs(e) > 1.0) continue;
            seeds.mask[i] = 1;
            seeds.value[i] = e;
            seeds.any = true;
        }
    }
    return seeds;
}

// Near the edge, the distance to the nearest edge seed plus that seed's own offset is far more
// precise than the whole-pixel field; pixels farther than the coarse value allows keep it.
void refine_near_edges(const EdgeSeeds& seeds, TipGrids& grids) {
    if (!seeds.any) return;
    const NearestSeedField nearest =
        distance_transform_2d_nearest(grids.width, grids.height, seeds.mask);
    const double radius = grids.radius;
    for (std::size_t i = 0; i < grids.field.size(); ++i) {
        const int32_t seed = nearest.nearest[i];
        if (seed < 0) continue;
        const double s = nearest.distances[i];
        const double coarse = grids.field[i];
        if (!(std::isfinite(s) && s <= no_seed_threshold &&
              s <= std::fabs(coarse) + edge_seed_reach))
            continue;
        const double e = seeds.value[static_cast<std::size_t>(seed)];
        const double value = grids.ink[i] != 0 ? e - s : e + s;
        grids.field[i] = static_cast<float>(clamp_symmetric(value, radius));
    }
}

struct DistanceRange {
    float minimum = -1.0f;
    float maximum = 1.0f;
    bool step = true;  // no usable edge band: the profile is a hard step at 0
};

// The range the profile spans: the field values of the anti-aliased band, widened to at least
// [-1, 1].
DistanceRange profile_range(const TipGrids& grids) {
    float lo = std::numeric_limits<float>::infinity();
    float hi = -std::numeric_limits<float>::infinity();
    bool any = false;
    for (std::size_t i = 0; i < grids.field.size(); ++i) {
        const double c = grids.coverage[i];
        if (!(c > edge_band_low && c < edge_band_high)) continue;
        lo = std::min(lo, grids.field[i]);
        hi = std::max(hi, grids.field[i]);
        any = true;
    }
    DistanceRange range;
    range.step = !any || !std::isfinite(lo) || !std::isfinite(hi) || lo >= hi;
    if (range.step) lo = hi = 0.0f;
    range.minimum = std::min(lo, -1.0f);
    range.maximum = std::max(hi, 1.0f);
    if (!std::isfinite(range.minimum) || !std::isfinite(range.maximum) ||
        range.minimum >= range.maximum) {
        range.minimum = -1.0f;
        range.maximum = 1.0f;
    }
    return range;
}

std::vector<float> step_profile(const DistanceRange& range, std::size_t n) {
    std::vector<float> profile(n);
    const double minimum = range.minimum;
    const double span = static_cast<double>(range.maximum) - minimum;
    const double last = static_cast<double>(n - 1);
    for (std::size_t k = 0; k < n; ++k) {
        profile[k] = minimum + span * static_cast<double>(k) / last <= 0.0 ? 1.0f : 0.0f;
    }
    return profile;
}

// Mean coverage of the pixels in each distance bin; empty bins are filled from their filled
// neighbours (linearly between two, by the nearer end outside them).
std::vector<float> binned_profile(const TipGrids& grids, const DistanceRange& range,
                                  std::size_t n) {
    std::vector<double> sums(n, 0.0);
    std::vector<uint64_t> counts(n, 0);
    const double minimum = range.minimum;
    const double span = static_cast<double>(range.maximum) - minimum;
    const double last = static_cast<double>(n - 1);
    for (std::size_t i = 0; i < grids.field.size(); ++i) {
        const double u = clamp_unit((static_cast<double>(grids.field[i]) - minimum) / span);
        const double bin = std::clamp(std::nearbyint(last * u), 0.0, last);
        const std::size_t k = static_cast<std::size_t>(bin);
        sums[k] += grids.coverage[i];
        ++counts[k];
    }
    std::vector<float> profile(n, 0.0f);
    std::size_t previous = n;  // last filled bin so far; n while there is none
    for (std::size_t k = 0; k < n; ++k) {
        if (counts[k] == 0) continue;
        profile[k] = static_cast<float>(sums[k] / static_cast<double>(counts[k]));
        if (previous == n) {
            std::fill(profile.begin(), profile.begin() + static_cast<std::ptrdiff_t>(k),
                      profile[k]);
        } else {
            const float gap = static_cast<float>(k - previous);
            for (std::size_t j = 1; previous + j < k; ++j) {
                const float t = static_cast<float>(j) / gap;
                profile[previous + j] = profile[previous] * (1.0f - t) + profile[k] * t;
            }
        }
        previous = k;
    }
    if (previous != n) {
        std::fill(profile.begin() + static_cast<std::ptrdiff_t>(previous) + 1, profile.end(),
                  profile[previous]);
    }
    return profile;
}

// Coverage must never rise with distance.
void make_non_increasing(std::vector<float>& profile) {
    for (std::size_t k = 1; k < profile.size(); ++k) {
        profile[k] = std::min(profile[k], profile[k - 1]);
    }
    for (float& entry : profile) entry = std::clamp(entry, 0.0f, 1.0f);
}

// Snaps the field to 65536 levels between its extremes, so that stored tips do not carry noise
// below what any render can show.
void quantise_field(std::vector<float>& field) {
    const auto [low, high] = std::minmax_element(field.begin(), field.end());
    const double fmin = *low;
    const double span = static_cast<double>(*high) - fmin;
    if (!(span > 0.0)) return;
    for (float& value : field) {
        const double u = clamp_unit((static_cast<double>(value) - fmin) / span);
        value = static_cast<float>(fmin + span * std::floor(0.5 + field_quantisation_steps * u) /
                                              field_quantisation_steps);
    }
}

}  // namespace

bool coverage_has_ink(std::span<const float> coverage, const SdfTipBuildOptions& options) {
    const double threshold = build_threshold(options);
    return std::any_of(coverage.begin(), coverage.end(), [threshold](float value) {
        return static_cast<double>(clamp_coverage(value)) >= threshold;
    });
}

bool sdf_tip_size_allowed(int64_t width, int64_t height, const SdfTipBuildOptions& options) {
    const int64_t limit = std::min<int64_t>(options.max_side, sdf_tip_side_limit);
    return width >= 1 && height >= 1 && width <= limit && height <= limit;
}

std::vector<double> distance_transform_1d(std::span<const double> f,
                                          std::vector<int32_t>* winners) {
    // Rows longer than an int32 can index are cut there; no grid comes near that length.
    const int32_t n = static_cast<int32_t>(std::min<std::size_t>(
        f.size(), static_cast<std::size_t>(std::numeric_limits<int32_t>::max())));
    std::vector<double> d(static_cast<std::size_t>(n));
    EnvelopeWorkspace workspace(static_cast<std::size_t>(n));
    std::vector<int32_t> won(winners != nullptr ? static_cast<std::size_t>(n) : 0);
    lower_envelope(f.data(), n, d.data(), winners != nullptr ? won.data() : nullptr, workspace);
    if (winners != nullptr) *winners = std::move(won);
    return d;
}

std::vector<float> distance_transform_2d(int32_t width, int32_t height,
                                         std::span<const uint8_t> seeds) {
    if (!grid_size_matches(width, height, seeds.size())) return {};
    const float no_seed = static_cast<float>(no_seed_squared_distance);
    if (!any_seed(seeds)) return std::vector<float>(seeds.size(), no_seed);
    std::vector<int32_t> seed_rows;
    nearest_seed_rows(width, height, seeds, seed_rows);
    std::vector<float> squared(seeds.size());
    const std::size_t w = static_cast<std::size_t>(width);
    transform_rows(width, height, seed_rows,
                   [&](std::size_t base, const double* d, const int32_t*) {
                       for (std::size_t x = 0; x < w; ++x) {
                           squared[base + x] = static_cast<float>(d[x]);
                       }
                   });
    return squared;
}

NearestSeedField distance_transform_2d_nearest(int32_t width, int32_t height,
                                               std::span<const uint8_t> seeds) {
    NearestSeedField result;
    if (!grid_size_matches(width, height, seeds.size())) return result;
    if (!any_seed(seeds)) {
        result.distances.assign(seeds.size(), static_cast<float>(no_seed_squared_distance));
        result.nearest.assign(seeds.size(), -1);
        return result;
    }
    std::vector<int32_t> seed_rows;
    nearest_seed_rows(width, height, seeds, seed_rows);
    result.distances.resize(seeds.size());
    result.nearest.resize(seeds.size());
    const std::size_t w = static_cast<std::size_t>(width);
    transform_rows(
        width, height, seed_rows, [&](std::size_t base, const double* d, const int32_t* columns) {
            for (std::size_t x = 0; x < w; ++x) {
                const int32_t column = columns[x];
                const int32_t row = seed_rows[base + static_cast<std::size_t>(column)];
                result.distances[base + x] = static_cast<float>(std::sqrt(std::max(d[x], 0.0)));
                result.nearest[base + x] = row * width + column;
            }
        });
    return result;
}

double sample_grid_bilinear(std::span<const float> grid, int32_t width, int32_t height, double x,
                            double y) {
    if (width < 1 || height < 1 ||
        static_cast<uint64_t>(grid.size()) <
            static_cast<uint64_t>(width) * static_cast<uint64_t>(height)) {
        return 0.0;
    }
    return sample_bilinear(grid.data(), width, height, x, y);
}

bool build_sdf_tip(int32_t width, int32_t height, std::span<const float> coverage,
                   const SdfTipBuildOptions& options, SdfBrushTip* tip) {
    if (tip == nullptr || !sdf_tip_size_allowed(width, height, options) ||
        !grid_size_matches(width, height, coverage.size())) {
        return false;
    }
    try {
        TipGrids grids;
        grids.width = width;
        grids.height = height;
        grids.threshold = build_threshold(options);
        grids.radius =
            static_cast<float>(std::hypot(static_cast<double>(width), static_cast<double>(height)));
        classify_pixels(coverage, grids);
        build_coarse_field(grids);
        refine_near_edges(find_edge_seeds(grids), grids);

        const DistanceRange range = profile_range(grids);
        const std::size_t n = static_cast<std::size_t>(std::max(options.profile_size, 2));
        std::vector<float> profile =
            range.step ? step_profile(range, n) : binned_profile(grids, range, n);
        make_non_increasing(profile);
        quantise_field(grids.field);

        tip->width = width;
        tip->height = height;
        tip->min_distance = range.minimum;
        tip->max_distance = range.maximum;
        tip->distances = std::move(grids.field);
        tip->profile = std::move(profile);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

float sdf_tip_coverage(const SdfBrushTip& tip, float d) {
    const float range = tip.max_distance - tip.min_distance;
    if (!(range > 1e-20f)) return d <= 0.0f ? 1.0f : 0.0f;
    const std::size_t n = tip.profile.size();
    if (n == 0) return 0.0f;
    // std::clamp keeps a NaN; the comparisons below turn it into the first entry instead.
    float u = (d - tip.min_distance) / range;
    u = u > 0.0f ? (u < 1.0f ? u : 1.0f) : 0.0f;
    const float position = u * static_cast<float>(n - 1);
    const float whole = std::floor(position);
    const float fraction = position - whole;
    const std::size_t i = std::min(static_cast<std::size_t>(whole), n - 1);
    const std::size_t next = std::min(i + 1, n - 1);
    const float value = (1.0f - fraction) * tip.profile[i] + fraction * tip.profile[next];
    return std::clamp(value, 0.0f, 1.0f);
}

float sdf_tip_coverage_filtered(const SdfBrushTip& tip, float d, float width) {
    if (!(width > 0.0f) || !std::isfinite(width)) return sdf_tip_coverage(tip, d);
    const float half = width / 2.0f;
    float sum = sdf_tip_coverage(tip, d - half);
    sum += sdf_tip_coverage(tip, d);
    sum += sdf_tip_coverage(tip, d + half);
    return std::clamp(sum * 0.33333334f, 0.0f, 1.0f);
}

}  // namespace tarnwick
