// Navigation of the canvas view: every change of the stored view goes through
// move_view, which keeps the zoom within what precision can show, keeps the
// whole world at least two thirds of the window, and moves the world origin
// under the drawing when the centre has drifted too far from it. The origin
// never moves while something is dragged; it moves when the drag ends.

#include "app/view/drawmere_view.h"

#include "app/view/command_ids.h"
#include "app/view/dpi_provider.h"
#include "app/view/drawmere_doc.h"
#include "app/view/navigation_rules.h"
#include "foundation/logging.h"

#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <locale>
#include <sstream>

namespace {

tarnwick::Vec2 vec_of(QPointF point) {
    return {point.x(), point.y()};
}

std::string frame_shift_line(tarnwick::Vec2 offset, const tarnwick::Document& document,
                             uint64_t elapsed_us) {
    std::ostringstream out;
    // The classic locale keeps decimal commas and digit grouping out of the log line.
    out.imbue(std::locale::classic());
    out << "PERF Frame shift dx=" << offset.x << " dy=" << offset.y
        << " strokes=" << document.stroke_count() << " spans=" << document.span_count()
        << " elapsed_us=" << elapsed_us;
    return out.str();
}

}  // namespace

// 96 dpi gives 1.0, 144 dpi gives 1.5.
double CDrawmereView::dpi_scale() const {
    return get_window_dpi(window_handle(this)) / 96.0;
}

// Returns the offset that was added to the drawing's coordinates, or zero if nothing moved. A
// caller holding world coordinates from before the call must add it to them, as move_view does
// with its target and anchor.
tarnwick::Vec2 CDrawmereView::shift_world_origin(tarnwick::Vec2 centre) {
    CDrawmereDoc* doc = GetDocument();
    if (!doc) return {0.0, 0.0};
    tarnwick::Document& document = *doc->document;
    // Runs before was_modified is read, so if ending the edit marks the document as modified, the
    // flag is not cleared further down.
    end_running_shape_edit();
    const bool was_modified = doc->IsModified();
    const Clock::time_point started = Clock::now();
    tarnwick::Vec2 offset;
    if (!document.rebase_origin(centre, &offset) || (offset.x == 0.0 && offset.y == 0.0)) {
        return {0.0, 0.0};
    }
    reset_frame_cache();
    // What the undo preview outlines moved with the drawing; a hovered
    // shape is found again at the next pointer move.
    shift_undo_preview(offset);
    hover_shape_id = 0;
    hover_handle.clear();
    // A flight goes on to the same content.
    if (animating) {
        // Both ends and the anchor take the same offset, so later steps interpolate in the new
        // coordinates. anim_to_start and anim_origin stay as they were: return_to_flight_origin
        // and the last tick need them in the coordinates the flight began with.
        anim_from.center_x += offset.x;
        anim_from.center_y += offset.y;
        anim_to.center_x += offset.x;
        anim_to.center_y += offset.y;
        anim_anchor_world.x += offset.x;
        anim_anchor_world.y += offset.y;
    }
    // Moving the origin changes no content: a clean drawing stays clean.
    if (!was_modified) doc->SetModifiedFlag(false);
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - started).count();
    log_info(
        frame_shift_line(offset, document, static_cast<uint64_t>(std::max<int64_t>(elapsed, 0))));
    return offset;
}

// Changes `target` in place: on return it holds the shifted, clamped and anchored view. The order
// matters: read the anchor from the old view, shift the origin, clamp the zoom, then correct the
// centre for the zoom that was really granted.
void CDrawmereView::move_view(tarnwick::CanvasView& target, std::optional<QPointF> anchor) {
    CDrawmereDoc* doc = GetDocument();
    if (!doc) return;
    const int32_t w = std::max(width(), 1);
    const int32_t h = std::max(height(), 1);
    tarnwick::Vec2 anchor_world;
    if (anchor) {
        anchor_world = tarnwick::client_to_world(tarnwick::sanitize_canvas_view(doc->view),
                                                 vec_of(*anchor), w, h);
    }
    if (!is_busy() &&
        doc->document->needs_origin_shift(target.center_x, target.center_y, target.zoom)) {
        const tarnwick::Vec2 offset = shift_world_origin({target.center_x, target.center_y});
        target.center_x += offset.x;
        target.center_y += offset.y;
        anchor_world.x += offset.x;
        anchor_world.y += offset.y;
    }
    // Comes after the shift because the upper limit depends on the centre, which the shift may
    // just have changed.
    target.zoom = clamp_view_zoom(target.zoom, view_zoom_min(w, h),
                                  view_zoom_max(target.center_x, target.center_y));
    if (anchor) {
        const tarnwick::Vec2 moved = tarnwick::client_to_world(
            tarnwick::sanitize_canvas_view(target), vec_of(*anchor), w, h);
        // Moves the centre by as much as the anchor slipped. If the anchor pixel showed world x
        // 100 before and would show 70 at the new zoom, the centre moves by +30 and the pixel
        // shows 100 again.
        target.center_x += anchor_world.x - moved.x;
        target.center_y += anchor_world.y - moved.y;
    }
    set_view(target, true);
}

