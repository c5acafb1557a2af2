// The view's side of text drags and of the text tool's marks: pointer moves
// timed for the slow-step rule, the drag timer that scrolls at the window's
// edge, and the overlay painted over the frame.

#include "app/view/drawmere_doc.h"
#include "app/view/drawmere_view.h"
#include "app/view/view_frame_rules.h"
#include "foundation/logging.h"
#include "text/text_note_overlay.h"

#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QPolygon>
#include <QPolygonF>

#include <chrono>
#include <exception>
#include <functional>
#include <sstream>

namespace {

// fromRgba takes the alpha byte too; building a QColor straight from the number would make it
// opaque.
QColor color_of(uint32_t argb) {
    return QColor::fromRgba(argb);
}

QPointF point_of(const tarnwick::Vec2& p) {
    return QPointF(p.x, p.y);
}

// Milliseconds of the view's text clock, the steady clock unless a test set one.
double now_ms(const std::function<double()>& clock) {
    if (clock) return clock();
    return std::chrono::duration<double, std::milli>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

// Returns whether the controller took the press. The controller is made or brought up to date
// first, so the press meets the current document and window scale.
bool CDrawmereView::text_pointer_press(QPoint point, bool shift, bool ctrl, bool double_click,
                                       InputSource source) {
    // Declared outside the try: if a step after on_pointer_down throws, the press still counts as
    // taken, while a throw from on_pointer_down itself leaves it false.
    bool taken = false;
    try {
        ensure_text_controller();
        if (!text_controller) return false;
        taken = text_controller->on_pointer_down(
            {static_cast<double>(point.x()), static_cast<double>(point.y())}, shift, double_click,
            ctrl);
        // A press can be taken without starting a drag; then the source is not recorded and no
        // timer runs.
        if (taken && text_controller->drag_mode != tarnwick::text::TextDragMode::none) {
            drag_source = source;
            const double clock_ms = now_ms(text_clock_ms);
            // Seeds the first tick with the time of the press. The bounds keep the cast within
            // range, and a NaN fails them too and gives 1. 0 is never stored here, since
            // text_drag_tick reads it as no tick yet: 1234.9 becomes 1234, 0.5 becomes 1.
            text_drag_last_tick =
                clock_ms > 1 && clock_ms < 1e18 ? static_cast<uint64_t>(clock_ms) : 1;
            timers.start(timer_text_drag, 33);
        }
        refresh_text_overlay();
    } catch (const std::exception& error) {
        text_failed("pointer press", error.what());
    } catch (...) {
        text_failed("pointer press", "unknown exception");
    }
    update();
    return taken;
}

// Does nothing unless a drag is on, so a release after a plain click passes through here without
// effect.
void CDrawmereView::text_pointer_release() {
    if (!text_controller || text_controller->drag_mode == tarnwick::text::TextDragMode::none) {
        return;
    }
    try {
        text_controller->on_pointer_up();
    } catch (const std::exception& error) {
        text_failed("pointer release", error.what());
    } catch (...) {
        text_failed("pointer release", "unknown exception");
    }
    // Outside the try, so the timer stops and the last tick is cleared even when the controller
    // threw.
    timers.stop(timer_text_drag);
    text_drag_last_tick = 0;
    refresh_text_overlay();
    update();
}

// Ends a drag whose pointer capture went away. The clean-up is that of a release, but the
// controller is told through on_capture_lost, not on_pointer_up.
void CDrawmereView::text_capture_lost() {
    if (!text_controller || text_controller->drag_mode == tarnwick::text::TextDragMode::none) {
        return;
    }
    try {
        text_controller->on_capture_lost();
    } catch (const std::exception& error) {
        text_failed("capture loss", error.what());
    } catch (...) {
        text_failed("capture loss", "unknown exception");
    }
    timers.stop(timer_text_drag);
    text_drag_last_tick = 0;
    refresh_text_overlay();
    update();
}

// Returns true when the key should go no further. The tool is checked first, so with another tool
// chosen no controller is made and the key is left to others.
bool CDrawmereView::text_key_down(int virtual_key, bool shift, bool ctrl) {
    const CDrawmereDoc* doc = GetDocument();
    if (!doc || doc->tool_settings.tool != ToolKind::text) return false;
    bool taken = false;
    try {
        ensure_text_controller();
        if (!text_controller) return false;
        taken = text_controller->on_key_down(virtual_key, shift, ctrl);
        if (taken) refresh_text_overlay();
    } catch (const std::exception& error) {
        text_failed("key", error.what());
        taken = true;  // the key was meant for the text tool; it goes no further
    } catch (...) {
        text_failed("key", "unknown exception");
        taken = true;
    }
    if (taken) update();
    return taken;
}

// There is no check for a drag: moves without one reach the controller too.
void CDrawmereView::text_pointer_move(QPoint point) {
    if (!text_controller) return;
    try {
        const double start = now_ms(text_clock_ms);
        text_controller->on_pointer_move(
            {static_cast<double>(point.x()), static_cast<double>(point.y())});
        refresh_text_overlay();
        // Read after the overlay refresh, so the step's time covers patching the frame as well as
        // the controller's work. If either throws, no time is recorded.
        const double end = now_ms(text_clock_ms);
        text_controller->record_drag_step(end - start);
    } catch (const std::exception& error) {
        text_failed("pointer move", error.what());
    } catch (...) {
        text_failed("pointer move", "unknown exception");
    }
}

// Run for the drag timer; passes the controller the seconds since the last tick, so the step
// follows real time even when ticks come late.
void CDrawmereView::text_drag_tick() {
    if (!text_controller || text_controller->drag_mode == tarnwick::text::TextDragMode::none) {
        return;
    }
    try {
        const double clock_ms = now_ms(text_clock_ms);
        // Whole milliseconds, as the system tick count gives them; 0 means none yet.
        const uint64_t now = clock_ms > 1 && clock_ms < 1e18 ? static_cast<uint64_t>(clock_ms) : 1;
        // Without an earlier tick the elapsed time is 0, not the whole clock reading. With one at
        // 1000 and now at 1033, the controller gets 0.033 seconds.
        const uint64_t previous = text_drag_last_tick != 0 ? text_drag_last_tick : now;
        // Stored before the hidden check, so that time spent over no canvas is not added up and
        // handed over as one large step when the canvas is back.
        text_drag_last_tick = now;
        // Over no canvas there is no edge to scroll at.
        if (canvas_hidden()) return;
        text_controller->on_drag_tick(static_cast<double>(now - previous) / 1000.0);
        refresh_text_overlay();
    } catch (const std::exception& error) {
        text_failed("drag tick", error.what());
    } catch (...) {
        text_failed("drag tick", "unknown exception");
    }
}

// Paints the controller's marks in client coordinates from back to front: selection, caret, frame
// edges, grips, handle. It draws only while the text tool is chosen.
void CDrawmereView::draw_text_overlay(QPainter& painter) {
    const CDrawmereDoc* doc = GetDocument();
    if (!doc || doc->tool_settings.tool != ToolKind::text || !text_controller) return;
    const tarnwick::text::TextOverlay overlay = text_controller->draw_overlay();
    painter.save();

    // The highlight is ANDed with the pixels: dark text stays dark.
    painter.setRenderHint(QPainter::Antialiasing, false);
    // With a bitwise AND a white pixel becomes the mask colour and a black one stays black.
    painter.setCompositionMode(QPainter::RasterOp_SourceAndDestination);
    // An outline would be ANDed in as well and widen the highlight.
    painter.setPen(Qt::NoPen);
    painter.setBrush(color_of(tarnwick::text::overlay_selection_mask));
    for (const auto& points : overlay.selection) {
        QPolygon polygon;
        for (const tarnwick::text::OverlayPoint& p : points) polygon << QPoint(p.x, p.y);
        painter.drawPolygon(polygon);
    }
    // Back to normal painting before the caret, which would otherwise be ANDed with the pixels and
    // vanish on black.
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    if (overlay.caret_shown) {
        QPen caret(color_of(tarnwick::text::overlay_caret_color));
        caret.setWidth(overlay.caret_width);
        painter.setPen(caret);
        painter.drawLine(QPoint(overlay.caret_top.x, overlay.caret_top.y),
                         QPoint(overlay.caret_bottom.x, overlay.caret_bottom.y));
    }

    painter.setRenderHint(QPainter::Antialiasing, true);
    QPen under(color_of(tarnwick::text::overlay_frame_under_color));
    under.setWidthF(1.0);
    QPen dashes(color_of(tarnwick::text::overlay_frame_dash_color));
    dashes.setWidthF(1.0);
    // Dash lengths count in pen widths, so at width 1 this is 3 on and 3 off.
    dashes.setDashPattern({3.0, 3.0});
    // Each edge is drawn twice: the solid line first, then the dashes over it, so the gaps show
    // the under colour.
    for (const auto& edge : overlay.frame_edges) {
        painter.setPen(under);
        painter.drawLine(point_of(edge[0]), point_of(edge[1]));
        painter.setPen(dashes);
        painter.drawLine(point_of(edge[0]), point_of(edge[1]));
    }
    QPen outline(color_of(tarnwick::text::overlay_grip_outline_color));
    outline.setWidthF(1.0);
    for (const tarnwick::text::OverlayGrip& grip : overlay.grips) {
        // half_size reaches from the centre to a side: centre 10 with half size 4 spans 6 to 14.
        const QRectF square(grip.centre.x - grip.half_size, grip.centre.y - grip.half_size,
                            grip.half_size * 2, grip.half_size * 2);
        painter.fillRect(square, color_of(tarnwick::text::overlay_grip_fill_color));
        painter.setPen(outline);
        // The painter still holds the selection's brush, and drawRect would fill the grip with it.
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(square);
    }
    // The handle comes last and so lies over the grips; its line follows its fill, which would
    // otherwise cover it.
    if (overlay.handle_shown) {
        QPolygonF quad;
        for (const tarnwick::Vec2& p : overlay.handle_quad) quad << point_of(p);
        painter.setPen(Qt::NoPen);
        painter.setBrush(color_of(tarnwick::text::overlay_handle_fill_color));
        painter.drawPolygon(quad, Qt::OddEvenFill);
        QPen line(color_of(tarnwick::text::overlay_handle_line_color));
        line.setWidthF(1.0);
        painter.setPen(line);
        painter.drawLine(point_of(overlay.handle_line[0]), point_of(overlay.handle_line[1]));
    }
    // Gives the caller back its own pen, brush, render hints and composition mode.
    painter.restore();
}
