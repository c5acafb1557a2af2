// Text notes in the document: the sorted note list, its recorded changes and their undo
// records, and the notes' world bounds. Layout and drawing belong to the text engine, which
// writes its results back through these operations.

#include <algorithm>
#include <cmath>
#include <utility>

#include "engine/document.h"

namespace tarnwick {

namespace {

constexpr double kRadiansPerDegree = 0.017453292519943295;
constexpr double kReferenceTextSize = 18.0;

// First position whose id is not below `id`, in unsigned order.
std::vector<TextNote>::const_iterator lower_bound_id(const std::vector<TextNote>& notes,
                                                     uint64_t id) {
    return std::lower_bound(notes.begin(), notes.end(), id,
                            [](const TextNote& note, uint64_t value) { return note.id < value; });
}

bool is_reserved_id(uint64_t id) {
    return id >= first_reserved_text_id;
}

// Text is drawn into the frame, not into the stroke tiles, so a text change only reports its
// area to the frame cache; no tile is marked for rebuilding.
void mark_text_changed(Document& document, const WorldRect& rect) {
    document.record_changed_rect(rect);
}

void mark_text_changed(Document& document, const TextNote& note) {
    WorldRect bounds;
    if (document.text_bounds(note, &bounds)) mark_text_changed(document, bounds);
}

// Drops the redo tail of the text edits, appends `edit` and its journal entry.
void record_text_edit(Document& document, TextEdit edit) {
    std::vector<TextEdit>& edits = document.text_edits;
    edits.resize(static_cast<size_t>(std::min<uint64_t>(document.text_edit_cursor, edits.size())));
    edits.push_back(std::move(edit));
    document.text_edit_cursor = edits.size();
    document.push_history(HistoryKind::text_edit);
    ++document.revision;
}

}  // namespace

const TextNote* Document::find_text(uint64_t id) const {
    const auto it = lower_bound_id(text_notes, id);
    if (it == text_notes.end() || it->id != id) return nullptr;
    return &*it;
}

bool Document::put_text(const TextNote& note) {
    if (is_reserved_id(note.id)) return false;
    const auto position = lower_bound_id(text_notes, note.id);
    if (position != text_notes.end() && position->id == note.id) {
        text_notes[static_cast<size_t>(position - text_notes.begin())] = note;
    } else {
        text_notes.insert(position, note);
    }
    // Cannot wrap: reserved ids were refused above.
    next_text_id = std::max(next_text_id, note.id + 1);
    return true;
}

uint64_t Document::add_text(const TextNote& note) {
    if (live_stroke.active || !note.is_valid()) return 0;
    // Once the ordinary ids are used up, further notes are refused rather than given an id
    // that the text engine reserves.
    if (is_reserved_id(next_text_id)) return 0;
    TextNote stored = note;
    stored.id = next_text_id;
    ++next_text_id;
    put_text(stored);
    mark_text_changed(*this, stored);

    TextEdit edit;
    edit.text_id = stored.id;
    edit.had_before = false;
    edit.has_after = true;
    edit.after = std::move(stored);
    const uint64_t id = edit.text_id;
    record_text_edit(*this, std::move(edit));
    return id;
}

bool Document::update_text(const TextNote& note) {
    if (live_stroke.active || !note.is_valid()) return false;
    const TextNote* stored = find_text(note.id);
    if (stored == nullptr) return false;
    if (stored->equals(note)) return true;

    TextEdit edit;
    edit.text_id = note.id;
    edit.had_before = true;
    edit.has_after = true;
    edit.before = *stored;
    edit.after = note;
    mark_text_changed(*this, edit.before);
    put_text(note);
    mark_text_changed(*this, note);
    record_text_edit(*this, std::move(edit));
    return true;
}

bool Document::delete_text(uint64_t id) {
    if (live_stroke.active) return false;
    const auto position = lower_bound_id(text_notes, id);
    if (position == text_notes.end() || position->id != id) return false;

    TextEdit edit;
    edit.text_id = id;
    edit.had_before = true;
    edit.has_after = false;
    edit.before = *position;
    mark_text_changed(*this, edit.before);
    text_notes.erase(position);
    record_text_edit(*this, std::move(edit));
    return true;
}

bool Document::text_bounds(const TextNote& note, WorldRect* out) const {
    if (out == nullptr) return false;
    if (!(note.box.max_x >= note.box.min_x) || !(note.box.max_y >= note.box.min_y)) return false;
    const double theta = note.angle * kRadiansPerDegree;
    const double scale = note.size / kReferenceTextSize;
    const double c = std::cos(theta);
    const double s = std::sin(theta);
    // The two origin terms first: they are of similar size, so their difference is exact far
    // more often than the anchor's sum with either would be.
    const double base_x = (world_origin.x - note.anchor_origin.x) + note.anchor.x;
    const double base_y = (world_origin.y - note.anchor_origin.y) + note.anchor.y;

    const Vec2 corners[4] = {{note.box.min_x, note.box.min_y},
                             {note.box.max_x, note.box.min_y},
                             {note.box.max_x, note.box.max_y},
                             {note.box.min_x, note.box.max_y}};
    WorldRect result;
    for (int i = 0; i < 4; ++i) {
        const double x = (corners[i].x * c - corners[i].y * s) * scale + base_x;
        const double y = (corners[i].x * s + corners[i].y * c) * scale + base_y;
        // A box far out of proportion to its size can overflow; such a note has no usable
        // bounds, and a NaN or infinite rectangle must not reach the changed list.
        if (!std::isfinite(x) || !std::isfinite(y)) return false;
        if (i == 0) {
            result = WorldRect{x, y, x, y};
            continue;
        }
        if (x < result.min_x) result.min_x = x;
        if (y < result.min_y) result.min_y = y;
        if (x > result.max_x) result.max_x = x;
        if (y > result.max_y) result.max_y = y;
    }
    *out = result;
    return true;
}

bool Document::apply_text_edit(const TextEdit& edit, int side) {
    const bool to_after = side != 0;
    const bool present = to_after ? edit.has_after : edit.had_before;
    const TextNote& target = to_after ? edit.after : edit.before;
    // A recorded edit never holds a reserved id; a hand-made one that does is refused before
    // anything changes.
    if (present && is_reserved_id(target.id)) return false;

    if (edit.had_before) mark_text_changed(*this, edit.before);
    if (edit.has_after) mark_text_changed(*this, edit.after);
    if (present) {
        put_text(target);
    } else {
        const auto position = lower_bound_id(text_notes, edit.text_id);
        if (position != text_notes.end() && position->id == edit.text_id) {
            text_notes.erase(position);
        }
    }
    ++revision;
    return true;
}

}  // namespace tarnwick
