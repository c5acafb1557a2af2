/*
 * Shows the drawing in a widget and keeps the picture current as the document, the view, the tool
 * or the screen changes. A paint brings the shared frame cache up to date, copies the exposed part
 * to the display and draws the brush ring, shapes, text and undo banner over it. When that frame
 * is only approximate, a timer completes it in short steps while no stroke, pan or drag is
 * running. The cache belongs to one document generation and is reset when the generation differs.
 * Measured render times feed a cost per pixel that steers later paints and the refine tile size.
 */
#include "app/view/drawmere_view.h"

#include "app/view/brush_cursor.h"
#include "app/view/dpi_provider.h"
#include "app/view/drawmere_doc.h"
#include "app/view/frame_services.h"
#include "app/view/text_notes_fast_render.h"
#include "app/view/view_text_window.h"
#include "foundation/benchmark_timer.h"
#include "foundation/logging.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QRegion>
#include <QStyleHints>
#include <QTimerEvent>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <sstream>
#include <string>

namespace {

// A negative difference gives 0; cast straight to unsigned it would become a huge duration.
uint64_t microseconds_between(CDrawmereView::Clock::time_point from,
                              CDrawmereView::Clock::time_point to) {
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(to - from).count();
    return us > 0 ? static_cast<uint64_t>(us) : 0;
}

// Adds up the rectangles one by one, so pixels where two overlap count twice: 10 x 4 and 5 x 2
// give 50. Rectangles without a positive width and height are skipped, since the unsigned cast
// would turn a negative side into a huge one.
uint64_t area_of(const std::vector<tarnwick::FastRenderRect>& rects) {
    uint64_t area = 0;
    for (const tarnwick::FastRenderRect& rect : rects) {
        if (rect.width > 0 && rect.height > 0) {
            area += static_cast<uint64_t>(rect.width) * static_cast<uint64_t>(rect.height);
        }
    }
    return area;
}

// Unlike the sum in area_of, the region is a union, so overlapping rectangles are painted once.
QRegion region_of(const std::vector<tarnwick::FastRenderRect>& rects) {
    QRegion region;
    for (const tarnwick::FastRenderRect& rect : rects) {
        region += QRect(rect.x, rect.y, rect.width, rect.height);
    }
    return region;
}

// A handler's exception must not reach Qt's event loop; the update counts as
// failed and the screen keeps what it showed.
void log_handler_failure(const char* where, const char* what) {
    std::ostringstream message;
    message << where << " failed: " << what;
    log_error(message.str());
}

}  // namespace

CDrawmereView::CDrawmereView(QWidget* parent) : CViewBase(parent), timers(this) {
    // The frame covers the whole client area, so nothing is ever erased
    // first, and a failed paint leaves the last picture on screen.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::StrongFocus);
    // Without tracking Qt reports mouse moves only while a button is held, and the brush ring has
    // to follow a hovering pointer too.
    setMouseTracking(true);
    // A hovering pen moves the brush ring as the mouse does.
    setTabletTracking(true);
    setCursor(Qt::CrossCursor);
    // Typed text of input methods arrives as commit strings.
    setAttribute(Qt::WA_InputMethodEnabled);
    install_context_menu_watcher();
    connect_operations();
}

