/*
 * Steps the document back and forth through its edit history and describes the step that would
 * come next. A journal of one-byte kinds fixes the order of edits across kinds, while each kind
 * has its own record store and cursor: records below a cursor are done, records at or above it are
 * undone. Undo and redo read the journal entry beside the journal cursor, let that kind change the
 * document, and move both cursors only on success. The preview makes the same two lookups without
 * changing anything. Snapshot, transform and shape records carry the origin their coordinates
 * refer to, so they are shifted to the current world origin when used.
 */
#include <algorithm>
#include <cmath>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/document.h"
#include "engine/history.h"
#include "engine/numeric.h"
#include "engine/shape_kinds.h"

namespace tarnwick {

namespace {

// Entries of stroke_order pass through here before they subscript strokes: with 3 strokes, 0 to 2
// pass and -1 and 3 fail.
bool valid_stroke_index(const Document& document, int32_t index) {
    return index >= 0 && static_cast<uint64_t>(index) < document.strokes.size();
}

bool finite(Vec2 p) {
    return std::isfinite(p.x) && std::isfinite(p.y);
}

WorldRect offset_rect(const WorldRect& r, Vec2 d) {
    return {r.min_x + d.x, r.min_y + d.y, r.max_x + d.x, r.max_y + d.y};
}

// Position of the record that the next undo (cursor - 1) or redo (cursor) applies in a store
// of `size` records; false when there is none.
bool store_position(bool redo, uint64_t cursor, uint64_t size, uint64_t* position) {
    // With 3 records and the cursor at 2, redo takes record 2 and undo takes record 1. At cursor 3
    // there is nothing to redo, at cursor 0 nothing to undo. On false, *position is left
    // untouched.
    if (redo) {
        if (cursor >= size) return false;
        *position = cursor;
    } else {
        // The test for 0 keeps the unsigned cursor - 1 from wrapping, and the upper test keeps the
        // result below size.
        if (cursor == 0 || cursor > size) return false;
        *position = cursor - 1;
    }
    return true;
}

const char* shape_kind_name(int32_t kind) {
    switch (kind) {
        case arrow_shape_kind:
            return "arrow";
        case rect_shape_kind:
            return "rectangle";
        default:
            return "shape";
    }
}

const char* snapshot_edit_name(uint32_t sub_kind) {
    switch (sub_kind) {
        case 1:
            return "stroke edit";
        case 2:
            return "selection change";
        case 3:
            return "transform";
        case 4:
            return "layer change";
        default:
            return "edit";
    }
}

// Bounds of a stroke without spans do not describe anything drawn, so unions and previews ask this
// first.
bool has_spans(const Stroke& stroke) {
    return !stroke.spans.empty();
}

// Cuts a stroke to its first `limit` spans; the origin-move anchors (two per span) are cut
// with them, so that they still describe the spans they belong to.
void keep_first_spans(Stroke& stroke, uint64_t limit) {
    if (stroke.spans.size() <= limit) return;
    // Runs before the spans are resized, because the old span count tells whether the anchors come
    // in pairs. Cutting 5 spans with 10 anchors to a limit of 3 leaves 3 spans and 6 anchors; an
    // anchor list of another length is left alone.
    if (stroke.anchor_points.size() == 2 * stroke.spans.size()) {
        stroke.anchor_points.resize(static_cast<size_t>(2 * limit));
    }
    stroke.spans.resize(static_cast<size_t>(limit));
}

// Tests the two end points of each span, not its radii. A stroke without spans passes.
bool spans_within_world(const Stroke& stroke, Vec2 origin) {
    return std::all_of(stroke.spans.begin(), stroke.spans.end(), [&](const StrokeSpan& span) {
        return within_world(span.p0, origin) && within_world(span.p1, origin);
    });
}

// Undo and redo of a stroke only toggle its visibility, so both sides of the preview show the same
// bounds. They need no shift, since strokes in the document already use the current origin. A
// position or index out of range leaves the preview as it came.
void preview_stroke(const Document& document, uint64_t position, HistoryPreview* preview) {
    if (position >= document.stroke_order.size()) return;
    const int32_t index = document.stroke_order[position];
    if (!valid_stroke_index(document, index)) return;
    const Stroke& stroke = document.strokes[static_cast<size_t>(index)];
    if (stroke.shape_id == 0) {
        preview->name = "brush stroke";
    } else {
        const auto shape = document.shapes.find(stroke.shape_id);
        // A stroke whose shape id is not in the map is still previewed, under the name given for
        // kind 0.
        preview->name = shape_kind_name(shape == document.shapes.end() ? 0 : shape->second.kind);
    }
    preview->has_bounds = has_spans(stroke);
    preview->before = stroke.bounds;
    preview->after = stroke.bounds;
    preview->zoom = stroke.commit_zoom;
    preview->valid = true;
}

void preview_selection_transform(const Document& document, const SelectionTransformEdit& edit,
                                 bool redo, HistoryPreview* preview) {
    preview->name = "selection transform";
    const auto any_spans = [](const std::vector<Stroke>& list) {
        return std::any_of(list.begin(), list.end(), has_spans);
    };
    // Both sides must have something drawn; a shape edit, by contrast, makes do with one side.
    preview->has_bounds = any_spans(edit.strokes_before) && any_spans(edit.strokes_after);
    // Moves recorded coordinates to the current origin: with edit.origin.x at 100 and
    // world_origin.x at 150, a recorded x of 10 becomes 60.
    const Vec2 d = document.world_origin - edit.origin;
    const WorldRect before = offset_rect(union_stroke_bounds(edit.strokes_before), d);
    const WorldRect after = offset_rect(union_stroke_bounds(edit.strokes_after), d);
    // Here before means what the document holds now and after what the step will leave, so undo
    // swaps the recorded sides.
    preview->before = redo ? before : after;
    preview->after = redo ? after : before;
    // front() on an empty vector is undefined, hence the test; the zoom is then 0.
    preview->zoom = edit.strokes_before.empty() ? 0.0 : edit.strokes_before.front().commit_zoom;
    preview->valid = true;
}

void preview_shape_edit(const Document& document, const ShapeEdit& edit, bool redo,
                        HistoryPreview* preview) {
    const std::string kind = shape_kind_name(edit.shape_after.kind);
    // Judged by the recorded edit, not by the direction of the step, so undoing the deletion of an
    // arrow is still named "delete arrow".
    const bool deleted = edit.stroke_before.visible && !edit.stroke_after.visible;
    preview->name = deleted ? "delete " + kind : kind + " change";
    const Stroke& current = redo ? edit.stroke_before : edit.stroke_after;
    const Stroke& target = redo ? edit.stroke_after : edit.stroke_before;
    preview->has_bounds = has_spans(current) || has_spans(target);
    const Vec2 d = document.world_origin - edit.origin;
    // A side without spans borrows the other side's bounds, so once has_bounds is true both
    // rectangles describe a drawn area.
    preview->before = offset_rect(has_spans(current) ? current.bounds : target.bounds, d);
    preview->after = offset_rect(has_spans(target) ? target.bounds : current.bounds, d);
    preview->zoom = current.commit_zoom;
    preview->valid = true;
}

void preview_text_edit(const Document& document, const TextEdit& edit, bool redo,
                       HistoryPreview* preview) {
    if (edit.had_before && !edit.has_after) {
        preview->name = "delete text";
    } else if (!edit.had_before && edit.has_after) {
        preview->name = "text";
    } else {
        preview->name = "text change";
    }
    // Undo goes from the after note to the before note; redo the other way.
    const bool current_exists = redo ? edit.had_before : edit.has_after;
    const bool target_exists = redo ? edit.has_after : edit.had_before;
    const TextNote& current_note = redo ? edit.before : edit.after;
    const TextNote& target_note = redo ? edit.after : edit.before;
    WorldRect current;
    WorldRect target;
    // The side that does not exist is never measured, and a note whose bounds cannot be had counts
    // as having none. If only one side has bounds, it fills both rectangles below.
    const bool has_current = current_exists && document.text_bounds(current_note, &current);
    const bool has_target = target_exists && document.text_bounds(target_note, &target);
    preview->has_bounds = has_current || has_target;
    if (has_current || has_target) {
        preview->before = has_current ? current : target;
        preview->after = has_target ? target : current;
    }
    preview->zoom = 0.0;
    preview->valid = true;
}

// Cursor of a kind's store once the record at `position` has been applied in that direction.
uint64_t cursor_after_step(bool redo, uint64_t position) {
    // Counterpart of store_position: undo from cursor 3 applies record 2 and leaves the cursor at
    // 2; redo from there applies record 2 again and returns to 3.
    return redo ? position + 1 : position;
}

// Applies the journal entry that the next undo (`redo` false) or redo applies: the before side
// of the record just below its kind's cursor, or the after side of the record at it. Moves
// that cursor and the journal cursor only when the kind's step succeeded.
bool step_journal(Document& d, bool redo) {
    uint64_t entry = 0;
    if (!store_position(redo, d.journal_cursor, d.journal.size(), &entry)) return false;
    bool applied = false;
    uint64_t position = 0;
    // Every byte names a HistoryKind value; those of no known kind reach `default`.
    switch (static_cast<HistoryKind>(d.journal[entry])) {
        case HistoryKind::stroke:
            // These two check for a live stroke and move stroke_cursor themselves, so no cursor is
            // set here.
            applied =
                redo ? Document::show_stroke_at_cursor(&d) : Document::hide_stroke_at_cursor(&d);
            break;
        case HistoryKind::snapshot_edit: {
            // Leaves applied false, so the step is refused and no cursor moves while a stroke is
            // being drawn.
            if (d.live_stroke.active) break;
            if (!store_position(redo, d.snapshot_edit_cursor, d.snapshot_edits.size(), &position)) {
                break;
            }
            // The reference stays valid through the call because apply_snapshot does not replace
            // snapshot_edits. It does replace the transform store, so a reference into that one
            // would not survive.
            const SnapshotEdit& edit = d.snapshot_edits[position];
            applied = d.apply_snapshot(redo ? edit.after : edit.before);
            if (applied) d.snapshot_edit_cursor = cursor_after_step(redo, position);
            break;
        }
        case HistoryKind::selection_transform: {
            if (d.live_stroke.active) break;
            if (!store_position(redo, d.selection_transform_cursor, d.selection_transforms.size(),
                                &position)) {
                break;
            }
            const SelectionTransformEdit& edit = d.selection_transforms[position];
            applied = d.apply_selection_transform(redo ? edit.strokes_after : edit.strokes_before,
                                                  edit.origin);
            if (applied) d.selection_transform_cursor = cursor_after_step(redo, position);
            break;
        }
        case HistoryKind::shape_edit: {
            // The session's end records a shape edit of its own, so no shape edit is stepped while
            // one is open.
            if (d.shape_session.active) break;
            if (!store_position(redo, d.shape_edit_cursor, d.shape_edits.size(), &position)) break;
            const ShapeEdit& edit = d.shape_edits[position];
            const Stroke& stroke = redo ? edit.stroke_after : edit.stroke_before;
            const Shape& shape = redo ? edit.shape_after : edit.shape_before;
            applied = Document::apply_shape_state(&d, edit.stroke_id, stroke, shape, edit.origin);
            if (applied) d.shape_edit_cursor = cursor_after_step(redo, position);
            break;
        }
        case HistoryKind::text_edit:
            if (d.live_stroke.active) break;
            if (!store_position(redo, d.text_edit_cursor, d.text_edits.size(), &position)) break;
            applied = d.apply_text_edit(d.text_edits[position], redo ? 1 : 0);
            if (applied) d.text_edit_cursor = cursor_after_step(redo, position);
            break;
        // An entry of unknown kind is not skipped: the journal cursor stays beside it, and further
        // steps in that direction fail too.
        default:
            break;
    }
    // Keeps the journal in step with the kind's store. With the journal holding a stroke and then
    // a text edit and its cursor at 2, undo applies the text edit and leaves the journal cursor at
    // 1.
    if (applied) d.journal_cursor = cursor_after_step(redo, entry);
    return applied;
}

}  // namespace

// The first stroke with spans seeds the union, so the empty rectangle is never merged into it. The
// result is empty_rect() when no stroke has spans.
WorldRect union_stroke_bounds(const std::vector<Stroke>& strokes) {
    WorldRect result = empty_rect();
    bool found = false;
    for (const Stroke& stroke : strokes) {
        if (!has_spans(stroke)) continue;
        result = found ? union_rect(result, stroke.bounds) : stroke.bounds;
        found = true;
    }
    return result;
}

// False when there is nothing to undo or the kind refused the step; the journal cursor is then
// unchanged. The same holds for redo.
bool Document::undo() {
    return step_journal(*this, false);
}

bool Document::redo() {
    return step_journal(*this, true);
}

// Undoes a stroke by hiding it. The record stays in strokes and stroke_order, where
// show_stroke_at_cursor finds it again.
bool Document::hide_stroke_at_cursor(Document* document) {
    if (document == nullptr || document->live_stroke.active) return false;
    Document& d = *document;
    // Strokes below the floor cannot be undone: with a floor of 2, cursor 3 hides entry 2 and
    // cursor 2 is refused. A cursor of 0 fails here as well, so the subtraction below cannot wrap.
    if (d.stroke_floor >= d.stroke_cursor || d.stroke_cursor > d.stroke_order.size()) {
        return false;
    }
    const int32_t index = d.stroke_order[d.stroke_cursor - 1];
    if (!valid_stroke_index(d, index)) return false;
    Stroke& stroke = d.strokes[static_cast<size_t>(index)];
    // The stroke of an open shape edit session stays done: the session's end records a shape
    // edit of it, and a stroke left in the redo tail is dropped by the next commit, which
    // would leave that edit with no stroke to restore and stop every older undo behind it.
    if (d.shape_session.active && stroke.id == d.shape_session.stroke_id) return false;
    // A stroke that is already hidden needs no repaint or new revision, but the cursor still moves
    // past it; otherwise undo would stay stuck on it.
    if (stroke.visible) {
        stroke.visible = false;
        d.invalidate_rect(stroke.bounds);
        ++d.revision;
    }
    --d.stroke_cursor;
    return true;
}

// Shows the stroke again without touching the cell grid, since hidden strokes in the order stay
// indexed. No floor test is needed because the cursor only moves up.
bool Document::show_stroke_at_cursor(Document* document) {
    if (document == nullptr || document->live_stroke.active) return false;
    Document& d = *document;
    if (d.stroke_cursor >= d.stroke_order.size()) return false;
    const int32_t index = d.stroke_order[d.stroke_cursor];
    if (!valid_stroke_index(d, index)) return false;
    Stroke& stroke = d.strokes[static_cast<size_t>(index)];
    if (!stroke.visible) {
        stroke.visible = true;
        d.invalidate_rect(stroke.bounds);
        ++d.revision;
    }
    ++d.stroke_cursor;
    return true;
}

// Replaces the strokes, layers, selection, view and settings in one go, but leaves the journal and
// the snapshot, shape and text edit stores alone, as the caller is stepping through them.
bool Document::apply_snapshot(const DocumentSnapshot& snapshot) {
    // Replacing the strokes under a live stroke would leave its state pointing at a record
    // that is gone, and a snapshot without a usable origin cannot be placed.
    if (live_stroke.active || !finite(snapshot.world_origin)) return false;

    const uint64_t revision_before = revision;
    // The document keeps its own world_origin; strokes, selection and view are shifted from the
    // snapshot's origin to it.
    const Vec2 from = snapshot.world_origin;
    // Ids are never handed out twice, so the counters never go back.
    next_stroke_id = std::max(next_stroke_id, snapshot.next_stroke_id);
    mixer_mode = snapshot.mixer_mode;

    strokes = snapshot.strokes;
    for (Stroke& stroke : strokes) translate_stroke(stroke, from, world_origin);

    layers = snapshot.layers;
    layer_order = snapshot.layer_order;
    active_layer = snapshot.active_layer;

    selection = snapshot.selection;
    selection.translate(from, world_origin);
    clip_to_selection = snapshot.clip_to_selection;

    stroke_order = snapshot.stroke_order;
    // The cursor is clamped first because the floor is then clamped to it, which keeps floor <=
    // cursor <= size. With 5 entries, a stored cursor of 7 and floor of 6 both become 5.
    stroke_cursor = std::min<uint64_t>(stroke_order.size(), snapshot.stroke_cursor);
    stroke_floor = std::min(stroke_cursor, snapshot.stroke_floor);

    next_pin_id = std::max(next_pin_id, snapshot.next_pin_id);
    pins = snapshot.pins;
    paper_image = snapshot.paper_image;

    CanvasView view = snapshot.stored_view;
    // The same shift as for the strokes, so the view stays over the same drawing. It is sanitised
    // afterwards, so that the value stored is the one checked.
    view.center_x += world_origin.x - from.x;
    view.center_y += world_origin.y - from.y;
    stored_view = sanitize_canvas_view(view);

    brush_style = sanitize_brush_settings(snapshot.brush_style);
    stored_color = sanitize_color(snapshot.stored_color);
    paper = sanitize_paper_settings(snapshot.paper);

    // Each record carries its own origin, so the records are copied unshifted.
    selection_transforms = snapshot.selection_transforms;
    selection_transform_cursor =
        std::min<uint64_t>(selection_transforms.size(), snapshot.selection_transform_cursor);

    // The grid holds indices into strokes, so it can be rebuilt only after the strokes have been
    // replaced.
    rebuild_cell_grid();
    dirty_tiles.clear();
    invalidate_all_tiles();
    flush_pending_invalidations();
    // Tiles drawn from the old content must not be reused. The cache and its LRU list are emptied
    // together so that neither names a tile the other lacks.
    tile_cache.clear();
    tile_lru.clear();
    lru_clock = 0;

    // Ends above both revisions, so restoring old content never brings an old number back: 40 now
    // and 12 in the snapshot gives 41.
    revision = std::max(revision_before, snapshot.revision) + 1;
    return true;
}

// Replaces the strokes that share an id with a list entry, whatever their index. It is all or
// nothing: an empty list, a live stroke, an unusable origin, an unknown id or a point outside the
// world refuses the whole call.
bool Document::apply_selection_transform(const std::vector<Stroke>& list, Vec2 origin) {
    if (list.empty() || live_stroke.active || !finite(origin)) return false;

    // First stroke of each id, so that every list entry is found without rescanning.
    std::unordered_map<int32_t, size_t> first_with_id;
    first_with_id.reserve(strokes.size());
    // emplace does not overwrite, so with ids 7, 9, 7 the id 7 stays at index 0.
    for (size_t i = 0; i < strokes.size(); ++i) first_with_id.emplace(strokes[i].id, i);

    std::vector<size_t> targets;
    targets.reserve(list.size());
    for (const Stroke& stroke : list) {
        const auto found = first_with_id.find(stroke.id);
        if (found == first_with_id.end()) return false;
        // Parallel to the list: targets[i] is the index of the stroke that list[i] replaces.
        targets.push_back(found->second);
    }

    // Every replacement is made before anything is stored, so that a refused one leaves the
    // document as it was.
    std::vector<Stroke> replacements;
    replacements.reserve(list.size());
    for (size_t i = 0; i < list.size(); ++i) {
        const Stroke& stored = strokes[targets[i]];
        // Works on a copy, because the history record is needed unchanged for later steps.
        Stroke replacement = list[i];
        keep_first_spans(replacement, kMaxStrokeSpans);
        // Visibility and the enabled flag belong to the document, not to the transform, so
        // stepping a transform does not bring back a hidden stroke.
        replacement.visible = stored.visible;
        replacement.enabled = stored.enabled;
        // Must come before the world test, which measures the points against the current origin.
        translate_stroke(replacement, origin, world_origin);
        // A point that is not finite or lies beyond the world could be neither drawn nor saved.
        if (!spans_within_world(replacement, world_origin)) return false;
        finalize_stroke(replacement);
        if (is_pigment_mixer_mode(mixer_mode)) build_dab_frames(replacement, 0, true);
        replacements.push_back(std::move(replacement));
    }

    // The old bounds are lost once the strokes are overwritten, so they are marked first. A stroke
    // moved from x 0..10 to 50..60 needs both areas redrawn; the next loop marks the new one.
    for (const size_t target : targets) invalidate_rect(strokes[target].bounds);
    for (size_t i = 0; i < list.size(); ++i) {
        Stroke& stored = strokes[targets[i]];
        stored = std::move(replacements[i]);
        invalidate_rect(stored.bounds);
    }

    // Done once after all strokes are stored, since the cells they touch may have changed.
    rebuild_cell_grid();
    tile_cache.clear();
    tile_lru.clear();
    ++revision;
    return true;
}

// Follows the same kind and cursor lookups as step_journal, so a new kind needs a case in both.
// The preview comes back without valid being set when there is no entry or no record for it.
HistoryPreview Document::history_preview(bool redo) const {
    HistoryPreview preview;
    uint64_t entry = 0;
    if (!store_position(redo, journal_cursor, journal.size(), &entry)) return preview;
    const uint8_t kind = journal[entry];
    // Set before the record is looked up, so the kind is reported even if no record is found.
    preview.kind = kind;

    uint64_t position = 0;
    switch (static_cast<HistoryKind>(kind)) {
        case HistoryKind::stroke:
            if (store_position(redo, stroke_cursor, stroke_order.size(), &position)) {
                preview_stroke(*this, position, &preview);
            }
            break;
        case HistoryKind::snapshot_edit:
            if (store_position(redo, snapshot_edit_cursor, snapshot_edits.size(), &position)) {
                // Snapshot edits get a name only; no bounds or zoom are worked out for them.
                preview.name = snapshot_edit_name(snapshot_edits[position].sub_kind);
                preview.valid = true;
            }
            break;
        case HistoryKind::selection_transform:
            if (store_position(redo, selection_transform_cursor, selection_transforms.size(),
                               &position)) {
                preview_selection_transform(*this, selection_transforms[position], redo, &preview);
            }
            break;
        case HistoryKind::shape_edit:
            if (store_position(redo, shape_edit_cursor, shape_edits.size(), &position)) {
                preview_shape_edit(*this, shape_edits[position], redo, &preview);
            }
            break;
        case HistoryKind::text_edit:
            if (store_position(redo, text_edit_cursor, text_edits.size(), &position)) {
                preview_text_edit(*this, text_edits[position], redo, &preview);
            }
            break;
        default:
            break;
    }
    return preview;
}

}  // namespace tarnwick
