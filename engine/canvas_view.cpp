/*
 * Converts points between world units and window pixels by shifting, rotating and scaling them,
 * with both directions sanitising the view first so that they work from the same finite numbers.
 */
#include "engine/canvas_view.h"

#include <algorithm>
#include <cmath>

namespace tarnwick {

namespace {
constexpr double kDegreesToRadians = 0.017453292519943295;
}

CanvasView sanitize_canvas_view(const CanvasView& view) {
    CanvasView v = view;
    if (!std::isfinite(v.center_x)) v.center_x = 0.0;
    if (!std::isfinite(v.center_y)) v.center_y = 0.0;
    // NaN, infinity, zero and negative zooms all fall to the else branch, so client_to_world never
    // divides by zero.
    if (std::isfinite(v.zoom) && v.zoom > 0.0) {
        v.zoom = std::clamp(v.zoom, kMinViewZoom, kMaxViewZoom);
    } else {
        v.zoom = 1.0;
    }
    v.rotation_deg = normalize_degrees(v.rotation_deg);
    return v;
}

Vec2 world_to_client(const CanvasView& view, Vec2 world, int32_t width, int32_t height) {
    const CanvasView v = sanitize_canvas_view(view);
    // The angle is negated because a view turned one way shows its content turned the other. At 90
    // degrees and zoom 2, a point 1 unit right of the centre lands 2 pixels above it.
    const double t = -v.rotation_deg * kDegreesToRadians;
    const double c = std::cos(t);
    const double s = std::sin(t);
    const double dx = world.x - v.center_x;
    const double dy = world.y - v.center_y;
    const double half_w = static_cast<double>(std::max<int32_t>(width, 1)) * 0.5;
    const double half_h = static_cast<double>(std::max<int32_t>(height, 1)) * 0.5;
    return {(c * dx - s * dy) * v.zoom + half_w, (c * dy + s * dx) * v.zoom + half_h};
}

Vec2 client_to_world(const CanvasView& view, Vec2 client, int32_t width, int32_t height) {
    const CanvasView v = sanitize_canvas_view(view);
    const double t = v.rotation_deg * kDegreesToRadians;
    const double c = std::cos(t);
    const double s = std::sin(t);
    const double half_w = static_cast<double>(std::max<int32_t>(width, 1)) * 0.5;
    const double half_h = static_cast<double>(std::max<int32_t>(height, 1)) * 0.5;
    // Steps are undone in reverse order: offset, zoom, then rotation.
    const double fx = (client.x - half_w) / v.zoom;
    const double fy = (client.y - half_h) / v.zoom;
    return {c * fx - s * fy + v.center_x, c * fy + s * fx + v.center_y};
}

}  // namespace tarnwick