// Fills the table of callbacks through which the view's actions are called. The lambdas capture
// this view, so none of them may run after it is destroyed.
void CDrawmereView::connect_operations() {
    operations.undo_redo = [this](bool redo) { undo_redo(redo); };
    operations.cancel_shape_interaction = [this] { cancel_shape_interaction(); };
    operations.delete_selected_shape = [this] { return delete_selected_shape(); };
    operations.shape_press = [this](QPoint point) { return shape_press(point); };
    operations.shape_move = [this](QPoint point) { return shape_move(point); };
    operations.shape_release = [this](QPoint point) { return shape_release(point); };

    operations.reset_view = [this] { reset_view(); };
    // The two zoom steps are reciprocals, so a step in followed by a step out brings the zoom
    // back, apart from rounding.
    operations.zoom_in = [this] { zoom_by(1.5); };
    operations.zoom_out = [this] { zoom_by(1.0 / 1.5); };
    operations.fit_drawing = [this] { fit_drawing(); };
    operations.can_fit_drawing = [this] { return can_fit_drawing(); };
    operations.move_view = [this](tarnwick::CanvasView& target, std::optional<QPointF> anchor) {
        move_view(target, anchor);
    };
    operations.update_status_bar = [this] { update_status_bar(); };

    operations.begin_stroke = [this](QPointF point, double pressure, double tilt_x, double tilt_y,
                                     bool eraser, InputSource source) {
        return begin_stroke(point, pressure, tilt_x, tilt_y, eraser, source);
    };
    operations.extend_stroke = [this](const tarnwick::PointerSample& sample) {
        extend_stroke(sample);
    };
    operations.end_stroke = [this](const tarnwick::PointerSample& sample) { end_stroke(sample); };
    // Dropping the stroke also clears holds_capture, so the view no longer counts the pointer as
    // held by it.
    operations.escape_stroke = [this] {
        cancel_stroke("Escape");
        holds_capture = false;
    };
    operations.begin_pan = [this](QPointF point, InputSource source) { begin_pan(point, source); };
    operations.pan_to = [this](QPointF point) { pan_to(point); };
    operations.end_pan = [this] { end_pan(); };
    operations.client_to_world = [this](QPointF point) { return client_to_world(point); };
    operations.last_point = [this] { return last_point; };
    operations.set_last_point = [this](QPointF point) { last_point = point; };
    operations.repaint_soon = [this] { repaint_soon(); };

    operations.has_text_controller = [this] { return text_controller != nullptr; };
    operations.text_editing = [this] { return text_controller && text_controller->session; };
    // Holds for a note that is merely active as well as for one being edited, so it is wider than
    // text_editing.
    operations.text_size_target = [this] {
        return text_controller && (text_controller->session || text_controller->active_id != 0);
    };
    operations.text_key_down = [this](int virtual_key, bool shift, bool ctrl) {
        return text_key_down(virtual_key, shift, ctrl);
    };
    operations.step_text_size = [this](int steps, bool commit) { step_text_size(steps, commit); };
    operations.text_dragging = [this] { return text_drag_running(); };
    operations.text_pointer_press = [this](QPoint point, bool shift, bool ctrl) {
        return text_pointer_press(point, shift, ctrl, false);
    };
    operations.text_pointer_move = [this](QPoint point) { text_pointer_move(point); };
    // The drag is released first, so the resync that follows sees the finished state.
    operations.text_pointer_up = [this] {
        text_pointer_release();
        resync_after_interaction();
    };
}

CDrawmereView::~CDrawmereView() {
    timers.stop_all();
    // The callback points at this view; release it before the frame's buffers.
    frame_cache.refine_tiles.clear();
    frame_cache.fast_render = nullptr;
}

// Gives null both when there is no document and when the document is of another class. draw_frame
// and write_perf_frame use the result without a test and rely on paintEvent having checked it.
CDrawmereDoc* CDrawmereView::GetDocument() const {
    return dynamic_cast<CDrawmereDoc*>(document());
}

// Prepares the view for its first frame: an empty cache, the callback that draws text notes into
// the frame, the notes themselves and the caret's blink timer.
void CDrawmereView::OnInitialUpdate() {
    CViewBase::OnInitialUpdate();
    reset_frame_cache();
    // Generations of a document start at 1, so 0 matches none and the first frame is sure to reset
    // the cache.
    frame_generation = 0;
    frame_cache.fast_render = [this](const tarnwick::CanvasView& view, int32_t width,
                                     int32_t height, uint8_t* pixels, uint64_t stride,
                                     const tarnwick::FastRenderRect& rect,
                                     const tarnwick::FastRenderFrame& frame) {
        fast_render_text_notes(view, width, height, pixels, stride, rect, frame);
    };
    reset_frame_cache();
    sync_text_notes("initial update");
    update_status_bar();
    timers.start(timer_caret_blink,
                 caret_blink_interval_ms(QGuiApplication::styleHints()->cursorFlashTime()));
    // Static, so the start-up measurement ends once per process, however many views are set up.
    static bool first_view_loaded = true;
    if (first_view_loaded) {
        first_view_loaded = false;
        benchmark_end("Startup.InitToViewLoaded");
    }
}

