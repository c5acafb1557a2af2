/*
 * Turns a stroke's points into a chain of cubic Beziers and turns cubics back into polylines.
 * fit_cubic_beziers normalises the points, cuts them at sharp corners and passes each section to
 * fit_cubic_recursive, which parameterises a piece by chord length, solves for its handles,
 * measures the error, and then accepts, refines or splits it. The finished chain is mapped back to
 * the input's coordinates. Tangents at both ends of a piece point into the piece, so an end
 * tangent runs backwards along the path. The fixed thresholds here suit coordinates of about unit
 * size, which is why normalising comes first.
 */
#include "engine/curve_fit.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <utility>

#include "engine/numeric.h"

namespace tarnwick {
namespace {

// Vectors shorter than this have no direction.
constexpr double kDirectionEpsilon = 1e-12;
// A flattened cubic never emits more points than this.
constexpr double kMaxFlattenPoints = 4096.0;
// Newton re-parameterisation attempts before a piece is split.
constexpr int kNewtonAttempts = 4;

Vec2 scaled(Vec2 v, double s) {
    return {v.x * s, v.y * s};
}

double dot(Vec2 a, Vec2 b) {
    return a.x * b.x + a.y * b.y;
}

double length(Vec2 v) {
    return std::sqrt(v.x * v.x + v.y * v.y);
}

double squared_length(Vec2 v) {
    return v.x * v.x + v.y * v.y;
}

// v / |v|, or (0, 0) when v is too short to have a direction (or not finite in length).
Vec2 unit0(Vec2 v) {
    const double l = length(v);
    if (l > kDirectionEpsilon) return {v.x / l, v.y / l};
    return {};
}

// Both ends are inclusive. Callers compute last - first + 1 in unsigned arithmetic, which would
// wrap for a reversed run, so this has to pass first. An empty list fails for every run.
bool is_run_inside(std::size_t count, std::uint64_t first, std::uint64_t last) {
    return first <= last && last < count;
}

// Distance below which a tangent or centre direction is not measured: a few tolerances, or the
// caller's tangent distance when that is larger.
double tangent_threshold(double tolerance, double tangent_distance) {
    // Tolerance 0.01 and tangent distance 0 give 0.04. The 1e-9 floor keeps the distance above
    // zero when the tolerance is 0, so a coincident neighbour is not picked as a direction.
    return std::max(tangent_distance, 4.0 * std::max(1e-9, tolerance));
}

std::array<Vec2, 4> control_points(const CubicBezier& c) {
    return {c.p0, c.p1, c.p2, c.p3};
}

Vec2 eval_cubic(const CubicBezier& c, double t) {
    const std::array<Vec2, 4> points = control_points(c);
    return eval_bezier(points, 3, t);
}

struct FitError {
    double squared_error = 0.0;  // largest squared distance over the interior points
    std::uint64_t split = 0;     // the point where it occurs (the later one on ties)
};

// The end points are left out because the cubic passes through them by construction. The split
// starts at the middle, first + count / 2 (2 for the run 0..4), so it lies strictly inside any run
// of three or more points even if no comparison succeeds.
FitError max_fit_error(std::span<const Vec2> points, std::uint64_t first, std::uint64_t last,
                       const CubicBezier& cubic, std::span<const double> parameters) {
    const std::uint64_t count = last - first + 1;
    FitError result{0.0, first + count / 2};
    for (std::uint64_t i = first + 1; i < last; ++i) {
        const Vec2 on_curve = eval_cubic(cubic, parameters[i - first]);
        const double e = squared_length(on_curve - points[i]);
        if (e >= result.squared_error) {
            result.squared_error = e;
            result.split = i;
        }
    }
    return result;
}

// Direction at an interior split point, pointing towards the earlier points. The walks run to
// the ends of the whole list, not just the piece, so neighbouring pieces agree on it.
Vec2 centre_tangent(std::span<const Vec2> points, std::uint64_t split, double threshold) {
    const Vec2 centre = points[split];
    // Index 0 stands when no earlier point is far enough away; the walk the other way falls back
    // to the last point in the same manner.
    std::uint64_t before = 0;
    for (std::uint64_t j = split; j-- > 0;) {
        if (length(points[j] - centre) >= threshold) {
            before = j;
            break;
        }
    }
    std::uint64_t after = points.size() - 1;
    for (std::uint64_t k = split + 1; k < points.size(); ++k) {
        if (length(points[k] - centre) >= threshold) {
            after = k;
            break;
        }
    }
    // On a straight run along +x the two unit vectors are (-1, 0) and (1, 0); their difference
    // normalises to (-1, 0), back towards the start.
    Vec2 tangent = unit0(unit0(points[before] - centre) - unit0(points[after] - centre));
    // The difference vanishes when the path doubles back on itself, since both directions are then
    // equal. The immediate neighbours decide instead, and after them the previous point alone. The
    // caller splits strictly inside a piece, so both neighbours exist.
    if (length(tangent) < kDirectionEpsilon) {
        tangent = unit0(points[split - 1] - points[split + 1]);
        if (length(tangent) < kDirectionEpsilon) tangent = unit0(points[split - 1] - centre);
    }
    return tangent;
}

// The cubic whose handles lie a third of the chord along the given tangents.
CubicBezier plain_cubic(Vec2 from, Vec2 to, Vec2 start_tangent, Vec2 end_tangent) {
    const double d = length(to - from) / 3.0;
    return {from, from + scaled(start_tangent, d), to + scaled(end_tangent, d), to};
}

struct Normalisation {
    Vec2 origin;
    double scale = 1.0;
};

// Moves the first point to the origin and scales the largest per-axis offset to 1, so that the
// fixed thresholds of the fit do not depend on the stroke's size.
Normalisation unit_extent(std::span<const Vec2> points) {
    Normalisation n;
    n.origin = points.front();
    double extent = 0.0;
    for (const Vec2& p : points) {
        const double d = std::max(std::fabs(p.x - n.origin.x), std::fabs(p.y - n.origin.y));
        if (d > extent) extent = d;
    }
    // One scale serves both axes, so angles are preserved. Offsets of up to 200 units give 0.005,
    // and a tolerance of 0.5 then becomes 0.0025. If all points coincide the scale stays 1, which
    // avoids dividing by zero here and when mapping back.
    if (extent > 0.0 && std::isfinite(extent)) n.scale = 1.0 / extent;
    return n;
}

}  // namespace

// De Casteljau evaluation: each round blends neighbouring control points by t until one is left.
// The buffer holds four points, hence the limit of degree 3; a bad degree or too few control
// points gives (0, 0).
Vec2 eval_bezier(std::span<const Vec2> control, int degree, double t) {
    if (degree < 0 || degree > 3 || control.size() < static_cast<std::size_t>(degree) + 1) {
        return {};
    }
    std::array<Vec2, 4> b{};
    for (int i = 0; i <= degree; ++i) b[i] = control[i];
    const double s = 1.0 - t;
    for (int r = 1; r <= degree; ++r) {
        for (int i = 0; i <= degree - r; ++i) {
            // Overwriting in place works because i ascends: b[i + 1] still holds the previous
            // round's value when b[i] is computed.
            b[i] = {s * b[i].x + t * b[i + 1].x, s * b[i].y + t * b[i + 1].y};
        }
    }
    return b[0];
}

// Each parameter is the share of the polyline's length travelled so far: segments of length 3 and
// 1 give 0, 0.75, 1. An invalid run gives an empty vector.
std::vector<double> chord_length_parameters(std::span<const Vec2> points, std::uint64_t first,
                                            std::uint64_t last) {
    if (!is_run_inside(points.size(), first, last)) return {};
    const std::uint64_t count = last - first + 1;
    std::vector<double> u(count, 0.0);
    for (std::uint64_t i = 1; i < count; ++i) {
        u[i] = u[i - 1] + length(points[first + i] - points[first + i - 1]);
    }
    const double total = u[count - 1];
    // Points that practically coincide have no usable length, so their parameters are spaced
    // evenly by index, such as 0, 0.5, 1 for three points. A NaN total also fails this test and
    // takes that path.
    if (total > 1e-12) {
        for (double& value : u) value /= total;
    } else if (count > 1) {
        for (std::uint64_t i = 0; i < count; ++i) {
            u[i] = static_cast<double>(i) / static_cast<double>(count - 1);
        }
    }
    return u;
}

// Least-squares fit with the ends and tangent directions fixed, so the only unknowns are the two
// handle lengths. The loop accumulates the 2x2 normal equations, which are then solved by Cramer's
// rule. The parameters are indexed from the start of the run, not from the start of the list.
CubicBezier generate_bezier(std::span<const Vec2> points, std::uint64_t first, std::uint64_t last,
                            std::span<const double> parameters, Vec2 start_tangent,
                            Vec2 end_tangent) {
    if (!is_run_inside(points.size(), first, last) || parameters.size() < last - first + 1) {
        return {};
    }
    const Vec2 p_first = points[first];
    const Vec2 p_last = points[last];
    double c11 = 0.0;
    double c12 = 0.0;
    double c22 = 0.0;
    double x1 = 0.0;
    double x2 = 0.0;
    for (std::uint64_t i = 0; i <= last - first; ++i) {
        const double t = parameters[i];
        const double s = 1.0 - t;
        const double b0 = s * s * s;
        const double b1 = 3.0 * t * s * s;
        const double b2 = 3.0 * t * t * s;
        const double b3 = t * t * t;
        const Vec2 a1 = scaled(start_tangent, b1);
        const Vec2 a2 = scaled(end_tangent, b2);
        c11 += dot(a1, a1);
        c12 += dot(a1, a2);
        c22 += dot(a2, a2);
        // The residual is taken against a cubic whose handles have zero length, with p1 on the
        // first point and p2 on the last. That is why b1 joins b0 and b2 joins b3.
        const Vec2 r = points[first + i] - (scaled(p_first, b0 + b1) + scaled(p_last, b2 + b3));
        x1 += dot(a1, r);
        x2 += dot(a2, r);
    }
    const double det = c11 * c22 - c12 * c12;
    double alpha1 = 0.0;
    double alpha2 = 0.0;
    // A near-singular system leaves both lengths at 0, which the check below turns into a third of
    // the chord. This happens, for instance, when a tangent is (0, 0).
    if (!(std::fabs(det) < 1e-12)) {
        alpha1 = (x1 * c22 - x2 * c12) / det;
        alpha2 = (c11 * x2 - c12 * x1) / det;
    }
    // Handles that are nearly zero, negative, or far longer than the chord come from an
    // ill-conditioned system; a third of the chord is the safe fallback.
    const double chord = length(p_last - p_first);
    if (alpha1 < 1e-6 * chord || alpha2 < 1e-6 * chord) {
        alpha1 = chord / 3.0;
        alpha2 = chord / 3.0;
    }
    // Written in negated form so that NaN lengths are replaced too. When the run's ends coincide
    // the chord is 0 and both handles become 0; the cubic shrinks to a point, and the caller
    // splits the piece unless its points all lie within tolerance.
    if (!(alpha1 <= 3.0 * chord && alpha2 <= 3.0 * chord)) {
        alpha1 = chord / 3.0;
        alpha2 = chord / 3.0;
    }
    return {p_first, p_first + scaled(start_tangent, alpha1), p_last + scaled(end_tangent, alpha2),
            p_last};
}

double refine_parameter(const CubicBezier& cubic, Vec2 point, double t) {
    const Vec2 r0 = scaled(cubic.p1 - cubic.p0, 3.0);
    const Vec2 r1 = scaled(cubic.p2 - cubic.p1, 3.0);
    const Vec2 r2 = scaled(cubic.p3 - cubic.p2, 3.0);
    const Vec2 s0 = scaled(r1 - r0, 2.0);
    const Vec2 s1 = scaled(r2 - r1, 2.0);
    const std::array<Vec2, 3> first_derivative = {r0, r1, r2};

    const Vec2 q = eval_cubic(cubic, t);
    const Vec2 q1 = eval_bezier(first_derivative, 2, t);
    const Vec2 q2 = scaled(s0, 1.0 - t) + scaled(s1, t);

    const Vec2 offset = q - point;
    const double numerator = dot(offset, q1);
    const double denominator = dot(q1, q1) + dot(offset, q2);
    if (std::fabs(denominator) < 1e-12) return t;
    return t - numerator / denominator;
}

std::vector<Vec2> normalize_points(std::span<const Vec2> points, Vec2 origin, double scale) {
    std::vector<Vec2> out;
    out.reserve(points.size());
    for (const Vec2& p : points) out.push_back(scaled(p - origin, scale));
    return out;
}

// Returns ascending indices of points where the path turns by at least angle_deg. The comparison
// is on cosines, so smaller means sharper: at 60 degrees the threshold is 0.5, and a right-angle
// turn, cosine 0, qualifies. Runs of fewer than seven points give no corners.
std::vector<std::uint64_t> detect_corners(std::span<const Vec2> points, double angle_deg,
                                          std::int32_t window) {
    std::vector<std::uint64_t> corners;
    if (!(angle_deg > 0.0) || window < 1) return corners;
    const double threshold = std::cos(angle_deg * std::numbers::pi / 180.0);

    // Shrink both windows on short runs. Signed 64-bit arithmetic keeps 6w + 3 from overflowing
    // for any 32-bit window.
    const std::int64_t n = static_cast<std::int64_t>(points.size());
    std::int64_t w = window;
    // With window 5 and 21 points, 33 would be needed, so w becomes 3 and the long window 9.
    // Candidates are then indices 9 to 11, whose long arms just fit inside the list.
    if (w > 1 && n < 6 * w + 3) w = std::max<std::int64_t>(1, n >= 3 ? (n - 3) / 6 : 0);
    std::int64_t long_window = 3 * w;
    if (long_window > 2 && n < 2 * long_window + 3) {
        long_window = std::max<std::int64_t>(2, n >= 3 ? (n - 3) / 2 : 0);
    }
    if (n < 2 * long_window + 3) return corners;

    const std::int64_t first = long_window;
    const std::int64_t last = n - long_window - 1;
    // Cosine of the turn at each candidate, the straighter of the two scales: a point has to
    // turn at both to count.
    std::vector<double> turn(static_cast<std::size_t>(n), 1.0);
    for (std::int64_t j = first; j <= last; ++j) {
        const Vec2 p = points[j];
        const double short_cos = dot(unit0(p - points[j - w]), unit0(points[j + w] - p));
        const double long_cos =
            dot(unit0(p - points[j - long_window]), unit0(points[j + long_window] - p));
        turn[j] = std::max(long_cos, short_cos);
    }

    std::int64_t previous = -1;
    for (std::int64_t m = first; m <= last; ++m) {
        if (!(turn[m] <= threshold)) continue;
        // Settles ties: of two equally sharp points closer than w, the earlier one is kept.
        if (previous >= 0 && m - previous < w) continue;
        bool sharpest = true;
        // Only candidates were measured, so the neighbourhood is cut to their range.
        const std::int64_t from = std::max(first, m - w);
        const std::int64_t to = std::min(last, m + w);
        for (std::int64_t k = from; k <= to && sharpest; ++k) sharpest = turn[m] <= turn[k];
        if (!sharpest) continue;
        corners.push_back(static_cast<std::uint64_t>(m));
        previous = m;
    }
    return corners;
}

std::vector<std::uint64_t> find_corners(std::span<const Vec2> points, double angle_deg,
                                        std::int32_t window) {
    if (points.empty()) return {};
    const Normalisation n = unit_extent(points);
    const std::vector<Vec2> normalised = normalize_points(points, n.origin, n.scale);
    return detect_corners(normalised, angle_deg, window);
}

// Appends to the output, whose existing size counts towards the cap. Once the cap is reached, the
// pieces still waiting each become one plain cubic instead of being dropped, so the path stays
// covered and the result can exceed the cap.
void fit_cubic_recursive(std::span<const Vec2> normalised, std::uint64_t first, std::uint64_t last,
                         Vec2 start_tangent, Vec2 end_tangent, double tolerance,
                         double tangent_distance, std::int32_t cap,
                         std::vector<CubicBezier>* output) {
    if (output == nullptr || !is_run_inside(normalised.size(), first, last)) return;
    const std::span<const Vec2> p = normalised;
    const double tolerance_sq = tolerance * tolerance;
    const double threshold = tangent_threshold(tolerance, tangent_distance);
    const std::size_t cap_count = cap > 0 ? static_cast<std::size_t>(cap) : 0;

    // Explicit last-in-first-out work stack: the left half of a split is pushed last so that it
    // is fitted first and the output stays in path order. Every split shortens both halves, so
    // the stack never holds more items than there are points.
    std::vector<FitSegment> stack;
    stack.push_back({first, last, start_tangent, end_tangent});
    while (!stack.empty()) {
        const FitSegment item = stack.back();
        stack.pop_back();
        const std::uint64_t f = item.first;
        const std::uint64_t l = item.last;
        if (l <= f) continue;
        if (output->size() >= cap_count || l == f + 1) {
            output->push_back(plain_cubic(p[f], p[l], item.start_tangent, item.end_tangent));
            continue;
        }

        std::vector<double> u = chord_length_parameters(p, f, l);
        CubicBezier cubic = generate_bezier(p, f, l, u, item.start_tangent, item.end_tangent);
        FitError error = max_fit_error(p, f, l, cubic, u);
        if (error.squared_error < tolerance_sq) {
            output->push_back(cubic);
            continue;
        }

        bool fitted = false;
        // Compares squares, so this admits errors below twice the tolerance. Worse fits are split
        // at once, as better parameters alone are unlikely to rescue them.
        if (error.squared_error < 4.0 * tolerance_sq) {
            for (int attempt = 0; attempt < kNewtonAttempts; ++attempt) {
                for (std::uint64_t i = 0; i < u.size(); ++i) {
                    u[i] = refine_parameter(cubic, p[f + i], u[i]);
                }
                cubic = generate_bezier(p, f, l, u, item.start_tangent, item.end_tangent);
                error = max_fit_error(p, f, l, cubic, u);
                if (error.squared_error < tolerance_sq) {
                    output->push_back(cubic);
                    fitted = true;
                    break;
                }
            }
        }
        if (fitted) continue;

        const std::uint64_t h = error.split;
        if (f < h && h < l) {
            // Both halves share one tangent line, negated for the right half so that it points
            // into that half. This keeps the joint smooth.
            const Vec2 centre = centre_tangent(p, h, threshold);
            stack.push_back({h, l, scaled(centre, -1.0), item.end_tangent});
            stack.push_back({f, h, item.start_tangent, centre});
        } else {
            output->push_back(cubic);
        }
    }
}

// Fits points 0 to last. Points after last produce no cubics, but still affect the scale, the
// corner search and the tangents. Fewer than two points, or a last that is 0 or out of range,
// gives an empty chain.
std::vector<CubicBezier> fit_cubic_beziers(std::span<const Vec2> points, std::uint64_t last,
                                           const CubicFitOptions& options) {
    const std::uint64_t n = points.size();
    if (n < 2 || last == 0 || last >= n) return {};

    const Normalisation norm = unit_extent(points);
    const std::vector<Vec2> q = normalize_points(points, norm.origin, norm.scale);
    const double tolerance = non_negative_nan_to_zero(options.tolerance) * norm.scale;
    const double tangent_distance = non_negative_nan_to_zero(options.tangent_distance) * norm.scale;
    const std::int32_t cap = options.max_cubics > 1 ? options.max_cubics : 1;

    std::vector<std::uint64_t> splits{0};
    if (options.corner_angle_deg > 0.0) {
        for (std::uint64_t c : detect_corners(q, options.corner_angle_deg, options.corner_window)) {
            // Keeps the split list strictly increasing and inside the fitted range, since corners
            // are searched for over the whole list.
            if (c > 0 && c < last && c > splits.back()) splits.push_back(c);
        }
    }
    splits.push_back(last);

    std::vector<CubicBezier> cubics;
    const double threshold = tangent_threshold(tolerance, tangent_distance);
    for (std::size_t i = 1; i < splits.size(); ++i) {
        const std::uint64_t s = splits[i - 1];
        const std::uint64_t t = splits[i];
        if (t <= s) continue;
        // Each section measures its own end directions, so the two sides of a corner do not share
        // a tangent and the corner stays sharp. Skipping points nearer than the threshold keeps
        // jitter out of the direction.
        std::uint64_t a = n - 1;
        for (std::uint64_t j = s + 1; j < n; ++j) {
            if (length(q[j] - q[s]) >= threshold) {
                a = j;
                break;
            }
        }
        std::uint64_t b = 0;
        for (std::uint64_t j = t; j-- > 0;) {
            if (length(q[j] - q[t]) >= threshold) {
                b = j;
                break;
            }
        }
        fit_cubic_recursive(q, s, t, unit0(q[a] - q[s]), unit0(q[b] - q[t]), tolerance,
                            tangent_distance, cap, &cubics);
    }

    const auto world = [&norm](Vec2 v) {
        return Vec2{v.x / norm.scale + norm.origin.x, v.y / norm.scale + norm.origin.y};
    };
    for (CubicBezier& c : cubics) c = {world(c.p0), world(c.p1), world(c.p2), world(c.p3)};

    // De-normalising rounds; the ends and joints are snapped so the chain is exactly continuous
    // and exactly spans the input.
    if (!cubics.empty()) {
        cubics.front().p0 = points[0];
        cubics.back().p3 = points[last];
        for (std::size_t i = 1; i < cubics.size(); ++i) cubics[i].p0 = cubics[i - 1].p3;
    }
    return cubics;
}

// Appends the polyline without p0, so consecutive cubics of a chain can be flattened into one list
// without repeating their joints.
void flatten_cubic(const CubicBezier& cubic, double tolerance, double max_step,
                   std::vector<Vec2>* output) {
    if (output == nullptr) return;
    const CubicBezier& c = cubic;
    const Vec2 d1{c.p0.x - 2.0 * c.p1.x + c.p2.x, c.p0.y - 2.0 * c.p1.y + c.p2.y};
    const Vec2 d2{c.p1.x - 2.0 * c.p2.x + c.p3.x, c.p1.y - 2.0 * c.p2.y + c.p3.y};
    // An upper bound on the length of the curve's second derivative. It is 0 when the control
    // points are evenly spaced on a line, and one step is then exact.
    const double m = 6.0 * std::sqrt(std::max(squared_length(d1), squared_length(d2)));

    // The step count is kept as a double until it is known to lie in 1..4096, so no
    // out-of-range or NaN value is ever converted to an integer.
    double steps = 1.0;
    if (m > 0.0) {
        steps = kMaxFlattenPoints;
        if (std::isfinite(tolerance) && tolerance > 0.0) {
            // A chord over a parameter step h strays from the curve by at most m * h * h / 8.
            // Control points (0, 0), (0, 1), (1, 1), (1, 0) give m of about 8.49, so a tolerance
            // of 0.01 needs 11 steps.
            steps = std::min(std::ceil(std::sqrt(m / (8.0 * tolerance))), kMaxFlattenPoints);
        }
    }
    if (max_step > 0.0) {
        // The control polygon is never shorter than the curve, so this bounds the average step
        // length. It can only raise the count: for the same cubic the polygon is 3 long, and a
        // max_step of 0.25 lifts 11 steps to 12.
        const double polygon = length(c.p1 - c.p0) + length(c.p2 - c.p1) + length(c.p3 - c.p2);
        const double by_step = std::ceil(polygon / max_step);
        if (by_step > steps) steps = by_step;
    }
    if (!(steps <= kMaxFlattenPoints)) steps = kMaxFlattenPoints;
    if (!(steps >= 1.0)) steps = 1.0;

    const int count = static_cast<int>(steps);
    const std::array<Vec2, 4> control = control_points(c);
    for (int i = 1; i < count; ++i) {
        output->push_back(eval_bezier(control, 3, static_cast<double>(i) / steps));
    }
    // The end point is copied, not evaluated, so it matches the next cubic's start exactly.
    output->push_back(c.p3);
}

}  // namespace tarnwick
