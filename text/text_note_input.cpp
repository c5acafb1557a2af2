// The text tool's pointer, keyboard and clipboard input: creating a note by a press or a drag,
// placing the caret and selecting, moving and resizing a note by its grips with scrolling at
// the window's edge, editing keys and shortcuts, and the clipboard.

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <utility>

#include "text/layout.h"
#include "text/text_note_controller.h"

namespace tarnwick::text {

namespace {

// Windows virtual-key codes, the keyboard language of the editor.
constexpr int32_t key_backspace = 0x08;
constexpr int32_t key_enter = 0x0D;
constexpr int32_t key_escape = 0x1B;
constexpr int32_t key_end = 0x23;
constexpr int32_t key_home = 0x24;
constexpr int32_t key_left = 0x25;
constexpr int32_t key_up = 0x26;
constexpr int32_t key_right = 0x27;
constexpr int32_t key_down = 0x28;
constexpr int32_t key_delete = 0x2E;

// The narrowest and widest a note may be dragged, in note-local units.
constexpr double min_drag_wrap = 36;
// Both limits are wrap widths before the note's size scales them, so at size 36 the narrowest note
// spans 72 world units.
constexpr double max_drag_wrap = 1000000;

// The most clipboard text a paste takes: what a 4 MiB block of UTF-16 with its terminating
// zero holds.
constexpr size_t max_paste_units = 0x1FFFFF;

const char* const paste_refused = "Paste refused: a paragraph holds at most 2,000,000 characters.";

// Leaves `out` untouched when it returns false, so a caller may use it only after a true result.
bool editing_key(int32_t key, TextEditKey* out) {
    switch (key) {
        case key_left:
            *out = TextEditKey::left;
            return true;
        case key_right:
            *out = TextEditKey::right;
            return true;
        case key_up:
            *out = TextEditKey::up;
            return true;
        case key_down:
            *out = TextEditKey::down;
            return true;
        case key_home:
            *out = TextEditKey::home;
            return true;
        case key_end:
            *out = TextEditKey::end;
            return true;
        case key_backspace:
            *out = TextEditKey::backspace;
            return true;
        case key_delete:
            *out = TextEditKey::del;
            return true;
        default:
            return false;
    }
}

}  // namespace

// With size 1000 and scale 1 the zone is 32 pixels: position 16 gives -45, position 0 gives -90,
// and position -110 gives -267.5 (90 + 710 x 0.5 squared).
double edge_scroll_speed(double position, double size, double dpi_scale) {
    const double s = dpi_scale;
    const double zone = std::min(0.2 * size, 32 * s);
    // Written as a negated test so that a NaN size is turned away together with zero and negative
    // ones, before `depth / zone` divides. A zone of at most a fifth of the axis also keeps the
    // two edge zones from overlapping.
    if (!(zone > 0)) return 0;
    double depth = 0;
    double sign = 0;
    if (position < zone) {
        depth = zone - position;
        sign = -1;
    } else if (position > size - zone) {
        depth = position - (size - zone);
        sign = 1;
    } else {
        return 0;
    }
    // How far the pointer is beyond the edge, 0 to 1.
    const double beyond = std::clamp((depth - zone) / (220 * s), 0.0, 1.0);
    // The first term grows linearly and is full at the edge itself; the second starts there and
    // grows with the square, so the speed has no jump where the pointer leaves the window.
    return sign * (std::min(depth / zone, 1.0) * 90 * s + 710 * s * beyond * beyond);
}

// The buffer finds the word and leaves its ends in anchor and focus; the same range is then set
// again through the session.
void TextNoteController::select_word(uint64_t position) {
    session->buffer.select_word_at(position);
    session->select_range(session->buffer.anchor, session->buffer.focus);
}

// Estimates the cost of one step from the visible area and, for a resize, the text length. A
// visible 400 x 200 part costs 8.4 + 4 = 12.4 and may be moved live; resizing it with 5000
// characters adds 4.25, and 16.65 is over the limit.
bool TextNoteController::cheap_enough_for_live_preview(bool resize) const {
    if (!drag_start.layout) return false;
    const ClientBox box = note_client_box(drag_start);
    const double w = width();
    const double h = height();
    // The outer max turns a note outside the window into width 0. Without it, a negative width
    // times a negative height would count as a positive area.
    const double visible_width = std::max(std::min(box.max_x, w) - std::max(box.min_x, 0.0), 0.0);
    const double visible_height = std::max(std::min(box.max_y, h) - std::max(box.min_y, 0.0), 0.0);
    double cost = visible_width * visible_height * 1.05e-4 + 4;
    if (resize) cost += static_cast<double>(drag_start.layout->text.size()) * 8.5e-4;
    return cost <= 16;
}

// Tries a grip first, then a note under the point, then empty space, and leaves the kind of drag
// in drag_mode. True with drag_mode none means that the press was used up without starting a drag.
bool TextNoteController::on_pointer_down(Vec2 point, bool shift, bool double_click, bool ctrl) {
    if (!tool_active) return false;
    // A press ends a size gesture that holds its step: the note shows the drawing's size again
    // before anything is hit-tested.
    drop_held_size_step();
    press_point = point;
    current_point = point;
    uint64_t hit = 0;
    // Ctrl skips grips and notes alike, so a new note can be started on top of an existing one.
    if (!ctrl) {
        const int32_t grip = grip_at(point);
        if (grip != 0) {
            // A grip drag works through the edit session, so a note that is merely selected is
            // opened first, without framing. If no session results, the press is taken but no drag
            // starts.
            if (!session && active_id != 0) {
                begin_edit(active_id, point, false, false);
                if (!session) return true;
            }
            // The cast holds because grip_at returns 3, 4 or 5, the values of move, resize_left
            // and resize_right.
            drag_mode = static_cast<TextDragMode>(grip);
            drag_start = session->working;
            drag_start_wrap = drag_start.layout->wrap_width;
            // The note stays where it is, placed in the frame of the current world origin.
            drag_start.anchor =
                client_to_world(*view, to_client(drag_start, {0, 0}), width(), height());
            drag_start.anchor_origin = world_origin();
            // Must follow the new anchor: on_pointer_move measures against the same drag_start, so
            // a pointer that has not moved gives a difference of zero.
            press_local = to_local(drag_start, press_point);
            // Seeded with the starting geometry because on_pointer_up applies the preview even
            // when no move arrived in between.
            preview = drag_start;
            preview_wrap = drag_start_wrap;
            live_preview = cheap_enough_for_live_preview(drag_mode != TextDragMode::move) ? 1 : 0;
            slow_steps = 0;
            // Stays open until on_pointer_up keeps the change or drop_drag discards it.
            session->begin_geometry_edit();
            if (window) window->capture_pointer();
            return true;
        }
        hit = note_at(point, true);
    }
    if (hit != 0) {
        if (session && session->working.id == hit) {
            const TextHit place = session->hit_test(to_local(session->working, point));
            // The remembered x belongs to the old caret place and must not steer the next vertical
            // move.
            session->preferred_x_valid = 0;
            if (double_click) {
                select_word(place.position);
            } else {
                session->set_caret(place.position, shift, place.at_line_end != 0);
            }
            const NoteEntry working = session->working;
            frame_note(working, point);
            // Returning before drag_mode is set keeps small pointer movements after a double click
            // from changing the word selection.
            if (double_click) {
                refresh(false);
                return true;
            }
        } else {
            // The running edit is finished before the lookup, since ending it may change the
            // engine's entries; the hit note is then looked up afresh and may be gone.
            end_edit(false);
            const NoteEntry* entry = engine->find_note(hit);
            if (!entry) return true;
            // The text size as seen, in logical pixels: size 18 at zoom 0.5 and scale 1.25 shows
            // as 7.2. Below 8 a single click just selects the note, while a double click opens it
            // anyway.
            const double shown = entry->size * view->zoom / std::max(dpi_scale, 1e-6);
            select_note(hit);
            if (!double_click && shown < 8) {
                refresh(false);
                return true;
            }
            begin_edit(hit, point, false, true);
            // Framing may have moved the view, so the press point may no longer lie over the same
            // text. The word is therefore taken at the middle of the caret's height.
            if (double_click) {
                if (session) {
                    const NoteRect caret = session->caret_box();
                    select_word(
                        session->hit_test({caret.min_x, (caret.min_y + caret.max_y) / 2}).position);
                }
                refresh(false);
                return true;
            }
        }
        drag_mode = TextDragMode::select;
    } else {
        end_edit(false);
        if (active_id != 0) clear_active();
        drag_mode = TextDragMode::create;
        // The new note exists only as this placeholder until the button is released. Its default
        // wrap width is what a plain click without a drag ends up with.
        placeholder = new_note_entry(point);
        placeholder.layout =
            layout_text(*engine, U"", default_wrap_width(*engine, new_note_font), new_note_font);
        drag_start = placeholder;
    }
    if (window) window->capture_pointer();
    refresh(false);
    return true;
}

// Every move or resize step is computed afresh from drag_start, never from the previous step, so
// rounding does not add up and dragging back restores the start. on_drag_tick also calls this with
// an unmoved pointer after scrolling.
void TextNoteController::on_pointer_move(Vec2 point) {
    current_point = point;
    switch (drag_mode) {
        case TextDragMode::none:
            return;
        case TextDragMode::select: {
            if (!session) return;
            const TextHit place = session->hit_test(to_local(session->working, point));
            session->preferred_x_valid = 0;
            session->set_caret(place.position, true, place.at_line_end != 0);
            refresh(false);
            return;
        }
        case TextDragMode::create: {
            // Below 4 logical pixels (6 client pixels at scale 1.5) the press still counts as a
            // click and the placeholder keeps its width.
            if (std::hypot(point.x - press_point.x, point.y - press_point.y) < 4 * dpi_scale)
                return;
            // The distance along the note's own x axis from its anchor at the press point; the
            // sign tells which way the drag went.
            const double f = to_local(drag_start, point).x;
            if (!std::isfinite(f)) return;
            placeholder = drag_start;
            const double g = std::clamp(std::abs(f), min_drag_wrap, max_drag_wrap);
            if (f < 0) {
                // Dragged leftwards: the note spans from the pointer to the press point.
                const double a = placeholder.angle * std::numbers::pi / 180;
                // Local units become world units by size / 18: a width of 100 at size 36 moves the
                // anchor back by 200.
                const double k = g * placeholder.size / 18;
                placeholder.anchor.x -= k * std::cos(a);
                placeholder.anchor.y -= k * std::sin(a);
            }
            placeholder.layout = layout_text(*engine, U"", g, new_note_font);
            refresh(false);
            return;
        }
        case TextDragMode::move:
        case TextDragMode::resize_left:
        case TextDragMode::resize_right:
            break;
    }
    if (!session) return;
    // Measured in the frame of drag_start, which stays put. Using the working entry would feed the
    // note's own movement back into the next step.
    const Vec2 local = to_local(drag_start, point);
    const double dx = local.x - press_local.x;
    const double dy = local.y - press_local.y;
    const double k = drag_start.size / 18;
    const double a = drag_start.angle * std::numbers::pi / 180;
    const double cos_a = std::cos(a);
    const double sin_a = std::sin(a);
    NoteEntry next = drag_start;
    double wrap = drag_start_wrap;
    if (drag_mode == TextDragMode::move) {
        // Turns the local difference by the note's angle: at 90 degrees and size 18, a local dx of
        // 10 moves the anchor by 10 along world y.
        next.anchor.x += cos_a * dx * k - sin_a * dy * k;
        next.anchor.y += sin_a * dx * k + cos_a * dy * k;
    } else if (drag_mode == TextDragMode::resize_right) {
        wrap = std::clamp(drag_start_wrap + dx, min_drag_wrap, max_drag_wrap);
    } else {
        // The anchor shift below uses the clamped width, so the right edge holds at the limit too:
        // from width 100 a dx of 80 gives 36, and the anchor moves by 64 local units, not 80.
        wrap = std::clamp(drag_start_wrap - dx, min_drag_wrap, max_drag_wrap);
        // The right edge stays where it is.
        next.anchor.x += (drag_start_wrap - wrap) * k * cos_a;
        next.anchor.y += (drag_start_wrap - wrap) * k * sin_a;
    }
    preview = std::move(next);
    preview_wrap = wrap;
    // Damage is added before and after the change so that both the old and the new place are
    // rendered again. Without live preview the session stays untouched until the release, and just
    // the preview values move.
    if (live_preview) {
        add_damage(session->working);
        session->preview_geometry(preview, preview_wrap);
        add_damage(session->working);
        refresh(true);
    } else {
        refresh(false);
    }
}

// drag_mode is cleared before the capture is released, so an on_capture_lost call caused by that
// release finds no drag and does not discard this one.
void TextNoteController::on_pointer_up() {
    const TextDragMode mode = drag_mode;
    drag_mode = TextDragMode::none;
    release_capture();
    if (mode == TextDragMode::create) {
        // Clears any leftover entry under the reserved id before the placeholder takes it;
        // begin_edit then finds the note by that id.
        engine->remove_note(placeholder_note_id);
        placeholder.id = placeholder_note_id;
        engine->add_note(placeholder);
        begin_edit(placeholder_note_id, to_client(placeholder, {0, 0}), true, false);
        refresh(true);
        return;
    }
    // A selection drag ends here, as it has no geometry edit to close.
    if (!session || !session->geometry_active) return;
    add_damage(session->working);
    // Applies the last preview in either mode; after a frame-only drag this is the first time the
    // session gets the new geometry.
    session->preview_geometry(preview, preview_wrap);
    session->end_geometry_edit(false);
    add_damage(session->working);
    refresh(true);
    // A grip press may have opened a note too small to read, so the edit does not stay open once
    // the drag is done.
    if (session->working.size * view->zoom / std::max(dpi_scale, 1e-6) < 8) end_edit(false);
}

// Times of 30, 20, 30 and 30 ms end the live preview at the fourth step, because the 20 resets the
// count.
void TextNoteController::record_drag_step(double milliseconds) {
    if (!live_preview || drag_mode == TextDragMode::none || !std::isfinite(milliseconds)) return;
    if (milliseconds <= 24) {
        slow_steps = 0;
        return;
    }
    if (++slow_steps < 2) return;
    live_preview = 0;
    if (session) {
        preview = session->working;
        preview_wrap = session->working.layout->wrap_width;
    }
}

// Passing true discards the geometry edit, where on_pointer_up passes false to keep it. drag_mode
// is again cleared before the capture goes.
void TextNoteController::drop_drag() {
    if (session && session->geometry_active) session->end_geometry_edit(true);
    drag_mode = TextDragMode::none;
    live_preview = 0;
    release_capture();
    refresh(true);
}

void TextNoteController::on_capture_lost() {
    if (drag_mode == TextDragMode::none) return;
    drop_drag();
}

void TextNoteController::on_drag_tick(double seconds) {
    if (drag_mode == TextDragMode::none || *client_width < 1 || *client_height < 1) return;
    if (!std::isfinite(seconds) || !(seconds > 0)) return;
    const double w = width();
    const double h = height();
    // Caps the step after a stall: at scale 1 the view moves at most 80 pixels per axis in one
    // tick.
    const double dt = std::min(seconds, 0.1);
    const double vx = edge_scroll_speed(current_point.x, w, dpi_scale) * dt;
    const double vy = edge_scroll_speed(current_point.y, h, dpi_scale) * dt;
    if (std::hypot(vx, vy) < 0.05) return;
    const Vec2 centre{w / 2, h / 2};
    // The difference between two converted client points gives the pan in world units, so the
    // scroll speed on screen does not depend on the zoom.
    const Vec2 from = client_to_world(*view, centre, width(), height());
    const Vec2 to = client_to_world(*view, {centre.x + vx, centre.y + vy}, width(), height());
    CanvasView next = *view;
    next.center_x += to.x - from.x;
    next.center_y += to.y - from.y;
    if (callbacks.jump_view) callbacks.jump_view(next);
    // The drag follows the content that moved under the pointer.
    on_pointer_move(current_point);
}

// The focus may lie before the anchor, hence the min and max. An empty selection returns false and
// leaves the clipboard as it was.
bool TextNoteController::copy_selection(bool cut) {
    if (!session) return false;
    const TextBuffer& buffer = session->buffer;
    const uint64_t start = std::min(buffer.anchor, buffer.focus);
    const uint64_t end = std::max(buffer.anchor, buffer.focus);
    std::u16string units = text_to_utf16(buffer.text_range(start, end));
    // Line breaks stay LF on this platform's clipboard.
    units.erase(std::remove(units.begin(), units.end(), u'\r'), units.end());
    if (units.empty() || !window) return false;
    const bool written = window->set_clipboard_text(units);
    // Text is deleted only once the clipboard has it, so a failed write loses nothing.
    if (written && cut) {
        add_damage(session->working);
        session->apply_key(TextEditKey::del, false, false);
        refresh(true);
        scroll_caret_into_view();
    }
    if (session) session->typing_sealed = 1;
    return written;
}

// Text over the limit is refused whole, not shortened. The length is tested before the cut at the
// first zero, so units behind that zero count too.
void TextNoteController::paste() {
    if (!session || !window) return;
    std::u16string units;
    bool accepted = window->clipboard_text(&units) && units.size() <= max_paste_units;
    if (accepted) {
        const size_t zero = units.find(u'\0');
        if (zero != std::u16string::npos) units.resize(zero);
        const std::u32string text = text_from_utf16(units);
        add_damage(session->working);
        accepted = session->insert_text(text, false);
        if (accepted) {
            refresh(true);
            scroll_caret_into_view();
            return;
        }
    }
    status_message = paste_refused;
    request_redraw(false);
}

// Escape undoes one layer per press: the drag, then the edit, then the selection; with none of
// them left the key goes back to the view.
bool TextNoteController::on_key_down(int32_t virtual_key, bool shift, bool ctrl) {
    if (!tool_active) return false;
    if (virtual_key == key_escape) {
        if (drag_mode != TextDragMode::none) {
            drop_drag();
        } else if (session) {
            end_edit(true);
        } else if (active_id != 0) {
            clear_active();
        } else {
            return false;
        }
        refresh(false);
        return true;
    }
    if (session) {
        // Keys are swallowed during a drag so that the text cannot change while the geometry edit
        // is open.
        if (drag_mode != TextDragMode::none) return true;
        if (ctrl) {
            switch (virtual_key) {
                case key_enter:
                    end_edit(false);
                    return true;
                case 'A':
                    session->select_range(0, session->buffer.size());
                    refresh(false);
                    return true;
                case 'C':
                    copy_selection(false);
                    return true;
                case 'X':
                    copy_selection(true);
                    return true;
                case 'V':
                    paste();
                    return true;
                case 'Y':
                case 'Z':
                    // A held step is an open geometry edit of the session, so it is put back
                    // before the history moves.
                    drop_held_size_step();
                    if (virtual_key == 'Y' || shift) {
                        session->redo();
                    } else {
                        session->undo();
                    }
                    // Undoing or redoing a resize leaves the size steps behind.
                    forget_stale_size_steps();
                    refresh(true);
                    scroll_caret_into_view();
                    return true;
                // Other Ctrl combinations go on to the editing keys, so Ctrl+Left reaches
                // apply_key with ctrl set.
                default:
                    break;
            }
        }
        TextEditKey key = TextEditKey::left;
        if (!editing_key(virtual_key, &key)) return false;
        const bool erases = key == TextEditKey::backspace || key == TextEditKey::del;
        // Taken before the key is applied, because the note may cover less of the window once text
        // is gone.
        if (erases && session->working.layout) {
            last_box = note_client_box(session->working);
            last_box_valid = 1;
        }
        session->apply_key(key, shift, ctrl);
        refresh(erases);
        scroll_caret_into_view();
        return true;
    }
    if (virtual_key == key_enter && !ctrl) {
        if (active_id == 0) return false;
        // Without a pointer position, the note's own top-left corner serves as the point for the
        // caret and the framing.
        if (const NoteEntry* entry = engine->find_note(active_id)) {
            const NoteEntry note = *entry;
            begin_edit(active_id, to_client(note, {0, 0}), false, true);
        }
        return true;
    }
    if (virtual_key == key_delete && !ctrl) {
        if (active_id == 0) return false;
        delete_note(active_id);
        return true;
    }
    return false;
}

}  // namespace tarnwick::text
