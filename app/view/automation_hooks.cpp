// The view's automation hooks: the host's pointer presses, moves, releases
// and wheel notches go down the same paths as a user's input, with the input
// source "agent". An automated stroke takes no capture, so losing the capture
// does not cancel it, and its moves leave the refine focus where it is. Its
// sample times come from the script clock of automation_hooks.h.

#include "app/view/automation_hooks.h"

#include "app/view/drawmere_doc.h"
#include "app/view/drawmere_view.h"
#include "engine/canvas_view.h"

#include <QGuiApplication>

#include <algorithm>
#include <cmath>

namespace {

constexpr double agent_coordinate_limit = 1e9;

int agent_coordinate(double value) {
    const double clamped = std::clamp(value, -agent_coordinate_limit, agent_coordinate_limit);
    return static_cast<int>(round_half_away(clamped));
}

}  // namespace

std::optional<QPoint> agent_client_point(double x, double y) {
    if (!std::isfinite(x) || !std::isfinite(y)) return std::nullopt;
    return QPoint(agent_coordinate(x), agent_coordinate(y));
}

double agent_step_seconds(QPoint from, QPoint to) {
    // Whole-pixel differences square exactly and sqrt rounds correctly, so
    // the step is the same on every machine.
    const double dx = static_cast<double>(to.x()) - static_cast<double>(from.x());
    const double dy = static_cast<double>(to.y()) - static_cast<double>(from.y());
    return std::max(std::sqrt(dx * dx + dy * dy) * agent_seconds_per_pixel, agent_min_step_seconds);
}

double agent_pressure(double pressure) {
    if (std::isnan(pressure)) return 1.0;
    return std::clamp(pressure, 0.0, 1.0);
}

std::optional<double> agent_wheel_zoom(double zoom, double notches) {
    if (!std::isfinite(notches) || !std::isfinite(zoom) || !(zoom > 0.0)) return std::nullopt;
    const double next = zoom * std::pow(1.2, notches);
    return std::clamp(next, tarnwick::kMinViewZoom, tarnwick::kMaxViewZoom);
}

double CDrawmereView::agent_stroke_seconds(QPoint point) {
    agent_clock_seconds += agent_step_seconds(agent_clock_point, point);
    agent_clock_point = point;
    return agent_clock_seconds;
}

void CDrawmereView::agent_began_drag() {
    // An automated drag has no capture to lose, as an automated stroke has none.
    if (tool_drag_running()) drag_source = InputSource::agent;
}

void CDrawmereView::move_ring_to(QPoint point) {
    if (cursor_in_view) invalidate_brush_cursor(cursor_pos);
    cursor_pos = point;
    cursor_in_view = true;
    invalidate_brush_cursor(cursor_pos);
}

bool CDrawmereView::agent_pointer_down(double x, double y, double pressure, bool pan) {
    const std::optional<QPoint> point = agent_client_point(x, y);
    if (!point) return false;
    move_ring_to(*point);
    if (pan) {
        if (live_stroke || !operations.begin_pan) return false;
        operations.begin_pan(QPointF(*point), InputSource::agent);
        return panning;
    }
    // A drag of the user's mouse or pen is theirs to move and end.
    if (dragged_by_other(InputSource::agent)) return false;
    // The arrow, rectangle and text tools take the press their own way (as a
    // mouse press does) and answer false.
    const CDrawmereDoc* doc = GetDocument();
    if (doc && !live_stroke && !panning &&
        (doc->tool_settings.tool == ToolKind::arrow || doc->tool_settings.tool == ToolKind::rect)) {
        if (operations.shape_press) operations.shape_press(*point);
        agent_began_drag();
        return false;
    }
    if (doc && !live_stroke && !panning && doc->tool_settings.tool == ToolKind::text) {
        const Qt::KeyboardModifiers modifiers = QGuiApplication::keyboardModifiers();
        if (operations.text_pointer_press) {
            operations.text_pointer_press(*point, modifiers.testFlag(Qt::ShiftModifier),
                                          modifiers.testFlag(Qt::ControlModifier));
        }
        agent_began_drag();
        return false;
    }
    if (!operations.begin_stroke) return false;
    if (!operations.begin_stroke(QPointF(*point), agent_pressure(pressure), 0.0, 0.0, false,
                                 InputSource::agent)) {
        return false;
    }
    stroke_source = InputSource::agent;
    // The press is the script clock's zero (begin_stroke gave it time 0).
    agent_clock_seconds = 0.0;
    agent_clock_point = *point;
    return true;
}

bool CDrawmereView::agent_pointer_move(double x, double y, double pressure) {
    const std::optional<QPoint> point = agent_client_point(x, y);
    if (!point) return false;
    move_ring_to(*point);
    const CDrawmereDoc* doc = GetDocument();
    const bool shape_tool = doc && (doc->tool_settings.tool == ToolKind::arrow ||
                                    doc->tool_settings.tool == ToolKind::rect);
    if (panning) {
        if (operations.pan_to) operations.pan_to(QPointF(*point));
        return true;
    }
    if (dragged_by_other(InputSource::agent)) return false;
    if (shape_tool && !live_stroke) {
        return operations.shape_move && operations.shape_move(*point);
    }
    if (operations.text_dragging && operations.text_dragging()) {
        if (operations.text_pointer_move) operations.text_pointer_move(*point);
        update();
        return true;
    }
    if (live_stroke && stroke_source == InputSource::agent && operations.extend_stroke &&
        operations.client_to_world) {
        const tarnwick::Vec2 world = operations.client_to_world(QPointF(*point));
        operations.extend_stroke(tarnwick::PointerSample{
            world.x, world.y, agent_stroke_seconds(*point), agent_pressure(pressure), 0.0, 0.0});
        if (operations.set_last_point) operations.set_last_point(QPointF(*point));
        if (operations.repaint_soon) operations.repaint_soon();
        return true;
    }
    return false;
}

bool CDrawmereView::agent_pointer_up(double x, double y, bool has_point) {
    QPointF point;
    if (has_point) {
        const std::optional<QPoint> given = agent_client_point(x, y);
        if (!given) return false;
        point = QPointF(*given);
    } else if (operations.last_point) {
        point = operations.last_point();
    }
    if (panning) {
        if (operations.set_last_point) operations.set_last_point(point);
        if (operations.end_pan) operations.end_pan();
        return true;
    }
    if (dragged_by_other(InputSource::agent)) return false;
    if (operations.shape_release && operations.shape_release(point.toPoint())) return true;
    if (operations.text_dragging && operations.text_dragging()) {
        if (operations.text_pointer_up) operations.text_pointer_up();
        update();
        return true;
    }
    if (live_stroke && stroke_source == InputSource::agent && operations.end_stroke &&
        operations.client_to_world) {
        const tarnwick::Vec2 world = operations.client_to_world(point);
        operations.end_stroke(tarnwick::PointerSample{
            world.x, world.y, agent_stroke_seconds(point.toPoint()), 0.0, 0.0, 0.0});
        return true;
    }
    return false;
}

void CDrawmereView::agent_wheel(double x, double y, double notches) {
    CDrawmereDoc* doc = GetDocument();
    if (!doc || !operations.move_view) return;
    const std::optional<QPoint> point = agent_client_point(x, y);
    if (!point) return;
    const std::optional<double> zoom = agent_wheel_zoom(doc->view.zoom, notches);
    if (!zoom) return;
    focus_point = *point;
    focus_point_valid = true;
    tarnwick::CanvasView target = doc->view;
    target.zoom = *zoom;
    operations.move_view(target, QPointF(*point));
}
