#pragma once

#include "engine/geometry.h"

namespace tarnwick {

// Signed distance (world units, negative inside) from `q` to the tapered capsule swept by a
// disc moving from p0 with radius r0 to p1 with radius r1. The radius at the nearest point of
// the axis is interpolated linearly along it. When the ends are closer together than a
// millionth of the larger radius (at most 1e-8 units) the capsule is treated as the disc of
// the larger radius around p0.
double capsule_distance(Vec2 q, Vec2 p0, Vec2 p1, double r0, double r1);

}  // namespace tarnwick
