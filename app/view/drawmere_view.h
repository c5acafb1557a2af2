#pragma once

// The canvas view: the only place where pixels of the drawing reach the
// screen. Each paint brings the view's frame cache up to date with the
// document's stored view, paper and content (a full, reprojected,
// dirty-rectangle or reduced-resolution update), copies what the paint covers
// into the display image with alpha forced opaque, draws it and then the
// overlays. A frame left approximate is sharpened tile by tile by the refine
// timer, nearest the pointer first, in short steps while nothing is dragged.
//
// Everything here runs on the user-interface thread. The fast-render callback
// the view installs in its frame cache runs inside a frame update and touches
// no window state.

#include "app/view/document_text_view.h"
#include "app/view/frame_display.h"
#include "app/view/view_base.h"
#include "app/view/view_frame_rules.h"
#include "app/view/window_timers.h"
#include "engine/canvas_view.h"
#include "render/frame_cache.h"
#include "text/text_note_controller.h"

#include <QPoint>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

class CDrawmereDoc;
class ViewTextWindow;
class QPainter;
class QRegion;

// The figures of the last painted frame and the last finished refine pass,
// named by the keys under which the automation reports them.
struct FrameStatistics {
    uint64_t elapsed_us = 0;
    uint64_t render_us = 0;
    bool full_redraw = false;
    bool reprojected = false;
    uint64_t rects = 0;
    uint64_t rect_area_px = 0;
    uint64_t threads = 0;
    uint64_t refine_us = 0;
    uint64_t frames = 0;
    uint64_t refine_tiles = 0;
    uint64_t refine_ticks = 0;
    int32_t refine_tile_px = 0;
    uint64_t refine_render_us = 0;
    double render_us_per_px = 0.0;
    int32_t preview_downsample = 1;
    uint64_t nav_elapsed_us = 0;
    int32_t nav_preview_downsample = 1;
    uint64_t text_edit_us = 0;
    uint64_t text_repaint_us = 0;
    uint64_t text_rect_area_px = 0;
};

class CDrawmereView : public CViewBase, public DocumentTextView {
public:
    using Clock = std::chrono::steady_clock;

    explicit CDrawmereView(QWidget* parent = nullptr);
    ~CDrawmereView() override;

    // The drawing document, or null while the view has none.
    CDrawmereDoc* GetDocument() const;

    void OnInitialUpdate() override;
    void OnUpdate() override;
    void tool_changed(bool final) override;

    // One refine step (timer 1; the automation pump calls it too).
    void refine_tick();
    // Folds one frame's cost into `us_per_px`.
    void update_us_per_pixel(uint64_t pixels, uint64_t render_us, int32_t downsample);
    // Drops the frame: the next paint renders the whole of it.
    void reset_frame_cache();
    // After every change the view makes to the drawing: refreshes the title,
    // whose modified mark follows the engine revision.
    void note_document_changed();
    // The frame cache's fast-render callback: the document's text notes.
    void fast_render_text_notes(const tarnwick::CanvasView& view, int32_t width, int32_t height,
                                uint8_t* pixels, uint64_t stride,
                                const tarnwick::FastRenderRect& rect);
    // Repaints the pixels the brush ring may cover around a client point.
    void invalidate_brush_cursor(QPoint point);
    // Chooses the cursor shape for the pointer's place and the current tool.
    void update_cursor();
    // A live stroke, a pan or a shape drag runs: refinement waits.
    bool is_busy() const;
    // Renders the current view completely (all refinement done) at the client
    // size: `out` receives width x height pixels of B, G, R, A bytes, rows
    // top-down and packed. False, with the outputs untouched, without a
    // document, an output or a client area, or when the frame cannot be made.
    bool render_to_buffer(std::vector<uint8_t>* out, int32_t* width, int32_t* height);

