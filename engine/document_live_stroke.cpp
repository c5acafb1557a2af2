// Live strokes: a pen stroke is committed when the pen touches down and grown in place at
// every pointer move; when the pen lifts it is rebuilt from its samples so that the stored
// stroke equals a rebuild. Whole strokes (previews, shapes) are added in one call.
//
// Everything here runs on the user-interface thread. A pointer move must cost time in
// proportion to what changed, not to the length of the stroke: spans are replaced in place
// from the first kept index, the union of the kept prefix is cached, derived records are
// rebuilt from the kept index on, and the cell grid takes only the cells of the changed
// chunks while the stroke is drawn (it is registered exactly once the stroke ends).

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/dab_generator.h"
#include "engine/document.h"
#include "engine/live_stroke_builder.h"
#include "engine/numeric.h"
#include "engine/stroke_spans_internal.h"

namespace tarnwick {

namespace {

// `layer_id` when some layer has that id, else the active layer.
int32_t layer_for_new_stroke(const Document& document, int32_t layer_id) {
    const bool exists = std::any_of(document.layers.begin(), document.layers.end(),
                                    [&](const Layer& layer) { return layer.id == layer_id; });
    return exists ? layer_id : document.active_layer;
}

// The per-stroke flags that a stroke takes from its first dab.
struct StrokeFlags {
    int32_t erase = 0;
    bool oriented = false;
    double aspect = 0.35;
    int32_t tip_id = 0;
};

bool operator==(const StrokeFlags& a, const StrokeFlags& b) {
    return a.erase == b.erase && a.oriented == b.oriented && a.aspect == b.aspect &&
           a.tip_id == b.tip_id;
}

// Aspect clamped to [0.05, 1] (a NaN becomes 1) and a tip of at least 0, as finalised strokes
// hold them.
StrokeFlags flags_of_dab(const StrokeDab& dab) {
    StrokeFlags flags;
    flags.erase = dab.erase == 1 ? 1 : 0;
    flags.oriented = dab.oriented;
    flags.aspect = dab.aspect < 1.0 ? dab.aspect : 1.0;
    if (flags.aspect <= 0.05) flags.aspect = 0.05;
    flags.tip_id = std::max(dab.tip_id, 0);
    return flags;
}

StrokeFlags flags_of_stroke(const Stroke& stroke) {
    return {stroke.erase, stroke.oriented, stroke.aspect, stroke.tip_id};
}

void apply_flags(const StrokeFlags& flags, Stroke& stroke) {
    stroke.erase = flags.erase;
    stroke.oriented = flags.oriented;
    stroke.aspect = flags.aspect;
    stroke.tip_id = flags.tip_id;
}

// Equal in everything a span draws with; bounds follow from these and the stroke.
bool same_piece(const StrokeSpan& a, const StrokeSpan& b) {
    return a.p0 == b.p0 && a.p1 == b.p1 && a.r0 == b.r0 && a.r1 == b.r1 && a.color == b.color &&
           a.opacity == b.opacity && a.hardness == b.hardness && a.angle_deg == b.angle_deg;
}

// Equal in every field; doubles compare exactly, so a NaN is never equal.
bool same_dab(const StrokeDab& a, const StrokeDab& b) {
    return a.p0 == b.p0 && a.p1 == b.p1 && a.r0 == b.r0 && a.r1 == b.r1 && a.color == b.color &&
           a.opacity == b.opacity && a.hardness == b.hardness && a.angle_deg == b.angle_deg &&
           a.oriented == b.oriented && a.aspect == b.aspect && a.erase == b.erase &&
           a.tip_id == b.tip_id && a.stamped == b.stamped;
}

uint64_t common_dab_prefix(std::span<const StrokeDab> a, std::span<const StrokeDab> b) {
    const size_t n = std::min(a.size(), b.size());
    size_t i = 0;
    while (i < n && same_dab(a[i], b[i])) ++i;
    return i;
}

// The span of `dab` with its bounds for `stroke`; false when the document refuses the piece.
bool span_from_dab(const Document& document, const Stroke& stroke, const StrokeDab& dab,
                   StrokeSpan& out) {
    if (!Document::build_span(&document, dab.p0, dab.p1, dab.r0, dab.r1, dab.color, dab.opacity,
                              dab.hardness, dab.angle_deg, &out)) {
        return false;
    }
    document.update_span_bounds(stroke, out);
    return true;
}

// The live stroke's record, or null when no live stroke is active or its record is gone.
Stroke* live_record(Document& document) {
    const LiveStrokeState& live = document.live_stroke;
    if (!live.active || live.stroke_index < 0 ||
        static_cast<uint64_t>(live.stroke_index) >= document.strokes.size()) {
        return nullptr;
    }
    Stroke& stroke = document.strokes[static_cast<size_t>(live.stroke_index)];
    return stroke.id == live.stroke_id ? &stroke : nullptr;
}

// Outcome of replacing the spans after the kept prefix.
struct SpanReplacement {
    WorldRect changed = empty_rect();  // old spans from first_change on and the new ones
    bool any_changed = false;          // some old or new span lies from first_change on
    uint64_t first_change = 0;         // first position whose span differs from before
    bool aligned = false;              // every dab gave a span and none was cut: dab i is span i
};

// Replaces the spans from position `keep` on by those of dabs[keep..] in place: positions
// whose piece is unchanged are rewritten with equal values, the array grows or shrinks only
// at its end, and the old spans' bounds are read before they are overwritten. At most
// kMaxStrokeSpans spans are kept.
SpanReplacement replace_spans(const Document& document, Stroke& stroke,
                              std::span<const StrokeDab> dabs, uint64_t keep, bool replace_all) {
    std::vector<StrokeSpan>& spans = stroke.spans;
    const uint64_t old_count = spans.size();
    SpanReplacement result;
    result.first_change = keep;
    bool diverged = replace_all;
    bool every_dab_gave_span = true;
    bool cut = false;
    uint64_t next = keep;  // position of the next new span

    reserve_within(spans, std::min<uint64_t>(dabs.size(), kMaxStrokeSpans), kMaxStrokeSpans);

    auto widen = [&](const WorldRect& bounds) {
        result.changed = result.any_changed ? union_rect(result.changed, bounds) : bounds;
        result.any_changed = true;
    };

    for (uint64_t i = keep; i < dabs.size(); ++i) {
        StrokeSpan span;
        if (!span_from_dab(document, stroke, dabs[i], span)) {
            every_dab_gave_span = false;
            continue;
        }
        if (next >= kMaxStrokeSpans) {
            cut = true;
            break;
        }
        if (next < old_count) {
            StrokeSpan& old = spans[static_cast<size_t>(next)];
            if (!diverged && same_piece(old, span)) {
                ++result.first_change;
            } else {
                diverged = true;
                widen(old.bounds);
                widen(span.bounds);
            }
            old = span;
        } else {
            diverged = true;
            widen(span.bounds);
            spans.push_back(span);
        }
        ++next;
    }
    for (uint64_t k = next; k < old_count; ++k) widen(spans[static_cast<size_t>(k)].bounds);
    if (next < old_count) spans.resize(static_cast<size_t>(next));
    result.aligned = every_dab_gave_span && !cut && next == dabs.size();
    return result;
}

// Stroke bounds after a replacement from `keep` on. The union of the first `keep` spans
// continues the cached prefix union when the cache covers no more than `keep` spans: those
// spans were left alone by every replacement since the cache was taken.
void update_live_bounds(Document& document, Stroke& stroke, uint64_t keep) {
    LiveStrokeState& live = document.live_stroke;
    WorldRect prefix = empty_rect();
    uint64_t from = 0;
    if (live.prefix_count > 0 && live.prefix_count <= keep) {
        prefix = live.prefix_bounds;
        from = live.prefix_count;
    }
    for (uint64_t k = from; k < keep; ++k) {
        prefix = union_nonempty(prefix, stroke.spans[static_cast<size_t>(k)].bounds);
    }
    const bool has_prefix = keep > 0 && !is_empty(prefix);
    live.prefix_bounds = has_prefix ? prefix : empty_rect();
    live.prefix_count = has_prefix ? keep : 0;

    WorldRect bounds = prefix;
    for (uint64_t k = keep; k < stroke.spans.size(); ++k) {
        bounds = union_nonempty(bounds, stroke.spans[static_cast<size_t>(k)].bounds);
    }
    if (stroke.spans.empty()) {
        // A stroke without spans sits at its first sample.
        bounds = WorldRect{};
        if (!live.samples.empty()) {
            const PointerSample& first = live.samples.front();
            bounds = {first.x, first.y, first.x, first.y};
        }
    }
    stroke.bounds = bounds;
}

// Registers the live stroke exactly as the cell grid indexes any stroke, after removing its
// current registrations. touched_cells is kept in key order for the incremental updates.
void register_live_exactly(Document& document, const Stroke& stroke) {
    Document::untrack_live_tiles(&document);
    LiveStrokeState& live = document.live_stroke;
    document.grid_add_stroke(stroke, live.stroke_index);
    live.touched_cells = document.stroke_cells(stroke);
    std::sort(live.touched_cells.begin(), live.touched_cells.end());
    live.tracked_bounds = stroke.bounds;
    live.tracked = true;
}

// Moves the live stroke to the grid's oversized list, which every query considers.
void register_live_oversized(Document& document) {
    Document::untrack_live_tiles(&document);
    LiveStrokeState& live = document.live_stroke;
    std::vector<int32_t>& oversized = document.cell_grid.oversized;
    const auto at = std::lower_bound(oversized.begin(), oversized.end(), live.stroke_index);
    if (at == oversized.end() || *at != live.stroke_index) {
        oversized.insert(at, live.stroke_index);
    }
    live.tracked = true;
}

// Keeps the grid registration of the live stroke covering every cell that its chunks touch,
// at a cost that follows the changed chunks. While drawing, the stroke stays registered in
// cells its end has left (queries test the stroke's bounds, so this costs only a candidate);
// small strokes, and every stroke when it ends, are registered exactly. Invariant while
// tracked: touched_cells is sorted, unique, and holds every cell of every chunk's range, or
// it is empty and the stroke is in the oversized list.
void track_live_cells(Document& document, const Stroke& stroke, uint64_t first_change) {
    LiveStrokeState& live = document.live_stroke;
    const int64_t whole_range = cell_count(cell_range(stroke.bounds, document.cell_size));
    if (!live.tracked || stroke.chunks.empty() || whole_range <= kWholeRangeCells) {
        register_live_exactly(document, stroke);
        return;
    }
    live.tracked_bounds = stroke.bounds;
    std::vector<TileKey>& touched = live.touched_cells;
    if (touched.empty()) return;  // oversized until the stroke ends

    for (size_t c = static_cast<size_t>(first_change / kSpansPerChunk); c < stroke.chunks.size();
         ++c) {
        const CellRange range = cell_range(stroke.chunks[c].bounds, document.cell_size);
        const int64_t count = cell_count(range);
        if (count <= 0 || count > kMaxCellsPerStroke - static_cast<int64_t>(touched.size())) {
            register_live_oversized(document);
            return;
        }
        // Offsets keep a range that ends at INT64_MAX from overflowing the loop variables.
        const int64_t cols = range.x1 - range.x0 + 1;
        const int64_t rows = range.y1 - range.y0 + 1;
        for (int64_t row = 0; row < rows; ++row) {
            for (int64_t col = 0; col < cols; ++col) {
                const TileKey key{range.x0 + col, range.y0 + row};
                const auto at = std::lower_bound(touched.begin(), touched.end(), key);
                if (at != touched.end() && *at == key) continue;
                touched.insert(at, key);
                document.cell_grid.cells[key].push_back(live.stroke_index);
            }
        }
    }
}

}  // namespace

std::vector<StrokeSpan> spans_from_dabs(const Document& document, std::span<const StrokeDab> dabs,
                                        size_t* first_accepted) {
    std::vector<StrokeSpan> spans;
    spans.reserve(static_cast<size_t>(std::min<uint64_t>(dabs.size(), kMaxStrokeSpans)));
    size_t first = dabs.size();
    for (size_t i = 0; i < dabs.size() && spans.size() < kMaxStrokeSpans; ++i) {
        const StrokeDab& dab = dabs[i];
        StrokeSpan span;
        if (!Document::build_span(&document, dab.p0, dab.p1, dab.r0, dab.r1, dab.color, dab.opacity,
                                  dab.hardness, dab.angle_deg, &span)) {
            continue;
        }
        if (spans.empty()) first = i;
        spans.push_back(span);
    }
    if (first_accepted != nullptr) *first_accepted = first;
    return spans;
}

int32_t Document::begin_live_stroke(Document* document, const PointerSample& first,
                                    const std::array<double, 3>& color, const BrushSettings& brush,
                                    int32_t layer_id) {
    if (document == nullptr || document->live_stroke.active) return 0;
    Document& doc = *document;
    if (!within_world(Vec2{first.x, first.y}, doc.world_origin)) return 0;
    if (doc.strokes.size() >= kMaxStrokes) return 0;

    const BrushSettings sanitized = sanitize_brush_settings(brush);
    doc.brush_style = sanitized;
    const StrokeStyle style = stroke_style_from_brush(color, sanitized);
    // The style carries the sanitised brush's stabiliser fields unchanged.
    const StabilizerSettings settings = stabilizer_settings_for_style(style, {});

    Stroke stroke;
    apply_brush_to_stroke(stroke, brush_from_stroke_style(style));
    stroke.layer_id = layer_for_new_stroke(doc, layer_id);
    stroke.erase = style.erase == 1 ? 1 : 0;
    stroke.bounds = {first.x, first.y, first.x, first.y};
    const int32_t id = doc.commit_stroke(std::move(stroke));
    if (id == 0) return 0;

    LiveStrokeState& live = doc.live_stroke;
    live = LiveStrokeState{};
    live.active = true;
    live.stroke_id = id;
    live.stroke_index = static_cast<int32_t>(doc.strokes.size() - 1);
    live.style = style;
    live.settings = settings;
    live.samples.push_back(first);
    const Stroke& committed = doc.strokes.back();
    live.tracked_bounds = committed.bounds;
    live.touched_cells = doc.stroke_cells(committed);
    std::sort(live.touched_cells.begin(), live.touched_cells.end());
    live.tracked = true;

    live.builder.restart(style, settings, kMinPieceLength, stroke_seed(id));
    live.builder.begin(first);
    extend_live_stroke(document, live.builder.dabs, 0);
    return id;
}

WorldRect Document::extend_live_stroke(Document* document, std::span<const StrokeDab> dabs,
                                       uint64_t keep) {
    if (document == nullptr) return empty_rect();
    Document& doc = *document;
    Stroke* record = live_record(doc);
    if (record == nullptr) return empty_rect();
    Stroke& stroke = *record;
    LiveStrokeState& live = doc.live_stroke;

    // A change of erase, orientation, aspect or tip changes how every span draws.
    const StrokeFlags flags = dabs.empty() ? flags_of_stroke(stroke) : flags_of_dab(dabs.front());
    const bool replace_all = !(flags == flags_of_stroke(stroke));
    if (replace_all) {
        keep = 0;
    } else {
        keep = std::min({keep, live.aligned_dabs, static_cast<uint64_t>(stroke.spans.size()),
                         static_cast<uint64_t>(dabs.size())});
    }
    // Span bounds depend on the tip, so the stroke takes its flags before spans are built.
    apply_flags(flags, stroke);

    const SpanReplacement replaced = replace_spans(doc, stroke, dabs, keep, replace_all);
    live.aligned_dabs = replaced.aligned ? stroke.spans.size() : 0;
    stroke.anchor_points.clear();

    // Derived records before `keep` are reused only when they exist for the whole prefix.
    const bool pigments = is_pigment_mixer_mode(doc.mixer_mode);
    uint64_t first_derived = keep;
    if ((stroke.tip_id > 0 && stroke.frames.size() < keep) ||
        (pigments && stroke.pigments.size() < keep)) {
        first_derived = 0;
    }
    build_dab_frames(stroke, first_derived, pigments);
    update_live_bounds(doc, stroke, keep);

    if (!replaced.any_changed) return empty_rect();

    track_live_cells(doc, stroke, replaced.first_change);
    doc.invalidate_rect(replaced.changed);
    ++doc.revision;
    ++doc.append_revisions;
    return replaced.changed;
}

WorldRect Document::end_live_stroke(Document* document, const std::optional<PointerSample>& last) {
    if (document == nullptr || !document->live_stroke.active) return empty_rect();
    Document& doc = *document;
    LiveStrokeState& live = doc.live_stroke;
    if (live_record(doc) == nullptr) {
        live = LiveStrokeState{};
        return empty_rect();
    }

    if (last.has_value()) live.samples.push_back(*last);
    if (live.builder.initialised) live.builder.finish();

    // The stored stroke must equal a rebuild from its samples; the spans the rebuild leaves
    // equal to the live ones are kept.
    BuildState state;
    state.seed = stroke_seed(live.stroke_id);
    const std::vector<StrokeDab> dabs =
        build_stroke_dabs(kMinPieceLength, live.samples, live.style, live.settings, state);
    const uint64_t keep = live.builder.initialised ? common_dab_prefix(dabs, live.builder.dabs) : 0;
    const WorldRect changed = extend_live_stroke(document, dabs, keep);

    Stroke& stroke = doc.strokes[static_cast<size_t>(live.stroke_index)];
    if (stroke.spans.empty()) {
        const WorldRect removed = stroke.bounds;
        cancel_live_stroke(document);
        return union_nonempty(removed, changed);
    }
    register_live_exactly(doc, stroke);
    live = LiveStrokeState{};
    return changed;
}

void Document::cancel_live_stroke(Document* document) {
    if (document == nullptr) return;
    Document& doc = *document;
    LiveStrokeState& live = doc.live_stroke;
    if (Stroke* stroke = live_record(doc)) {
        const WorldRect bounds = stroke->bounds;
        const int32_t index = live.stroke_index;
        untrack_live_tiles(document);
        const bool newest = static_cast<uint64_t>(index) + 1 == doc.strokes.size() &&
                            !doc.stroke_order.empty() && doc.stroke_order.back() == index;
        if (newest) {
            doc.strokes.pop_back();
            doc.stroke_order.pop_back();
            doc.stroke_cursor = std::min<uint64_t>(doc.stroke_cursor, doc.stroke_order.size());
            doc.stroke_floor = std::min(doc.stroke_floor, doc.stroke_cursor);
            if (doc.journal_cursor == doc.journal.size() && !doc.journal.empty() &&
                static_cast<HistoryKind>(doc.journal.back()) == HistoryKind::stroke) {
                doc.journal.pop_back();
                --doc.journal_cursor;
            }
        } else {
            // The stroke keeps its history entry; like every stroke in the order it stays
            // indexed, so that a redo that shows it again finds it.
            stroke->visible = false;
            doc.grid_add_stroke(*stroke, index);
        }
        doc.invalidate_rect(bounds);
        ++doc.revision;
    }
    live = LiveStrokeState{};
}

void Document::untrack_live_tiles(Document* document) {
    if (document == nullptr) return;
    LiveStrokeState& live = document->live_stroke;
    if (!live.tracked) return;
    const int32_t index = live.stroke_index;
    CellGrid& grid = document->cell_grid;
    for (const TileKey& key : live.touched_cells) {
        const auto cell = grid.cells.find(key);
        if (cell == grid.cells.end()) continue;
        std::vector<int32_t>& list = cell->second;
        if (!list.empty() && list.back() == index) {
            list.pop_back();
        } else {
            list.erase(std::remove(list.begin(), list.end(), index), list.end());
        }
        if (list.empty()) grid.cells.erase(cell);
    }
    if (live.touched_cells.empty()) {
        const auto at = std::lower_bound(grid.oversized.begin(), grid.oversized.end(), index);
        if (at != grid.oversized.end() && *at == index) grid.oversized.erase(at);
    }
    live.touched_cells.clear();
    live.tracked = false;
}

int32_t Document::add_stroke(Document* document, std::span<const PointerSample> samples,
                             const std::array<double, 3>& color, const BrushSettings& brush,
                             int32_t layer_id) {
    if (document == nullptr || samples.empty()) return 0;
    Document& doc = *document;
    const BrushSettings sanitized = sanitize_brush_settings(brush);
    doc.brush_style = sanitized;
    const StrokeStyle style = stroke_style_from_brush(color, sanitized);
    StabilizerSettings settings = stabilizer_settings_for_style(style, {});
    settings.build_up = false;  // the build takes it from the style
    BuildState state;
    state.seed = stroke_seed(doc.next_stroke_id);
    const std::vector<StrokeDab> dabs =
        build_stroke_dabs(kMinPieceLength, samples, style, settings, state);
    return add_stroke_dabs(document, dabs, layer_id, style, 0);
}

int32_t Document::add_stroke_dabs(Document* document, std::span<const StrokeDab> dabs,
                                  int32_t layer_id, const std::optional<StrokeStyle>& style,
                                  int32_t shape_id) {
    if (document == nullptr || dabs.empty()) return 0;
    Document& doc = *document;
    // Refused before any work; nothing has changed yet.
    if (doc.strokes.size() >= kMaxStrokes) return 0;

    const BrushSettings brush =
        style.has_value() ? brush_from_stroke_style(*style) : sanitize_brush_settings({});
    Stroke stroke;
    apply_brush_to_stroke(stroke, brush);
    stroke.layer_id = layer_for_new_stroke(doc, layer_id);
    stroke.shape_id = shape_id;

    size_t first = 0;
    stroke.spans = spans_from_dabs(doc, dabs, &first);
    if (stroke.spans.empty()) return 0;
    apply_flags(flags_of_dab(dabs[first]), stroke);
    stroke.stamped = dabs[first].stamped;

    for (StrokeSpan& span : stroke.spans) doc.update_span_bounds(stroke, span);
    build_dab_frames(stroke, 0, is_pigment_mixer_mode(doc.mixer_mode));
    stroke.bounds = stroke.spans.front().bounds;
    for (const StrokeSpan& span : stroke.spans)
        stroke.bounds = union_rect(stroke.bounds, span.bounds);
    return doc.commit_stroke(std::move(stroke));
}

}  // namespace tarnwick
