// Pen and mouse input of the canvas view: presses begin live strokes (or pans),
// moves feed them, releases end them, and a lost capture cancels them.
//
// Every stroke has one time base: sample times of pen and mouse strokes count
// from the press event's timestamp. Samples without an event of their own (the
// stabiliser tick, the last sample of a stroke a pan ends) take the newest
// sample's time plus the steady time since it was fed, so time in a stroke
// never runs backwards because of message latency. Automation strokes take
// every sample time from the script clock instead (automation_hooks.h) and
// get no stabiliser tick, so nothing of theirs depends on the wall clock.

#include "app/view/drawmere_view.h"

#include "app/view/dpi_provider.h"
#include "app/view/drawmere_doc.h"
#include "app/view/key_state.h"
#include "app/view/pointer_input_rules.h"
#include "foundation/logging.h"

#include <QFocusEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPointingDevice>
#include <QTabletEvent>

#include <algorithm>
#include <string>

namespace {

constexpr auto immediate_paint_interval = std::chrono::nanoseconds(16'000'000);

int64_t pointer_key_of(const QTabletEvent& event) {
    const QPointingDevice* device = event.pointingDevice();
    const int64_t system_id = device ? device->systemId() : 0;
    return pen_pointer_key(system_id, static_cast<int32_t>(event.pointerType()));
}

bool is_pen_pointer(const QTabletEvent& event) {
    return event.pointerType() == QPointingDevice::PointerType::Pen ||
           event.pointerType() == QPointingDevice::PointerType::Eraser;
}

bool device_has(const QTabletEvent& event, QInputDevice::Capability capability) {
    const QPointingDevice* device = event.pointingDevice();
    return device && device->capabilities().testFlag(capability);
}

// Whether the focus leaves for a popup, the menu bar or another window, which
// take the pointer with it; any other reason is a move within the window.
bool focus_takes_pointer(Qt::FocusReason reason) {
    return reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason ||
           reason == Qt::MenuBarFocusReason;
}

uint64_t steady_milliseconds(CDrawmereView::Clock::time_point time) {
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
    return static_cast<uint64_t>(ms);
}

double seconds_between(CDrawmereView::Clock::time_point from, CDrawmereView::Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

}  // namespace

void CDrawmereView::set_steady_clock(std::function<Clock::time_point()> source) {
    steady_clock_source = std::move(source);
}

CDrawmereView::Clock::time_point CDrawmereView::steady_now() const {
    return steady_clock_source ? steady_clock_source() : Clock::now();
}

tarnwick::Vec2 CDrawmereView::client_to_world(QPointF point) const {
    const CDrawmereDoc* doc = GetDocument();
    if (!doc) return {0.0, 0.0};
    // Sample positions are pixel centres, hence the half pixel.
    return tarnwick::client_to_world(tarnwick::sanitize_canvas_view(doc->view),
                                     {point.x() + 0.5, point.y() + 0.5}, std::max(width(), 1),
                                     std::max(height(), 1));
}

void CDrawmereView::repaint_soon() {
    if (last_paint_valid && steady_now() - last_paint < immediate_paint_interval) {
        update();
        return;
    }
    repaint();
}

bool CDrawmereView::begin_stroke(QPointF point, double pressure, double tilt_x, double tilt_y,
                                 bool eraser, InputSource source) {
    CDrawmereDoc* doc = GetDocument();
    if (!doc) return false;
    // One interaction at a time: a press while a stroke or a pan runs is
    // ignored whatever the tool (a shape or note drag begun meanwhile would
    // go on after both buttons are up), and another device's shape or note
    // drag is left to that device.
    if (live_stroke || panning || dragged_by_other(source)) return false;
    const ToolKind tool = doc->tool_settings.tool;
    // The shape and text tools take the press themselves, with the pen's
    // eraser end as with its tip.
    if (tool == ToolKind::arrow || tool == ToolKind::rect) {
        shape_press(point.toPoint(), source);
        return false;
    }
    if (tool == ToolKind::text) {
        const Qt::KeyboardModifiers modifiers = QGuiApplication::keyboardModifiers();
        text_pointer_press(point.toPoint(), modifiers.testFlag(Qt::ShiftModifier),
                           modifiers.testFlag(Qt::ControlModifier), false, source);
        return false;
    }

    tarnwick::Document* document = doc->document.get();
    setFocus(Qt::OtherFocusReason);
    last_point = point;
    stroke_start = steady_now();
    pen_time_base = steady_milliseconds(stroke_start);
    stroke_updates = 0;
    stroke_count_at_begin = document->stroke_count();
    pen_eraser = eraser;

    ToolSettings tools = doc->tool_settings;
    if (eraser) tools.tool = ToolKind::eraser;
    const double zoom = std::max(doc->view.zoom, tarnwick::kMinViewZoom);
    const tarnwick::BrushSettings brush = tools.make_brush_settings(zoom, dpi_scale());

    const tarnwick::Vec2 world = client_to_world(point);
    const tarnwick::PointerSample first{world.x, world.y, 0.0, press_pressure(pressure),
                                        tilt_x,  tilt_y};
    const int32_t id = tarnwick::Document::begin_live_stroke(document, first, tools.color, brush,
                                                             document->active_layer);
    if (id <= 0) {
        log_error("begin_live_stroke failed");
        return false;
    }
    live_stroke = true;
    last_sample_valid = false;
    last_fed_time = 0.0;
    last_fed_at = stroke_start;
    if (source != InputSource::agent && doc->tool_settings.stabiliser > 0.0 &&
        static_cast<int32_t>(doc->tool_settings.stabiliser_mode) > 1) {
        timers.start(timer_live_stroke, 16);
    }
    stroke_source = source;

    StrokeBeginFigures figures;
    figures.id = id;
    figures.source = source;
    figures.eraser = tools.tool == ToolKind::eraser;
    figures.preset = tools.preset;
    figures.zoom = zoom;
    figures.size_px = tools.size_px;
    figures.size_world = brush.size;
    figures.spacing = brush.spacing;
    figures.pressure = pressure;
    figures.smoothing = tools.smoothing;
    figures.stabiliser = tools.stabiliser;
    figures.stabiliser_mode = static_cast<int32_t>(tools.stabiliser_mode);
    figures.sharp_corners = tools.sharp_corners;
    figures.smoothing_tolerance_world = brush.smoothing_tolerance;
    log_info(perf_stroke_begin_line(figures));
    // The first dab shows at once.
    repaint();
    return true;
}

void CDrawmereView::extend_stroke(const tarnwick::PointerSample& sample) {
    CDrawmereDoc* doc = GetDocument();
    if (!doc || !live_stroke) return;
    last_sample = sample;
    last_sample_valid = true;
    last_fed_time = sample.t;
    last_fed_at = steady_now();
    tarnwick::Document* document = doc->document.get();
    tarnwick::LiveStrokeState& state = document->live_stroke;
    if (state.active && state.builder.begun) {
        state.samples.push_back(sample);
        const Clock::time_point started = Clock::now();
        const std::vector<tarnwick::StrokeDab>& dabs = state.builder.add_sample(sample);
        const auto elapsed =
            std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - started).count();
        document->add_sample_count += 1;
        document->add_sample_us += static_cast<uint64_t>(std::max<int64_t>(elapsed, 0));
        tarnwick::Document::extend_live_stroke(document, dabs, state.builder.unchanged_prefix);
    }
    stroke_updates += 1;
}

