/*
 * Flattens cubic curves into chords and trims closed polygons to the area around a tile.
 * flatten_curve appends only end points, so the curve's start must already be in the contour.
 * emit_clipped_polygon then cuts that contour against the four sides in turn and moves what is
 * left into the path. Both read the width and height, which must be set beforehand, and neither
 * resets the subdivision count.
 */
#include "text/contour_builder.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace tarnwick::text {

namespace {

// Distance of p from the segment a-b, the foot clamped to the segment.
double distance_to_segment(Vec2 p, Vec2 a, Vec2 b) {
    const double dx = b.x - a.x;
    const double dy = b.y - a.y;
    const double length_squared = dx * dx + dy * dy;
    // When both ends coincide there is no direction to project on, so the distance to the point is
    // used, which keeps a looping curve from passing as flat.
    if (std::sqrt(length_squared) < 1e-15) return std::hypot(p.x - a.x, p.y - a.y);
    // For a = (0, 0), b = (10, 0) and p = (13, 4), t is 1.3, clamped to 1, and the distance is 5,
    // not 4.
    const double t = std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / length_squared, 0.0, 1.0);
    return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

Vec2 halfway(Vec2 a, Vec2 b) {
    return {(a.x + b.x) * 0.5, (a.y + b.y) * 0.5};
}

enum class Boundary { left, right, top, bottom };

bool inside(Vec2 p, Boundary boundary, double limit) {
    // Written so that a NaN coordinate is outside.
    switch (boundary) {
        case Boundary::left:
            return p.x >= limit;
        case Boundary::right:
            return p.x <= limit;
        case Boundary::top:
            return p.y >= limit;
        case Boundary::bottom:
            return p.y <= limit;
    }
    return false;
}

// The point where a-b crosses the boundary, the clipped coordinate exactly on it.
Vec2 crossing(Vec2 a, Vec2 b, Boundary boundary, double limit) {
    if (boundary == Boundary::left || boundary == Boundary::right) {
        // The ends lie on different sides, so finite ones never give a zero divisor. With limit
        // -1, (-3, 0) to (1, 8) gives t = 0.5 and the point (-1, 4).
        const double t = (limit - a.x) / (b.x - a.x);
        return {limit, a.y + t * (b.y - a.y)};
    }
    const double t = (limit - a.y) / (b.y - a.y);
    return {a.x + t * (b.x - a.x), limit};
}

void clip_against(const std::vector<Vec2>& in, std::vector<Vec2>& out, Boundary boundary,
                  double limit) {
    out.clear();
    if (in.empty()) return;
    // Starting from the last point makes the closing edge the first one clipped.
    Vec2 previous = in.back();
    bool previous_inside = inside(previous, boundary, limit);
    for (const Vec2& current : in) {
        const bool current_inside = inside(current, boundary, limit);
        // The crossing goes in before the current point, which keeps the outline's order whether
        // the edge enters or leaves.
        if (current_inside != previous_inside) {
            out.push_back(crossing(previous, current, boundary, limit));
        }
        if (current_inside) out.push_back(current);
        previous = current;
        previous_inside = current_inside;
    }
}

}  // namespace

void flatten_curve(ContourBuilder& builder, Vec2 p0, Vec2 p1, Vec2 p2, Vec2 p3, int depth) {
    if (builder.counters) ++builder.counters->curve_subdivisions;
    // Every call counts, also one that ends at a chord, so a curve halved once uses three.
    ++builder.subdivisions;
    if (builder.subdivisions > glyph_subdivision_budget || depth > glyph_subdivision_depth_limit) {
        throw std::runtime_error("Glyph subdivision budget exceeded");
    }
    const double min_x = std::min({p0.x, p1.x, p2.x, p3.x});
    const double max_x = std::max({p0.x, p1.x, p2.x, p3.x});
    const double min_y = std::min({p0.y, p1.y, p2.y, p3.y});
    const double max_y = std::max({p0.y, p1.y, p2.y, p3.y});
    // The curve stays within the box of its control points, so one beyond a side cannot show. Its
    // end point is still added, to keep the contour connected.
    if (max_x < -1 || min_x > builder.width + 1.0 || max_y < -1 || min_y > builder.height + 1.0) {
        builder.contour.push_back(p3);
        return;
    }
    const double flatness =
        std::max(distance_to_segment(p1, p0, p3), distance_to_segment(p2, p0, p3));
    if (flatness <= flatness_tolerance) {
        builder.contour.push_back(p3);
        return;
    }
    // One axis with 0, 0, 8, 8 gives 0, 4, 8, then 2, 6, then 4: the halves are 0, 0, 2, 4 and 4,
    // 6, 8, 8.
    const Vec2 p01 = halfway(p0, p1);
    const Vec2 p12 = halfway(p1, p2);
    const Vec2 p23 = halfway(p2, p3);
    const Vec2 p012 = halfway(p01, p12);
    const Vec2 p123 = halfway(p12, p23);
    const Vec2 middle = halfway(p012, p123);
    flatten_curve(builder, p0, p01, p012, middle, depth + 1);
    flatten_curve(builder, middle, p123, p23, p3, depth + 1);
}

void emit_clipped_polygon(ContourBuilder& builder) {
    std::vector<Vec2>& contour = builder.contour;
    if (builder.counters) {
        builder.counters->largest_contour =
            std::max<uint64_t>(builder.counters->largest_contour, contour.size());
    }
    const struct {
        Boundary boundary;
        double limit;
    } boundaries[] = {{Boundary::left, -1.0},
                      {Boundary::right, builder.width + 1.0},
                      {Boundary::top, -1.0},
                      {Boundary::bottom, builder.height + 1.0}};
    for (const auto& [boundary, limit] : boundaries) {
        if (contour.empty()) break;
        clip_against(contour, builder.scratch, boundary, limit);
        // The output of one side becomes the input of the next.
        contour.swap(builder.scratch);
    }
    // A NaN point is outside every boundary, but a crossing towards it is NaN as well; such
    // points place nothing, so they are left out of the polygon.
    std::erase_if(contour,
                  [](const Vec2& p) { return !std::isfinite(p.x) || !std::isfinite(p.y); });
    if (contour.size() >= 3) {
        builder.path.points.insert(builder.path.points.end(), contour.begin(), contour.end());
        // Ends are running totals: contours of 4 and 3 points store 4 and 7.
        builder.path.contour_ends.push_back(builder.path.points.size());
    }
    contour.clear();
}

}  // namespace tarnwick::text
