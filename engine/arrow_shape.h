#pragma once

// The arrow shape kind: a quadratic curve from tail `a` to tip `b`, bent by control point `c`,
// with a two-barbed head at the tip. Handles: "a", "b", "curve", "head".

#include <string_view>

#include "engine/geometry.h"
#include "engine/shape.h"
#include "engine/shape_kinds.h"

namespace tarnwick {

// The arrow's parameters as stored in a shape (points "a", "b", "c"; scalars "head_len",
// "barb"). World units; `barb` in degrees between each barb and the shaft.
struct ArrowParams {
    Vec2 a{};
    Vec2 b{};
    Vec2 c{};
    double head_len = 0.0;
    double barb = 26.0;
};

// Reads the parameters; a missing "b" is `a`, a missing "c" the midpoint of `a` and `b`.
ArrowParams arrow_params(const Shape& shape);
// Writes all five keys, overwriting or inserting.
void store_arrow_params(Shape& shape, const ArrowParams& params);

// Unit direction of the arrow at its tip: from `c` to `b`, else from `a` to `b`, else (1, 0).
Vec2 arrow_direction(const ArrowParams& params);

void arrow_normalize(Shape& shape);
bool arrow_validate(const Shape& shape);
bool arrow_build_geometry(const Shape& shape, ShapeGeometry& geometry);
bool arrow_drag_handle(Shape& shape, std::string_view handle, Vec2 point);
Shape arrow_create_from_drag(Vec2 start, Vec2 end, double width);
void arrow_rescale(Shape& shape, double previous_width);

}  // namespace tarnwick