void CDrawmereView::end_stroke(const std::optional<tarnwick::PointerSample>& final_sample) {
    CDrawmereDoc* doc = GetDocument();
    if (!doc || !live_stroke) return;
    timers.stop(timer_live_stroke);
    last_sample_valid = false;
    tarnwick::Document* document = doc->document.get();
    const int32_t id = document->live_stroke.active ? document->live_stroke.stroke_id : 0;
    const InputSource source = stroke_source;
    // Saving may have ended the document's stroke already; this is then harmless.
    tarnwick::Document::end_live_stroke(document, final_sample);
    live_stroke = false;
    stroke_source = InputSource::none;
    pen_eraser = false;

    StrokeEndFigures figures;
    figures.duration_ms =
        std::chrono::duration<double, std::milli>(steady_now() - stroke_start).count();
    figures.updates = stroke_updates;
    figures.source = source;
    for (const tarnwick::Stroke& stroke : document->strokes) {
        if (id != 0 && stroke.id == id) figures.spans = stroke.spans.size();
    }
    const uint64_t count = document->stroke_count();
    figures.added_objects = count >= stroke_count_at_begin ? count - stroke_count_at_begin : 0;
    figures.total_objects = count;
    log_info(perf_stroke_end_line(figures));

    holds_capture = false;
    note_document_changed();
    resync_after_interaction();
    repaint_soon();
}

void CDrawmereView::cancel_stroke(std::string_view reason) {
    if (!live_stroke) return;
    timers.stop(timer_live_stroke);
    last_sample_valid = false;
    CDrawmereDoc* doc = GetDocument();
    if (doc && doc->document->live_stroke.active) {
        tarnwick::Document::cancel_live_stroke(doc->document.get());
    }
    log_info("Live stroke cancelled (" + std::string(reason) + ")");
    live_stroke = false;
    stroke_source = InputSource::none;
    pen_eraser = false;
    update();
}

