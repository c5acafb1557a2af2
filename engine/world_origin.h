#pragma once

#include "engine/geometry.h"
#include "engine/shape.h"

namespace tarnwick {

// Moves a shape's named points from origin `from` to origin `to`. The first move keeps an
// exact copy of the points (anchor_points, anchor_origin); every later move is computed from
// that copy, and moving back to the anchor origin restores the points bit for bit and drops
// the copy. Anchors that no longer describe the current points (the shape was edited after
// they were taken) are replaced by the current points before moving. A null shape is ignored.
void translate_shape(Shape* shape, Vec2 from, Vec2 to);

}  // namespace tarnwick