// Clears what still refers to the former drawing: the cached frame, the undo preview, a running
// view animation, and the hovered and selected shapes. A shape id kept here could match an
// unrelated shape of the new drawing.
void CDrawmereView::OnUpdate() {
    reset_frame_cache();
    cancel_undo_preview();
    // A fly under way was heading for content of the drawing that was replaced.
    animating = false;
    timers.stop(timer_view_animation);
    // The shape ids belonged to the document that was replaced.
    cancel_shape_interaction();
    hover_shape_id = 0;
    selected_shape_id = 0;
    selected_shape_zoom = 0.0;
    hover_handle.clear();
    sync_text_notes("update");
    // The status bar describes the drawing the window holds now, also after
    // an open that failed and left an empty one at zoom 100 %.
    update_status_bar();
    update();
}

// Also runs for changes of size or style. Comparing with tool_seen singles out a real switch of
// tool, and only that ends the shape edit and clears the selection.
void CDrawmereView::tool_changed(bool final) {
    CDrawmereDoc* doc = GetDocument();
    if (doc && doc->tool_settings.tool != tool_seen) {
        tool_seen = doc->tool_settings.tool;
        // The running edit is ended before the interaction is cancelled and the selected id
        // cleared, while that id still tells which shape it belongs to.
        end_running_shape_edit();
        cancel_shape_interaction();
        hover_shape_id = 0;
        selected_shape_id = 0;
        hover_handle.clear();
    }
    // A switch of tool has cleared the selection by now, so the style can only meet a shape
    // selected under the same tool.
    apply_style_to_selected_shape(final);
    text_tool_changed(final);
    // The ring depends on the tool and its size.
    if (cursor_in_view) invalidate_brush_cursor(cursor_pos);
    update_cursor();
    update_status_bar();
}

// The tile list, cursor and total are reset together: refine_tick compares the cursor with the
// list's size, and 0 against an empty list makes it plan a new pass. The fast_render callback
// stays in place.
void CDrawmereView::reset_frame_cache() {
    frame_cache.valid = false;
    frame_cache.needs_refine = false;
    frame_cache.revision = 0;
    frame_cache.refine_tiles.clear();
    frame_cache.refine_cursor = 0;
    frame_cache.refine_total = 0;
}

// An edit makes a running undo preview out of date, so the preview is dropped and the view
// repainted without it.
void CDrawmereView::note_document_changed() {
    if (undo_preview_active) {
        cancel_undo_preview();
        update();
    }
    if (FrameServices* frame = frame_services()) frame->refresh_title();
}

// Called by the frame cache while it renders. The last argument says whether the view is at rest,
// the same condition under which keep_settled_text_levels does its work.
void CDrawmereView::fast_render_text_notes(const tarnwick::CanvasView& view, int32_t width,
                                           int32_t height, uint8_t* pixels, uint64_t stride,
                                           const tarnwick::FastRenderRect& rect,
                                           const tarnwick::FastRenderFrame& frame) {
    render_document_text_notes(GetDocument(), view, width, height, pixels, stride, rect, frame,
                               !animating);
}

// During an animation the zoom runs through values that last a frame at most, so text levels are
// kept only for a view at rest. Both frame paths call this before they update the cache.
void CDrawmereView::keep_settled_text_levels() {
    if (animating) return;
    CDrawmereDoc* doc = GetDocument();
    if (doc) keep_document_text_levels(doc, doc->view);
}

// While this holds, refine_tick puts its work off, so that refinement does not compete with a
// stroke, a pan or a drag.
bool CDrawmereView::is_busy() const {
    return live_stroke || panning || tool_drag_running();
}

