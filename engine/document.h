#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "engine/brush_settings.h"
#include "engine/brush_tips.h"
#include "engine/canvas_view.h"
#include "engine/cell_grid.h"
#include "engine/completed_prefix_cache.h"
#include "engine/geometry.h"
#include "engine/live_stroke.h"
#include "engine/paper_settings.h"
#include "engine/selection.h"
#include "engine/shape.h"
#include "engine/stroke.h"
#include "engine/text_note.h"
#include "engine/tile_snapshot.h"

namespace tarnwick {

// Defined in engine/history.h, which this header includes at its end.
enum class HistoryKind : uint8_t;
struct SnapshotEdit;
struct SelectionTransformEdit;
struct DocumentSnapshot;
struct HistoryPreview;

// How a layer composites over the layers below it (Layer::blend_mode).
enum class BlendMode : int32_t {
    normal = 0,
    multiply = 1,
    screen = 2,
    add = 3,
};

struct Layer {
    int32_t id = 0;
    std::string name;
    bool visible = true;
    double opacity = 1.0;    // 0..1
    int32_t blend_mode = 0;  // a BlendMode value
};

// A named saved view that the document file keeps.
struct ViewPin {
    int32_t id = 0;
    std::string name;
    CanvasView view;
    Vec2 origin;  // world origin at which `view` was taken
};

// The in-memory drawing. Its members are read directly by the renderer, the text engine and
// the file codecs, so the member list is a shared contract; each concern adds its operations
// in its own section below.
//
// Invariants: stroke ids are positive and unique; stroke_order may hold out-of-range entries
// read from a file, which every reader skips; stroke_floor <= stroke_cursor <=
// stroke_order.size(), and every other cursor is at most the size of its vector. All
// coordinates are relative to world_origin, and content lies within world_origin +- 1e12.
struct Document {
    // An immutable RGBA image drawn as paper; shared with renders in progress.
    struct PaperImage {
        int32_t width = 0;          // 1..16384
        int32_t height = 0;         // 1..16384
        std::vector<uint8_t> rgba;  // width * height * 4 bytes, rows top-down, R, G, B, A
    };

    // A brush whose tip the document's strokes use, so that a file is complete without the
    // brush library.
    struct DocumentBrush {
        int32_t tip_id = 0;     // the document tip the brush's strokes use; at least 1
        uint32_t reserved = 0;  // written 0
        std::array<uint64_t, 2> brush_hash{};  // 128-bit content hash, low half first
        std::array<uint8_t, 16> brush_uid{};   // identity recorded in the brush file
        std::string name;
        std::vector<uint8_t> dynamics;  // dynamics block as the brush file stores it
        std::vector<uint8_t> source;    // source image block, empty without a source image
        int32_t value_a = 0;
        double value_b = 1.0;
    };

    // Cell size, minimum radius and tile budget: the editor uses 128, 0 and 4096. A cell size
    // that is not finite and above 0 becomes 1; a minimum radius that is not finite or is
    // negative becomes 0.
    explicit Document(double cell_size = 128.0, double min_radius = 0.0,
                      uint64_t tile_budget = 4096);

