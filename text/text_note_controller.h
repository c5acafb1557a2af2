#pragma once

// The text tool of one view: which note is selected (the active note) and which one is edited,
// the edit session of the edited note, the text engine's entries kept in line with the
// document's notes, finished changes written back to the document as undoable operations,
// notes framed so that they become readable, and the client rectangle a change damaged so that
// the view re-renders only that part of its frame.
//
// The controller knows nothing of windows. It reaches the view through the eight callbacks of
// TextNoteCallbacks, reads the view's state through the pointers it was given, and uses the
// window only for pointer capture and the clipboard, through TextNoteWindow. Everything runs on
// the user-interface thread.
//
// The text engine throws for bad input ("Invalid text note" and the layout limits); those
// exceptions pass through the controller to the view, with whatever completed before them kept.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "engine/canvas_view.h"
#include "engine/document.h"
#include "engine/geometry.h"
#include "text/layout.h"
#include "text/text_edit_session.h"
#include "text/text_engine.h"
#include "text/text_note_overlay.h"

namespace tarnwick::text {

// What the controller asks of the view. Every member may be empty; the controller tests each
// before calling it.
struct TextNoteCallbacks {
    // Repaint soon; with true, first re-render the damaged client rectangle into the frame.
    std::function<void(bool text_changed)> request_redraw;
    // Move the view to this state at once.
    std::function<void(const CanvasView& view)> jump_view;
    // Move the view to this state with a short animation about a client point; when empty the
    // controller jumps instead.
    std::function<void(const CanvasView& view, Vec2 client_point)> animate_view;
    // The document changed through the controller.
    std::function<void()> document_modified;
    // The tool's text size in logical pixels (18 when empty).
    std::function<double()> current_text_size;
    // The current colour as 0xAARRGGBB (0xFF24384A when empty).
    std::function<uint32_t()> current_color;
    // A note was selected: its colour becomes the current colour.
    std::function<void(uint32_t argb)> color_picked;
    // The accumulated size steps changed.
    std::function<void(int32_t steps)> text_size_step_changed;
};

// The window services the controller needs: the pointer capture of a drag and clipboard text.
class TextNoteWindow {
public:
    virtual ~TextNoteWindow() = default;
    virtual void capture_pointer() = 0;
    virtual void release_pointer() = 0;
    virtual bool holds_pointer() const = 0;
    // The clipboard's text as UTF-16 units; false when the clipboard holds no text or cannot be
    // read.
    virtual bool clipboard_text(std::u16string* text) = 0;
    // False when the clipboard could not be written.
    virtual bool set_clipboard_text(std::u16string_view text) = 0;
};

// The running drag. The grip values are also what grip_at returns.
enum class TextDragMode : int32_t {
    none = 0,
    create = 1,        // a press in empty space: the drag sets the new note's width
    select = 2,        // caret and selection drag inside the edited note
    move = 3,          // top grip
    resize_left = 4,   // left grip
    resize_right = 5,  // right grip
};

// New notes start in this family; the font layer resolves it to the system's sans-serif face.
inline const FontSpec new_note_font{"Segoe UI", 0, 0};

// A client rectangle: min x, min y, max x, max y, in pixels.
struct ClientBox {
    double min_x = 0;
    double min_y = 0;
    double max_x = 0;
    double max_y = 0;
};

// The note box in note-local units, which damage covers: (0, 0, wrap width, content height)
// grown to take in ink that reaches outside it.
NoteRect note_box(const NoteEntry& entry);
// The plain box (0, 0, wrap width, content height) that hit tests, grips and the frame use.
NoteRect plain_note_box(const NoteEntry& entry);
// True when the text holds nothing but spaces, tabs and line breaks (or nothing at all).
bool is_blank_text(std::u32string_view text);

// The scroll speed, in pixels per second (negative towards the start), of a drag whose pointer
// lies at `position` along an axis of `size` pixels: up to 90 x dpi_scale inside a zone at the
// edge, rising to 800 x dpi_scale at 220 x dpi_scale pixels beyond it; 0 elsewhere.
double edge_scroll_speed(double position, double size, double dpi_scale);

class TextNoteController {
public:
    TextNoteController(TextEngine* engine, Document* document, CanvasView* view,
                       int32_t* client_width, int32_t* client_height, TextNoteCallbacks callbacks);
    // Neither ends an edit nor touches the engine or the document.
    ~TextNoteController();
    TextNoteController(const TextNoteController&) = delete;
    TextNoteController& operator=(const TextNoteController&) = delete;