double CDrawmereView::stroke_time_now() const {
    return last_fed_time + std::max(seconds_between(last_fed_at, steady_now()), 0.0);
}

void CDrawmereView::live_stroke_tick() {
    // A stroke without a sample yet keeps its tick: the pen may rest before it moves.
    // An automation stroke never ticks: its time is the script's alone.
    if (!live_stroke || stroke_source == InputSource::agent) {
        timers.stop(timer_live_stroke);
        return;
    }
    if (!last_sample_valid) return;
    tarnwick::PointerSample sample = last_sample;
    sample.t = stroke_time_now();
    extend_stroke(sample);
    repaint_soon();
}

void CDrawmereView::move_brush_ring(QPoint point) {
    if (cursor_in_view) invalidate_brush_cursor(cursor_pos);
    cursor_pos = point;
    cursor_in_view = true;
    invalidate_brush_cursor(cursor_pos);
}

// --- Mouse ---

bool CDrawmereView::text_tool_active() const {
    const CDrawmereDoc* doc = GetDocument();
    return doc && doc->tool_settings.tool == ToolKind::text;
}

bool CDrawmereView::text_drag_running() const {
    return text_controller && text_controller->drag_mode != tarnwick::text::TextDragMode::none;
}

bool CDrawmereView::tool_drag_running() const {
    return handle_drag || shape_create || text_drag_running();
}

bool CDrawmereView::dragged_by_other(InputSource source) const {
    return tool_drag_running() && drag_source != source;
}

bool CDrawmereView::tool_pointer_move(QPoint point, InputSource source) {
    if (dragged_by_other(source)) return true;
    // The shape tools hover and drag; the text tool takes moves only while
    // its drag runs, so that a stroke goes on whatever tool is chosen
    // meanwhile.
    if (shape_tool_active() && !live_stroke) {
        shape_move(point);
        return true;
    }
    if (text_drag_running()) {
        text_pointer_move(point);
        return true;
    }
    return false;
}

bool CDrawmereView::tool_pointer_release(QPoint point, InputSource source) {
    if (!tool_drag_running() || drag_source != source) return false;
    if (shape_release(point)) return true;
    text_pointer_release();
    resync_after_interaction();
    return true;
}

bool CDrawmereView::pen_pans() const {
    return panning && pan_source == InputSource::pen;
}

bool CDrawmereView::canvas_hidden() const {
    return width() <= 0 || height() <= 0;
}

void CDrawmereView::mouse_move(QMouseEvent& event) {
    if (canvas_hidden()) return;
    const QPointF point = event.position();
    // A pan follows the device that began it; the mouse's moves leave a
    // pen's pan alone.
    if (panning) {
        if (!pen_pans()) pan_to(point);
        return;
    }
    if (tool_pointer_move(point.toPoint(), InputSource::mouse)) return;
    if (live_stroke && stroke_source == InputSource::mouse) {
        const tarnwick::Vec2 world = client_to_world(point);
        extend_stroke({world.x, world.y, seconds_since_press(event.timestamp(), pen_time_base), 1.0,
                       0.0, 0.0});
        last_point = point;
        repaint_soon();
    }
}

void CDrawmereView::left_button_down(QPointF point, uint64_t timestamp_ms, bool double_click) {
    if (dragged_by_other(InputSource::mouse) || pen_pans()) return;
    // A double click with the text tool chooses a word, never adding to a
    // selection as a Ctrl press would.
    if (double_click && text_tool_active() && !panning && !live_stroke) {
        const bool shift = QGuiApplication::keyboardModifiers().testFlag(Qt::ShiftModifier);
        if (text_pointer_press(point.toPoint(), shift, false, true, InputSource::mouse)) {
            holds_capture = true;
        }
        return;
    }
    if (space_pan || space_key_held()) {
        begin_pan(point, InputSource::mouse);
        return;
    }
    if (begin_stroke(point, 1.0, 0.0, 0.0, false, InputSource::mouse)) {
        holds_capture = true;
        pen_time_base = timestamp_ms;
    } else if (tool_drag_running()) {
        holds_capture = true;
    }
}

void CDrawmereView::left_button_up(QPointF point, uint64_t timestamp_ms) {
    if (panning) {
        if (!pen_pans()) end_pan();
        return;
    }
    if (tool_pointer_release(point.toPoint(), InputSource::mouse)) {
        holds_capture = false;
        return;
    }
    if (live_stroke && stroke_source == InputSource::mouse) {
        if (canvas_hidden()) {
            end_stroke();
            return;
        }
        const tarnwick::Vec2 world = client_to_world(point);
        end_stroke(tarnwick::PointerSample{
            world.x, world.y, seconds_since_press(timestamp_ms, pen_time_base), 1.0, 0.0, 0.0});
    }
}

