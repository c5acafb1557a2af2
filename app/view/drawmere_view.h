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

#include "app/view/frame_display.h"
#include "app/view/shape_overlay.h"
#include "app/view/view_base.h"
#include "app/view/view_frame_rules.h"
#include "app/view/window_timers.h"
#include "engine/canvas_view.h"
#include "engine/history.h"
#include "engine/tool_settings.h"
#include "render/frame_cache.h"

#include <QPoint>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

class CDrawmereDoc;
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

class CDrawmereView : public CViewBase {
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

    // The commands the view carries out itself (undo and redo).
    bool has_command(int id) const override;
    void on_command(int id) override;
    void update_command_state(int id, CommandState& state) override;

    // --- Arrows and rectangles ---
    // The stored view and the client size, for mapping between world and screen.
    ClientMapping client_mapping() const;
    // The world point under the centre of a client pixel; (0, 0) without a document.
    tarnwick::Vec2 client_to_world_point(QPoint point) const;
    // The overlay of a shape stroke; true when it has at least one handle.
    bool shape_overlay_geometry(int32_t stroke_id, ShapeOverlay& overlay) const;
    bool is_shape_editable(int32_t stroke_id) const;
    // The handle of an editable shape under a client point, or empty.
    std::string shape_handle_at(int32_t stroke_id, QPoint point) const;
    tarnwick::Vec2 handle_drag_point(int32_t stroke_id, const std::string& name,
                                     QPoint point) const;
    // The editable shape stroke within 5 pixels of a client point, or 0.
    int32_t shape_hit_at(QPoint point) const;
    // Press, move and release of the arrow and rectangle tools; each true when
    // it took the event.
    bool shape_press(QPoint point);
    bool shape_move(QPoint point);
    bool shape_release(QPoint point);
    // Ends a handle drag (the shape springs back) or a create drag (the shape
    // made so far stays).
    void cancel_shape_interaction();
    // The pointer capture was lost (a dialog took the pointer, the window
    // was left): a running handle or create drag ends at once, as cancelled,
    // rather than following later hover moves.
    void shape_capture_lost();
    void apply_style_to_selected_shape(bool final);
    // Shows a shape's style in the palette.
    void adopt_shape_style(int32_t stroke_id);
    void draw_shape_overlay(QPainter& painter);
    // Deletes the selected shape (the Delete and Backspace keys of the arrow
    // and rectangle tools); true when it did.
    bool delete_selected_shape();
    // For automation: make, reshape and restyle shapes as the user would.
    int32_t create_shape(int32_t kind, QPoint from, QPoint to);
    bool drag_shape_handle(int32_t stroke_id, const std::string& name, QPoint point);
    bool restyle_shape(int32_t stroke_id, bool has_width, double width_px, bool has_color, double r,
                       double g, double b);

    // --- Undo and redo ---
    // One press of Undo (false) or Redo (true).
    void undo_redo(bool redo);
    void cancel_undo_preview();
    // Whether a change is visible enough to apply without framing it first.
    bool preview_on_screen(const tarnwick::HistoryPreview& preview) const;
    void draw_undo_banner(QPainter& painter);
    void OnEditUndo();
    void OnEditRedo();
    // Timer 2's expiry: an unconfirmed preview ends.
    void undo_preview_timeout();
    // The world origin moved by `offset`: a showing preview's areas move with
    // the content.
    void shift_undo_preview(tarnwick::Vec2 offset);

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
    int32_t hover_shape_id = 0;     // shape stroke under the pointer
    int32_t selected_shape_id = 0;  // shape stroke selected for editing
    std::string hover_handle;       // handle under the pointer
    bool handle_drag = false;
    std::string drag_handle;  // the handle being dragged
    bool shape_create = false;
    tarnwick::Vec2 create_start;   // world point where the create drag began
    int32_t create_kind = 0;       // 1 arrow, 2 rectangle
    int32_t created_shape_id = 0;  // made by the running create drag; 0 = not yet
    // Zoom over DPI scale when the selected shape was made or adopted; 0 = unknown.
    double selected_shape_zoom = 0.0;
    ToolKind tool_seen = ToolKind::pen;  // the tool of the last tool change
    bool undo_preview_active = false;
    bool undo_preview_redo = false;
    uint8_t undo_preview_kind = 0;
    std::string undo_preview_label;
    bool undo_preview_visible = false;
    tarnwick::WorldRect undo_preview_before;
    tarnwick::WorldRect undo_preview_after;
    uint64_t interaction_cost_us = 0;  // full-resolution cost of a full frame during a shape drag
    int32_t interaction_downsample = 1;
    FrameStatistics statistics;
    Clock::time_point last_perf_frame{};
    bool last_perf_frame_valid = false;
    Clock::time_point last_paint{};
    bool last_paint_valid = false;

protected:
    void paintEvent(QPaintEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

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
    bool shape_tool_active() const;
    // Paints now, or only invalidates when the last paint is under 16 ms old.
    void repaint_interaction_soon();
    // Where navigation takes over: after a shape interaction the world
    // origin may move, and a previewed change is framed by a view move.
    void resync_after_shape_interaction();
    void frame_undo_preview(const tarnwick::CanvasView& target);
    // Deselects a selected shape that was deleted, undone or hidden.
    void drop_vanished_selection();
    void end_running_shape_edit();

    WindowTimers timers;
    FrameDisplay display;
    bool screen_watched = false;
};