// Stores the view without clamping the zoom to the window or shifting the origin; move_view does
// both before it calls this. `force` repaints at once instead of soon.
void CDrawmereView::set_view(const tarnwick::CanvasView& view, bool force) {
    CDrawmereDoc* doc = GetDocument();
    if (!doc) return;
    const double zoom_before = doc->view.zoom;
    doc->view = tarnwick::sanitize_canvas_view(view);
    // The drawing's own copy of the view is what a save stores; it is not
    // content, so the revision does not move.
    doc->document->stored_view = stored_from_view(doc->view, dpi_scale());
    // Compares the sanitized zoom, so a request that sanitizing turns back into the old value does
    // not count as a change.
    if (doc->view.zoom != zoom_before) text_zoom_changed(zoom_before);
    if (force) {
        repaint();
    } else {
        repaint_soon();
    }
    update_status_bar();
}

void CDrawmereView::begin_pan(QPointF point, InputSource source) {
    // A running stroke is closed first, at last_point and on the clock of its own input source,
    // because last_point is about to be overwritten with the start of the pan.
    if (live_stroke) {
        const tarnwick::Vec2 world = client_to_world(last_point);
        const double time = stroke_source == InputSource::agent
                                ? agent_stroke_seconds(last_point.toPoint())
                                : stroke_time_now();
        end_stroke(tarnwick::PointerSample{world.x, world.y, time, 1.0, 0.0, 0.0});
    }
    setFocus(Qt::OtherFocusReason);
    holds_capture = true;
    panning = true;
    pan_source = source;
    last_point = point;
    // The ring hides while the view pans.
    invalidate_brush_cursor(cursor_pos);
    update_cursor();
}

// Moves the centre against the pointer so that the content follows it: unrotated at zoom 2, a move
// of 10 pixels to the right is 5 world units, and the centre goes 5 to the left. It calls set_view
// directly, so the origin stays put during the drag.
void CDrawmereView::pan_to(QPointF point) {
    CDrawmereDoc* doc = GetDocument();
    if (!doc || !panning) return;
    const tarnwick::CanvasView view = tarnwick::sanitize_canvas_view(doc->view);
    const int32_t w = std::max(width(), 1);
    const int32_t h = std::max(height(), 1);
    const tarnwick::Vec2 now = tarnwick::client_to_world(view, vec_of(point), w, h);
    const tarnwick::Vec2 before = tarnwick::client_to_world(view, vec_of(last_point), w, h);
    tarnwick::CanvasView moved = view;
    moved.center_x = view.center_x - (now.x - before.x);
    moved.center_y = view.center_y - (now.y - before.y);
    last_point = point;
    focus_point = point.toPoint();
    focus_point_valid = true;
    set_view(moved, false);
}

void CDrawmereView::end_pan() {
    if (!panning) return;
    panning = false;
    pan_source = InputSource::none;
    // A stroke that is still live keeps the capture.
    if (!live_stroke && holds_capture) holds_capture = false;
    if (frame_cache.needs_refine && !refine_armed) {
        refine_armed = true;
        timers.start(timer_refine, refine_delay_ms);
    }
    invalidate_brush_cursor(cursor_pos);
    update_cursor();
    // resync_after_interaction gives up while the view is busy, so it has to follow the clearing
    // of `panning`. It makes up for an origin shift that the pan put off.
    resync_after_interaction();
    update_status_bar();
}

void CDrawmereView::resync_after_interaction() {
    CDrawmereDoc* doc = GetDocument();
    if (!doc || is_busy()) return;
    tarnwick::CanvasView view = doc->view;
    if (doc->document->needs_origin_shift(view.center_x, view.center_y, view.zoom)) {
        move_view(view);
    }
}

// Starts from the stored view, so a call during a flight carries on from where that flight has got
// to. A change too small to animate ends any running flight and jumps.
void CDrawmereView::animate_view_to(const tarnwick::CanvasView& target,
                                    std::optional<QPointF> anchor, int32_t duration_ms) {
    CDrawmereDoc* doc = GetDocument();
    if (!doc) return;
    const tarnwick::CanvasView current = doc->view;
    if (is_small_view_change(current, target)) {
        animating = false;
        timers.stop(timer_view_animation);
        tarnwick::CanvasView jump = target;
        move_view(jump, anchor);
        return;
    }
    anim_from = current;
    anim_to = target;
    anim_to_start = target;
    anim_origin = doc->document->world_origin;
    anim_duration_ms = duration_ms;
    anim_start = steady_now();
    animating = true;
    anim_anchored = false;
    if (anchor) {
        anim_anchored = true;
        anim_anchor_client = *anchor;
        anim_anchor_world =
            tarnwick::client_to_world(tarnwick::sanitize_canvas_view(current), vec_of(*anchor),
                                      std::max(width(), 1), std::max(height(), 1));
    }
    // Started before the first tick, since that tick may already finish the flight and stop the
    // timer.
    timers.start(timer_view_animation, 16);
    animation_tick();
}