    // Brings the engine's entries in line with the document's notes. Neither damages nor
    // redraws.
    void sync_from_document();
    void select_note(uint64_t id);
    void set_note_color(uint32_t argb, bool commit);
    // Scales the active or edited note by 2^(accumulated steps / 12) of its size when the
    // steps began. A note whose size something other than the steps changed since (an undo, a
    // redo, an edit) starts a new gesture from the size it has now.
    void step_note_size(int32_t steps, bool commit);
    // Forgets the accumulated size steps, reporting 0, when the edited or active note no longer
    // has the size the last step gave it.
    void forget_stale_size_steps();
    // Ends a size gesture whose last steps were held (not committed): the note goes back to the
    // size it had at the last commit, which for a selected note is the size the drawing holds,
    // and the steps are forgotten, reporting 0. Nothing without a held step.
    void drop_held_size_step();
    void set_note_size(double size);
    ClientBox note_client_box(const NoteEntry& entry) const;
    // The client bounding box of a note-local box grown by the 8-pixel margin.
    ClientBox box_to_client(const NoteEntry& entry, const NoteRect& box) const;
    void add_damage(const NoteEntry& entry);
    void refresh(bool geometry_changed);
    void set_tool_active(bool on);
    void end_edit(bool cancel);
    // The topmost visible note under a client point, with an 8-pixel margin; 0 for none. With
    // `filter`, notes too small or too large to point at are skipped.
    uint64_t note_at(Vec2 point, bool filter) const;
    // 3 (move), 4 (left) or 5 (right) for a grip of the active or edited note under the point.
    int32_t grip_at(Vec2 point) const;
    void frame_note(const NoteEntry& entry, Vec2 point);
    void begin_edit(uint64_t id, Vec2 point, bool new_note, bool frame);
    // The new note's id, or 0 when the text is blank or the document refused it. A wrap width
    // of 0 or less (or NaN) means 80 average letters.
    uint64_t create_note(Vec2 point, std::u32string text, double wrap_width);
    bool set_note_text(uint64_t id, std::u32string text);
    bool delete_note(uint64_t id);

    // Pointer input with the text tool. A press returns false only when the tool is off;
    // afterwards drag_mode says whether a drag began.
    bool on_pointer_down(Vec2 point, bool shift, bool double_click, bool ctrl);
    void on_pointer_move(Vec2 point);
    void on_pointer_up();
    // The drag timer: scrolls the view while the pointer is near or beyond the window's edge.
    void on_drag_tick(double seconds);
    // One pointer step of a running move or resize drag took `milliseconds` (the move and the
    // repaint after it). Two steps slower than 24 ms in a row end the live re-layout for the
    // rest of the drag, which then previews the frame only; a time that is not finite changes
    // nothing.
    void record_drag_step(double milliseconds);
    // Copies (or cuts) the selection of the edited note; true when the clipboard was written.
    bool copy_selection(bool cut);
    void paste();
    // Windows virtual-key codes; true when the text tool took the key.
    bool on_key_down(int32_t virtual_key, bool shift, bool ctrl);
    // One UTF-16 unit typed into the edited note; a high surrogate waits for its partner.
    void on_char(char16_t unit);
    // Pans the view so that the caret of the edited note stays inside the client area.
    void scroll_caret_into_view();
    // Drops a running drag (the pointer capture was lost).
    void on_capture_lost();

    // The tool's marks over the frame, in client pixels; nothing with the tool off or without a
    // selected note.
    TextOverlay draw_overlay() const;

    // Whether the edit in progress would change the document: a note being created that holds
    // a non-blank character, or an edited note whose session is dirty.
    bool edit_changes_document() const;
    bool is_editing() const { return session != nullptr; }

    TextEngine* engine;
    Document* document;
    CanvasView* view;
    int32_t* client_width;
    int32_t* client_height;
    TextNoteCallbacks callbacks;
    TextNoteWindow* window = nullptr;
    double dpi_scale = 1.0;
    uint8_t tool_active = 0;
    uint8_t has_focus = 1;
    uint8_t caret_visible = 1;
    uint8_t new_note = 0;
    uint64_t active_id = 0;
    std::unique_ptr<TextEditSession> session;
    char16_t pending_surrogate = 0;
    TextDragMode drag_mode = TextDragMode::none;
    Vec2 press_point;
    Vec2 current_point;
    NoteEntry drag_start;
    NoteEntry placeholder;
    Vec2 press_local;
    double drag_start_wrap = 0;
    std::string status_message;
    uint8_t damage_valid = 0;
    ClientBox damage;
    uint8_t last_box_valid = 0;
    ClientBox last_box;
    NoteEntry preview;
    double preview_wrap = 0;
    int32_t size_steps = 0;
    double size_base = 0;
    // A size step since the last commit changed the note: a selected note's size is not the
    // drawing's, an edited note's is an open geometry edit of its session.
    uint8_t size_held = 0;
    uint8_t live_preview = 0;
    int32_t slow_steps = 0;

private:
    int32_t width() const;
    int32_t height() const;
    Vec2 world_origin() const;
    Vec2 to_client(const NoteEntry& entry, Vec2 local) const;
    Vec2 to_local(const NoteEntry& entry, Vec2 client) const;
    // The active note's engine entry, or null.
    const NoteEntry* active_entry() const;
    // The session's working entry while editing, else the active note's entry, or null.
    const NoteEntry* edited_or_active_entry() const;
    // No note active, the size gesture forgotten.
    void clear_active();
    // The size gesture forgotten, and 0 steps reported; a held step is put back first.
    void forget_size_steps();
    // Puts the note of a held size step back to the size it had at the last commit, damaging
    // where it was and where it is.
    void put_back_held_size();
    // Whether a size gesture is under way whose note no longer has the size the last step gave
    // it (or is gone).
    bool size_steps_stale() const;
    // A new note's entry at a client point: the tool's size and colour, no layout, id 0.
    NoteEntry new_note_entry(Vec2 point) const;
    // Whether a move or resize drag of drag_start may re-lay the note out on every step.
    bool cheap_enough_for_live_preview(bool resize) const;
    // Closes a running drag without applying it.
    void drop_drag();
    void select_word(uint64_t position);
    // The write-back rule: the document takes the engine's entry when the two differ.
    void write_back_active();
    void release_capture();
    void report_modified();
    void request_redraw(bool text_changed);
};

}  // namespace tarnwick::text
