#pragma once

#include <cstdint>

#include "engine/geometry.h"
#include "engine/numeric.h"

namespace tarnwick {

// Which part of the endless canvas a window shows. Client coordinates are pixels with x to
// the right and y downwards from the client area's top-left corner.
struct CanvasView {
    double center_x = 0.0;  // world point shown at the client centre
    double center_y = 0.0;
    double zoom = 1.0;          // client pixels per world unit, 1e-12 .. 1e12
    double rotation_deg = 0.0;  // degrees, kept in [-180, 180)
};

inline bool operator==(const CanvasView& a, const CanvasView& b) {
    return a.center_x == b.center_x && a.center_y == b.center_y && a.zoom == b.zoom &&
           a.rotation_deg == b.rotation_deg;
}

inline constexpr double kMinViewZoom = 1e-12;
inline constexpr double kMaxViewZoom = 1e12;

// Non-finite centre components become 0; a finite positive zoom is clamped to
// [1e-12, 1e12], any other zoom becomes 1; the rotation is wrapped.
CanvasView sanitize_canvas_view(const CanvasView& view);

// World point to client point (not rounded). The client centre is half of max(width, 1) and
// half of max(height, 1). The view is sanitised first.
Vec2 world_to_client(const CanvasView& view, Vec2 world, int32_t width, int32_t height);

// Exact inverse of world_to_client up to rounding.
Vec2 client_to_world(const CanvasView& view, Vec2 client, int32_t width, int32_t height);

}  // namespace tarnwick
