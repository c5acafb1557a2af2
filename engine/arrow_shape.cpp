#include "engine/arrow_shape.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "engine/shape_kinds_internal.h"

namespace tarnwick {

namespace {

using shape_detail::is_finite;
using shape_detail::length;
using shape_detail::midpoint;

// Most segments a shaft is flattened into; a strongly bent arrow never has more than 257 points.
constexpr int max_shaft_segments = 256;

// Segments for the shaft so that the flattened curve stays within w / 16 of the true one: the
// deviation of a quadratic flattened into n pieces is at most |a - 2c + b| / (4 n^2).
int shaft_segments(const ArrowParams& params, double width) {
    const double bend_x = params.a.x - 2.0 * params.c.x + params.b.x;
    const double bend_y = params.a.y - 2.0 * params.c.y + params.b.y;
    const double bend = length(bend_x, bend_y);
    if (!(bend > 0.0) || !(width > 0.0)) return 1;
    const double tolerance = width / 16.0;
    const double root = std::sqrt(bend / (4.0 * tolerance));
    if (!std::isfinite(root)) return max_shaft_segments;
    // Clamp while still a double so the conversion is always in range.
    const double segments = std::clamp(std::ceil(root), 1.0, double(max_shaft_segments));
    return static_cast<int>(segments);
}

Vec2 quadratic_point(const ArrowParams& params, double t) {
    const double u = 1.0 - t;
    const double k0 = u * u;
    const double k1 = 2.0 * t * u;
    const double k2 = t * t;
    return Vec2{k0 * params.a.x + k1 * params.c.x + k2 * params.b.x,
                k0 * params.a.y + k1 * params.c.y + k2 * params.b.y};
}

// The end of a barb: from the tip, head_len along the shaft direction reversed and turned by
// the given angle.
Vec2 barb_end(const ArrowParams& params, Vec2 back, double radians) {
    const Vec2 turned = shape_detail::rotate(back, radians);
    return Vec2{params.b.x + params.head_len * turned.x, params.b.y + params.head_len * turned.y};
}

// The head handle places the barb: its distance from the tip is the head length and its angle
// against the reversed shaft direction the barb angle.
void drag_head(ArrowParams& params, Vec2 point) {
    const Vec2 direction = arrow_direction(params);
    const double dx = point.x - params.b.x;
    const double dy = point.y - params.b.y;
    const double r = length(dx, dy);
    if (r > 0.0) {
        const double cosine = std::clamp((dx * -direction.x + dy * -direction.y) / r, -1.0, 1.0);
        params.barb = std::acos(cosine) * shape_detail::degrees_per_radian;
    }
    params.head_len = r;
}

}  // namespace

ArrowParams arrow_params(const Shape& shape) {
    ArrowParams params;
    params.a = shape_detail::point_or(shape, "a", Vec2{0.0, 0.0});
    params.b = shape_detail::point_or(shape, "b", params.a);
    params.c = shape_detail::point_or(shape, "c", midpoint(params.a, params.b));
    params.head_len = shape_detail::scalar_or(shape, "head_len", 0.0);
    params.barb = shape_detail::scalar_or(shape, "barb", 26.0);
    return params;
}

void store_arrow_params(Shape& shape, const ArrowParams& params) {
    set_shape_point(shape, "a", params.a);
    set_shape_point(shape, "b", params.b);
    set_shape_point(shape, "c", params.c);
    set_shape_scalar(shape, "head_len", params.head_len);
    set_shape_scalar(shape, "barb", params.barb);
}

Vec2 arrow_direction(const ArrowParams& params) {
    const Vec2 candidates[2] = {params.c, params.a};
    for (const Vec2& from : candidates) {
        const double dx = params.b.x - from.x;
        const double dy = params.b.y - from.y;
        const double len = length(dx, dy);
        if (std::isfinite(len) && len > 0.0) return Vec2{dx / len, dy / len};
    }
    return Vec2{1.0, 0.0};
}

void arrow_normalize(Shape& shape) {
    ArrowParams params = arrow_params(shape);
    if (!is_finite(params.a)) params.a = Vec2{0.0, 0.0};
    if (!is_finite(params.b)) params.b = params.a;
    if (!is_finite(params.c)) params.c = midpoint(params.a, params.b);
    params.barb = std::isfinite(params.barb) ? std::clamp(params.barb, 5.0, 85.0) : 26.0;

    // The head is never longer than half the arrow, and never shorter than three line widths or
    // half the arrow, whichever is less.
    const double half =
        std::max(length(params.b.x - params.a.x, params.b.y - params.a.y) / 2.0, 0.0);
    const double floor = std::min(3.0 * shape.width, half);
    if (!std::isfinite(params.head_len)) params.head_len = 0.35 * half;
    params.head_len = std::min(params.head_len, half);
    params.head_len = std::max(params.head_len, floor);

    store_arrow_params(shape, params);
}

bool arrow_validate(const Shape& shape) {
    const ArrowParams params = arrow_params(shape);
    if (!is_finite(params.a) || !is_finite(params.b) || !is_finite(params.c)) return false;
    const double len = length(params.b.x - params.a.x, params.b.y - params.a.y);
    return std::isfinite(len) && len > shape.width / 4.0;
}

bool arrow_build_geometry(const Shape& shape, ShapeGeometry& geometry) {
    const ArrowParams params = arrow_params(shape);

    const int segments = shaft_segments(params, shape.width);
    std::vector<Vec2> shaft;
    shaft.reserve(std::size_t(segments) + 1);
    for (int i = 0; i <= segments; ++i) {
        shaft.push_back(quadratic_point(params, double(i) / double(segments)));
    }
    geometry.polylines.push_back(std::move(shaft));

    const Vec2 direction = arrow_direction(params);
    const Vec2 back{-direction.x, -direction.y};
    const double phi = shape_detail::radians_from_degrees(params.barb);
    const bool has_head = params.head_len > 0.0;
    Vec2 head_handle = params.b;
    if (has_head) {
        const Vec2 barb1 = barb_end(params, back, phi);
        const Vec2 barb2 = barb_end(params, back, -phi);
        geometry.polylines.push_back({barb1, params.b, barb2});
        head_handle = barb1;
    }

    geometry.handles.push_back({"a", params.a, ShapeHandleKind::end_point, Vec2{0.0, 0.0}});
    geometry.handles.push_back({"b", params.b, ShapeHandleKind::end_point, Vec2{0.0, 0.0}});
    geometry.handles.push_back({"curve", params.c, ShapeHandleKind::curve_control, Vec2{0.0, 0.0}});
    geometry.handles.push_back(
        {"head", head_handle, ShapeHandleKind::head_or_radius, Vec2{0.0, 0.0}});
    // No frame: the caller frames the bounding box of the polylines.
    return true;
}

bool arrow_drag_handle(Shape& shape, std::string_view handle, Vec2 point) {
    // A non-finite pointer position cannot be honoured; normalising it would throw the shape
    // back to the origin.
    if (!is_finite(point)) return false;

    ArrowParams params = arrow_params(shape);
    if (handle == "a" || handle == "b") {
        // Moving an end keeps the bend: the control point follows the midpoint of the ends.
        Vec2& end = handle == "a" ? params.a : params.b;
        const double shift_x = (point.x - end.x) / 2.0;
        const double shift_y = (point.y - end.y) / 2.0;
        end = point;
        params.c = Vec2{params.c.x + shift_x, params.c.y + shift_y};
    } else if (handle == "curve") {
        params.c = point;
    } else if (handle == "head") {
        drag_head(params, point);
    } else {
        return false;
    }
    store_arrow_params(shape, params);
    arrow_normalize(shape);
    return true;
}

Shape arrow_create_from_drag(Vec2 start, Vec2 end, double width) {
    Shape shape = shape_detail::new_shape(arrow_shape_kind, width);
    ArrowParams params;
    params.a = start;
    params.b = end;
    params.c = midpoint(start, end);
    params.head_len = 6.0 * width;
    params.barb = 26.0;
    store_arrow_params(shape, params);
    return shape;
}

void arrow_rescale(Shape& shape, double previous_width) {
    if (!(previous_width > 0.0) || !(shape.width > 0.0)) return;
    const double head_len = shape_detail::scalar_or(shape, "head_len", 0.0);
    set_shape_scalar(shape, "head_len", head_len * shape.width / previous_width);
}

}  // namespace tarnwick
