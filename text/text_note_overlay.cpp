/*
 * Turns the state of the text controller into the marks painted over the frame, as plain geometry
 * in client pixels. draw_overlay picks the note to mark, maps note-local boxes through to_client
 * and sends lines through clip_segment and selection quads through fill_clipped_polygon, so shapes
 * reaching far outside the window are cut down before they are stored. The move handle is instead
 * kept or dropped whole by the position of its centre. The frame corners are computed once, and
 * the edges, grips and handle all derive from them, so they move together.
 */
#include "text/text_note_overlay.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

#include "text/text_note_controller.h"

namespace tarnwick::text {

namespace {

// One boundary of the client rectangle: an axis, a value and which side is inside.
struct Boundary {
    bool vertical;  // x = value, else y = value
    double value;
    bool keep_above;  // inside where the coordinate is >= value, else <= value
};

bool inside(const Vec2& p, const Boundary& b) {
    const double c = b.vertical ? p.x : p.y;
    return b.keep_above ? c >= b.value : c <= b.value;
}

// The point where prev..cur crosses the boundary, interpolated from prev, its clipped
// coordinate set exactly to the boundary.
Vec2 crossing(const Vec2& prev, const Vec2& cur, const Boundary& b) {
    // The divisor cannot be zero, because clip_polygon calls this only when the two ends lie on
    // different sides of the boundary. For x >= 0 with prev (-10, 0) and cur (10, 20), t is 0.5
    // and the result is (0, 10).
    if (b.vertical) {
        const double t = (b.value - prev.x) / (cur.x - prev.x);
        return {b.value, prev.y + t * (cur.y - prev.y)};
    }
    const double t = (b.value - prev.y) / (cur.y - prev.y);
    return {prev.x + t * (cur.x - prev.x), b.value};
}

OverlayPoint rounded(const Vec2& p) {
    // The clip bounds are inclusive, so a point on the right or bottom boundary rounds to width or
    // height, one past the last pixel.
    return {static_cast<int32_t>(std::lround(p.x)), static_cast<int32_t>(std::lround(p.y))};
}

// Rounds a clipped point, which lies within the client rectangle and so within int32.
bool finite_point(const Vec2& p) {
    return std::isfinite(p.x) && std::isfinite(p.y);
}

Vec2 midpoint(const Vec2& a, const Vec2& b) {
    return {(a.x + b.x) / 2, (a.y + b.y) / 2};
}

bool is_geometry_drag(TextDragMode mode) {
    return mode == TextDragMode::move || mode == TextDragMode::resize_left ||
           mode == TextDragMode::resize_right;
}

}  // namespace

bool clip_segment(Vec2& p0, Vec2& p1, int32_t width, int32_t height) {
    const double dx = p1.x - p0.x;
    const double dy = p1.y - p0.y;
    double t0 = 0;
    double t1 = 1;
    // Each side gives one pair p, q, and the segment is inside that side where t * p <= q.
    // Negative p means entering and raises t0, positive p means leaving and lowers t1. From (-10,
    // 5) to (30, 5) in a 20 by 10 window, t runs from 0.25 to 0.75, giving x from 0 to 20.
    const double pairs[4][2] = {{-dx, p0.x}, {dx, width - p0.x}, {-dy, p0.y}, {dy, height - p0.y}};
    for (const auto& [p, q] : pairs) {
        // The segment runs parallel to this side, so it is wholly inside or wholly outside and q
        // alone decides.
        if (p == 0) {
            if (q < 0) return false;
        } else if (p < 0) {
            const double r = q / p;
            if (r > t1) return false;
            if (r > t0) t0 = r;
        } else {
            const double r = q / p;
            if (r < t0) return false;
            if (r < t1) t1 = r;
        }
    }
    // A NaN end point compares false everywhere above; it must not pass as visible.
    if (!(std::isfinite(dx) && std::isfinite(dy) && std::isfinite(p0.x) && std::isfinite(p0.y))) {
        return false;
    }
    // Both results are measured from the original start, so it is kept before p0 is overwritten.
    // On a false return neither end point has been changed.
    const Vec2 start = p0;
    p1 = {start.x + t1 * dx, start.y + t1 * dy};
    p0 = {start.x + t0 * dx, start.y + t0 * dy};
    return true;
}

std::vector<Vec2> clip_polygon(std::vector<Vec2> polygon, int32_t width, int32_t height) {
    const Boundary boundaries[4] = {{true, 0, true},
                                    {true, static_cast<double>(width), false},
                                    {false, 0, true},
                                    {false, static_cast<double>(height), false}};
    std::vector<Vec2> next;
    for (const Boundary& boundary : boundaries) {
        if (polygon.empty()) break;
        next.clear();
        // Starting from the last vertex makes the closing edge go through the same test as the
        // others.
        Vec2 prev = polygon.back();
        for (const Vec2& cur : polygon) {
            const bool cur_in = inside(cur, boundary);
            // The crossing goes in before the current vertex to keep the order around the outline:
            // an entering edge adds both points, a leaving edge adds only the crossing.
            if (cur_in != inside(prev, boundary)) next.push_back(crossing(prev, cur, boundary));
            if (cur_in) next.push_back(cur);
            prev = cur;
        }
        polygon.swap(next);
    }
    return polygon;
}

std::vector<OverlayPoint> fill_clipped_polygon(std::vector<Vec2> polygon, int32_t width,
                                               int32_t height) {
    const std::vector<Vec2> clipped = clip_polygon(std::move(polygon), width, height);
    std::vector<OverlayPoint> points;
    if (clipped.size() < 3) return points;
    for (const Vec2& p : clipped) {
        // One NaN or infinite vertex discards the whole polygon, since dropping just that vertex
        // would change its shape.
        if (!finite_point(p)) return {};
        points.push_back(rounded(p));
    }
    return points;
}

TextOverlay TextNoteController::draw_overlay() const {
    TextOverlay overlay;
    const NoteEntry* e = drag_mode == TextDragMode::create ? &placeholder : active_entry();
    if (!tool_active || !e || !e->layout) return overlay;
    const bool geometry_drag = is_geometry_drag(drag_mode);
    // During a move or resize the marks follow the preview's placement, while the layout is still
    // read from the entry.
    const NoteEntry& b = geometry_drag ? preview : *e;
    const double s = dpi_scale;
    const int32_t w = width();
    const int32_t h = height();

    if (session && drag_mode != TextDragMode::create && !geometry_drag) {
        // Only the selection of the lines inside the window is asked for.
        NoteRect visible{1e300, 1e300, -1e300, -1e300};
        for (const Vec2 corner :
             {Vec2{0, 0}, Vec2{double(w), 0}, Vec2{double(w), double(h)}, Vec2{0, double(h)}}) {
            const Vec2 local = to_local(*e, corner);
            visible.min_x = std::min(visible.min_x, local.x);
            visible.min_y = std::min(visible.min_y, local.y);
            visible.max_x = std::max(visible.max_x, local.x);
            visible.max_y = std::max(visible.max_y, local.y);
        }
        for (const NoteRect& r : session->selection_rects(visible)) {
            std::vector<OverlayPoint> polygon = fill_clipped_polygon(
                {to_client(b, {r.min_x, r.min_y}), to_client(b, {r.max_x, r.min_y}),
                 to_client(b, {r.max_x, r.max_y}), to_client(b, {r.min_x, r.max_y})},
                w, h);
            if (!polygon.empty()) overlay.selection.push_back(std::move(polygon));
        }
        if (caret_visible && has_focus && !session->geometry_active) {
            const NoteRect caret = session->caret_box();
            Vec2 top = to_client(b, {caret.min_x, caret.min_y});
            Vec2 bottom = to_client(b, {caret.min_x, caret.max_y});
            // At least one pixel: a scale of 1.5 gives 2, and 0.4 rounds to 0 and is raised to 1.
            overlay.caret_width = std::max(static_cast<int32_t>(std::lround(s)), int32_t{1});
            if (clip_segment(top, bottom, w, h)) {
                overlay.caret_shown = true;
                overlay.caret_top = rounded(top);
                overlay.caret_bottom = rounded(bottom);
            }
        }
    }

    const double frame_w = geometry_drag ? preview_wrap : e->layout->wrap_width;
    const double frame_h = e->layout->content_height();
    // The margin is 6 * s pixels converted to layout units, of which 18 make up the note's size.
    // With s = 1, zoom 2 and size 18 it is 3 units, which is 6 pixels on screen.
    const double m = s * 6 * 18 / (std::max(1e-300, view->zoom) * b.size);
    const std::array<Vec2, 4> corners = {to_client(b, {-m, -m}), to_client(b, {frame_w + m, -m}),
                                         to_client(b, {frame_w + m, frame_h + m}),
                                         to_client(b, {-m, frame_h + m})};
    for (size_t i = 0; i < 4; ++i) {
        Vec2 from = corners[i];
        Vec2 to = corners[(i + 1) % 4];
        // Edges out of view are left out, so an index in frame_edges does not tell which edge it
        // is.
        if (clip_segment(from, to, w, h)) overlay.frame_edges.push_back({from, to});
    }

    // Text under 6 scaled pixels, such as size 12 at zoom 0.4, gets the frame without grips or
    // handle, as does a note still being created.
    if (view->zoom * b.size / std::max(s, 1e-6) < 6 || drag_mode == TextDragMode::create) {
        return overlay;
    }
    const double q = static_cast<float>(s * 3.5);
    for (const auto& [top, bottom] :
         {std::pair{corners[0], corners[3]}, std::pair{corners[1], corners[2]}}) {
        Vec2 from = top;
        Vec2 to = bottom;
        // The grip sits in the middle of the visible part of its side. A side from y = -400 to
        // 1400 in a window 600 high has its grip at 300, not 500.
        if (clip_segment(from, to, w, h)) overlay.grips.push_back({midpoint(from, to), q});
    }
    const Vec2 c = midpoint(corners[0], corners[1]);
    // The centre is that of the full top edge, and it may lie a little outside the window so that
    // a handle partly in view still shows. A NaN centre fails these comparisons.
    if (-40 < c.x && c.x < w + 40 && -20 < c.y && c.y < h + 20) {
        const double t = (b.angle - view->rotation_deg) * std::numbers::pi / 180;
        // l is half the handle's length along the top edge and n half its thickness across it, so
        // at s = 1 the handle is 36 by 8 pixels. At t = 90 degrees l is (0, 18) and n is (-4, 0).
        const Vec2 l{18 * s * std::cos(t), 18 * s * std::sin(t)};
        const Vec2 n{-4 * s * std::sin(t), 4 * s * std::cos(t)};
        overlay.handle_shown = true;
        overlay.handle_quad = {
            Vec2{c.x - l.x - n.x, c.y - l.y - n.y}, Vec2{c.x + l.x - n.x, c.y + l.y - n.y},
            Vec2{c.x + l.x + n.x, c.y + l.y + n.y}, Vec2{c.x - l.x + n.x, c.y - l.y + n.y}};
        overlay.handle_line = {Vec2{c.x - 0.6 * l.x, c.y - 0.6 * l.y},
                               Vec2{c.x + 0.6 * l.x, c.y + 0.6 * l.y}};
    }
    return overlay;
}

}  // namespace tarnwick::text
