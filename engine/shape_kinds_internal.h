#pragma once

// Small helpers shared by the shape kinds. Not part of the engine's interface.

#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>

#include "engine/geometry.h"
#include "engine/shape.h"

namespace tarnwick::shape_detail {

// Degrees per radian, the factor the kinds use to turn an angle from atan2 or acos into degrees.
inline constexpr double degrees_per_radian = 57.29577951308232;
inline constexpr double pi = std::numbers::pi;

inline bool is_finite(Vec2 p) {
    return std::isfinite(p.x) && std::isfinite(p.y);
}

inline double length(double x, double y) {
    return std::hypot(x, y);
}

inline Vec2 midpoint(Vec2 a, Vec2 b) {
    return Vec2{(a.x + b.x) / 2.0, (a.y + b.y) / 2.0};
}

// Rotates (x, y) by an angle in radians, counter-clockwise for y up (clockwise on screen).
inline Vec2 rotate(Vec2 v, double radians) {
    const double c = std::cos(radians);
    const double s = std::sin(radians);
    return Vec2{v.x * c - v.y * s, v.x * s + v.y * c};
}

inline double radians_from_degrees(double degrees) {
    return degrees * pi / 180.0;
}

// A shape of the kind with the given line width, in the style every new shape starts with
// (variant 1, opaque, dark grey) and with no parameters yet.
inline Shape new_shape(std::int32_t kind, double width) {
    Shape shape;
    shape.kind = kind;
    shape.variant = 1;
    shape.width = width;
    shape.opacity = 1.0;
    shape.color = {0.1, 0.1, 0.1};
    return shape;
}

// The stored point for a key, or the fallback when the shape has none; never inserts.
inline Vec2 point_or(const Shape& shape, const char* key, Vec2 fallback) {
    const auto it = shape.points.find(key);
    return it == shape.points.end() ? fallback : it->second;
}

inline double scalar_or(const Shape& shape, const char* key, double fallback) {
    const auto it = shape.scalars.find(key);
    return it == shape.scalars.end() ? fallback : it->second;
}

}  // namespace tarnwick::shape_detail
