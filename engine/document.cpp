/*
 * Commits finished strokes to the document and keeps the stroke order, the journal, the cell grid
 * and the tile caches in step with the stroke list. A commit first discards what could still be
 * redone, then appends the record and its index, journals the step, registers the stroke in the
 * grid and invalidates its area. Strokes are referred to by their position in the list, so
 * dropping records means renumbering the order and rebuilding the grid. The counting, bounds and
 * undo queries only read this state.
 */
#include "engine/document.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tarnwick {

namespace {

constexpr const char* kDefaultLayerName = "Layer 0";

bool valid_index(const Document& document, int64_t index) {
    return index >= 0 && static_cast<uint64_t>(index) < document.strokes.size();
}

}  // namespace

Document::Document(double cell_size_arg, double min_radius_arg, uint64_t tile_budget_arg)
    : cell_size(std::isfinite(cell_size_arg) && cell_size_arg > 0.0 ? cell_size_arg : 1.0),
      min_radius(std::isfinite(min_radius_arg) && min_radius_arg >= 0.0 ? min_radius_arg : 0.0),
      tile_budget(tile_budget_arg) {
    stored_view = sanitize_canvas_view(stored_view);
    brush_style = sanitize_brush_settings(brush_style);
    stored_color = sanitize_color(stored_color);
    paper = sanitize_paper_settings(paper);
    ensure_active_layer();
}

// Idempotent: once the layer exists and is in the order, another call changes nothing. A layer
// added here goes to the front of the order, which is the bottom of the drawing.
void Document::ensure_active_layer() {
    const bool exists = std::any_of(layers.begin(), layers.end(),
                                    [&](const Layer& layer) { return layer.id == active_layer; });
    if (exists) {
        if (std::find(layer_order.begin(), layer_order.end(), active_layer) == layer_order.end()) {
            layer_order.insert(layer_order.begin(), active_layer);
        }
        return;
    }
    layers.push_back(
        Layer{active_layer, kDefaultLayerName, true, 1.0, static_cast<int32_t>(BlendMode::normal)});
    layer_order.insert(layer_order.begin(), active_layer);
}

int32_t Document::commit_stroke(Stroke stroke) {
    if (live_stroke.active) return 0;
    // Ids must stay positive and unique and indices must fit the int32 stroke order; a
    // document read from a file may carry a counter at the end of the range.
    if (next_stroke_id < 1 || next_stroke_id == std::numeric_limits<int32_t>::max()) return 0;
    if (strokes.size() >= static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) return 0;

    // Recorded edits past their cursor belong to the redo tail that push_history is about to cut
    // from the journal, so they are dropped with it.
    if (selection_transform_cursor < selection_transforms.size()) {
        selection_transforms.resize(selection_transform_cursor);
    }
    if (shape_edit_cursor < shape_edits.size()) shape_edits.resize(shape_edit_cursor);

    // Taken before the tail is cut, because afterwards the cursor always equals the order's size.
    const bool appends_only = !(stroke_cursor < stroke_order.size());
    if (!appends_only) {
        // The redo tail is abandoned: hide what it showed, then drop the strokes.
        for (uint64_t i = stroke_cursor; i < stroke_order.size(); ++i) {
            const int32_t index = stroke_order[i];
            if (!valid_index(*this, index)) continue;
            Stroke& abandoned = strokes[static_cast<size_t>(index)];
            if (!abandoned.visible) continue;
            abandoned.visible = false;
            invalidate_rect(abandoned.bounds);
        }
        stroke_order.resize(stroke_cursor);
        compact_strokes();
    }

    // The largest id given is 2147483646, since the check above refuses the maximum, so the
    // increment cannot overflow.
    stroke.id = next_stroke_id++;
    stroke.visible = true;
    stroke.enabled = true;
    stroke.anchor_points.clear();
    stroke.commit_zoom = stored_view.zoom;

    strokes.push_back(std::move(stroke));
    const int32_t index = static_cast<int32_t>(strokes.size() - 1);
    stroke_order.push_back(index);
    stroke_cursor = stroke_order.size();

    push_history(HistoryKind::stroke);
    if (stroke_floor > stroke_cursor) stroke_floor = stroke_cursor;

    const Stroke& committed = strokes.back();
    grid_add_stroke(committed, index);
    ++revision;
    // After an abandoned redo tail only revision rises, because compaction may have renumbered or
    // removed earlier strokes.
    if (appends_only) ++append_revisions;
    invalidate_rect(committed.bounds);
    return committed.id;
}