    double cell_size = 1.0;     // side of a grid cell, world units
    double min_radius = 0.0;    // floor of the antialiasing margin of span bounds
    double span_padding = 0.0;  // largest radius the tile cache has met, capped by cell_size
    int32_t next_stroke_id = 1;
    uint64_t revision = 0;  // increases on every content change
    // Steps of `revision` that only appended a stroke or changed the live stroke's spans: while
    // revision - append_revisions stays the same, every stroke below the live one (below the
    // stroke count when none is live) keeps its content.
    uint64_t append_revisions = 0;
    std::shared_ptr<CompletedPrefixCache> prefix_cache;
    int32_t mixer_mode = 0;    // 1 pigment, 2 fast pigment, any other value RGB
    uint64_t tile_budget = 0;  // most tile snapshots kept; 0 means no limit
    uint64_t lru_clock = 0;
    std::vector<Stroke> strokes;  // commit order; an index into it is a stroke index
    std::vector<Layer> layers;
    std::vector<int32_t> layer_order;  // layer ids in drawing order, bottom first
    int32_t active_layer = 0;
    SelectionSet selection;
    bool clip_to_selection = true;
    std::vector<SnapshotEdit> snapshot_edits;
    uint64_t snapshot_edit_cursor = 0;
    std::vector<SelectionTransformEdit> selection_transforms;
    uint64_t selection_transform_cursor = 0;
    // Stroke indices in commit order; entries before stroke_cursor are done, the rest are the
    // redo tail. Undo never takes stroke_cursor below stroke_floor.
    std::vector<int32_t> stroke_order;
    uint64_t stroke_cursor = 0;
    uint64_t stroke_floor = 0;
    int32_t next_pin_id = 1;
    std::vector<ViewPin> pins;
    std::shared_ptr<const PaperImage> paper_image;
    int32_t next_tip_id = 1;
    SdfTipMap tips;
    std::vector<DocumentBrush> document_brushes;
    std::map<int32_t, Shape> shapes;  // by shape id
    int32_t next_shape_id = 1;
    std::vector<ShapeEdit> shape_edits;
    uint64_t shape_edit_cursor = 0;
    ShapeEditSession shape_session;
    std::vector<uint8_t> journal;      // HistoryKind values, oldest first
    uint64_t journal_cursor = 0;       // applied entries; the rest are the redo tail
    std::vector<TextNote> text_notes;  // sorted by id
    uint64_t next_text_id = 1;
    std::vector<TextEdit> text_edits;
    uint64_t text_edit_cursor = 0;
    CanvasView stored_view;
    Vec2 world_origin;  // accumulated translation of all stored coordinates
    BrushSettings brush_style;
    StoredColor stored_color;
    PaperSettings paper;
    std::set<TileKey> dirty_tiles;  // cells whose tile snapshot must be rebuilt
    std::map<TileKey, std::shared_ptr<const TileSnapshot>> tile_cache;
    std::map<TileKey, uint64_t> tile_lru;  // last use tick of each cached tile
    CellGrid cell_grid;
    LiveStrokeState live_stroke;
    // Performance counters of the live stroke's sample handling, kept by whoever feeds it.
    uint64_t add_sample_count = 0;
    uint64_t add_sample_us = 0;
    std::vector<WorldRect> dirty_rects;  // changed areas not yet taken by the frame cache
    bool full_invalidation = false;      // everything changed; dirty_rects is not kept

    // --- Layers, strokes and status ---

    // Makes the active layer exist and appear in the layer order.
    void ensure_active_layer();

    // Appends a stroke its caller has prepared (spans, bounds, brush fields and layer set),
    // gives it the next id, records it in the stroke order and the journal, indexes it and
    // marks its area changed. Returns the id, or 0 while a live stroke is active or when no
    // further id or index can be given.
    int32_t commit_stroke(Stroke stroke);

    // Every stroke record, hidden ones and those outside the order included.
    uint64_t stroke_count() const;
    uint64_t span_count() const;

    // Bounds of drawn content; min (1, 1), max (0, 0) when nothing is drawn.
    WorldRect content_bounds() const;

    static bool can_undo_stroke(const Document* document);
    static bool can_redo_stroke(const Document* document);

    // --- Stroke records ---

    // Fills one span from a dab; false (and `out` unspecified) when the document or output is
    // missing, an end point is not finite or lies beyond world_origin +- 1e12, or the opacity
    // after selection clipping is at most 1e-12. Radii are stored in [0, kWorldExtent].
    static bool build_span(const Document* document, Vec2 p0, Vec2 p1, double r0, double r1,
                           const std::array<double, 3>& color, double opacity, double hardness,
                           double angle_deg, StrokeSpan* out);

    // Clamps the radii, wraps the angle and recomputes the span's bounds for the stroke.
    void update_span_bounds(const Stroke& stroke, StrokeSpan& span) const;

    // Clamps tip_id and aspect, recomputes every span's bounds and the stroke's bounds, and
    // rebuilds frames and chunks (pigments cleared).
    void finalize_stroke(Stroke& stroke) const;

    // --- Cell grid and invalidation ---

