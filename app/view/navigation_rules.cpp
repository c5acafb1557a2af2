/*
 * Pure functions over zoom, centre and rotation: they hold no state and can be called in any
 * order. Limits come from view_zoom_max and view_zoom_min and are applied only by clamp_view_zoom,
 * so the interpolated and fitted views are returned unclamped. Zoom is client pixels per world
 * unit throughout.
 */
#include "app/view/navigation_rules.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double degrees_to_radians = 0.017453292519943295;

}  // namespace

double view_zoom_max(double center_x, double center_y) {
    const double largest = std::max({std::fabs(center_x), std::fabs(center_y), 1.0});
    // At the origin the quotient is 2^44, about 1.76e13, so the 1e12 cap applies; at a coordinate
    // of 1e12 it is about 17.6.
    const double limit = std::min(1.0 / (largest * 256.0 * std::ldexp(1.0, -52)), 1e12);
    // A NaN centre has no precision left to speak of; the bound stays valid.
    return std::isnan(limit) ? 1.0 : std::max(limit, 1.0);
}

double view_zoom_min(int32_t width, int32_t height) {
    const double side = std::max(static_cast<double>(std::min(width, height)), 1.0);
    return std::max(std::min(side * (2.0 / 3.0) / 2e12, 1e12), 1e-12);
}

double clamp_view_zoom(double zoom, double zoom_min, double zoom_max) {
    // Without this test a NaN would pass through both std::min and std::max, since its comparisons
    // are false.
    if (std::isnan(zoom)) return std::max(zoom_max, zoom_min);
    return std::max(std::min(zoom, zoom_max), zoom_min);
}

bool is_small_view_change(const tarnwick::CanvasView& from, const tarnwick::CanvasView& to) {
    // The floors keep the divisor nonzero and the logarithm's argument positive, even for a zero
    // zoom.
    const double ratio = std::max(to.zoom / std::max(from.zoom, 1e-300), 1e-300);
    return std::fabs(std::log(ratio)) < 0.02 &&
           std::fabs(to.center_x - from.center_x) * from.zoom < 2.0 &&
           std::fabs(to.center_y - from.center_y) * from.zoom < 2.0;
}

double smoothstep(double f) {
    return (3.0 - 2.0 * f) * f * f;
}

tarnwick::CanvasView interpolate_view(const tarnwick::CanvasView& from,
                                      const tarnwick::CanvasView& to, double s) {
    tarnwick::CanvasView view;
    // Equal steps of s multiply the zoom equally: from 1 to 4, s = 0.5 gives 2.
    view.zoom = from.zoom * std::pow(to.zoom / std::max(from.zoom, 1e-300), s);
    view.rotation_deg = from.rotation_deg + (to.rotation_deg - from.rotation_deg) * s;
    view.center_x = from.center_x + (to.center_x - from.center_x) * s;
    view.center_y = from.center_y + (to.center_y - from.center_y) * s;
    return view;
}

tarnwick::Vec2 center_keeping(const tarnwick::CanvasView& view, tarnwick::Vec2 world,
                              tarnwick::Vec2 client, int32_t width, int32_t height) {
    const double w = std::max(width, 1);
    const double h = std::max(height, 1);
    const double dx = (client.x - w / 2.0) / view.zoom;
    const double dy = (client.y - h / 2.0) / view.zoom;
    const double theta = view.rotation_deg * degrees_to_radians;
    const double c = std::cos(theta);
    const double s = std::sin(theta);
    // The offset from the window's middle is rotated into world axes, then subtracted. At 800 by
    // 600, zoom 2 and no rotation, client (600, 300) puts the centre 100 units left of the world
    // point.
    return {world.x - (dx * c - dy * s), world.y - (dx * s + dy * c)};
}

tarnwick::CanvasView fit_drawing_view(const tarnwick::WorldRect& content,
                                      const tarnwick::CanvasView& current, int32_t width,
                                      int32_t height, double dpi_scale) {
    tarnwick::CanvasView view;
    view.rotation_deg = 0.0;
    // A single point passes this test; only inverted bounds count as empty.
    if (content.max_x >= content.min_x && content.max_y >= content.min_y) {
        view.center_x = (content.min_x + content.max_x) / 2.0;
        view.center_y = (content.min_y + content.max_y) / 2.0;
        // A dot or a straight line has no extent on some axis, and the floor prevents division by
        // zero.
        const double content_width = std::max(content.max_x - content.min_x, 1e-9);
        const double content_height = std::max(content.max_y - content.min_y, 1e-9);
        // The tighter axis decides: 1000 by 500 content in an 800 by 600 window gives 0.92 *
        // min(1.2, 0.8) = 0.736.
        view.zoom = 0.92 * std::min(static_cast<double>(height) / content_height,
                                    static_cast<double>(width) / content_width);
    } else {
        view.center_x = current.center_x;
        view.center_y = current.center_y;
        view.zoom = dpi_scale;
    }
    return view;
}