void CDrawmereView::mousePressEvent(QMouseEvent* event) {
    if (!GetDocument()) return;
    if (event->button() == Qt::LeftButton) {
        left_button_down(event->position(), event->timestamp(),
                         event->type() == QEvent::MouseButtonDblClick);
    } else if (event->button() == Qt::MiddleButton) {
        begin_pan(event->position(), InputSource::mouse);
    } else {
        CViewBase::mousePressEvent(event);
    }
}

void CDrawmereView::mouseReleaseEvent(QMouseEvent* event) {
    if (!GetDocument()) return;
    if (event->button() == Qt::LeftButton) {
        left_button_up(event->position(), event->timestamp());
    } else if (event->button() == Qt::MiddleButton) {
        if (!pen_pans()) {
            last_point = event->position();
            end_pan();
        }
    } else {
        CViewBase::mouseReleaseEvent(event);
    }
}

void CDrawmereView::mouseDoubleClickEvent(QMouseEvent* event) {
    // The second press of a double click arrives as this event alone; it is
    // a press like any other (the text tool's double click aside).
    mousePressEvent(event);
}

// --- Capture loss ---

void CDrawmereView::mouse_capture_lost() {
    if (live_stroke && stroke_source == InputSource::mouse) cancel_stroke("capture lost");
    // A shape or note drag ends with the capture of the device that began it
    // only: a mouse grab lost leaves a pen's drag, and an automated one, alone.
    if (tool_drag_running() && drag_source == InputSource::mouse) {
        shape_capture_lost();
        text_capture_lost();
    }
    if (panning && !pen_pans()) {
        panning = false;
        pan_source = InputSource::none;
        if (frame_cache.needs_refine && !refine_armed) {
            refine_armed = true;
            timers.start(timer_refine, refine_delay_ms);
        }
    }
    holds_capture = false;
    space_pan = false;
    resync_after_interaction();
}

void CDrawmereView::pen_capture_lost(int64_t pointer_id) {
    if (pointer_id == 0 || pointer_id != pen_pointer_id) return;
    if (live_stroke && stroke_source == InputSource::pen) cancel_stroke("pen capture lost");
    if (pen_pans()) end_pan();
    // A shape or note the pen was dragging ends as with the mouse; what the
    // mouse drags goes on.
    if (tool_drag_running() && drag_source == InputSource::pen) {
        shape_capture_lost();
        text_capture_lost();
    }
    resync_after_interaction();
}

void CDrawmereView::pen_left_proximity(const QTabletEvent& event) {
    pen_capture_lost(pointer_key_of(event));
    // Out of range the pen no longer points anywhere: the ring goes.
    if (!live_stroke && cursor_in_view) {
        invalidate_brush_cursor(cursor_pos);
        cursor_in_view = false;
        update_cursor();
    }
}

bool CDrawmereView::event(QEvent* event) {
    switch (event->type()) {
        case QEvent::WindowDeactivate:
        case QEvent::WindowBlocked:
            mouse_capture_lost();
            pen_capture_lost(pen_pointer_id);
            // A modal dialog ends a held size step as every end without its commit does, so
            // that what the dialog saves or replaces is what the window shows.
            if (event->type() == QEvent::WindowBlocked) drop_held_text_size();
            break;
        case QEvent::TabletLeaveProximity:
            pen_left_proximity(*static_cast<QTabletEvent*>(event));
            break;
        default:
            break;
    }
    return CViewBase::event(event);
}

void CDrawmereView::focusOutEvent(QFocusEvent* event) {
    CViewBase::focusOutEvent(event);
    text_focus_out();
    // A popup, the menu bar or another window takes the pointer with the
    // focus: what either device draws or drags ends as with a lost capture.
    // The focus moving on to another control of the window takes no pointer
    // (the mouse clicking a pane while the pen draws), so nothing ends.
    if (focus_takes_pointer(event->reason())) {
        mouse_capture_lost();
        pen_capture_lost(pen_pointer_id);
    }
}

// --- Pen ---

tarnwick::PointerSample CDrawmereView::pen_sample(const QTabletEvent& event) const {
    const tarnwick::Vec2 world = client_to_world(event.position());
    return {world.x,
            world.y,
            seconds_since_press(event.timestamp(), pen_time_base),
            pen_pressure(event.pressure(), device_has(event, QInputDevice::Capability::Pressure)),
            pen_tilt(event.xTilt(), device_has(event, QInputDevice::Capability::XTilt)),
            pen_tilt(event.yTilt(), device_has(event, QInputDevice::Capability::YTilt))};
}

