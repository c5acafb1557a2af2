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
#include "app/view/shape_overlay.h"
#include "app/view/view_base.h"
#include "app/view/view_frame_rules.h"
#include "app/view/view_operations.h"
#include "app/view/window_timers.h"
#include "engine/canvas_view.h"
#include "engine/geometry.h"
#include "engine/history.h"
#include "engine/stroke.h"
#include "engine/tool_settings.h"
#include "render/frame_cache.h"
#include "text/text_note_controller.h"

#include <QPoint>
#include <QPointF>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class CDrawmereDoc;
class ViewTextWindow;
class QPainter;
class QMenu;
class QRegion;
class QTabletEvent;
class QWheelEvent;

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

// What an automated reshape or restyle of a shape came to.
enum class ShapeChange {
    refused,    // no such shape or handle, or the edit could not be made
    unchanged,  // the shape would stay as it is: nothing was done
    changed,    // one history entry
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
    // The frame cache's fast-render callback: the document's text notes. The
    // levels they are drawn at are kept only by full-size frames of a settled
    // view, never by previews or the steps of a view animation.
    void fast_render_text_notes(const tarnwick::CanvasView& view, int32_t width, int32_t height,
                                uint8_t* pixels, uint64_t stride,
                                const tarnwick::FastRenderRect& rect,
                                const tarnwick::FastRenderFrame& frame);
    // Before a frame of the stored view is brought up to date: unless a view
    // animation runs, the notes' kept levels become those of this view, as a
    // full-size frame of it would leave them, however the frame cache then
    // serves the frame (reprojection, holes, a preview).
    void keep_settled_text_levels();
    // Repaints the pixels the brush ring may cover around a client point.
    void invalidate_brush_cursor(QPoint point);
    // Chooses the cursor shape for the pointer's place and the current tool.
    void update_cursor();
    // A live stroke, a pan, a shape drag or a note drag runs: refinement
    // waits, and the world origin stays where it is until it ends.
    bool is_busy() const;
    // Renders the current view completely (all refinement done) at the client
    // size: `out` receives width x height pixels of B, G, R, A bytes, rows
    // top-down and packed. False, with the outputs untouched, without a
    // document, an output or a client area, or when the frame cannot be made.
    bool render_to_buffer(std::vector<uint8_t>* out, int32_t* width, int32_t* height);

    // --- Tool commands and keys (view_commands.cpp, view_keys.cpp) ---

    // After every change of the tool settings: normalises them, tells the
    // frame, repaints the brush ring and the status bar.
    void tool_settings_changed();
    // The size step of the current tool (`direction` > 0 up, else down), or of
    // the selected or edited note's text.
    void size_step(int direction);
    void opacity_step(double delta);
    // A brush-preset command (32800 to 32815).
    void preset_command(int command_id);
    // The modal colour dialog, starting from the current colour.
    void colour_dialog();
    // The A, R and T keys.
    void select_tool_by_key(ToolKind tool);
    // A key press or release with its virtual key and modifier states; true
    // when the view took it.
    bool handle_key(int virtual_key, bool down, bool ctrl, bool shift, bool alt);
    bool handle_key_message(QKeyEvent& event, int virtual_key) override;
    bool has_command(int id) const override;
    void on_command(int id) override;
    void update_command_state(int id, CommandState& state) override;
    // Runs a command of the view when it has it and it is enabled.
    bool run_view_command(int id);
    // Shows the view's context menu at a client point.
    void show_context_menu(QPoint client_point);
    // The context menu once it was shown, else null.
    QMenu* context_menu() const { return view_menu; }

    // What other parts of the view carry out for the keys, the commands and
    // the automation hooks.
    ViewOperations operations;

    // --- Automation hooks (automation_hooks.cpp) ---

