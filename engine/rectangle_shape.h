#pragma once

// The rectangle shape kind: a rectangle rotated about its centre, with optionally rounded
// corners. Local coordinates are those of the unrotated rectangle centred at the origin, y
// growing downwards as on screen, so the "n" edge lies at local y = -hh. Handles: "nw", "ne",
// "se", "sw", "n", "e", "s", "w" (resize), "rotate" and "round".

#include <string_view>

#include "engine/geometry.h"
#include "engine/shape.h"
#include "engine/shape_kinds.h"

namespace tarnwick {

// The rectangle's parameters as stored in a shape (point "center"; scalars "hw", "hh", "theta",
// "radius"). World units; `theta` is the rotation about the centre in degrees.
struct RectParams {
    Vec2 center{};
    double hw = 0.0;
    double hh = 0.0;
    double theta = 0.0;
    double radius = 0.0;
};

// Reads the parameters, 0 for every missing key.
RectParams rect_params(const Shape& shape);
// Writes all five keys, overwriting or inserting.
void store_rect_params(Shape& shape, const RectParams& params);

void rect_normalize(Shape& shape);
bool rect_validate(const Shape& shape);
bool rect_build_geometry(const Shape& shape, ShapeGeometry& geometry);
bool rect_drag_handle(Shape& shape, std::string_view handle, Vec2 point);
Shape rect_create_from_drag(Vec2 start, Vec2 end, double width);

}  // namespace tarnwick