void CDrawmereView::animation_tick() {
    if (!GetDocument() || !animating) {
        timers.stop(timer_view_animation);
        return;
    }
    const double elapsed_ms =
        std::chrono::duration<double, std::milli>(steady_now() - anim_start).count();
    // Progress follows the clock, not the number of ticks, so late ticks skip ahead instead of
    // stretching the flight: 50 ms into 200 ms gives 0.25. The lower bound of 1 avoids a division
    // by zero.
    const double f = std::min(elapsed_ms / std::max(anim_duration_ms, 1), 1.0);
    if (f >= 1.0) {
        animating = false;
        timers.stop(timer_view_animation);
        tarnwick::CanvasView last = anim_to;
        // With the origin back where the flight began, the target applies exactly as the caller
        // gave it, with no offsets added on the way.
        if (return_to_flight_origin()) last = anim_to_start;
        move_view(last);
        return;
    }
    tarnwick::CanvasView step = interpolate_view(anim_from, anim_to, smoothstep(f));
    if (anim_anchored) {
        const tarnwick::Vec2 center =
            center_keeping(step, anim_anchor_world, vec_of(anim_anchor_client),
                           std::max(width(), 1), std::max(height(), 1));
        step.center_x = center.x;
        step.center_y = center.y;
    }
    // This may shift the origin in mid-flight; shift_world_origin then moves the flight's ends and
    // anchor for the next tick.
    move_view(step);
}

// True if this call brought the origin back to where the flight began. False also covers an origin
// that is already there, where anim_to serves as it is.
bool CDrawmereView::return_to_flight_origin() {
    CDrawmereDoc* doc = GetDocument();
    if (!doc || is_busy()) return false;
    tarnwick::Document& document = *doc->document;
    if (document.world_origin == anim_origin) return false;
    // Origins differ by whole snap steps, so the way back is one exact shift.
    const tarnwick::Vec2 back = document.world_origin - anim_origin;
    // If snapping would alter the shift, it would miss the old origin, so nothing is moved.
    if (!(document.snap_origin_shift(back) == back)) return false;
    shift_world_origin(back);
    return document.world_origin == anim_origin;
}

void CDrawmereView::wheelEvent(QWheelEvent* event) {
    CDrawmereDoc* doc = GetDocument();
    const QPointF point = event->position();
    // The horizontal wheel is not ours; outside the client area Qt decides.
    const int delta = event->angleDelta().y();
    if (!doc || delta == 0 || !rect().contains(point.toPoint())) {
        event->ignore();
        return;
    }
    event->accept();
    tarnwick::CanvasView target = doc->view;
    // One wheel notch is 120 units: +120 multiplies the zoom by 1.2, -120 divides it by 1.2, and
    // +240 gives 1.44. Finer steps from a touchpad scale in proportion.
    target.zoom = doc->view.zoom * std::pow(1.2, delta / 120.0);
    focus_point = point.toPoint();
    focus_point_valid = true;
    move_view(target, point);
}

void CDrawmereView::reset_view() {
    CDrawmereDoc* doc = GetDocument();
    if (!doc) return;
    // 100 %: one world unit is one 96-dpi pixel.
    tarnwick::CanvasView target = doc->view;
    // The centre is kept; only zoom and rotation are reset.
    target.zoom = dpi_scale();
    target.rotation_deg = 0.0;
    move_view(target);
}

void CDrawmereView::zoom_by(double factor) {
    CDrawmereDoc* doc = GetDocument();
    if (!doc) return;
    const QRect client = rect();
    // QRect's right and bottom are the last pixel inside, hence the + 1: a width of 800 gives (0 +
    // 799 + 1) / 2 = 400.
    const QPoint anchor((client.left() + client.right() + 1) / 2,
                        (client.top() + client.bottom() + 1) / 2);
    focus_point = anchor;
    focus_point_valid = true;
    tarnwick::CanvasView target = doc->view;
    target.zoom = doc->view.zoom * factor;
    move_view(target, QPointF(anchor));
}

void CDrawmereView::fit_drawing() {
    CDrawmereDoc* doc = GetDocument();
    if (!doc) return;
    tarnwick::CanvasView target = fit_drawing_view(doc->document->content_bounds(), doc->view,
                                                   width(), height(), dpi_scale());
    // The fitted zoom still passes through move_view's limits, and the origin may shift to the
    // drawing.
    move_view(target);
}

// Strokes or text notes alone are enough; without a document the answer is false.
bool CDrawmereView::can_fit_drawing() const {
    const CDrawmereDoc* doc = GetDocument();
    return doc && (!doc->document->strokes.empty() || !doc->document->text_notes.empty());
}