    // Pointer input of the automation host in client coordinates, fed to the
    // same paths as the user's input with the source "agent". A coordinate
    // that is not finite refuses the call.
    bool agent_pointer_down(double x, double y, double pressure, bool pan);
    bool agent_pointer_move(double x, double y, double pressure);
    bool agent_pointer_up(double x, double y, bool has_point);
    void agent_wheel(double x, double y, double notches);
    // The next sample time of an automation stroke, at client point `point`:
    // advances the script clock by agent_step_seconds from its last point.
    double agent_stroke_seconds(QPoint point);

    double agent_clock_seconds = 0.0;  // script clock of the automation stroke, seconds
    QPoint agent_clock_point;          // client point of its newest sample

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
    // it took the event. A drag the press begins belongs to `source`.
    bool shape_press(QPoint point, InputSource source = InputSource::mouse);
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
    ShapeChange drag_shape_handle(int32_t stroke_id, const std::string& name, QPoint point);
    ShapeChange restyle_shape(int32_t stroke_id, bool has_width, double width_px, bool has_color,
                              double r, double g, double b);

    // --- Undo and redo ---
    // One press of Undo (false) or Redo (true).
    void undo_redo(bool redo);
    // Undo and redo are enabled with a document, no live stroke and an entry
    // to step over.
    void undo_command_state(int id, CommandState& state) const;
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
    // drag, which belongs to `source`; true when the controller took the
    // press or the key.
    bool text_pointer_press(QPoint point, bool shift, bool ctrl, bool double_click,
                            InputSource source = InputSource::mouse);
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
    // After a zoom change of the stored view: a zoom out that leaves the
    // note in its edit smaller than 2.4 logical pixels ends its edit,
    // committed.
    void text_zoom_changed(double zoom_before);
    // The tool or its colour changed in the palette: the controller follows.
    void text_tool_changed(bool final);
    // Logs a failed text-tool operation at ERROR and refreshes the title.
    void text_failed(const char* operation, const char* what);
    void drop_text_controller() override;
    void end_text_edit(TextEditEnd how) override;
    TextEditState text_edit_state() const override;
    // Also ends the held steps' gesture; the dropped note's boxes are patched into the frame.
    void drop_held_text_size() override;

    const FrameDisplay& frame_display() const { return display; }
    const WindowTimers& window_timers() const { return timers; }
    WindowTimers& window_timers() { return timers; }

    // Members the view's other parts and the automation host read and write.
    int32_t client_width = 1;  // never below 1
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
    // Where the handle was pressed; the handle stays as it is until the
    // pointer leaves that pixel, so a click on a handle changes nothing.
    QPoint handle_press_point;
    bool handle_moved = false;
    // The revision when the view's running shape-edit session began, and the
    // one its own last step left; any other change sets them apart for good.
    uint64_t shape_edit_start_revision = 0;
    uint64_t shape_edit_own_revision = 0;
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
    std::unique_ptr<tarnwick::text::TextNoteController> text_controller;
    uint64_t text_controller_generation = 0;  // document generation it was built for
    double text_size_base = 0.0;              // the tool's text size when the size gesture began
    double text_size_before_hold = 0.0;       // its size before the held steps; 0 = none held
    uint64_t text_drag_last_tick = 0;         // steady-clock ms of the last drag tick; 0 = none

    // --- Pen, mouse and live strokes (pen_input.cpp) ---

    // The steady clock of everything the view times for behaviour (stroke
    // time, paint pacing, animation); tests put their own in. A null source
    // restores the real clock.
    void set_steady_clock(std::function<Clock::time_point()> source);
    Clock::time_point steady_now() const;

