#pragma once

// The canvas view's geometry of arrows and rectangles in screen pixels, kept
// apart from the widget: where a shape's frame and handles are drawn, whether
// a shape is large enough and near enough to be grabbed, which handle is under
// the pointer, the world point a handle drag follows, and how the palette's
// style becomes a shape's style. Nothing here keeps state; every answer is
// rebuilt from the document, so handles always match the shape as it is now.

#include "engine/canvas_view.h"
#include "engine/document.h"
#include "engine/geometry.h"
#include "engine/shape.h"
#include "engine/shape_kinds.h"
#include "engine/tool_settings.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// The client area a view shows the world in: its stored view and its size in
// pixels (each side taken as at least 1).
struct ClientMapping {
    tarnwick::CanvasView view;
    int32_t width = 1;
    int32_t height = 1;
};

struct ShapeOverlayHandle {
    std::string name;
    tarnwick::ShapeHandleKind kind = tarnwick::ShapeHandleKind::end_point;
    tarnwick::Vec2 position;  // client pixels
    tarnwick::Vec2 offset;    // world vector from the handled point to the marker
};

// The screen geometry of one shape stroke.
struct ShapeOverlay {
    bool has_frame = false;
    std::array<tarnwick::Vec2, 4> corners{};  // client pixels, around the frame
    tarnwick::Vec2 top_center;                // client pixels, where a rotate stem starts
    std::vector<ShapeOverlayHandle> handles;
};

// Handles are grabbed within this many pixels of the pointer, and a shape
// whose handles span fewer pixels than the minimum cannot be grabbed.
inline constexpr double shape_handle_reach_px = 8.0;
inline constexpr double shape_min_handle_span_px = 48.0;
// Hit tests of shape strokes reach this many pixels beyond the line.
inline constexpr double shape_hit_tolerance_px = 5.0;

// Builds the overlay of stroke `stroke_id`; false without a document, for an
// id of 0 or less, a stroke without a shape or a shape without geometry.
// Markers sit outside the outline: half the line plus 8 pixels out along each
// handle's direction, 18 pixels more for a rotate handle.
bool build_shape_overlay(const tarnwick::Document* document, int32_t stroke_id,
                         const ClientMapping& mapping, ShapeOverlay* overlay);

// Whether the stroke is a shape the user may still edit: it exists, has a
// shape, is visible and committed, and its layer exists and is shown. A shape
// deleted (hidden) or undone fails this.
bool shape_stroke_present(const tarnwick::Document* document, int32_t stroke_id);

// Whether an overlay can be grabbed: it has handles, they span at least 48
// pixels, and they come within 8 pixels of the client area.
bool overlay_grabbable(const ShapeOverlay& overlay, const ClientMapping& mapping);

// The two tests above together.
bool shape_editable(const tarnwick::Document* document, int32_t stroke_id,
                    const ClientMapping& mapping);

// The name of the handle nearest `point` within 8 pixels; on equal distances
// the later handle wins. Empty when none is near.
std::string nearest_overlay_handle(const ShapeOverlay& overlay, tarnwick::Vec2 point);

// The world point a drag of handle `name` follows for pointer world point
// `pointer`: a resize handle's marker is displaced from the edge it moves, so
// its offset is taken off and the edge stays under the pointer.
tarnwick::Vec2 overlay_drag_point(const ShapeOverlay& overlay, const std::string& name,
                                  tarnwick::Vec2 pointer);

// The world point under the centre of client pixel (x, y).
tarnwick::Vec2 pixel_to_world(const ClientMapping& mapping, double x, double y);

// 0xFFRRGGBB from channels in 0..1: each clamped, scaled by 255 and rounded
// half away from zero; NaN counts as 1.
uint32_t color_to_argb(double r, double g, double b);

// The shape with the palette's line width (pixels at zoom `zoom`, the view's
// zoom over its DPI scale), shape opacity and colour, its size-dependent parts
// rescaled with the width, then normalised. A width within max(old, 1) x 1e-9
// of the old one keeps the old width exactly, so a slider that comes back to
// where it was changes nothing.
tarnwick::Shape shape_with_palette_style(const tarnwick::Shape& shape, const ToolSettings& tools,
                                         double zoom);
