#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>

#include "engine/geometry.h"
#include "engine/stroke.h"

namespace tarnwick {

// An editable vector shape (arrow, rectangle), drawn through an ordinary stroke whose
// shape_id names it. The named points and scalars belong to the shape's kind; keys a kind
// does not know are kept and ignored. Map keys order byte-wise.
struct Shape {
    int32_t kind = 0;     // 1 arrow, 2 rect; 0 for the fallback record of an unknown kind
    int32_t variant = 1;  // at least 1 after normalisation; carried, not interpreted
    double width = 2.0;   // line width in world units
    double opacity = 1.0;
    std::array<double, 3> color{0.1, 0.1, 0.1};
    std::map<std::string, Vec2> points;  // world coordinates
    std::map<std::string, double> scalars;
    Vec2 anchor_origin;  // world origin at which anchor_points were taken
    // Exact copy of points relative to anchor_origin, kept while the world origin is away
    // from it so that moving back restores the points without rounding drift.
    std::map<std::string, Vec2> anchor_points;
};

// One undoable change of a shape stroke: the stroke and shape before and after, expressed
// in the world origin `origin`.
struct ShapeEdit {
    int32_t stroke_id = 0;
    Stroke stroke_before;
    Stroke stroke_after;
    Shape shape_before;
    Shape shape_after;
    Vec2 origin;
};

// The open interactive edit of one shape. Inactive means every field at its default.
struct ShapeEditSession {
    bool active = false;
    int32_t stroke_id = 0;
    Stroke stroke;  // the stroke as it was when the session began
    Shape shape;    // the shape as it was when the session began
    Vec2 origin;    // world origin when the session began
};

}  // namespace tarnwick