    // A press with the current tool at a client point; true only when a live
    // stroke began. The arrow, rectangle and text tools answer false.
    bool begin_stroke(QPointF point, double pressure, double tilt_x, double tilt_y, bool eraser,
                      InputSource source);
    // One more sample of the live stroke; callers repaint with repaint_soon.
    void extend_stroke(const tarnwick::PointerSample& sample);
    // Finishes the live stroke, with an optional last sample.
    void end_stroke(const std::optional<tarnwick::PointerSample>& final_sample = std::nullopt);
    // Drops the live stroke; the capture is kept.
    void cancel_stroke(std::string_view reason);
    // The world point at the centre of client pixel `point`.
    tarnwick::Vec2 client_to_world(QPointF point) const;
    // Paints at once unless the last paint finished less than 16 ms ago; then
    // only invalidates, and the paint comes when the queue is idle.
    void repaint_soon();
    // Timer 6: feeds the last sample again so the stabiliser catches up while
    // the pen is held still; it does nothing for an automation stroke.
    void live_stroke_tick();
    // The stroke's own time now: the last fed sample's time plus the steady
    // time since it was fed (samples without an event of their own).
    double stroke_time_now() const;
    // The mouse lost its capture (window deactivated or blocked, focus gone).
    // Safe to run several times in a row.
    void mouse_capture_lost();
    // The pen `pointer_id` lost its capture or left proximity: a pen stroke of
    // that pointer is cancelled and a pen pan ends.
    void pen_capture_lost(int64_t pointer_id);
    // The application's filter forwards a pen's leave-proximity here.
    void pen_left_proximity(const QTabletEvent& event);

    // A shape drag (handle or create) or a note drag runs.
    bool tool_drag_running() const;
    // A shape or note drag that another device than `source` began runs: that
    // device alone moves it, ends it, and ends it by losing its capture.
    bool dragged_by_other(InputSource source) const;

    bool holds_capture = false;  // the view has the pointer captured (press to release)
    // The device that began the running shape or note drag.
    InputSource drag_source = InputSource::none;
    int64_t pen_pointer_id = 0;  // the pen that pressed last; 0 = none
    uint64_t pen_time_base = 0;  // millisecond timestamp that stroke sample times count from
    uint64_t stroke_updates = 0;
    uint64_t stroke_count_at_begin = 0;
    QPointF last_point;  // last client point of the stroke or pan; the pan anchor
    Clock::time_point stroke_start{};
    tarnwick::PointerSample last_sample{0.0, 0.0, 0.0, 1.0, 0.0, 0.0};
    bool last_sample_valid = false;
    double last_fed_time = 0.0;       // time of the newest sample in the stroke, seconds
    Clock::time_point last_fed_at{};  // steady time at which it was fed
    InputSource pan_source = InputSource::none;

    // --- Navigation (navigation.cpp) ---

    void begin_pan(QPointF point, InputSource source = InputSource::mouse);
    void pan_to(QPointF point);
    void end_pan();
    // Stores a view (sanitised) and repaints, at once with `force`.
    void set_view(const tarnwick::CanvasView& view, bool force);
    // Moves the world origin now if an interaction held it back.
    void resync_after_interaction();
    // Window DPI / 96.
    double dpi_scale() const;
    // Goes to `target` (changed in place to what was shown), keeping the world
    // point under `anchor` fixed when one is given. The zoom stays within what
    // precision allows; the world origin moves first when the target needs it
    // and nothing is being dragged.
    void move_view(tarnwick::CanvasView& target, std::optional<QPointF> anchor = std::nullopt);
    // A short eased move to `target` (timer 5); changes under 2 px and 2 %
    // are made at once. A new animation replaces a running one.
    void animate_view_to(const tarnwick::CanvasView& target, std::optional<QPointF> anchor,
                         int32_t duration_ms);
    void animation_tick();
    // Moves the world origin for a view at `centre` (nothing during a live
    // stroke or shape edit) and carries the undo preview, the hover and a
    // running flight along; the offset world coordinates moved by, or
    // (0, 0) when the origin stayed.
    tarnwick::Vec2 shift_world_origin(tarnwick::Vec2 centre);
    // At a flight's landing: when the origin moved during the flight, it goes
    // back to where the flight began, so that the landing moves it as a jump
    // from there would, whichever steps the clock let run. False when it
    // stays where it is.
    bool return_to_flight_origin();
    // The view commands.
    void reset_view();
    void zoom_by(double factor);
    void fit_drawing();
    bool can_fit_drawing() const;
    // The main frame's tool, zoom and information panes (status_texts.cpp).
    void update_status_bar();
    // The tool pane alone: what a change of the text tool's state can change.
    void update_tool_pane();