    // The text tool (text_tool.cpp). Every entry point that reaches the
    // text-note controller catches what it throws, logs it and stops there.
    //
    // Builds the controller for the document's generation, or refreshes its
    // window and DPI scale; nothing without a document or a text engine.
    void ensure_text_controller();
    // After the document changed under the controller (a new or opened
    // document, an update, an undo or redo of a text note): commits the edit
    // and brings the controller's notes in line with the document.
    void sync_text_notes(const char* operation);
    // One UTF-16 unit into the edited note (automation).
    void type_char(char16_t unit);
    // A text size step of the jog wheel, the size commands and automation.
    void step_text_size(int32_t steps, bool commit);
    // The accumulated steps of the current size gesture; 0 without a controller.
    int32_t text_size_step_count() const;
    // Re-renders the controller's damage into the frame, or drops the frame
    // when it cannot be patched; repaints either way.
    void refresh_text_overlay();
    // The text tool's pointer and key entry points, for the pen input and the
    // view's key handling. A press starts the drag timer when it began a
    // drag; true when the controller took the press or the key.
    bool text_pointer_press(QPoint point, bool shift, bool ctrl, bool double_click);
    void text_pointer_release();
    void text_capture_lost();
    bool text_key_down(int virtual_key, bool shift, bool ctrl);
    // A pointer move while the text controller drags (the pen input calls
    // it): the move, the patch of its damage, and the slow-step rule.
    void text_pointer_move(QPoint point);
    // Timer 4's work while a text drag runs: scrolls at the window's edge.
    void text_drag_tick();
    // The text tool's marks over the frame.
    void draw_text_overlay(QPainter& painter);
    // Milliseconds of a steady clock for the text tool's timing; tests
    // replace it.
    std::function<double()> text_clock_ms;
    // The caret blink timer's work.
    void text_caret_blink();
    // The tool or its colour changed in the palette: the controller follows.
    void text_tool_changed(bool final);
    // Logs a failed text-tool operation at ERROR and refreshes the title.
    void text_failed(const char* operation, const char* what);
    void drop_text_controller() override;
    void end_text_edit(TextEditEnd how) override;
    TextEditState text_edit_state() const override;

    const FrameDisplay& frame_display() const { return display; }
    const WindowTimers& window_timers() const { return timers; }

    // Members the view's other parts and the automation host read and write.
    double dpi_scale_seen = 0.0;  // DPI / 96 at the last size change; 0 = none yet
    int32_t client_width = 1;     // never below 1
    int32_t client_height = 1;
    tarnwick::FrameCache frame_cache;
    uint64_t frame_generation = 0;  // document generation the frame belongs to; 0 = none
    bool refine_armed = false;      // timer 1 runs
    double us_per_px = 0.0;         // render microseconds per full-resolution pixel; 0 = unknown
    QPoint focus_point;             // where the next refine pass starts
    bool focus_point_valid = false;
    Clock::time_point refine_pass_start{};
    uint64_t refine_pass_render_us = 0;
    uint64_t refine_pass_ticks = 0;
    uint64_t refine_pass_tiles = 0;
    int32_t refine_pass_tile_px = 0;
    InputSource stroke_source = InputSource::none;
    bool live_stroke = false;
    bool panning = false;
    bool space_pan = false;
    bool pen_eraser = false;
    QPoint cursor_pos;
    bool cursor_in_view = false;
    bool handle_drag = false;
    bool shape_create = false;
    uint64_t interaction_cost_us = 0;  // full-resolution cost of a full frame during a shape drag
    int32_t interaction_downsample = 1;
    FrameStatistics statistics;
    Clock::time_point last_perf_frame{};
    bool last_perf_frame_valid = false;
    Clock::time_point last_paint{};
    bool last_paint_valid = false;
    std::unique_ptr<tarnwick::text::TextNoteController> text_controller;
    uint64_t text_controller_generation = 0;  // document generation it was built for
    double text_size_base = 0.0;              // the tool's text size when the size gesture began
    uint64_t text_drag_last_tick = 0;         // steady-clock ms of the last drag tick; 0 = none

protected:
    void paintEvent(QPaintEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;

private:
    // Brings the frame up to date and shows the part `region` covers; false
    // when the update failed and nothing was shown.
    bool draw_frame(QPainter& painter, const QRegion& region);
    tarnwick::FrameUpdatePolicy paint_policy() const;
    void record_frame(const tarnwick::FrameUpdateResult& result, uint64_t pixels);
    void write_perf_frame(const tarnwick::FrameUpdateResult& result, uint64_t pixels);
    void draw_brush_cursor(QPainter& painter);
    bool plan_refine_pass();
    void finish_refine_pass(const tarnwick::FrameUpdateResult& step);
    void arm_refine(int interval_ms);
    // DPI and client size after a resize or a move to another screen.
    void size_changed();
    void pointer_hover(QPoint point);
    tarnwick::text::TextNoteCallbacks text_callbacks();
    // Typed units into the edited note, timed as "text_edit_us".
    void type_units(std::u16string_view units);
    // The eight callbacks' bodies.
    void text_jump_view(const tarnwick::CanvasView& next);
    void text_animate_view(const tarnwick::CanvasView& next, tarnwick::Vec2 client_point);
    double text_current_size() const;
    uint32_t text_current_color() const;
    void text_color_picked(uint32_t argb);
    void text_size_steps_changed(int32_t steps);

    WindowTimers timers;
    FrameDisplay display;
    bool screen_watched = false;
    std::unique_ptr<ViewTextWindow> text_window;
};