// Gives a copy of the finished frame, without the ring and the other overlays that paintEvent
// draws on top. On failure it returns false and leaves the buffer and both sizes untouched. It
// shares the frame cache with painting, so a call also moves on what the window will show.
bool CDrawmereView::render_to_buffer(std::vector<uint8_t>* out, int32_t* width, int32_t* height) {
    CDrawmereDoc* doc = GetDocument();
    if (!doc || !out || !width || !height) return false;
    const int32_t client_w = this->width();
    const int32_t client_h = this->height();
    if (client_w <= 0 || client_h <= 0) return false;
    // The same test as in draw_frame: whichever path runs first after a document was replaced has
    // to drop the old frame.
    if (doc->generation != frame_generation) {
        reset_frame_cache();
        frame_generation = doc->generation;
    }
    frame_cache.resize(client_w, client_h);
    keep_settled_text_levels();
    const tarnwick::CanvasView view = tarnwick::sanitize_canvas_view(doc->view);
    const tarnwick::RenderOptions options = view_render_options(RenderPurpose::paint, us_per_px);
    // No time budget and no cost estimate: no reduced-resolution preview for want of time. A
    // shape drag's interaction factor can still give one, which the refine below completes.
    tarnwick::FrameUpdatePolicy policy = paint_policy();
    policy.time_budget_us = 0;
    policy.us_per_pixel = 0.0;
    tarnwick::FrameUpdateResult result =
        frame_cache.update_frame(doc->document.get(), view, doc->paper, options, policy);
    if (!result.ok) return false;
    // The caller needs the full picture now, so the outstanding tiles are rendered here in one go
    // instead of over several timer ticks.
    if (frame_cache.needs_refine) {
        result = frame_cache.complete_frame(doc->document.get(), view, doc->paper, options);
        if (!result.ok) return false;
        statistics.refine_us = result.elapsed_us;
        statistics.refine_tiles = result.rects.size();
        // Nothing is left to refine, so the pending tick is called off and the flag cleared with
        // it; a flag left set would keep the next partial frame from arming the timer.
        timers.stop(timer_refine);
        refine_armed = false;
    }
    // Four bytes per pixel: 800 x 600 needs 1,920,000 bytes. The casts come before the product, so
    // it is not computed in 32 bits.
    const size_t bytes =
        static_cast<size_t>(frame_cache.width) * static_cast<size_t>(frame_cache.height) * 4;
    if (frame_cache.front.size() < bytes) return false;
    *width = frame_cache.width;
    *height = frame_cache.height;
    out->assign(frame_cache.front.begin(), frame_cache.front.begin() + bytes);
    // The cache has moved on without the widget, so a paint is asked for to bring the screen level
    // with it.
    update();
    return true;
}

// Folds one more measurement into the running cost per pixel, which paint_policy and
// plan_refine_pass use to judge how much work they can afford.
void CDrawmereView::update_us_per_pixel(uint64_t pixels, uint64_t render_us, int32_t downsample) {
    us_per_px = fold_us_per_pixel(us_per_px, pixels, render_us, downsample);
}

tarnwick::FrameUpdatePolicy CDrawmereView::paint_policy() const {
    // Static, so the environment variable is read once per process and a later change to it has no
    // effect.
    static const int32_t forced_factor =
        forced_preview_factor(std::getenv("DRAWMERE_PREVIEW_FACTOR"));
    // A factor of 1 means no reduction. Only while a shape handle is dragged or a shape is being
    // created is it worked out from the cost that draw_frame measured for such frames.
    const int32_t preview =
        handle_drag || shape_create ? interaction_preview_downsample(interaction_cost_us) : 1;
    return view_paint_policy(us_per_px, preview, forced_factor);
}

// Draws the frame first and the overlays over it, the undo banner topmost. If the frame fails, the
// overlays are skipped too, and last_paint keeps the time of the last paint that completed.
void CDrawmereView::paintEvent(QPaintEvent* event) {
    if (!GetDocument()) return;
    try {
        QPainter painter(this);
        if (!draw_frame(painter, event->region())) return;
        draw_brush_cursor(painter);
        draw_shape_overlay(painter);
        draw_text_overlay(painter);
        draw_undo_banner(painter);
        last_paint = steady_now();
        last_paint_valid = true;
    } catch (const std::exception& error) {
        log_handler_failure("Frame paint", error.what());
    } catch (...) {
        log_handler_failure("Frame paint", "unknown exception");
    }
}

