#include "engine/rectangle_shape.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "engine/shape_kinds_internal.h"

namespace tarnwick {

namespace {

using shape_detail::is_finite;
using shape_detail::pi;

struct ResizeHandle {
    const char* name;
    // Unit offset of the handle from the centre in local coordinates.
    double u;
    double v;
};

// Corners first, then edges; the order in which the geometry lists them.
constexpr ResizeHandle resize_handles[] = {
    {"nw", -1.0, -1.0}, {"ne", 1.0, -1.0}, {"se", 1.0, 1.0}, {"sw", -1.0, 1.0},
    {"n", 0.0, -1.0},   {"e", 1.0, 0.0},   {"s", 0.0, 1.0},  {"w", -1.0, 0.0},
};

// Most points per quarter arc of a rounded corner.
constexpr int max_arc_steps = 64;

const ResizeHandle* find_resize_handle(std::string_view name) {
    for (const ResizeHandle& handle : resize_handles) {
        if (name == handle.name) return &handle;
    }
    return nullptr;
}

// Maps local vectors and points of the rectangle to the world and back.
struct RectFrame {
    Vec2 center;
    double radians;

    Vec2 direction_to_world(Vec2 local) const { return shape_detail::rotate(local, radians); }
    Vec2 to_world(Vec2 local) const {
        const Vec2 turned = direction_to_world(local);
        return Vec2{center.x + turned.x, center.y + turned.y};
    }
    Vec2 to_local(Vec2 world) const {
        return shape_detail::rotate(Vec2{world.x - center.x, world.y - center.y}, -radians);
    }
};

RectFrame frame_of(const RectParams& params) {
    return RectFrame{params.center, shape_detail::radians_from_degrees(params.theta)};
}

// Points per quarter arc so that each chord stays within the tolerance of the arc: a chord
// spanning angle e lies at most r (1 - cos(e / 2)) inside it.
int arc_steps(double radius, double tolerance) {
    if (tolerance <= 0.0 || tolerance >= radius) return 1;
    const double step_angle = 2.0 * std::acos(1.0 - tolerance / radius);
    if (!(step_angle > 0.0) || !std::isfinite(step_angle)) return max_arc_steps;
    // Clamp while still a double so the conversion is always in range.
    const double steps = std::clamp(std::ceil((pi / 2.0) / step_angle), 1.0, double(max_arc_steps));
    return static_cast<int>(steps);
}

// The rounded outline runs from the right end of the "n" edge clockwise on screen, each corner
// contributing steps + 1 points.
void append_rounded_outline(const RectParams& params, double tolerance,
                            std::vector<Vec2>& outline) {
    const RectFrame frame = frame_of(params);
    const double r = params.radius;
    const int steps = arc_steps(r, tolerance);
    const double inner_x = params.hw - r;
    const double inner_y = params.hh - r;
    const Vec2 corner_centers[4] = {
        {inner_x, -inner_y}, {inner_x, inner_y}, {-inner_x, inner_y}, {-inner_x, -inner_y}};
    outline.reserve(4 * (std::size_t(steps) + 1) + 1);
    for (int corner = 0; corner < 4; ++corner) {
        const double start = (corner * 0.5 - 0.5) * pi;
        for (int j = 0; j <= steps; ++j) {
            const double g = start + j * (pi / 2.0) / steps;
            const Vec2& c = corner_centers[corner];
            outline.push_back(frame.to_world(Vec2{c.x + r * std::cos(g), c.y + r * std::sin(g)}));
        }
    }
}

void append_square_outline(const RectParams& params, std::vector<Vec2>& outline) {
    const RectFrame frame = frame_of(params);
    const double hw = params.hw;
    const double hh = params.hh;
    outline.push_back(frame.to_world(Vec2{-hw, -hh}));
    outline.push_back(frame.to_world(Vec2{hw, -hh}));
    outline.push_back(frame.to_world(Vec2{hw, hh}));
    outline.push_back(frame.to_world(Vec2{-hw, hh}));
}

void append_handles(const RectParams& params, std::vector<ShapeHandle>& handles) {
    const RectFrame frame = frame_of(params);
    for (const ResizeHandle& handle : resize_handles) {
        handles.push_back(
            {handle.name, frame.to_world(Vec2{handle.u * params.hw, handle.v * params.hh}),
             ShapeHandleKind::resize, frame.direction_to_world(Vec2{handle.u, handle.v})});
    }
    handles.push_back({"rotate", frame.to_world(Vec2{0.0, -params.hh}), ShapeHandleKind::rotate,
                       frame.direction_to_world(Vec2{0.0, -1.0})});
    handles.push_back({"round", frame.to_world(Vec2{params.radius - params.hw, -params.hh}),
                       ShapeHandleKind::head_or_radius, Vec2{0.0, 0.0}});
}

// The side opposite the handle stays put; the dragged side follows the point but the half size
// never drops below the line width, so dragging across the opposite side leaves a thin
// rectangle instead of a flipped or empty one.
void drag_resize(RectParams& params, const ResizeHandle& handle, Vec2 point, double width) {
    const RectFrame frame = frame_of(params);
    const Vec2 local = frame.to_local(point);
    double shift_x = 0.0;
    double shift_y = 0.0;
    if (handle.u != 0.0) {
        const double hw = std::max((local.x + handle.u * params.hw) * handle.u / 2.0, width);
        shift_x = handle.u * (hw - params.hw);
        params.hw = hw;
    }
    if (handle.v != 0.0) {
        const double hh = std::max((local.y + handle.v * params.hh) * handle.v / 2.0, width);
        shift_y = handle.v * (hh - params.hh);
        params.hh = hh;
    }
    const Vec2 shift = frame.direction_to_world(Vec2{shift_x, shift_y});
    params.center = Vec2{params.center.x + shift.x, params.center.y + shift.y};
}

// The rotate handle sits above the centre at theta 0, so the angle of the pointer about the
// centre is offset by a quarter turn.
void drag_rotate(RectParams& params, Vec2 point) {
    const double dx = point.x - params.center.x;
    const double dy = point.y - params.center.y;
    if (!(shape_detail::length(dx, dy) > 0.0)) return;
    params.theta = std::atan2(dy, dx) * shape_detail::degrees_per_radian + 90.0;
}

}  // namespace

RectParams rect_params(const Shape& shape) {
    RectParams params;
    params.center = shape_detail::point_or(shape, "center", Vec2{0.0, 0.0});
    params.hw = shape_detail::scalar_or(shape, "hw", 0.0);
    params.hh = shape_detail::scalar_or(shape, "hh", 0.0);
    params.theta = shape_detail::scalar_or(shape, "theta", 0.0);
    params.radius = shape_detail::scalar_or(shape, "radius", 0.0);
    return params;
}

void store_rect_params(Shape& shape, const RectParams& params) {
    set_shape_point(shape, "center", params.center);
    set_shape_scalar(shape, "hw", params.hw);
    set_shape_scalar(shape, "hh", params.hh);
    set_shape_scalar(shape, "theta", params.theta);
    set_shape_scalar(shape, "radius", params.radius);
}

void rect_normalize(Shape& shape) {
    RectParams params = rect_params(shape);
    if (!is_finite(params.center)) params.center = Vec2{0.0, 0.0};
    params.hw = std::isfinite(params.hw) ? std::fabs(params.hw) : 0.0;
    params.hh = std::isfinite(params.hh) ? std::fabs(params.hh) : 0.0;
    // Reduced to within one turn keeping its sign (725 -> 5, -370 -> -10), not wrapped further.
    params.theta = std::isfinite(params.theta) ? std::fmod(params.theta, 360.0) : 0.0;
    params.radius = std::isfinite(params.radius)
                        ? std::clamp(params.radius, 0.0, std::min(params.hw, params.hh))
                        : 0.0;
    store_rect_params(shape, params);
}

bool rect_validate(const Shape& shape) {
    const RectParams params = rect_params(shape);
    if (!is_finite(params.center) || !std::isfinite(params.hw) || !std::isfinite(params.hh)) {
        return false;
    }
    const double least = shape.width / 4.0;
    return 2.0 * params.hw > least && 2.0 * params.hh > least;
}

bool rect_build_geometry(const Shape& shape, ShapeGeometry& geometry) {
    const RectParams params = rect_params(shape);
    std::vector<Vec2> outline;
    if (params.radius > 0.0) {
        append_rounded_outline(params, shape.width / 16.0, outline);
    } else {
        append_square_outline(params, outline);
    }
    outline.push_back(outline.front());
    geometry.polylines.push_back(std::move(outline));

    append_handles(params, geometry.handles);

    geometry.has_frame = true;
    geometry.frame_center = params.center;
    geometry.frame_half_width = params.hw;
    geometry.frame_half_height = params.hh;
    geometry.frame_theta = params.theta;
    return true;
}

bool rect_drag_handle(Shape& shape, std::string_view handle, Vec2 point) {
    // A non-finite pointer position cannot be honoured; normalising it would throw the shape
    // back to the origin with no size.
    if (!is_finite(point)) return false;

    RectParams params = rect_params(shape);
    if (const ResizeHandle* resize = find_resize_handle(handle)) {
        drag_resize(params, *resize, point, shape.width);
    } else if (handle == "rotate") {
        drag_rotate(params, point);
    } else if (handle == "round") {
        // Distance of the point from the left edge along the rectangle's x axis.
        params.radius = frame_of(params).to_local(point).x + params.hw;
    } else {
        return false;
    }
    store_rect_params(shape, params);
    rect_normalize(shape);
    return true;
}

Shape rect_create_from_drag(Vec2 start, Vec2 end, double width) {
    Shape shape = shape_detail::new_shape(rect_shape_kind, width);
    RectParams params;
    params.center = shape_detail::midpoint(start, end);
    params.hw = std::fabs(end.x - start.x) / 2.0;
    params.hh = std::fabs(end.y - start.y) / 2.0;
    params.theta = 0.0;
    params.radius = 0.0;
    store_rect_params(shape, params);
    return shape;
}

}  // namespace tarnwick
