/*
 * Projects the before and after areas of a history entry into client pixels to judge whether the
 * change can be seen, to frame it and to outline it. The functions keep no state: the caller
 * remembers which preview shows and passes that back to undo_press_confirms. Client sides below 1
 * are raised to 1 throughout.
 */
#include "app/view/undo_preview.h"

#include "app/view/view_frame_rules.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

using tarnwick::Vec2;
using tarnwick::WorldRect;

// Outline corners are clamped into the range a painter handles exactly.
constexpr double outline_limit_px = 32000.0;
// Outlines stand this many pixels clear of the area they mark.
constexpr double outline_margin_px = 4.0;

// Corners run around the rectangle, so neighbours in the array share an edge and can be joined in
// order as an outline.
std::array<Vec2, 4> corners_of(const WorldRect& r) {
    return {Vec2{r.min_x, r.min_y}, Vec2{r.max_x, r.min_y}, Vec2{r.max_x, r.max_y},
            Vec2{r.min_x, r.max_y}};
}

// Keeps an empty client area from giving a zero side, and with it a zero zoom in
// undo_preview_target.
int32_t side_of(int32_t pixels) {
    return std::max<int32_t>(pixels, 1);
}

// Clamping before rounding keeps the cast within int32_t, infinities included: 40000 gives 32000.
int32_t outline_coordinate(double value) {
    // A NaN lands on the lower limit rather than reaching the conversion.
    const double clamped = value < outline_limit_px
                               ? (value > -outline_limit_px ? value : -outline_limit_px)
                               : outline_limit_px;
    return static_cast<int32_t>(round_half_away(clamped));
}

}  // namespace

bool preview_on_screen(const tarnwick::HistoryPreview& preview, const ClientMapping& mapping) {
    if (!preview.has_bounds) return true;
    const int32_t width = side_of(mapping.width);
    const int32_t height = side_of(mapping.height);
    // The bounds start inside out, so the first corner replaces all four.
    double min_x = std::numeric_limits<double>::infinity();
    double min_y = min_x;
    double max_x = -min_x;
    double max_y = -min_x;
    for (const WorldRect& area : {preview.before, preview.after}) {
        for (const Vec2& corner : corners_of(area)) {
            const Vec2 p = tarnwick::world_to_client(mapping.view, corner, width, height);
            // std::min and std::max would silently drop a NaN given as second argument, so it has
            // to be caught here.
            if (!std::isfinite(p.x) || !std::isfinite(p.y)) return false;
            min_x = std::min(min_x, p.x);
            min_y = std::min(min_y, p.y);
            max_x = std::max(max_x, p.x);
            max_y = std::max(max_y, p.y);
        }
    }
    // Touching an edge of the client area counts as overlapping.
    const bool overlaps = max_x >= 0.0 && max_y >= 0.0 && min_x <= width && min_y <= height;
    // One long side is enough: a box of 2 by 40 pixels passes, one of 5 by 5 does not.
    const bool large_enough =
        max_x - min_x >= undo_visible_min_px || max_y - min_y >= undo_visible_min_px;
    return overlaps && large_enough;
}

tarnwick::CanvasView undo_preview_target(const tarnwick::HistoryPreview& preview,
                                         const ClientMapping& mapping, double dpi_scale) {
    const WorldRect& area = preview.after;
    // A dot or a straight line can have a zero side; the tiny floor avoids dividing by zero and
    // lets the other side decide the zoom.
    const double w = std::max(area.max_x - area.min_x, 1e-300);
    const double h = std::max(area.max_y - area.min_y, 1e-300);
    const double client_w = side_of(mapping.width);
    const double client_h = side_of(mapping.height);
    tarnwick::CanvasView target;
    target.center_x = (area.min_x + area.max_x) * 0.5;
    target.center_y = (area.min_y + area.max_y) * 0.5;
    target.rotation_deg = mapping.view.rotation_deg;
    // An area of 400 by 100 in a client of 800 by 600 gives min(6, 2) * 0.75 = 1.5.
    target.zoom = 0.75 * std::min(client_h / h, client_w / w);
    // With a preview zoom of 1 and a DPI scale of 1.25, that 1.5 comes down to 1.25. A preview
    // zoom of 0 or less means no cap.
    if (preview.zoom > 0.0) target.zoom = std::min(target.zoom, preview.zoom * dpi_scale);
    return target;
}

bool undo_press_confirms(bool active, bool shown_redo, uint8_t shown_kind,
                         const std::string& shown_label, bool redo,
                         const tarnwick::HistoryPreview& preview) {
    return active && shown_redo == redo && shown_kind == preview.kind &&
           shown_label == preview.name;
}

void shift_world_rect(WorldRect* area, Vec2 offset) {
    if (area == nullptr) return;
    area->min_x += offset.x;
    area->max_x += offset.x;
    area->min_y += offset.y;
    area->max_y += offset.y;
}

std::string undo_banner_text(bool redo, const std::string& label) {
    return std::string(redo ? "Redo" : "Undo") + ": " + label + "  (press again to apply)";
}

std::array<std::array<int32_t, 2>, 5> undo_outline_points(const WorldRect& area,
                                                          const ClientMapping& mapping) {
    const double zoom = std::max(tarnwick::sanitize_canvas_view(mapping.view).zoom, 1e-300);
    // Turns the pixel margin into world units, since the area grows before it is projected: at
    // zoom 2, 4 pixels are 2 units.
    const double grow = outline_margin_px / zoom;
    const WorldRect grown{area.min_x - grow, area.min_y - grow, area.max_x + grow,
                          area.max_y + grow};
    std::array<std::array<int32_t, 2>, 5> points{};
    const std::array<Vec2, 4> corners = corners_of(grown);
    for (size_t i = 0; i < 4; ++i) {
        const Vec2 p = tarnwick::world_to_client(mapping.view, corners[i], side_of(mapping.width),
                                                 side_of(mapping.height));
        points[i] = {outline_coordinate(p.x), outline_coordinate(p.y)};
    }
    points[4] = points[0];
    return points;
}