// Brings the cache up to the current document and view, then puts the exposed region on screen.
// Returns false, with nothing drawn, when the widget has no area or the update fails.
bool CDrawmereView::draw_frame(QPainter& painter, const QRegion& region) {
    CDrawmereDoc* doc = GetDocument();
    const int32_t width = this->width();
    const int32_t height = this->height();
    if (width <= 0 || height <= 0) return false;
    // The generation is compared because a replacing document has a revision count of its own,
    // which could equal that of the frame in the cache.
    if (doc->generation != frame_generation) {
        reset_frame_cache();
        frame_generation = doc->generation;
    }
    frame_cache.resize(width, height);
    keep_settled_text_levels();
    const tarnwick::RenderOptions options = view_render_options(RenderPurpose::paint, us_per_px);
    const tarnwick::FrameUpdateResult result =
        frame_cache.update_frame(doc->document.get(), tarnwick::sanitize_canvas_view(doc->view),
                                 doc->paper, options, paint_policy());
    if (!result.ok) {
        log_error("Frame cache update failed");
        return false;
    }
    if (result.full && (handle_drag || shape_create)) {
        // Scales the measured time up to full resolution: a preview reduced by 2 on each axis
        // renders a quarter of the pixels, so 3,000 us counts as 2 * 2 * 3,000 = 12,000 us. Only
        // full frames are used, as partial ones cover a varying area.
        const uint64_t factor = static_cast<uint64_t>(std::max(result.downsample, 1));
        interaction_cost_us = factor * factor * result.stats.render_us;
        interaction_downsample = result.downsample;
    }
    const uint64_t pixels = area_of(result.rects);
    update_us_per_pixel(pixels, result.stats.render_us, result.downsample);
    // A full or reprojected frame restarts the wait, so refinement begins
    // only once the view has been still for a while.
    if (frame_cache.needs_refine && (!refine_armed || result.full || result.reprojected)) {
        arm_refine(refine_delay_ms);
    }
    record_frame(result, pixels);
    write_perf_frame(result, pixels);

    // Only the exposed region is copied and drawn, so the cost of a small repaint does not grow
    // with the window.
    display.copy_from_frame(frame_cache.front.data(), frame_cache.width, frame_cache.height,
                            region);
    display.draw(painter, region);
    return true;
}

void CDrawmereView::record_frame(const tarnwick::FrameUpdateResult& result, uint64_t pixels) {
    statistics.elapsed_us = result.elapsed_us;
    statistics.render_us = result.stats.render_us;
    statistics.full_redraw = result.full;
    statistics.reprojected = result.reprojected;
    statistics.rects = result.rects.size();
    statistics.rect_area_px = pixels;
    statistics.threads = result.stats.threads;
    statistics.preview_downsample = result.downsample;
    statistics.render_us_per_px = us_per_px;
    // The nav figures keep the last full or reprojected frame, so the small updates that follow do
    // not overwrite them.
    if (result.full || result.reprojected) {
        statistics.nav_elapsed_us = result.elapsed_us;
        statistics.nav_preview_downsample = result.downsample;
    }
    ++statistics.frames;
}

void CDrawmereView::write_perf_frame(const tarnwick::FrameUpdateResult& result, uint64_t pixels) {
    const Clock::time_point now = Clock::now();
    const int64_t since_last =
        std::chrono::duration_cast<std::chrono::nanoseconds>(now - last_perf_frame).count();
    // Before the first line is written last_perf_frame holds no usable time; the valid flag goes
    // along so that since_last can be disregarded then.
    if (!perf_frame_due(last_perf_frame_valid, since_last, live_stroke || panning, result.full,
                        result.elapsed_us)) {
        return;
    }
    const tarnwick::Document& document = *GetDocument()->document;
    PerfFrameFigures figures;
    figures.full = result.full;
    figures.reprojected = result.reprojected;
    figures.approximate = frame_cache.needs_refine;
    figures.rects = result.rects.size();
    figures.rect_area_px = pixels;
    figures.frame_area_px = static_cast<uint64_t>(width()) * static_cast<uint64_t>(height());
    figures.elapsed_us = result.elapsed_us;
    figures.render_us = result.stats.render_us;
    figures.threads = result.stats.threads;
    figures.preview_downsample = result.downsample;
    figures.us_per_px = us_per_px;
    figures.strokes = document.strokes.size();
    // Counting spans walks every stroke, which is why it happens only after the test above has
    // decided that a line is due.
    for (const tarnwick::Stroke& stroke : document.strokes) figures.spans += stroke.spans.size();
    log_info(perf_frame_line(figures));
    last_perf_frame = now;
    last_perf_frame_valid = true;
}