uint64_t Document::stroke_count() const {
    return strokes.size();
}

uint64_t Document::span_count() const {
    uint64_t total = 0;
    for (const Stroke& stroke : strokes) total += stroke.spans.size();
    return total;
}

WorldRect Document::content_bounds() const {
    WorldRect result = empty_rect();
    bool found = false;
    // The first area replaces the empty rectangle instead of being joined to it, so the
    // placeholder corners (1, 1) and (0, 0) never enter the result.
    auto widen = [&](const WorldRect& bounds) {
        if (!found) {
            result = bounds;
            found = true;
        } else {
            result = union_rect(result, bounds);
        }
    };
    for (const int32_t index : stroke_order) {
        if (!valid_index(*this, index)) continue;
        const Stroke& stroke = strokes[static_cast<size_t>(index)];
        if (!stroke.visible || !stroke.enabled || stroke.spans.empty()) continue;
        widen(stroke.bounds);
    }
    for (const TextNote& note : text_notes) {
        WorldRect bounds;
        if (note.visible && text_bounds(note, &bounds)) widen(bounds);
    }
    return result;
}

bool Document::can_undo_stroke(const Document* document) {
    // Strict comparison: with the floor at 2, a cursor of 3 can be undone and a cursor of 2
    // cannot.
    return document != nullptr && document->stroke_floor < document->stroke_cursor;
}

bool Document::can_redo_stroke(const Document* document) {
    return document != nullptr && document->stroke_cursor < document->stroke_order.size();
}

void Document::push_history(HistoryKind kind) {
    // With five entries and the cursor at 3, the last two are dropped and the new entry becomes
    // the fourth.
    if (journal_cursor < journal.size()) journal.resize(journal_cursor);
    journal.push_back(static_cast<uint8_t>(kind));
    journal_cursor = journal.size();
}

void Document::compact_strokes() {
    if (strokes.empty()) return;
    std::vector<bool> referenced(strokes.size(), false);
    for (const int32_t index : stroke_order) {
        if (valid_index(*this, index)) referenced[static_cast<size_t>(index)] = true;
    }
    if (std::all_of(referenced.begin(), referenced.end(), [](bool r) { return r; })) return;

    std::vector<Stroke> kept;
    // With four strokes and the order 0, 1, 3, this becomes 0, 1, -1, 2 and the order is rewritten
    // to 0, 1, 2.
    std::vector<int32_t> new_index(strokes.size(), -1);
    for (size_t i = 0; i < strokes.size(); ++i) {
        if (!referenced[i]) continue;
        new_index[i] = static_cast<int32_t>(kept.size());
        kept.push_back(std::move(strokes[i]));
    }
    for (int32_t& index : stroke_order) {
        if (valid_index(*this, index)) index = new_index[static_cast<size_t>(index)];
    }
    if (stroke_cursor > stroke_order.size()) stroke_cursor = stroke_order.size();
    if (stroke_floor > stroke_cursor) stroke_floor = stroke_cursor;

    // Swapped only after the renumbering, because valid_index checks the old indices against the
    // old list's size.
    strokes.swap(kept);
    // The grid was filled with the old indices, so it has to be built again from the renumbered
    // list.
    rebuild_cell_grid();
    tile_cache.clear();
    tile_lru.clear();
}

}  // namespace tarnwick