    // Cells the stroke occupies, or empty when it belongs to the oversized list.
    std::vector<TileKey> stroke_cells(const Stroke& stroke) const;
    void grid_add_stroke(const Stroke& stroke, int32_t index);
    // The stroke's bounds and chunks must be those it was added with.
    void grid_remove_stroke(const Stroke& stroke, int32_t index);
    void rebuild_cell_grid();
    void invalidate_rect(const WorldRect& rect);
    // Appends a changed world rectangle for the frame cache without touching the tiles; the list
    // folds into its union once it holds 256 rectangles and is not kept during a full invalidation.
    // A rectangle with a NaN bound is not recorded.
    void record_changed_rect(const WorldRect& rect);
    void invalidate_all_tiles();
    void flush_pending_invalidations();
    // Ascending indices of drawn strokes whose bounds meet `rect`. Falls back to a scan in
    // stroke order when the rectangle covers more than max(cell_limit, 1) cells, or more than
    // 65536 whatever the limit.
    std::vector<int32_t> strokes_in_rect(const WorldRect& rect, int64_t cell_limit) const;

    // --- History journal ---

    // Drops the journal's redo tail and appends `kind`.
    void push_history(HistoryKind kind);
    // Removes strokes that no entry of stroke_order refers to and renumbers stroke indices.
    void compact_strokes();

    // Applies the entry before journal_cursor and steps the cursor back; false, with nothing
    // changed, when there is none, the kind refuses (a live stroke for kinds 0, 1, 2 and 4, an
    // open shape edit session for kind 3 and for the kind-0 entry of the stroke it edits), its
    // store has no record at its cursor, applying fails, or the byte is not a known kind.
    bool undo();
    // Applies the entry at journal_cursor and steps the cursor forward; refusals as for undo.
    bool redo();

    // Undo and redo of a stroke entry: hide the stroke before stroke_cursor (never below
    // stroke_floor) or show the one at it, and move the cursor. A stroke already in the wanted
    // state only moves the cursor. False for a missing document, during a live stroke, at the
    // end of the order, for an entry that is not a valid stroke index, or (undo) for the
    // stroke of an open shape edit session.
    static bool hide_stroke_at_cursor(Document* document);
    static bool show_stroke_at_cursor(Document* document);

    // Restores a whole-document snapshot, moved from its origin into the current one, rebuilds
    // the grid, flushes the tile caches and sets the revision one above the larger of the
    // current and the snapshot's. Id counters never go back. False, with nothing changed,
    // during a live stroke or for a snapshot whose origin is not finite.
    bool apply_snapshot(const DocumentSnapshot& snapshot);

    // Puts each stroke of `strokes` (expressed in `origin`) in place of the first document
    // stroke with the same id, keeping that stroke's visible and enabled flags. False, with
    // nothing changed, for an empty list, an id the document does not hold, a non-finite
    // origin, a span end point that is not finite or lies beyond the world once moved into
    // the current origin, or during a live stroke. A stroke longer than kMaxStrokeSpans keeps
    // its first kMaxStrokeSpans spans.
    bool apply_selection_transform(const std::vector<Stroke>& strokes, Vec2 origin);

    // What the next undo (`redo` false) or redo would apply: its kind, a name for the user and
    // the affected areas before and after, in the current origin.
    HistoryPreview history_preview(bool redo) const;

    // --- World origin ---

    // The translation a rebase on `point` would remove: the point clamped to world_origin +-
    // 1e12 and rounded to the nearest 1/1024 world unit (halves away from zero).
    Vec2 snap_origin_shift(Vec2 point) const;

    // Whether a view at this centre and zoom has run out of precision (a client pixel is no
    // larger than 2048 units in the last place of the centre's largest coordinate) and a
    // rebase would move the origin. False for non-finite input.
    bool needs_origin_shift(double center_x, double center_y, double zoom) const;

    // Moves the world origin so that `center` comes near (0, 0): translates strokes, shapes,
    // the selection and the stored view, rebuilds the cell grid and flushes every tile cache.
    // Text notes, pins and history records keep their own origin and are not touched.
    // `translation` (may be null) receives the offset added to stored coordinates, (0, 0)
    // when nothing moved. True when the origin now suits the centre, including when no move
    // was needed; false, with nothing changed, for a non-finite centre, during a live stroke
    // or while a shape edit session is open.
    bool rebase_origin(Vec2 center, Vec2* translation);

    // Re-expresses a stroke recorded in origin `from` in origin `to`. The first move keeps an
    // exact copy of the span end points, later moves are computed from it and moving back to
    // its origin restores the points bit for bit. Bounds, frames, pigment records (under a
    // pigment mixer) and chunks are rebuilt whenever the points are rewritten.
    void translate_stroke(Stroke& stroke, Vec2 from, Vec2 to) const;

    // --- Colour mixing, tips, paper image, document brushes ---