void CDrawmereView::draw_brush_cursor(QPainter& painter) {
    const CDrawmereDoc* doc = GetDocument();
    if (!doc) return;
    const ToolSettings& tools = doc->tool_settings;
    if (!brush_ring_shown(true, cursor_in_view, panning, tools.tool, tools.size_px)) return;
    // The radius follows the tool's size and the DPI scale, not the view's zoom, so the ring keeps
    // its size on screen while zooming.
    const int32_t radius = brush_ring_radius(doc->dpi_scale(), tools.size_px);
    // The eraser end of a pen shows the eraser cross even when another tool is chosen.
    const bool eraser = tools.tool == ToolKind::eraser || pen_eraser;
    draw_brush_ring(painter, cursor_pos.x(), cursor_pos.y(), radius,
                    eraser ? RingCross::eraser : RingCross::none);
}

// Asks for a repaint of the ring's box around a point. Moving the ring takes two calls, one for
// the old place and one for the new. Without a document it assumes a size of 6 and a scale of 1.
void CDrawmereView::invalidate_brush_cursor(QPoint point) {
    const CDrawmereDoc* doc = GetDocument();
    const double size = doc ? doc->tool_settings.size_px : 6.0;
    const double scale = doc ? doc->dpi_scale() : 1.0;
    const PixelBox box = brush_cursor_box(point.x(), point.y(), scale, size);
    update(QRect(box.left, box.top, box.right - box.left, box.bottom - box.top));
}

// Gathers the state the pointer shape depends on and leaves the choice to view_cursor_shape.
// Callers run it after changing that state, as the shape is not worked out again by itself.
void CDrawmereView::update_cursor() {
    const CDrawmereDoc* doc = GetDocument();
    CursorInputs inputs;
    inputs.panning = panning;
    inputs.space_pan = space_pan;
    inputs.has_document = doc != nullptr;
    if (doc) {
        inputs.tool = doc->tool_settings.tool;
        inputs.size_px = doc->tool_settings.size_px;
    }
    inputs.cursor_in_view = cursor_in_view;
    if (doc && text_controller) {
        inputs.text_controller = true;
        inputs.text_tool_active = text_controller->tool_active != 0;
        // This also runs from enter and leave events, which have no handler of their own, so an
        // exception from the grip test is caught here and counts as no grip.
        try {
            inputs.text_grip = text_controller->grip_at(
                {static_cast<double>(cursor_pos.x()), static_cast<double>(cursor_pos.y())});
        } catch (const std::exception&) {
            inputs.text_grip = 0;
        }
        if (text_controller->session) {
            const tarnwick::text::NoteEntry* note =
                doc->text_engine ? doc->text_engine->find_note(text_controller->active_id)
                                 : nullptr;
            // The note's angle is relative to the drawing; taking off the view's rotation gives
            // the angle on screen. A note at 30 degrees in a view rotated by 10 gives 20.
            if (note) inputs.text_grip_angle_deg = note->angle - doc->view.rotation_deg;
        }
    }
    const Qt::CursorShape shape = view_cursor_shape(inputs);
    // The cursor is set only when its shape changes, since this runs on every pointer move.
    if (cursor().shape() != shape) setCursor(shape);
}

// Sets the flag along with the timer; draw_frame reads it to avoid pushing a pending tick back
// with every partial frame.
void CDrawmereView::arm_refine(int interval_ms) {
    refine_armed = true;
    timers.start(timer_refine, interval_ms);
}

