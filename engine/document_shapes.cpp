// Shape strokes: a shape is drawn by an ordinary stroke whose spans are generated from the
// shape's geometry, so that it renders, hit-tests, saves and undoes like a brush stroke. The
// stored shape is the source of truth; its stroke is rebuilt from it on every change.

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>

#include "engine/brush_settings.h"
#include "engine/capsule_distance.h"
#include "engine/dab_generator.h"
#include "engine/document.h"
#include "engine/shape_kinds.h"
#include "engine/stroke_spans_internal.h"
#include "engine/stroke_stabilizer.h"
#include "engine/world_origin.h"

namespace tarnwick {

namespace {

// Index of the stroke with `id`, or -1. Strokes are appended with rising ids, so a binary
// search finds them; a list that a file delivered out of order falls back to a scan. Ids are
// unique, so whichever search finds the id has found the only match.
int64_t find_stroke_index(const Document& document, int32_t id) {
    const std::vector<Stroke>& strokes = document.strokes;
    // Ids grow with commit order, so a bisection finds the stroke at once; a file may still hold
    // strokes out of id order, which the scan below covers. The bisection is written out because
    // std::lower_bound requires a partitioned range, which such a file does not give.
    size_t low = 0;
    size_t high = strokes.size();
    while (low < high) {
        const size_t middle = low + (high - low) / 2;
        if (strokes[middle].id < id) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    if (low < strokes.size() && strokes[low].id == id) return static_cast<int64_t>(low);
    for (size_t i = 0; i < strokes.size(); ++i) {
        if (strokes[i].id == id) return static_cast<int64_t>(i);
    }
    return -1;
}

// A shape stroke found by its id: `shape` is null when there is no stroke with that id, when
// it is a brush stroke or when its shape id has no entry.
struct ShapeStroke {
    int64_t index = -1;
    const Shape* shape = nullptr;
};

ShapeStroke find_shape_stroke(const Document& document, int32_t id) {
    ShapeStroke found;
    found.index = find_stroke_index(document, id);
    if (found.index < 0) return found;
    const int32_t shape_id = document.strokes[static_cast<size_t>(found.index)].shape_id;
    if (shape_id == 0) return found;
    const auto entry = document.shapes.find(shape_id);
    if (entry != document.shapes.end()) found.shape = &entry->second;
    return found;
}

// True when the stroke at `index` is in the done part of the stroke order (not undone, and not
// outside the order, where the next commit would drop it).
bool stroke_is_done(const Document& document, int64_t index) {
    const uint64_t done = std::min<uint64_t>(document.stroke_cursor, document.stroke_order.size());
    const auto end = document.stroke_order.begin() + static_cast<std::ptrdiff_t>(done);
    return std::find(document.stroke_order.begin(), end, index) != end;
}

// Deleting a shape and opening an edit session wait for the open session and the live stroke:
// their history entries must not interleave.
bool shape_history_busy(const Document& document) {
    return document.shape_session.active || document.live_stroke.active;
}

// The brush a shape stroke is drawn with: the default brush at the shape's width and opacity.
BrushSettings shape_brush(const Shape& shape) {
    BrushSettings brush;
    brush.size = std::max(shape.width, 1e-9);
    brush.opacity = shape.opacity;
    return brush;
}

// Normalises `shape` for storage and tells whether it may be stored. The copy describes new
// points, so anchors taken from an earlier copy no longer describe them: keeping them would
// let the next origin move (or the file writer, which saves anchors in place of points) bring
// the old geometry back.
bool prepare_shape_for_storage(Shape& shape) {
    normalize_shape(&shape);
    shape.anchor_points.clear();
    shape.anchor_origin = Vec2{};
    return find_shape_kind(shape.kind) != nullptr && is_valid_shape(shape);
}

WorldRect union_of_span_bounds(const std::vector<StrokeSpan>& spans) {
    WorldRect bounds = spans.front().bounds;
    for (const StrokeSpan& span : spans) bounds = union_rect(bounds, span.bounds);
    return bounds;
}

// Removes the stroke at `index` from the grid, lets `change` rewrite it, then registers it
// again, marks the old and new areas changed and bumps the revision.
template <typename Change>
void replace_indexed_stroke(Document& document, int64_t index, Change&& change) {
    Stroke& stroke = document.strokes[static_cast<size_t>(index)];
    const WorldRect old_bounds = stroke.bounds;
    document.grid_remove_stroke(stroke, static_cast<int32_t>(index));
    change(stroke);
    document.grid_add_stroke(stroke, static_cast<int32_t>(index));
    document.invalidate_rect(union_rect(old_bounds, stroke.bounds));
    ++document.revision;
}

// Appends a shape edit record after dropping the redo tail of the shape records, and journals it.
void record_shape_edit(Document& document, ShapeEdit edit) {
    const uint64_t keep =
        std::min<uint64_t>(document.shape_edit_cursor, document.shape_edits.size());
    document.shape_edits.resize(static_cast<size_t>(keep));
    document.shape_edits.push_back(std::move(edit));
    document.shape_edit_cursor = document.shape_edits.size();
    document.push_history(HistoryKind::shape_edit);
}

// True when the span's capsule passes within `tolerance` of `point`; only chunks and spans
// whose boxes meet `box` are measured.
bool stroke_hit(const Stroke& stroke, Vec2 point, double tolerance, const WorldRect& box) {
    for (const StrokeChunk& chunk : stroke.chunks) {
        if (!rects_meet(chunk.bounds, box)) continue;
        const size_t end =
            std::min<size_t>(static_cast<size_t>(chunk.first) + chunk.count, stroke.spans.size());
        for (size_t i = chunk.first; i < end; ++i) {
            const StrokeSpan& span = stroke.spans[i];
            if (!rects_meet(span.bounds, box)) continue;
            if (capsule_distance(point, span.p0, span.p1, span.r0, span.r1) <= tolerance) {
                return true;
            }
        }
    }
    return false;
}

}  // namespace

StrokeStyle Document::brush_settings_for_shape(const Shape& shape) {
    StrokeStyle style = stroke_style_from_brush(shape.color, shape_brush(shape));
    style.smoothing = 0.0;
    return style;
}

bool Document::shape_stroke_samples(const Shape& shape, const StrokeStyle& style, uint64_t seed,
                                    std::vector<StrokeDab>* out) {
    if (out == nullptr) return false;
    ShapeGeometry geometry;
    if (!build_shape_geometry(shape, &geometry) || geometry.polylines.empty()) return false;
    out->clear();
    const StabilizerSettings settings = stabilizer_settings_for_style(style, {});
    for (const std::vector<Vec2>& polyline : geometry.polylines) {
        if (polyline.size() < 2) continue;
        const std::vector<PointerSample> samples = samples_from_points(polyline);
        // Every polyline starts from the stroke's seed, so a rebuild reproduces each run.
        BuildState state;
        state.seed = seed;
        const std::vector<StrokeDab> dabs =
            build_stroke_dabs(kMinPieceLength, samples, style, settings, state);
        // The stroke keeps no more than its span limit, so no more dabs are collected.
        const size_t room = static_cast<size_t>(kMaxStrokeSpans) - out->size();
        out->insert(out->end(), dabs.begin(),
                    dabs.begin() + static_cast<std::ptrdiff_t>(std::min(room, dabs.size())));
        if (out->size() >= kMaxStrokeSpans) break;
    }
    return !out->empty();
}

int32_t Document::add_shape(Document* document, const Shape& shape, int32_t layer_id) {
    if (document == nullptr) return 0;
    Shape stored = shape;
    if (!prepare_shape_for_storage(stored)) return 0;
    const StrokeStyle style = brush_settings_for_shape(stored);
    std::vector<StrokeDab> dabs;
    if (!shape_stroke_samples(stored, style, stroke_seed(document->next_stroke_id), &dabs)) {
        return 0;
    }

    // Shape ids are positive and never reused. A counter read from a file may lag behind the
    // stored shapes or sit at the end of the range; never overwrite a stored shape.
    const int32_t previous_next_id = document->next_shape_id;
    constexpr int32_t kLastId = std::numeric_limits<int32_t>::max();
    int32_t shape_id = std::max(previous_next_id, 1);
    if (!document->shapes.empty() && document->shapes.rbegin()->first >= shape_id) {
        if (document->shapes.rbegin()->first == kLastId) return 0;
        shape_id = document->shapes.rbegin()->first + 1;
    }
    if (shape_id == kLastId) return 0;  // the counter could not move past it
    document->next_shape_id = shape_id + 1;
    document->shapes.emplace(shape_id, std::move(stored));

    const int32_t stroke_id = add_stroke_dabs(document, dabs, layer_id, style, shape_id);
    if (stroke_id == 0) {
        document->shapes.erase(shape_id);
        document->next_shape_id = previous_next_id;
    }
    return stroke_id;
}

std::optional<Shape> Document::shape_for_stroke(const Document* document, int32_t stroke_id) {
    if (document == nullptr) return std::nullopt;
    const ShapeStroke found = find_shape_stroke(*document, stroke_id);
    if (found.shape == nullptr) return std::nullopt;
    return *found.shape;
}

const Stroke* Document::stroke_with_id(const Document* document, int32_t stroke_id) {
    if (document == nullptr) return nullptr;
    const int64_t index = find_stroke_index(*document, stroke_id);
    return index < 0 ? nullptr : &document->strokes[static_cast<size_t>(index)];
}

bool Document::update_shape(Document* document, int32_t stroke_id, const Shape& shape) {
    if (document == nullptr) return false;
    const ShapeStroke found = find_shape_stroke(*document, stroke_id);
    if (found.shape == nullptr) return false;
    const int64_t index = found.index;
    const int32_t shape_id = document->strokes[static_cast<size_t>(index)].shape_id;

    Shape stored = shape;
    if (!prepare_shape_for_storage(stored)) return false;
    const BrushSettings brush = shape_brush(stored);
    const StrokeStyle style = brush_settings_for_shape(stored);
    std::vector<StrokeDab> dabs;
    if (!shape_stroke_samples(stored, style, stroke_seed(stroke_id), &dabs)) return false;

    std::vector<StrokeSpan> spans = spans_from_dabs(*document, dabs, nullptr);
    if (spans.empty()) return false;

    const bool pigments = is_pigment_mixer_mode(document->mixer_mode);
    replace_indexed_stroke(*document, index, [&](Stroke& target) {
        apply_brush_to_stroke(target, brush);
        target.erase = dabs.front().erase == 1 ? 1 : 0;
        target.oriented = dabs.front().oriented;
        target.tip_id = 0;
        target.spans = std::move(spans);
        // The same bounds a freshly added shape stroke gets, so that a regenerated stroke
        // equals the one add_shape made.
        for (StrokeSpan& span : target.spans) document->update_span_bounds(target, span);
        std::vector<Vec2>().swap(target.anchor_points);
        build_dab_frames(target, 0, pigments);
        target.bounds = union_of_span_bounds(target.spans);
    });
    document->shapes[shape_id] = std::move(stored);
    return true;
}

bool Document::apply_shape_state(Document* document, int32_t stroke_id, const Stroke& stroke,
                                 const Shape& shape, Vec2 origin) {
    if (document == nullptr) return false;
    const int64_t index = find_stroke_index(*document, stroke_id);
    if (index < 0) return false;

    Stroke state = stroke;
    document->translate_stroke(state, origin, document->world_origin);
    // The record belongs to this stroke; its id must stay the one the document knows.
    state.id = stroke_id;
    Shape shape_state = shape;
    translate_shape(&shape_state, origin, document->world_origin);

    const bool pigments = is_pigment_mixer_mode(document->mixer_mode);
    replace_indexed_stroke(*document, index, [&](Stroke& target) {
        target = std::move(state);
        build_dab_frames(target, 0, pigments);
        if (!target.spans.empty()) target.bounds = union_of_span_bounds(target.spans);
    });

    const int32_t shape_id = document->strokes[static_cast<size_t>(index)].shape_id;
    if (shape_id != 0) document->shapes[shape_id] = std::move(shape_state);
    return true;
}

bool Document::delete_shape(Document* document, int32_t stroke_id) {
    if (document == nullptr || shape_history_busy(*document)) return false;
    const ShapeStroke found = find_shape_stroke(*document, stroke_id);
    if (found.shape == nullptr) return false;
    const Stroke& stroke = document->strokes[static_cast<size_t>(found.index)];
    if (!stroke.visible) return false;

    ShapeEdit edit;
    edit.stroke_id = stroke_id;
    edit.stroke_before = stroke;
    edit.stroke_after = stroke;
    edit.stroke_after.visible = false;
    edit.shape_before = *found.shape;
    edit.shape_after = *found.shape;
    edit.origin = document->world_origin;
    if (!apply_shape_state(document, stroke_id, edit.stroke_after, edit.shape_after, edit.origin)) {
        return false;
    }
    record_shape_edit(*document, std::move(edit));
    return true;
}

bool Document::begin_shape_edit(Document* document, int32_t stroke_id) {
    if (document == nullptr || shape_history_busy(*document)) return false;
    const ShapeStroke found = find_shape_stroke(*document, stroke_id);
    if (found.shape == nullptr) return false;
    // An undone shape is not edited: the edit would be recorded after the undo, and the next
    // commit drops the undone stroke, leaving an edit that no undo can restore.
    if (!stroke_is_done(*document, found.index)) return false;

    ShapeEditSession& session = document->shape_session;
    session.active = true;
    session.stroke_id = stroke_id;
    session.stroke = document->strokes[static_cast<size_t>(found.index)];
    session.shape = *found.shape;
    session.origin = document->world_origin;
    return true;
}

bool Document::end_shape_edit(Document* document) {
    if (document == nullptr || !document->shape_session.active) return false;
    // The live stroke's journal entry must stay the newest until it ends or is cancelled
    // (cancelling removes exactly that entry), so the session stays open meanwhile.
    if (document->live_stroke.active) return false;

    ShapeEditSession session = std::move(document->shape_session);
    document->shape_session = ShapeEditSession{};
    const ShapeStroke found = find_shape_stroke(*document, session.stroke_id);
    if (found.shape == nullptr) return false;
    if (shapes_equal(*found.shape, session.shape)) return true;

    ShapeEdit edit;
    edit.stroke_id = session.stroke_id;
    edit.stroke_before = std::move(session.stroke);
    edit.stroke_after = document->strokes[static_cast<size_t>(found.index)];
    edit.shape_before = std::move(session.shape);
    edit.shape_after = *found.shape;
    edit.origin = document->world_origin;
    record_shape_edit(*document, std::move(edit));
    return true;
}

bool Document::cancel_shape_edit(Document* document) {
    if (document == nullptr || !document->shape_session.active) return false;
    ShapeEditSession session = std::move(document->shape_session);
    document->shape_session = ShapeEditSession{};
    return apply_shape_state(document, session.stroke_id, session.stroke, session.shape,
                             session.origin);
}

int32_t Document::hit_test_shape(const Document* document, Vec2 point, double tolerance) {
    if (document == nullptr) return 0;
    if (!std::isfinite(point.x) || !std::isfinite(point.y)) return 0;
    // A NaN tolerance counts as 0, like a negative one.
    const double reach = tolerance > 0.0 ? tolerance : 0.0;
    const WorldRect box{point.x - reach, point.y - reach, point.x + reach, point.y + reach};

    std::vector<int32_t> candidates = document->strokes_in_rect(box, 64);
    if (candidates.empty()) return 0;
    // "Later stroke wins" walks the candidates from the back, which needs ascending stroke
    // order without repeats, whatever order the grid's cells or the stroke order hold.
    std::sort(candidates.begin(), candidates.end());
    candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());

    for (auto layer_id = document->layer_order.rbegin(); layer_id != document->layer_order.rend();
         ++layer_id) {
        const auto layer = std::find_if(document->layers.begin(), document->layers.end(),
                                        [&](const Layer& l) { return l.id == *layer_id; });
        if (layer == document->layers.end() || !layer->visible) continue;
        for (auto candidate = candidates.rbegin(); candidate != candidates.rend(); ++candidate) {
            if (*candidate < 0 || static_cast<size_t>(*candidate) >= document->strokes.size()) {
                continue;
            }
            const Stroke& stroke = document->strokes[static_cast<size_t>(*candidate)];
            if (stroke.layer_id != *layer_id || stroke.shape_id == 0) continue;
            if (stroke_hit(stroke, point, reach, box)) return stroke.id;
        }
    }
    return 0;
}

}  // namespace tarnwick
