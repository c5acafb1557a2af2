/*
 * Measures how far a point lies from a tapered capsule by projecting it onto the axis and
 * subtracting the radius there.
 */
#include "engine/capsule_distance.h"

#include <algorithm>
#include <cmath>

namespace tarnwick {

double capsule_distance(Vec2 q, Vec2 p0, Vec2 p1, double r0, double r1) {
    const double larger = std::max(r0, r1);
    const double epsilon = std::min(std::max(larger, 0.0) * 1e-6, 1e-8);
    const double dx = p1.x - p0.x;
    const double dy = p1.y - p0.y;
    const double wx = q.x - p0.x;
    const double wy = q.y - p0.y;
    const double length2 = dx * dx + dy * dy;
    if (length2 <= epsilon * epsilon) return std::sqrt(wx * wx + wy * wy) - larger;
    // For p0 (0, 0), p1 (10, 0), radii 1 and 3 and q (5, 4), t is 0.5 and the result 4 - 2 = 2.
    const double t = std::clamp((wx * dx + wy * dy) / length2, 0.0, 1.0);
    const double ex = q.x - (p0.x + t * dx);
    const double ey = q.y - (p0.y + t * dy);
    return std::sqrt(ex * ex + ey * ey) - ((1.0 - t) * r0 + t * r1);
}

}  // namespace tarnwick