// Translates Qt's timer id to the view's own and runs the matching tick. Exceptions are logged
// here, as in paintEvent, and later ticks still come.
void CDrawmereView::timerEvent(QTimerEvent* event) {
    const int id = timers.id_of(event->timerId());
    try {
        switch (id) {
            case timer_refine:
                refine_tick();
                break;
            case timer_undo_preview:
                undo_preview_timeout();
                break;
            case timer_live_stroke:
                live_stroke_tick();
                break;
            case timer_view_animation:
                animation_tick();
                break;
            case timer_caret_blink:
                text_caret_blink();
                break;
            case timer_text_drag:
                // A drag can end without stopping its timer; the first tick that finds no drag
                // does so.
                if (text_controller &&
                    text_controller->drag_mode != tarnwick::text::TextDragMode::none) {
                    text_drag_tick();
                } else {
                    timers.stop(timer_text_drag);
                }
                break;
            default:
                CViewBase::timerEvent(event);
                break;
        }
    } catch (const std::exception& error) {
        log_handler_failure("View timer", error.what());
    } catch (...) {
        log_handler_failure("View timer", "unknown exception");
    }
}

// Starts a refine pass and sets its counters to zero; false means the cache had nothing to plan. A
// focus of -1, -1 stands for no focus point, used when the pointer has not been seen yet or its
// last place lies outside the widget.
bool CDrawmereView::plan_refine_pass() {
    const int32_t side = refine_tile_side(us_per_px);
    tarnwick::RefinePlan plan;
    plan.tile_size = side;
    plan.focus_x = -1;
    plan.focus_y = -1;
    if (focus_point_valid && rect().contains(focus_point)) {
        plan.focus_x = focus_point.x();
        plan.focus_y = focus_point.y();
    }
    if (!frame_cache.plan_refine(plan)) return false;
    refine_pass_start = Clock::now();
    refine_pass_render_us = 0;
    refine_pass_ticks = 0;
    refine_pass_tiles = 0;
    // The side is kept for the report because us_per_px changes with each step, and working it out
    // again at the end could give another value.
    refine_pass_tile_px = side;
    return true;
}

// One step of refinement. The timer is stopped on entry and armed again only if work remains, so
// each tick is a single shot and a slow step cannot pile up ticks behind it.
void CDrawmereView::refine_tick() {
    timers.stop(timer_refine);
    refine_armed = false;
    CDrawmereDoc* doc = GetDocument();
    if (!doc || !frame_cache.needs_refine) return;
    if (is_busy()) {
        // An interaction is running: nothing is rendered, and the full delay starts again.
        arm_refine(refine_delay_ms);
        return;
    }
    // The cursor at the end of the list means that no pass is under way, either because the last
    // one finished or because the cache was reset.
    if (frame_cache.refine_cursor >= frame_cache.refine_tiles.size()) {
        if (!plan_refine_pass()) {
            update();
            return;
        }
    }
    // The view is sanitised just as draw_frame does it, so the step works on the same view as the
    // frame it completes.
    const tarnwick::FrameUpdateResult step = frame_cache.refine_step(
        doc->document.get(), tarnwick::sanitize_canvas_view(doc->view), doc->paper,
        view_render_options(RenderPurpose::refine), refine_step_budget_us);
    if (!step.ok) {
        log_info(
            "PERF Refine step refused (view, paper or options moved); the next frame update "
            "resyncs");
        update();
        return;
    }
    refine_pass_tiles += step.rects.size();
    refine_pass_render_us += step.stats.render_us;
    refine_pass_ticks += 1;
    const uint64_t area = area_of(step.rects);
    // Refined tiles are rendered at full resolution, hence the downsample of 1.
    us_per_px = fold_us_per_pixel(us_per_px, area, step.stats.render_us, 1);
    // The refined tiles go to the screen now, not at the next idle paint.
    repaint(region_of(step.rects));
    if (step.refine_remaining > 0) {
        // The repaint above runs draw_frame, which may have armed the timer with refine_delay_ms
        // while tiles remain. Arming it again here sets the step period instead.
        arm_refine(refine_step_period_ms);
        return;
    }
    finish_refine_pass(step);
}