    bool animating = false;
    tarnwick::CanvasView anim_from;
    tarnwick::CanvasView anim_to;
    tarnwick::CanvasView anim_to_start;  // anim_to in the origin the flight began in
    tarnwick::Vec2 anim_origin;          // the world origin when the flight began
    bool anim_anchored = false;
    tarnwick::Vec2 anim_anchor_world;
    QPointF anim_anchor_client;
    Clock::time_point anim_start{};
    int32_t anim_duration_ms = 200;

protected:
    void paintEvent(QPaintEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool event(QEvent* event) override;
    void tabletEvent(QTabletEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    // Tab belongs to the view, not to focus changes.
    bool focusNextPrevChild(bool next) override;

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
    // The brush ring follows an automation pointer.
    void move_ring_to(QPoint point);
    // After an automation press: a shape or note drag it began is the agent's.
    void agent_began_drag();
    // Right-button release and the keyboard's context-menu request.
    bool context_menu_event(QEvent* event);
    void install_context_menu_watcher();
    // Connects `operations` to the parts of the view that carry them out.
    void connect_operations();
    bool shape_tool_active() const;
    bool text_tool_active() const;
    // Where navigation takes over: after a shape interaction the world
    // origin may move, and a previewed change is framed by a view move.
    void resync_after_shape_interaction();
    void frame_undo_preview(const tarnwick::CanvasView& target);
    // Deselects a selected shape that was deleted, undone or hidden.
    void drop_vanished_selection();
    void end_running_shape_edit();
    // The view's shape-edit sessions (handle drags, palette restyles,
    // automated changes) go through these three, which note the revisions
    // the session's own steps leave. A session that ends or is cancelled
    // with the shape as it began records nothing, and a drawing saved when
    // it began stays saved, whatever revisions its steps went through.
    bool begin_own_shape_edit(int32_t stroke_id);
    bool update_own_shape_edit(int32_t stroke_id, const tarnwick::Shape& shape);
    bool finish_own_shape_edit(bool cancel);
    // Writes a changed copy of a present shape stroke's shape as one history
    // entry.
    ShapeChange commit_shape_change(int32_t stroke_id, tarnwick::Shape changed);
    void move_brush_ring(QPoint point);
    bool text_drag_running() const;
    // A pointer move or release of `source` for the shape and text tools;
    // true when one of them took it. A drag follows only the device that
    // began it; another device's move over it only moves the ring.
    bool tool_pointer_move(QPoint point, InputSource source);
    bool tool_pointer_release(QPoint point, InputSource source);
    // The panes leave the canvas no client area. The pointer is then over
    // nothing the drawing shows (the layout parks the view outside the
    // window), so its moves add nothing to a stroke, a pan or a drag, a
    // release there adds no last sample, and a note drag's timer scrolls
    // nothing; the drag goes on once the canvas has room again.
    bool canvas_hidden() const;
    // The ring and the cursor follow a pen that hovers or drags.
    void pen_hover(QPoint point);
    // A pan the pen began runs: the mouse's moves, releases and lost grab
    // leave it alone, as the pen's leave a pan of the mouse.
    bool pen_pans() const;
    void mouse_move(QMouseEvent& event);
    void left_button_down(QPointF point, uint64_t timestamp_ms, bool double_click = false);
    void left_button_up(QPointF point, uint64_t timestamp_ms);
    void pen_down(const QTabletEvent& event);
    void pen_update(const QTabletEvent& event);
    void pen_up(const QTabletEvent& event);
    tarnwick::PointerSample pen_sample(const QTabletEvent& event) const;
    // The text tool's part of losing the focus: the edit stops typing into
    // the note and the caret stops blinking.
    void text_focus_out();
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
    std::function<Clock::time_point()> steady_clock_source;
    std::unique_ptr<ViewTextWindow> text_window;
    QMenu* view_menu = nullptr;
    QObject* context_menu_watcher = nullptr;
};
