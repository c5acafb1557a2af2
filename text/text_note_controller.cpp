/*
 * Keeps three copies of a text note in step: the record stored in the document, the laid-out entry
 * in the engine, and the working copy of an open edit session. Size and colour previews touch only
 * the entry or the working copy; a commit, or end_edit, carries them to the document. Creating a
 * note, replacing its text and deleting it outside a session go the other way: the document must
 * accept the change before the engine follows. Around a change the client area covered before and
 * after is gathered as damage, then refresh asks for the redraw. A size step not yet committed is
 * "held" and has to be put back before the selection moves or an edit begins or ends.
 */
#include "text/text_note_controller.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "text/font_registry.h"
#include "text/layout.h"

namespace tarnwick::text {

namespace {

// Distance from p to the segment a..b; a segment of length 0 counts from a.
double distance_to_segment(Vec2 p, Vec2 a, Vec2 b) {
    // Projects p onto the line through a and b and clamps the parameter t to the segment. For a =
    // (0, 0) and b = (10, 0), p = (5, 3) gives t = 0.5 and distance 3, while p = (13, 4) gives t
    // clamped to 1 and distance 5.
    const double dx = b.x - a.x;
    const double dy = b.y - a.y;
    const double length_squared = dx * dx + dy * dy;
    double t = 0;
    if (length_squared > 0) {
        t = std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / length_squared, 0.0, 1.0);
    }
    return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

ClientBox union_box(const ClientBox& a, const ClientBox& b) {
    return {std::min(a.min_x, b.min_x), std::min(a.min_y, b.min_y), std::max(a.max_x, b.max_x),
            std::max(a.max_y, b.max_y)};
}

// The size `steps` twelfths of a doubling away from `base`. In doubles: the count may be
// anything an automation client sends, and one step of 1/12 must not vanish in an integer
// division. A step sets the note to exactly this value, so comparing a note's size with it
// tells whether anything else resized the note since.
double stepped_size(double base, double steps) {
    // With base 18, 12 steps give 36, -12 give 9 and 6 give about 25.46.
    return std::exp2(steps / 12.0) * base;
}

// Compares just the inputs of layout_text, so a note that was moved, resized, rotated or
// recoloured keeps its layout. The wrap width is compared exactly: the smallest difference means a
// new layout.
bool same_layout_source(const Layout& layout, const TextNote& note) {
    return layout.text == note.text && layout.wrap_width == note.wrap_width &&
           FontRegistry::instance().name_of(layout.style.family_id) == note.font_family &&
           (layout.style.bold != 0) == note.bold && (layout.style.italic != 0) == note.italic;
}

}  // namespace

// The box used for repainting: the wrap width by content height rectangle, grown to take in ink
// that sticks out. With wrap width 100 and ink from x = -2 to 105, the box runs from -2 to 105.
NoteRect note_box(const NoteEntry& entry) {
    const Layout& layout = *entry.layout;
    const double w = layout.wrap_width;
    const double h = layout.content_height();
    const InkBounds& ink = layout.ink_bounds;
    // Without ink the bounds are inverted (min above max) and must not enter the union.
    if (ink.min_x <= ink.max_x) {
        return {std::min(ink.min_x, 0.0), std::min(ink.min_y, 0.0), std::max(ink.max_x, w),
                std::max(ink.max_y, h)};
    }
    return {0, 0, w, h};
}

// The box used for hit tests and grips. It ignores overhanging ink, so its left and top edges are
// exactly 0, which note_at and grip_at rely on.
NoteRect plain_note_box(const NoteEntry& entry) {
    return {0, 0, entry.layout->wrap_width, entry.layout->content_height()};
}

// Empty text counts as blank too, since all_of is true for an empty range. Only these four
// characters are blank; a no-break space, for example, makes a note worth keeping.
bool is_blank_text(std::u32string_view text) {
    return std::all_of(text.begin(), text.end(), [](char32_t c) {
        return c == U' ' || c == U'\t' || c == U'\n' || c == U'\r';
    });
}

// Keeps the pointers without copying what they point to. They are dereferenced without a null
// check on later calls, so each must be valid and outlive the controller.
TextNoteController::TextNoteController(TextEngine* engine_pointer, Document* document_pointer,
                                       CanvasView* view_pointer, int32_t* width_pointer,
                                       int32_t* height_pointer, TextNoteCallbacks callback_set)
    : engine(engine_pointer),
      document(document_pointer),
      view(view_pointer),
      client_width(width_pointer),
      client_height(height_pointer),
      callbacks(std::move(callback_set)) {}

TextNoteController::~TextNoteController() = default;

// Read through the pointer on each call, so a resized window counts at once. Zero or negative
// sizes become 1, which keeps the view mappings and the zoom limits away from an empty client
// area.
int32_t TextNoteController::width() const {
    return std::max(*client_width, 1);
}

int32_t TextNoteController::height() const {
    return std::max(*client_height, 1);
}

Vec2 TextNoteController::world_origin() const {
    return document->world_origin;
}

Vec2 TextNoteController::to_client(const NoteEntry& entry, Vec2 local) const {
    return note_local_to_client(entry, local, *view, world_origin(), width(), height());
}

Vec2 TextNoteController::to_local(const NoteEntry& entry, Vec2 client) const {
    return client_to_note_local(entry, client, *view, world_origin(), width(), height());
}

// An active_id of 0 means no selection. The result points into the engine's entries, so it must
// not be kept across an add or remove.
const NoteEntry* TextNoteController::active_entry() const {
    if (active_id == 0) return nullptr;
    return static_cast<const TextEngine*>(engine)->find_note(active_id);
}

// During an edit the session's working copy takes precedence over the engine's entry, so sizes,
// boxes and grips follow what is being edited.
const NoteEntry* TextNoteController::edited_or_active_entry() const {
    if (session) return &session->working;
    return active_entry();
}

void TextNoteController::request_redraw(bool text_changed) {
    if (callbacks.request_redraw) callbacks.request_redraw(text_changed);
}

void TextNoteController::report_modified() {
    if (callbacks.document_modified) callbacks.document_modified();
}

void TextNoteController::clear_active() {
    // While the note is still the active one.
    put_back_held_size();
    active_id = 0;
    forget_size_steps();
}

// Ends the size gesture. A size_base of 0 marks that none is running, so the next step takes the
// note's size at that moment as its base. The callback is told 0 even when no steps had been
// counted.
void TextNoteController::forget_size_steps() {
    put_back_held_size();
    size_steps = 0;
    size_base = 0;
    if (callbacks.text_size_step_changed) callbacks.text_size_step_changed(0);
}

// Undoes a previewed size that was never committed. With a session open it goes back to the size
// at the start of the geometry edit, otherwise to the size stored in the document.
void TextNoteController::put_back_held_size() {
    if (!size_held) return;
    // Cleared before the work below, so a nested call, such as the one in forget_size_steps, finds
    // nothing left to put back.
    size_held = 0;
    if (session) {
        // The steps' geometry edit; a drag's is not theirs.
        if (!session->geometry_active || drag_mode != TextDragMode::none) return;
        // Only the size goes back: a colour chosen meanwhile stays, and the unchanged placement
        // leaves no undo record.
        add_damage(session->working);
        NoteEntry restored = session->working;
        restored.size = session->geometry_start.size;
        session->preview_geometry(restored, restored.layout->wrap_width);
        session->end_geometry_edit(false);
        add_damage(session->working);
        refresh(true);
        return;
    }
    // Without a session the document was never given the held size, so its record still has the
    // size to return to. A note gone from either side, or already at that size, needs nothing.
    const NoteEntry* entry = active_entry();
    const TextNote* stored = active_id != 0 ? document->find_text(active_id) : nullptr;
    if (!entry || !stored || entry->size == stored->size) return;
    add_damage(*entry);
    NoteEntry restored = *entry;
    restored.size = stored->size;
    engine->update_note(restored);
    add_damage(*engine->find_note(restored.id));
    refresh(true);
}

// Does nothing unless a step is held, so a committed step count survives and the next step
// continues from the same base.
void TextNoteController::drop_held_size_step() {
    if (size_held) forget_size_steps();
}

void TextNoteController::release_capture() {
    if (window && window->holds_pointer()) window->release_pointer();
}

// Makes the engine's entries match the document: existing ones are overwritten in place, new ones
// added, and those whose note is gone removed. Each layout is reused when its source is unchanged,
// because laying out text is the costly part.
void TextNoteController::sync_from_document() {
    for (const TextNote& note : document->text_notes) {
        NoteEntry* existing = engine->find_note(note.id);
        std::shared_ptr<const Layout> layout;
        if (existing && existing->layout && same_layout_source(*existing->layout, note)) {
            layout = existing->layout;
        } else {
            layout = layout_text(*engine, note.text, note.wrap_width,
                                 FontSpec{note.font_family, static_cast<uint8_t>(note.bold),
                                          static_cast<uint8_t>(note.italic)});
        }
        NoteEntry entry;
        entry.layout = std::move(layout);
        entry.anchor = note.anchor;
        entry.anchor_origin = note.anchor_origin;
        entry.size = note.size;
        entry.angle = note.angle;
        entry.argb = note.argb;
        entry.visible = note.visible ? 1 : 0;
        entry.id = note.id;
        // Assigning through the pointer keeps the entry's index and its detail level. It bypasses
        // the engine's own check, hence the explicit validation first. The pointer is still good
        // here because an add happens only in the other branch, after its last use.
        if (existing) {
            validate_note_entry(entry);
            *existing = std::move(entry);
        } else {
            engine->add_note(std::move(entry));
        }
    }
    // The ids are collected first because remove_note changes the very vector this loop walks. The
    // placeholder is spared: the document never holds its id, so it would otherwise look stale and
    // vanish in the middle of creating a note.
    std::vector<uint64_t> stale;
    for (const NoteEntry& entry : engine->notes()) {
        if (entry.id != placeholder_note_id && !document->find_text(entry.id)) {
            stale.push_back(entry.id);
        }
    }
    for (const uint64_t id : stale) engine->remove_note(id);
    // The active note may have just been removed, or given another size by the document; in the
    // second case a step count based on the old size no longer holds.
    if (active_id != 0 && !engine->find_note(active_id)) {
        clear_active();
    } else {
        forget_stale_size_steps();
    }
}

// Selecting the note that is already active changes nothing, so its size steps go on counting.
// Choosing another one reports that note's colour through color_picked; 0 just clears the
// selection.
void TextNoteController::select_note(uint64_t id) {
    if (id == active_id) return;
    // While the previous note is still the active one.
    put_back_held_size();
    active_id = id;
    forget_size_steps();
    if (id == 0) return;
    if (const NoteEntry* entry = engine->find_note(id)) {
        if (callbacks.color_picked) callbacks.color_picked(entry->argb);
    }
}

// Copies the active entry into the document. A record equal to the stored one is not written, so
// repeated commits of the same values do not report a modification.
void TextNoteController::write_back_active() {
    const NoteEntry* entry = active_entry();
    if (!entry) return;
    TextNote note = make_text_note(*entry);
    const TextNote* stored = document->find_text(active_id);
    // A held size step reaches the drawing only through its own commit.
    if (size_held && stored) note.size = stored->size;
    if (stored && stored->equals(note)) return;
    if (document->update_text(note)) report_modified();
}

// Shows a size without writing it to the document. In a session the geometry edit is opened only
// once, so a run of steps shares one starting size that put_back_held_size can return to. Damage
// is added before and after, since a shrinking note uncovers area it used to fill.
void TextNoteController::set_note_size(double size) {
    if (session) {
        if (!session->geometry_active) session->begin_geometry_edit();
        NoteEntry resized = session->working;
        add_damage(resized);
        resized.size = size;
        session->preview_geometry(resized, resized.layout->wrap_width);
        add_damage(session->working);
    } else {
        const NoteEntry* entry = active_entry();
        if (!entry) return;
        add_damage(*entry);
        NoteEntry resized = *entry;
        resized.size = size;
        engine->update_note(resized);
        add_damage(*engine->find_note(resized.id));
    }
    refresh(true);
}

// Exact comparison is right here: step_note_size sets the size from this same expression, so an
// untouched note matches bit for bit. With no gesture running (base 0) nothing is stale.
bool TextNoteController::size_steps_stale() const {
    if (size_base <= 0) return false;
    const NoteEntry* entry = edited_or_active_entry();
    return !entry || entry->size != stepped_size(size_base, static_cast<double>(size_steps));
}

void TextNoteController::forget_stale_size_steps() {
    if (size_steps_stale()) forget_size_steps();
}

// Each size is computed from the gesture's base and the total count, not from the previous size,
// so rounding does not build up: from 18, +12 gives 36, and -3 after that gives 18 * 2^(9/12),
// about 30.27. A call with steps 0 and commit set writes the size held so far. Steps are ignored
// during a drag.
void TextNoteController::step_note_size(int32_t steps, bool commit) {
    const NoteEntry* entry = edited_or_active_entry();
    if (!entry || drag_mode != TextDragMode::none) return;
    // A note that something else resized begins a new gesture; the count is reported below.
    if (size_steps_stale()) {
        size_steps = 0;
        size_base = 0;
        size_held = 0;
    }
    if (size_base <= 0) size_base = entry->size;
    if (steps != 0) {
        const double size =
            stepped_size(size_base, static_cast<double>(steps) + static_cast<double>(size_steps));
        // A step that would leave the permitted range is dropped whole, count included. As the
        // test is made in doubles before the integer addition, it also keeps size_steps from
        // overflowing on a huge request.
        if (std::isfinite(size) && size >= 1e-12 && size <= 1e12) {
            size_steps += steps;
            set_note_size(size);
            size_held = 1;
        }
    }
    // Cleared before write_back_active, which would otherwise replace the new size with the stored
    // one. Count and base stay, so the next step continues the same gesture.
    if (commit) {
        size_held = 0;
        if (!session) {
            write_back_active();
        } else if (session->geometry_active) {
            session->end_geometry_edit(false);
        }
    }
    if (callbacks.text_size_step_changed) callbacks.text_size_step_changed(size_steps);
}

// During an edit the colour goes to the working copy and the engine, and commit has no effect; it
// reaches the document through end_edit. Otherwise the entry is recoloured at once and written
// back only on commit.
void TextNoteController::set_note_color(uint32_t argb, bool commit) {
    if (session) {
        if (argb == session->working.argb) return;
        NoteEntry recoloured = session->working;
        recoloured.argb = argb;
        // The engine takes the copy first: if it throws, the working copy is still unchanged and
        // the two agree.
        engine->update_note(recoloured);
        session->working = std::move(recoloured);
        add_damage(session->working);
        refresh(true);
        return;
    }
    const NoteEntry* entry = active_entry();
    if (!entry) return;
    if (entry->argb != argb) {
        NoteEntry recoloured = *entry;
        recoloured.argb = argb;
        engine->update_note(recoloured);
        add_damage(recoloured);
        refresh(true);
    }
    // Also when the colour was already equal: a colour applied while a slider moved is written
    // when the final value arrives.
    if (commit) write_back_active();
}

// Maps a note-local box, widened by a margin, to the upright client rectangle around it. The
// margin is divided by zoom and size so that it stays constant on screen: at dpi_scale 1, zoom 2
// and size 18 it is 4 local units, which is 8 pixels again after mapping.
ClientBox TextNoteController::box_to_client(const NoteEntry& entry, const NoteRect& box) const {
    // The 8-logical-pixel margin in note-local units.
    const double m = dpi_scale * 8 * 18 / (std::max(1e-300, view->zoom) * entry.size);
    const double x0 = box.min_x - m;
    const double y0 = box.min_y - m;
    const double x1 = box.max_x + m;
    const double y1 = box.max_y + m;
    // Starts inverted, so the first corner sets all four sides. All four corners are needed
    // because the note or the view may be rotated, and then any of them can be the extreme one.
    ClientBox result{1e300, 1e300, -1e300, -1e300};
    for (const Vec2 corner : {Vec2{x0, y0}, Vec2{x1, y0}, Vec2{x1, y1}, Vec2{x0, y1}}) {
        const Vec2 c = to_client(entry, corner);
        result.min_x = std::min(result.min_x, c.x);
        result.min_y = std::min(result.min_y, c.y);
        result.max_x = std::max(result.max_x, c.x);
        result.max_y = std::max(result.max_y, c.y);
    }
    return result;
}

ClientBox TextNoteController::note_client_box(const NoteEntry& entry) const {
    return box_to_client(entry, note_box(entry));
}

// Grows the pending damage by the note's present box and, if known, by the box it had last time,
// so a moved or shrunk note leaves no remains. The present box then becomes the last one.
void TextNoteController::add_damage(const NoteEntry& entry) {
    const ClientBox box = note_client_box(entry);
    damage = damage_valid ? union_box(damage, box) : box;
    damage_valid = 1;
    if (last_box_valid) damage = union_box(damage, last_box);
    last_box = box;
    last_box_valid = 1;
}

// Also makes the caret visible and clears the status message, so a message meant to be seen has to
// be set after this call, or without it as in on_char.
void TextNoteController::refresh(bool geometry_changed) {
    caret_visible = 1;
    status_message.clear();
    if (geometry_changed) {
        const NoteEntry* entry =
            drag_mode == TextDragMode::create ? &placeholder : edited_or_active_entry();
        if (entry && entry->layout) {
            // The band belongs to the session's working copy, hence the comparison by address.
            // Lines outside it look as before, so the old box is not merged; last_box is only
            // brought up to date for later calls.
            if (session && entry == &session->working && session->band_valid) {
                // Only the lines the last incremental re-layout changed, across the note.
                NoteRect band = note_box(*entry);
                band.min_y = session->band.y0;
                band.max_y = session->band.y1;
                const ClientBox box = box_to_client(*entry, band);
                damage = damage_valid ? union_box(damage, box) : box;
                damage_valid = 1;
                if (last_box_valid) last_box = note_client_box(*entry);
            } else {
                add_damage(*entry);
            }
        }
    }
    request_redraw(geometry_changed);
}

// Any drag and any edit are finished before the flag changes, and the edit is kept, not cancelled.
// Switching the tool off also clears the selection.
void TextNoteController::set_tool_active(bool on) {
    if (static_cast<uint8_t>(on ? 1 : 0) == tool_active) return;
    on_capture_lost();
    end_edit(false);
    tool_active = on ? 1 : 0;
    if (!on && active_id != 0) clear_active();
    refresh(false);
}

// Closes the edit session. Cancelling restores the original or drops the placeholder; otherwise
// blank text deletes the note, a new note is added to the document, and an existing one is updated
// if the session is dirty. Without a session only the pending surrogate is cleared.
void TextNoteController::end_edit(bool cancel) {
    pending_surrogate = 0;
    if (!session) return;
    // A held size step is not part of what the edit keeps.
    drop_held_size_step();
    if (drag_mode != TextDragMode::none) {
        if (session->geometry_active) session->end_geometry_edit(true);
        drag_mode = TextDragMode::none;
        live_preview = 0;
        release_capture();
        refresh(true);
    }
    // Copies, not references: the cancel path overwrites session->working, and the session is
    // destroyed below.
    const NoteEntry original = session->original;
    const NoteEntry working = session->working;
    add_damage(original);
    add_damage(working);
    bool changed = false;
    if (cancel) {
        if (new_note) {
            engine->remove_note(placeholder_note_id);
        } else {
            session->band_valid = 0;
            session->working = original;
            engine->update_note(original);
        }
    } else if (is_blank_text(working.layout->text)) {
        engine->remove_note(working.id);
        if (!new_note) changed = document->delete_text(working.id);
    } else if (new_note) {
        TextNote note = make_text_note(working);
        // Id 0 leaves the choice of id to the document, which refuses the placeholder's. If
        // add_text returns 0, the placeholder is removed all the same and the note is gone from
        // the engine too.
        note.id = 0;
        const uint64_t id = document->add_text(note);
        engine->remove_note(placeholder_note_id);
        if (id != 0) {
            NoteEntry stored = working;
            stored.id = id;
            engine->add_note(std::move(stored));
            active_id = id;
            changed = true;
        }
    } else if (session->is_dirty()) {
        changed = document->update_text(make_text_note(working));
    }
    // Must come before the checks below: while a session exists, size_steps_stale looks at its
    // working copy and not at the entry that remains in the engine.
    session.reset();
    new_note = 0;
    last_box_valid = 0;
    // A cancelled, blank or refused note leaves active_id naming an entry that is no longer there.
    if (active_id != 0 && !engine->find_note(active_id)) {
        clear_active();
    } else {
        // A cancelled edit puts back the size the steps had changed.
        forget_stale_size_steps();
    }
    if (changed) report_modified();
    refresh(true);
}

// Walks from the highest id down, so where notes overlap the one drawn on top wins. Hidden and
// fully transparent notes (alpha 0) are passed over. The test is made in note-local units, which
// handles rotation, with a margin of 8 logical pixels; 0 means no hit.
uint64_t TextNoteController::note_at(Vec2 point, bool filter) const {
    const double zoom = view->zoom;
    const double scale = std::max(dpi_scale, 1e-6);
    const double largest = std::max(std::min(width(), height()), int32_t{1}) * 0.25 / scale;
    const std::vector<NoteEntry>& notes = engine->notes();
    for (auto it = notes.rbegin(); it != notes.rend(); ++it) {
        const NoteEntry& entry = *it;
        if (!entry.visible || entry.argb <= 0x00FFFFFFu || !entry.layout) continue;
        // The filter skips notes too small to read or too large to be meant: with an 800 x 600
        // client area, text shown below 6 or above 150 logical pixels at dpi_scale 1, or above 75
        // at dpi_scale 2.
        if (filter) {
            const double shown = zoom * entry.size / scale;
            if (shown < 6 || shown > largest) continue;
        }
        const Vec2 local = to_local(entry, point);
        const double m = dpi_scale * 8 * 18 / (std::max(1e-300, zoom) * entry.size);
        const NoteRect box = plain_note_box(entry);
        if (-m <= local.x && local.x <= box.max_x + m && -m <= local.y &&
            local.y <= box.max_y + m) {
            return entry.id;
        }
    }
    return 0;
}

// Tests the left, right and top edges of a frame drawn 6 logical pixels outside the plain box. The
// reach is 5, so a point on the box itself, 6 away, is no grip and stays free for placing the
// caret. The sides are tried before the top, so the upper corners resize instead of moving.
int32_t TextNoteController::grip_at(Vec2 point) const {
    const NoteEntry* entry = edited_or_active_entry();
    if (!entry || !entry->layout) return 0;
    const double zoom = view->zoom;
    if (zoom * entry->size / std::max(dpi_scale, 1e-6) < 6) return 0;
    const double a = dpi_scale * 6 * 18 / (std::max(1e-300, zoom) * entry->size);
    const NoteRect box = plain_note_box(*entry);
    const Vec2 top_left = to_client(*entry, {-a, -a});
    const Vec2 top_right = to_client(*entry, {box.max_x + a, -a});
    const Vec2 bottom_right = to_client(*entry, {box.max_x + a, box.max_y + a});
    const Vec2 bottom_left = to_client(*entry, {-a, box.max_y + a});
    const double r = 5 * dpi_scale;
    if (distance_to_segment(point, top_left, bottom_left) <= r) {
        return static_cast<int32_t>(TextDragMode::resize_left);
    }
    if (distance_to_segment(point, top_right, bottom_right) <= r) {
        return static_cast<int32_t>(TextDragMode::resize_right);
    }
    if (distance_to_segment(point, top_left, top_right) <= r) {
        return static_cast<int32_t>(TextDragMode::move);
    }
    return 0;
}

// Changes the zoom only when the text is hard to read. Below 8 logical pixels it aims for 20: size
// 18 at zoom 0.25 shows as 4.5, so the new zoom is 20 / 18. Above a sixth of the smaller client
// side it aims for an eighth: with 600 pixels at dpi_scale 1, the limit is 100 and the target 75.
void TextNoteController::frame_note(const NoteEntry& entry, Vec2 point) {
    const double scale = std::max(dpi_scale, 1e-6);
    const double shown = entry.size * view->zoom / scale;
    const double side = std::max(std::min(width(), height()), int32_t{1});
    double target = 0;
    if (shown < 8) {
        target = 20;
    } else if (shown > side / 6 / scale) {
        target = side * 0.125 / scale;
    } else {
        return;  // readable as it is
    }
    double zoom = dpi_scale * target / entry.size;
    // The zoom at which 2e12 world units span two thirds of the smaller client side.
    const double zoom_min = std::clamp(side * 2 / 3 / 2e12, 1e-12, 1e12);
    if (zoom > 1e12) {
        zoom = 1e12;
    } else if (zoom < zoom_min) {
        zoom = zoom_min;
    }
    // The world point under the click stays where it is.
    const Vec2 fixed = client_to_world(*view, point, width(), height());
    // A view centred on 0 gives the click's world offset from the centre at the new zoom;
    // subtracting it from the fixed point gives the centre that keeps that point under the click.
    const CanvasView centred{0, 0, zoom, view->rotation_deg};
    const Vec2 offset = client_to_world(centred, point, width(), height());
    const CanvasView next{fixed.x - offset.x, fixed.y - offset.y, zoom, view->rotation_deg};
    if (callbacks.animate_view) {
        callbacks.animate_view(next, point);
    } else if (callbacks.jump_view) {
        callbacks.jump_view(next);
    }
    refresh(true);
}

void TextNoteController::begin_edit(uint64_t id, Vec2 point, bool editing_new_note, bool frame) {
    // The edit starts from the note as the drawing holds it.
    drop_held_size_step();
    const NoteEntry* found = engine->find_note(id);
    if (!found) return;
    const NoteEntry entry = *found;
    // Taken before frame_note, which may change the view; afterwards the same client point could
    // fall on other text and the caret would land in the wrong place.
    const Vec2 local = to_local(entry, point);
    if (frame) frame_note(entry, point);
    select_note(id);
    new_note = editing_new_note ? 1 : 0;
    // Built in a local first, so if the constructor throws, the member session is left as it was.
    auto next = std::make_unique<TextEditSession>(*engine, id);
    session = std::move(next);
    const TextHit hit = session->hit_test(local);
    session->preferred_x_valid = 0;
    session->set_caret(hit.position, false, hit.at_line_end != 0);
    pending_surrogate = 0;
    last_box_valid = 0;
    refresh(false);
    scroll_caret_into_view();
}

// Fills in placement, size and colour only; the caller still has to supply a layout and an id
// before the engine accepts the entry. The size is divided by the logical zoom so the text appears
// at the tool's size: 18 at zoom 2 and dpi_scale 1 becomes 9 world units.
NoteEntry TextNoteController::new_note_entry(Vec2 point) const {
    NoteEntry entry;
    const double text_size = callbacks.current_text_size ? callbacks.current_text_size() : 18.0;
    const double logical_zoom = view->zoom / std::max(dpi_scale, 1e-6);
    entry.size = std::clamp(text_size / std::max(logical_zoom, 1e-12), 1e-12, 1e12);
    if (callbacks.current_color) entry.argb = callbacks.current_color();
    entry.anchor = client_to_world(*view, point, width(), height());
    entry.anchor_origin = world_origin();
    return entry;
}

uint64_t TextNoteController::create_note(Vec2 point, std::u32string text, double wrap_width) {
    // Before the new note takes the tool's size, which followed the held step.
    drop_held_size_step();
    end_edit(false);
    if (is_blank_text(text)) return 0;
    NoteEntry entry = new_note_entry(point);
    // Written as a negation so that NaN, like zero or a negative width, falls back to the default.
    if (!(wrap_width > 0)) wrap_width = default_wrap_width(*engine, new_note_font);
    entry.layout = layout_text(*engine, std::move(text), wrap_width, new_note_font);
    TextNote note = make_text_note(entry);
    note.id = 0;
    const uint64_t id = document->add_text(note);
    if (id == 0) return 0;
    entry.id = id;
    engine->add_note(entry);
    select_note(id);
    add_damage(entry);
    report_modified();
    refresh(true);
    return id;
}

bool TextNoteController::set_note_text(uint64_t id, std::u32string text) {
    // The open edit is finished before the lookup, since ending it may rewrite or even delete this
    // very note.
    end_edit(false);
    const TextNote* stored = document->find_text(id);
    if (!stored) return false;
    if (is_blank_text(text)) return delete_note(id);
    // Built from the stored record and not from the engine's entry, so a held size step cannot
    // slip into the document. The engine follows through sync_from_document once the document has
    // accepted the replacement.
    NoteEntry relaid;
    relaid.layout = layout_text(*engine, std::move(text), stored->wrap_width,
                                FontSpec{stored->font_family, static_cast<uint8_t>(stored->bold),
                                         static_cast<uint8_t>(stored->italic)});
    relaid.anchor = stored->anchor;
    relaid.anchor_origin = stored->anchor_origin;
    relaid.size = stored->size;
    relaid.angle = stored->angle;
    relaid.argb = stored->argb;
    relaid.visible = stored->visible ? 1 : 0;
    relaid.id = id;
    // The stored note with the new characters and the new layout's box.
    const TextNote replacement = make_text_note(relaid);
    if (const NoteEntry* entry = engine->find_note(id)) add_damage(*entry);
    if (!document->update_text(replacement)) return false;
    sync_from_document();
    if (const NoteEntry* entry = engine->find_note(id)) add_damage(*entry);
    report_modified();
    refresh(true);
    return true;
}

// The box is added to the damage while the entry still exists; after removal there is nothing left
// to measure. If the document refuses, the engine keeps its entry.
bool TextNoteController::delete_note(uint64_t id) {
    end_edit(false);
    if (const NoteEntry* entry = engine->find_note(id)) add_damage(*entry);
    if (!document->delete_text(id)) return false;
    engine->remove_note(id);
    if (id == active_id) clear_active();
    report_modified();
    refresh(true);
    return true;
}

// Takes one UTF-16 unit at a time. Control characters other than tab and line breaks are ignored.
// A character beyond U+FFFF arrives in two units, U+1F600 as D83D then DE00, so a call can end
// with no text to insert.
void TextNoteController::on_char(char16_t unit) {
    if (!session || drag_mode != TextDragMode::none) return;
    if (unit < 32 && unit != u'\t' && unit != u'\n' && unit != u'\r') return;
    const std::u32string text = combine_surrogates(pending_surrogate, unit);
    if (text.empty()) return;
    // Remembers where the note stood before the insertion, so that a refresh of the whole note
    // also covers the old place.
    if (session->working.layout) {
        last_box = note_client_box(session->working);
        last_box_valid = 1;
    }
    if (session->insert_text(text, true)) {
        refresh(true);
        scroll_caret_into_view();
    } else {
        status_message = "A paragraph holds at most 2,000,000 characters.";
        request_redraw(false);
    }
}

// Moves the view just far enough to bring the middle of the caret at least 25 logical pixels
// inside the client area. In a 600 pixel high window at dpi_scale 1, a caret at y = 590 is brought
// to 575.
void TextNoteController::scroll_caret_into_view() {
    if (!session || drag_mode != TextDragMode::none) return;
    const NoteRect caret = session->caret_box();
    const Vec2 c = to_client(session->working, {caret.min_x, (caret.min_y + caret.max_y) / 2});
    const double g = 25 * dpi_scale;
    const double w = width();
    const double h = height();
    // In a very low window the margins would cross, and std::clamp needs its lower bound not above
    // the upper. With h = 20 and g = 25, top is 16 and bottom is raised to 16 as well.
    const double top = std::min(0.8 * h, g);
    const double bottom = std::max(h - g, top);
    const Vec2 target{std::clamp(c.x, g, std::max(g, w - g)), std::clamp(c.y, top, bottom)};
    if (!(std::hypot(target.x - c.x, target.y - c.y) > 0.5)) return;
    // Both points are taken through the present view, so their difference is the shift in world
    // units with zoom and rotation already included.
    const Vec2 from = client_to_world(*view, c, width(), height());
    const Vec2 to = client_to_world(*view, target, width(), height());
    CanvasView next = *view;
    next.center_x += from.x - to.x;
    next.center_y += from.y - to.y;
    if (callbacks.jump_view) callbacks.jump_view(next);
}

// Lets a caller ask without ending the edit. A new note has no stored record to differ from, so it
// counts as soon as its text is not blank.
bool TextNoteController::edit_changes_document() const {
    if (!session) return false;
    if (new_note) return !is_blank_text(session->working.layout->text);
    return session->is_dirty();
}

}  // namespace tarnwick::text
