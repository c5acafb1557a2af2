#pragma once

// The text tool's marks over the finished frame, as geometry in client pixels that the view
// paints: the selection highlight and the caret of the edited note, the dashed frame of the
// selected note (or of its preview while it is moved or resized), the two side grips and the
// move handle on the top edge. Everything is clipped to the client rectangle first, so a note
// far larger than the window yields coordinates inside the window only.

#include <array>
#include <cstdint>
#include <vector>

#include "engine/geometry.h"

namespace tarnwick::text {

struct OverlayPoint {
    int32_t x = 0;
    int32_t y = 0;
};

inline bool operator==(const OverlayPoint& a, const OverlayPoint& b) {
    return a.x == b.x && a.y == b.y;
}

// A square grip: its centre and half its side.
struct OverlayGrip {
    Vec2 centre;
    double half_size = 0;
};

// How each part is drawn. The selection is ANDed with the pixels (dark text stays dark, white
// paper turns light blue), without antialiasing; the caret is a solid line; frame edges, grips
// and the handle are antialiased, one pixel wide.
inline constexpr uint32_t overlay_selection_mask = 0xFFACCDFFu;
inline constexpr uint32_t overlay_caret_color = 0xFF142332u;
inline constexpr uint32_t overlay_frame_under_color = 0xE6FFFFFFu;  // solid, under the dashes
inline constexpr uint32_t overlay_frame_dash_color = 0xFFC8282Du;   // dashes 3 on, 3 off
inline constexpr uint32_t overlay_grip_fill_color = 0xFFFFFFFFu;
inline constexpr uint32_t overlay_grip_outline_color = 0xFFC8282Du;
inline constexpr uint32_t overlay_handle_fill_color = 0xFFC8282Du;
inline constexpr uint32_t overlay_handle_line_color = 0xFFFFEBEBu;

struct TextOverlay {
    // Clipped selection polygons, rounded to whole pixels, each of at least three points.
    std::vector<std::vector<OverlayPoint>> selection;
    bool caret_shown = false;
    OverlayPoint caret_top;
    OverlayPoint caret_bottom;
    int32_t caret_width = 1;
    // The visible parts of the frame's edges, in the order top, right, bottom, left.
    std::vector<std::array<Vec2, 2>> frame_edges;
    std::vector<OverlayGrip> grips;  // left, then right
    bool handle_shown = false;
    std::array<Vec2, 4> handle_quad{};
    std::array<Vec2, 2> handle_line{};
};

// Liang-Barsky clipping of the segment p0..p1 to 0 <= x <= width, 0 <= y <= height. False when
// no part lies inside; otherwise both end points are replaced by the clipped ones. A segment of
// length 0 is kept exactly when its point lies inside.
bool clip_segment(Vec2& p0, Vec2& p1, int32_t width, int32_t height);

// Sutherland-Hodgman clipping of a polygon to the client rectangle; a vertex on a boundary is
// inside. Empty when nothing is left.
std::vector<Vec2> clip_polygon(std::vector<Vec2> polygon, int32_t width, int32_t height);

// The clipped polygon rounded to whole pixels (halves away from zero), ready to fill; empty
// when fewer than three vertices remain.
std::vector<OverlayPoint> fill_clipped_polygon(std::vector<Vec2> polygon, int32_t width,
                                               int32_t height);

}  // namespace tarnwick::text