    // Stores a copy of a valid tip under a new id and returns the id; 0 when the document is
    // missing or the tip is invalid, in which case no id is used up. Never replaces a stored tip.
    static int32_t add_tip(Document* document, const SdfBrushTip& tip);
    // Visits the tips in ascending id order; nothing when the document is missing.
    static void for_each_tip(const Document* document, const TipVisitor& visitor);
    // Makes the first width * height * 4 bytes of `rgba` the paper image and turns the image on.
    // False, with the document unchanged, for a missing document or data, a side outside
    // 1..16384, more than 512 MiB or fewer than width * height * 4 bytes available. Neither the
    // revision nor the invalidation changes: callers showing the document invalidate it.
    static bool set_paper_image(Document* document, int32_t width, int32_t height,
                                const uint8_t* rgba, uint64_t available);
    // Whether a paper image of this size may be stored: both sides in 1..16384 and at most
    // 512 MiB of pixels. Readers check it before they allocate for an image.
    static bool paper_image_size_allowed(int32_t width, int32_t height);
    // Stores the brush, overwriting the one with the same brush_hash; false when tip_id < 1.
    bool put_document_brush(const DocumentBrush& brush);

    // --- Live strokes ---

    // Most strokes a document holds; a new stroke is refused beyond it.
    static constexpr uint64_t kMaxStrokes = 5'000'000;
    // Most spans a live stroke holds: the limit of every stroke (further dabs are cut).
    static constexpr uint64_t kMaxLiveSpans = kMaxStrokeSpans;

    // Starts a pen stroke at `first`: commits the new stroke with its history entry at once
    // and draws its first dab. The stroke goes to `layer_id` when such a layer exists, else to
    // the active layer. Returns the stroke id, or 0 when refused (no document, a live stroke
    // already running, a position that is not finite or lies beyond world_origin +- 1e12, or
    // the stroke limit).
    static int32_t begin_live_stroke(Document* document, const PointerSample& first,
                                     const std::array<double, 3>& color, const BrushSettings& brush,
                                     int32_t layer_id);

    // Replaces the live stroke's spans from `dabs`, reusing up to `keep` leading spans (the
    // builder's unchanged prefix), and marks the changed area dirty. Returns that area, or the
    // empty rectangle when nothing changed or no live stroke is active. The cost follows the
    // number of dabs from the kept prefix on, not the length of the stroke.
    static WorldRect extend_live_stroke(Document* document, std::span<const StrokeDab> dabs,
                                        uint64_t keep);

    // Finishes the live stroke: appends `last` to the recorded samples, rebuilds the stroke
    // from all its samples and replaces the spans after the part that the rebuild left equal.
    // A stroke left without spans is removed. Returns the area to repaint, or the empty
    // rectangle (also when no live stroke is active).
    static WorldRect end_live_stroke(Document* document,
                                     const std::optional<PointerSample>& last = std::nullopt);

    // Removes the live stroke (with its order and journal entries when they are the newest),
    // or only hides it when it is not the newest, and resets the live state. Harmless when no
    // live stroke is active.
    static void cancel_live_stroke(Document* document);

    // Removes the live stroke's registrations from the cell grid.
    static void untrack_live_tiles(Document* document);

    // Builds a whole stroke from `samples` and commits it. Returns its id, or 0 when refused.
    // A path longer than the stroke limit gives its first kMaxStrokeSpans pieces.
    static int32_t add_stroke(Document* document, std::span<const PointerSample> samples,
                              const std::array<double, 3>& color, const BrushSettings& brush,
                              int32_t layer_id);

    // Commits a stroke made of ready dabs; the brush fields come from `style` when given. At
    // most kMaxStrokeSpans spans are made; later dabs are not looked at. Returns its id, or 0
    // when refused (no document, no dab that gives a span, the stroke limit, or a live stroke
    // running).
    static int32_t add_stroke_dabs(Document* document, std::span<const StrokeDab> dabs,
                                   int32_t layer_id, const std::optional<StrokeStyle>& style,
                                   int32_t shape_id);

    // --- Shapes ---

    // The style of a shape's stroke: the default brush with the shape's width as its size and
    // the shape's opacity, in the shape's colour, without smoothing.
    static StrokeStyle brush_settings_for_shape(const Shape& shape);