void CDrawmereView::finish_refine_pass(const tarnwick::FrameUpdateResult& step) {
    // This is the time from planning to the last tile, waits between ticks included;
    // refine_render_us beside it counts the rendering alone.
    statistics.refine_us = microseconds_between(refine_pass_start, Clock::now());
    statistics.refine_render_us = refine_pass_render_us;
    statistics.refine_tiles = refine_pass_tiles;
    statistics.refine_ticks = refine_pass_ticks;
    statistics.refine_tile_px = refine_pass_tile_px;
    PerfRefineFigures figures;
    figures.tiles = refine_pass_tiles;
    figures.ticks = refine_pass_ticks;
    figures.tile_px = refine_pass_tile_px;
    figures.elapsed_us = statistics.refine_us;
    figures.render_us = refine_pass_render_us;
    figures.threads = step.stats.threads;
    figures.us_per_px = us_per_px;
    log_info(perf_refine_line(figures));
}

void CDrawmereView::resizeEvent(QResizeEvent* event) {
    CViewBase::resizeEvent(event);
    size_changed();
}

void CDrawmereView::showEvent(QShowEvent* event) {
    CViewBase::showEvent(event);
    // A move to a screen of another DPI arrives as a screen change of the
    // top-level window, not as a resize.
    if (!screen_watched && window()->windowHandle()) {
        screen_watched = true;
        connect(window()->windowHandle(), &QWindow::screenChanged, this,
                [this](QScreen*) { size_changed(); });
    }
}

// Serves resizes and screen changes alike, and converts the zoom only when the DPI scale differs
// from the one the zoom already includes.
void CDrawmereView::size_changed() {
    // Kept at 1 or more, so that a collapsed widget never leaves a zero size behind.
    client_width = std::max(width(), 1);
    client_height = std::max(height(), 1);
    CDrawmereDoc* doc = GetDocument();
    if (!doc) return;
    const double scale = dpi_scale();
    if (std::fabs(scale - doc->zoom_dpi_scale) <= 1e-9) {
        // The view size pane follows the client size.
        update_status_bar();
        return;
    }
    // The drawing keeps its apparent size on a screen of another DPI, and
    // on a window that start-up placed on a screen other than the one the
    // first drawing was made for.
    const double ratio = scale / doc->zoom_dpi_scale;
    // The stored scale changes together with the zoom; were it left behind, the next resize would
    // apply the ratio again. Going from scale 1 to 1.5 turns a zoom of 2 into 3.
    doc->zoom_dpi_scale = scale;
    tarnwick::CanvasView moved = doc->view;
    moved.zoom = std::max(moved.zoom * ratio, tarnwick::kMinViewZoom);
    doc->view = tarnwick::sanitize_canvas_view(moved);
    update();
    update_status_bar();
}

// Moves the ring and remembers the pointer as the focus point for refinement. An event at the same
// place is ignored, which saves two repaints.
void CDrawmereView::pointer_hover(QPoint point) {
    if (cursor_in_view && point == cursor_pos) return;
    // The old place has to be invalidated before cursor_pos is overwritten, or the former ring
    // would stay on screen.
    if (cursor_in_view) invalidate_brush_cursor(cursor_pos);
    cursor_pos = point;
    cursor_in_view = true;
    focus_point = point;
    focus_point_valid = true;
    invalidate_brush_cursor(cursor_pos);
    update_cursor();
}

void CDrawmereView::mouseMoveEvent(QMouseEvent* event) {
    if (!GetDocument()) return;
    // The hover comes first, so that cursor_pos and the ring are up to date when the tools handle
    // the move.
    pointer_hover(event->position().toPoint());
    mouse_move(*event);
}

void CDrawmereView::enterEvent(QEnterEvent* event) {
    pointer_hover(event->position().toPoint());
}

void CDrawmereView::leaveEvent(QEvent* event) {
    (void)event;
    // The ring stays with a live stroke, which goes on outside the window.
    if (live_stroke) return;
    // The repaint is only queued here; by the time it runs cursor_in_view is false and the ring is
    // left out. The focus point stays valid, so refinement still uses the place where the pointer
    // was last seen.
    if (cursor_in_view) invalidate_brush_cursor(cursor_pos);
    cursor_in_view = false;
    update_cursor();
}
