#pragma once

// Cubic Bézier geometry for finished strokes: evaluation, corner detection, a least-squares
// fit of a continuous chain of cubics to a polyline (Schneider's scheme with an explicit work
// stack and a soft cap), and flattening of a cubic back into points.
//
// Every function is pure and works on caller-owned data. Index arguments that fall outside the
// point list are refused (an empty result or nothing appended) rather than read out of range.

#include <cstdint>
#include <span>
#include <vector>

#include "engine/geometry.h"

namespace tarnwick {

// Four control points in order: start, start handle, end handle, end.
struct CubicBezier {
    Vec2 p0;
    Vec2 p1;
    Vec2 p2;
    Vec2 p3;
};

struct CubicFitOptions {
    // Largest allowed distance between an input point and the curve at that point's parameter.
    // Negative or NaN counts as 0.
    double tolerance = 0.0;
    // Turning angle (degrees) at or above which a point splits the run into separately fitted
    // pieces; not greater than 0 turns corner splitting off.
    double corner_angle_deg = 0.0;
    // The short corner-detection window, in points.
    std::int32_t corner_window = 4;
    // Least distance from a point at which its tangent direction is measured. Negative or NaN
    // counts as 0.
    double tangent_distance = 0.0;
    // Soft cap on the number of fitted cubics; values below 2 act as 1.
    std::int32_t max_cubics = 4000;
};

// A pending piece of the fit. The tangents are unit vectors or (0, 0); the start tangent
// points from the first point into the run, the end tangent from the last point back into it.
struct FitSegment {
    std::uint64_t first = 0;
    std::uint64_t last = 0;
    Vec2 start_tangent;
    Vec2 end_tangent;
};

// The Bézier curve of the given degree (0..3, reading degree + 1 control points) at t, by de
// Casteljau's scheme. (0, 0) for a degree outside 0..3 or when too few points are given.
Vec2 eval_bezier(std::span<const Vec2> control, int degree, double t);

// Normalised chord-length parameters of points[first..last], one per point, from 0 to 1; uniform
// when the run has no length. Empty when first..last is not a run inside the list.
std::vector<double> chord_length_parameters(std::span<const Vec2> points, std::uint64_t first,
                                            std::uint64_t last);

// Least-squares cubic from points[first] to points[last] with the given end tangents, for the
// given parameters (one per point of the run). A cubic of zeros when the run or the parameter
// count does not fit the list.
CubicBezier generate_bezier(std::span<const Vec2> points, std::uint64_t first, std::uint64_t last,
                            std::span<const double> parameters, Vec2 start_tangent,
                            Vec2 end_tangent);

// One Newton-Raphson step towards the parameter of the curve point nearest to `point`. The
// result is not clamped to 0..1.
double refine_parameter(const CubicBezier& cubic, Vec2 point, double t);

// (p - origin) x scale for every point.
std::vector<Vec2> normalize_points(std::span<const Vec2> points, Vec2 origin, double scale);

// Ascending indices of the points where the run turns by at least angle_deg at both the short
// window and a long window of three times its length. Needs at least 7 points; a NaN angle
// finds no corners.
std::vector<std::uint64_t> detect_corners(std::span<const Vec2> points, double angle_deg,
                                          std::int32_t window);

// detect_corners on the points normalised to unit extent, so the result does not depend on the
// stroke's size or position.
std::vector<std::uint64_t> find_corners(std::span<const Vec2> points, double angle_deg,
                                        std::int32_t window);

// Fits points[first..last] of the normalised list and appends the cubics of that piece to
// `output` in path order. `cap` is soft: once `output` holds that many cubics, every pending
// piece becomes one plain cubic. Does nothing when `output` is null or the run is not inside the
// list.
void fit_cubic_recursive(std::span<const Vec2> normalised, std::uint64_t first, std::uint64_t last,
                         Vec2 start_tangent, Vec2 end_tangent, double tolerance,
                         double tangent_distance, std::int32_t cap,
                         std::vector<CubicBezier>* output);

// A continuous chain of cubics through points[0..last], in path order, split at corners when
// the options ask for it. The chain starts exactly at points[0], ends exactly at points[last],
// and each cubic starts exactly where the previous one ends. Points after `last` still count for
// the normalisation and for tangent estimates. Empty when there are fewer than two points,
// `last` is 0 or `last` is past the end.
std::vector<CubicBezier> fit_cubic_beziers(std::span<const Vec2> points, std::uint64_t last,
                                           const CubicFitOptions& options);

// Appends between 1 and 4096 points of the cubic, ending exactly at p3 (p0 is not appended):
// enough for the flattening error to stay within `tolerance` (4096 when it is not positive)
// and, when `max_step` is positive, for steps along the control polygon no longer than it. Does
// nothing when `output` is null.
void flatten_cubic(const CubicBezier& cubic, double tolerance, double max_step,
                   std::vector<Vec2>* output);

}  // namespace tarnwick