void CDrawmereView::tabletEvent(QTabletEvent* event) {
    // Anything that is not a pen (a tablet's puck) is left to Qt, which
    // turns it into mouse events.
    if (!GetDocument() || !is_pen_pointer(*event)) {
        event->ignore();
        return;
    }
    // An accepted tablet event is never repeated as a mouse event.
    event->accept();
    switch (event->type()) {
        case QEvent::TabletPress:
        case QEvent::TabletRelease:
            // Qt reports every change of the pen's buttons as a press or a
            // release whose button() is the lowest button that changed. The
            // tip is the left button, so the pen touched or left the surface
            // exactly when that is the left button; a barrel button pressed
            // or released meanwhile is a sample like a move (the barrel is
            // read only at the tip's press, and a stroke ends when the pen
            // leaves contact).
            if (event->button() != Qt::LeftButton) {
                pen_update(*event);
            } else if (event->buttons() & Qt::LeftButton) {
                pen_down(*event);
            } else {
                pen_up(*event);
            }
            break;
        case QEvent::TabletMove:
            pen_update(*event);
            break;
        default:
            break;
    }
}

void CDrawmereView::pen_hover(QPoint point) {
    move_brush_ring(point);
    // Over a note's grips the cursor says what a press there would do.
    update_cursor();
}

void CDrawmereView::pen_down(const QTabletEvent& event) {
    if (live_stroke || panning || dragged_by_other(InputSource::pen)) return;
    const QPointF point = event.position();
    pen_hover(point.toPoint());
    const int64_t pointer_id = pointer_key_of(event);
    const bool barrel = (event.buttons() & (Qt::MiddleButton | Qt::RightButton)) != 0;
    if (space_pan || space_key_held() || barrel) {
        begin_pan(point, InputSource::pen);
        pen_pointer_id = pointer_id;
        return;
    }
    // The keyboard follows the pen as it follows a click: a note a tap starts
    // takes what is typed next.
    setFocus(Qt::MouseFocusReason);
    const bool eraser = event.pointerType() == QPointingDevice::PointerType::Eraser;
    const double pressure =
        pen_pressure(event.pressure(), device_has(event, QInputDevice::Capability::Pressure));
    const double tilt_x =
        pen_tilt(event.xTilt(), device_has(event, QInputDevice::Capability::XTilt));
    const double tilt_y =
        pen_tilt(event.yTilt(), device_has(event, QInputDevice::Capability::YTilt));
    const bool began = begin_stroke(point, pressure, tilt_x, tilt_y, eraser, InputSource::pen);
    pen_pointer_id = pointer_id;
    if (began) pen_time_base = event.timestamp();
}

void CDrawmereView::pen_update(const QTabletEvent& event) {
    if (canvas_hidden()) return;
    const int64_t pointer_id = pointer_key_of(event);
    const QPointF point = event.position();
    if (pen_pans() && pointer_id == pen_pointer_id) {
        move_brush_ring(point.toPoint());
        pan_to(point);
        return;
    }
    const bool own_stroke =
        live_stroke && stroke_source == InputSource::pen && pointer_id == pen_pointer_id;
    if (!own_stroke) {
        // Hovering or dragging with the shape and text tools, as the mouse does.
        pen_hover(point.toPoint());
        tool_pointer_move(point.toPoint(), InputSource::pen);
        return;
    }
    // A pen lifted off the surface but still in range only moves the ring
    // once its stroke has ended.
    if (!(event.buttons() & Qt::LeftButton)) return;
    extend_stroke(pen_sample(event));
    last_point = point;
    move_brush_ring(point.toPoint());
    repaint_soon();
}

void CDrawmereView::pen_up(const QTabletEvent& event) {
    if (pointer_key_of(event) != pen_pointer_id) return;
    // A lift ends the pen's own pan; a pan of the mouse goes on.
    if (panning) {
        if (pen_pans()) end_pan();
        return;
    }
    // A shape or note drag ends with the lift; the next press starts afresh.
    if (tool_pointer_release(event.position().toPoint(), InputSource::pen)) {
        pen_pointer_id = 0;
        return;
    }
    if (live_stroke && stroke_source == InputSource::pen) {
        if (canvas_hidden()) {
            end_stroke();
            return;
        }
        tarnwick::PointerSample sample = pen_sample(event);
        sample.pressure = 0.0;
        sample.tilt_x = 0.0;
        sample.tilt_y = 0.0;
        end_stroke(sample);
    }
}