    // Replaces `out` with the dabs of every polyline of the shape's geometry that has two or
    // more points, each built with `seed`. False, `out` untouched, when `out` is null or the
    // shape has no geometry; otherwise true when at least one dab came out.
    static bool shape_stroke_samples(const Shape& shape, const StrokeStyle& style, uint64_t seed,
                                     std::vector<StrokeDab>* out);

    // Stores a normalised copy of `shape` and commits a stroke that draws it on `layer_id` (the
    // active layer when no layer has that id), recorded as an ordinary stroke in the history.
    // Returns the stroke id, or 0 (nothing stored) for an invalid shape or a refused stroke.
    static int32_t add_shape(Document* document, const Shape& shape, int32_t layer_id);

    // A copy of the shape drawn by stroke `stroke_id`; none for a brush stroke or an unknown id.
    static std::optional<Shape> shape_for_stroke(const Document* document, int32_t stroke_id);
    // The stroke with id `stroke_id`, or null (also for a null document).
    static const Stroke* stroke_with_id(const Document* document, int32_t stroke_id);

    // Replaces the shape of stroke `stroke_id` by a normalised copy of `shape` and regenerates
    // the stroke from it. Records no history; the edit session does. False, nothing changed,
    // for a brush stroke, an unknown id, or a shape that is invalid or draws nothing.
    static bool update_shape(Document* document, int32_t stroke_id, const Shape& shape);

    // Puts back a recorded state of a shape stroke: `stroke` and `shape` are expressed in world
    // origin `origin` and are moved to the current one. False when no stroke has that id.
    static bool apply_shape_state(Document* document, int32_t stroke_id, const Stroke& stroke,
                                  const Shape& shape, Vec2 origin);

    // Hides a visible shape stroke as one undoable edit; the stroke and its shape stay in the
    // document. Refused during a shape edit session or a live stroke.
    static bool delete_shape(Document* document, int32_t stroke_id);

    // Opens an edit session on a shape stroke; the changes made by update_shape until
    // end_shape_edit become one undoable edit. Refused while a session is open or a live
    // stroke is in progress, and for a shape stroke that is undone (in the redo tail).
    static bool begin_shape_edit(Document* document, int32_t stroke_id);
    // Closes the session, recording an edit when the shape changed. Refused, the session left
    // open, while a live stroke is in progress (its history entry must stay the newest).
    static bool end_shape_edit(Document* document);
    // Restores the state at the start of the session and closes it.
    static bool cancel_shape_edit(Document* document);

    // Id of the topmost visible shape stroke within `tolerance` world units of `point`: higher
    // layers first, then later strokes. 0 when none is.
    static int32_t hit_test_shape(const Document* document, Vec2 point, double tolerance);

    // --- Selections ---

    // --- Text notes ---

    // The stored note with `id`, or null. Binary search in the id-sorted text_notes.
    const TextNote* find_text(uint64_t id) const;

    // Stores the note under its own id, replacing a note with that id, and raises
    // next_text_id above it. Records nothing. Ids from first_reserved_text_id up are refused
    // (false), so next_text_id can never wrap and never reaches the text engine's ids.
    bool put_text(const TextNote& note);

    // Adds a copy of a valid note under the next id (the note's own id is ignored) and records
    // the addition. Returns the new id, or 0 during a live stroke, for an invalid note or when
    // the ordinary ids are used up.
    uint64_t add_text(const TextNote& note);

    // Replaces the stored note with the same id and records the change; a note equal to the
    // stored one is accepted without recording anything. False during a live stroke, for an
    // invalid note or an unknown id.
    bool update_text(const TextNote& note);

    // Removes the note and records the deletion. False during a live stroke or for an unknown
    // id.
    bool delete_text(uint64_t id);

    // The note's world bounds in the current world origin. False, with `out` untouched, when
    // the note's box is not ordered on both axes or its corners are not finite.
    bool text_bounds(const TextNote& note, WorldRect* out) const;

    // Makes the document hold one side of a recorded change, `side` 0 the before side and 1
    // the after side (the note, or its absence), without recording anything; reports both
    // sides' areas as changed. The journal's undo and redo of text entries use it. False only
    // for a hand-made edit that would store a reserved id.
    bool apply_text_edit(const TextEdit& edit, int side);
};

// Margin in world units by which a span's coverage can reach beyond its larger radius.
double span_radius(const Document& document, const Stroke& stroke, const StrokeSpan& span);

}  // namespace tarnwick

#include "engine/history.h"
