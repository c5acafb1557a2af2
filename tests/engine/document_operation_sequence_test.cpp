// Seeded random sequences of what a user does to a drawing: whole and live strokes with
// different brushes, cancelled strokes, undo and redo, text notes, shapes with edit sessions,
// restyles and deletions, selection moves, and moves of the world origin far away and back.
// After every operation the document must hold its invariants; at the end, undoing everything
// and redoing everything must give back the same strokes, shapes and notes.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "document_test_support.h"
#include "engine/document.h"
#include "engine/shape_kinds.h"
#include "engine/tool_settings.h"

namespace tarnwick {
namespace {

using test::grid_equals_rebuild;
using test::same_bits;
using test::same_stroke;
using test::StrokeFields;

// splitmix64: the same sequence on every platform and standard library.
class Random {
public:
    explicit Random(uint64_t seed) : state_(seed) {}

    uint64_t next() {
        uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }
    // Uniform in [0, n); n > 0.
    uint64_t below(uint64_t n) { return next() % n; }
    // Uniform in [low, high).
    double between(double low, double high) {
        return low + (high - low) * static_cast<double>(next() >> 11) * 0x1p-53;
    }
    bool chance(double p) { return between(0.0, 1.0) < p; }

private:
    uint64_t state_;
};

constexpr std::array<double, 3> kInk = {0.2, 0.3, 0.55};

BrushSettings random_brush(Random& random) {
    ToolSettings tools;
    tools.preset = static_cast<int32_t>(random.below(brush_preset_count));
    tools.tool = random.chance(0.1) ? ToolKind::eraser : ToolKind::pen;
    tools.tip_id = random.chance(0.2) ? 1 : 0;
    tools.size_px = random.between(2.0, 30.0);
    tools.stabiliser_mode = static_cast<StabiliserMode>(random.below(5));
    tools.stabiliser = random.chance(0.5) ? random.between(0.0, 0.8) : 0.0;
    tools.smoothing = random.chance(0.5) ? random.between(0.0, 0.6) : 0.0;
    tools.sharp_corners = random.chance(0.3);
    tools.normalize();
    return tools.make_brush_settings(1.0, 1.0);
}

// A short pen path near the middle of the view, which a move of the origin keeps near 0.
std::vector<PointerSample> random_path(Random& random) {
    const size_t count = 1 + random.below(28);
    std::vector<PointerSample> samples;
    double x = random.between(-600.0, 600.0);
    double y = random.between(-400.0, 400.0);
    double t = 0.0;
    double heading = random.between(-3.14, 3.14);
    for (size_t i = 0; i < count; ++i) {
        samples.push_back({x, y, t, random.between(0.05, 1.0), random.between(-1.0, 1.0),
                           random.between(-1.0, 1.0)});
        heading += random.chance(0.15) ? random.between(-2.5, 2.5) : random.between(-0.3, 0.3);
        const double step = random.chance(0.1) ? 0.0 : random.between(0.5, 14.0);
        x += step * std::cos(heading);
        y += step * std::sin(heading);
        t += random.chance(0.05) ? random.between(0.3, 2.0) : 1.0 / 120.0;
    }
    return samples;
}

TextNote random_note(Random& random, const Document& document) {
    TextNote note;
    note.text = U"note " + std::u32string(1 + random.below(20), U'a' + random.below(26));
    note.anchor = {random.between(-500.0, 500.0), random.between(-500.0, 500.0)};
    note.anchor_origin = document.world_origin;
    note.size = random.between(6.0, 60.0);
    note.angle = random.chance(0.5) ? 0.0 : random.between(-180.0, 180.0);
    note.box = {0.0, -14.0, random.between(10.0, 400.0), random.between(4.0, 90.0)};
    return note;
}

// Ids of the visible shape strokes, oldest first.
std::vector<int32_t> visible_shape_strokes(const Document& document) {
    std::vector<int32_t> ids;
    for (const Stroke& stroke : document.strokes) {
        if (stroke.shape_id != 0 && stroke.visible) ids.push_back(stroke.id);
    }
    return ids;
}

template <typename T>
const T& pick(Random& random, const std::vector<T>& list) {
    return list[static_cast<size_t>(random.below(list.size()))];
}

// Moves a few drawn brush strokes by one offset as a selection move records itself: the moved
// strokes before and after, in the current origin, applied and journalled as one entry.
bool move_strokes_as_selection(Document& document, Random& random) {
    SelectionTransformEdit edit;
    edit.origin = document.world_origin;
    for (const Stroke& stroke : document.strokes) {
        if (stroke.visible && stroke.shape_id == 0 && !stroke.spans.empty() &&
            edit.strokes_before.size() < 3 && random.chance(0.3)) {
            edit.strokes_before.push_back(stroke);
        }
    }
    if (edit.strokes_before.empty()) return false;
    const Vec2 offset{std::round(random.between(-200.0, 200.0)) * 0.5,
                      std::round(random.between(-200.0, 200.0)) * 0.5};
    for (Stroke moved : edit.strokes_before) {
        for (StrokeSpan& span : moved.spans) {
            span.p0 = span.p0 + offset;
            span.p1 = span.p1 + offset;
        }
        moved.anchor_points.clear();
        moved.anchor_origin = {};
        edit.strokes_after.push_back(std::move(moved));
    }
    if (!document.apply_selection_transform(edit.strokes_after, edit.origin)) return false;
    document.selection_transforms.resize(document.selection_transform_cursor);
    document.selection_transforms.push_back(std::move(edit));
    document.selection_transform_cursor = document.selection_transforms.size();
    document.push_history(HistoryKind::selection_transform);
    return true;
}

// Counters and totals that may only grow from one operation to the next.
struct Watermarks {
    uint64_t revision = 0;
    int32_t next_stroke_id = 1;
    int32_t next_shape_id = 1;
    uint64_t next_text_id = 1;
};

uint64_t applied_entries_of(const Document& document, HistoryKind kind) {
    return static_cast<uint64_t>(
        std::count(document.journal.begin(),
                   document.journal.begin() + static_cast<std::ptrdiff_t>(document.journal_cursor),
                   static_cast<uint8_t>(kind)));
}

bool finite_rect(const WorldRect& r) {
    return std::isfinite(r.min_x) && std::isfinite(r.min_y) && std::isfinite(r.max_x) &&
           std::isfinite(r.max_y);
}

// The invariants that hold between any two user operations.
void check_invariants(Document& document, Watermarks& marks) {
    const Document& d = document;
    ASSERT_FALSE(d.live_stroke.active);
    ASSERT_FALSE(d.shape_session.active);

    // Cursors, and each store's cursor agrees with the applied part of the journal.
    ASSERT_LE(d.stroke_floor, d.stroke_cursor);
    ASSERT_LE(d.stroke_cursor, d.stroke_order.size());
    ASSERT_LE(d.journal_cursor, d.journal.size());
    ASSERT_LE(d.shape_edit_cursor, d.shape_edits.size());
    ASSERT_LE(d.text_edit_cursor, d.text_edits.size());
    ASSERT_LE(d.selection_transform_cursor, d.selection_transforms.size());
    EXPECT_EQ(d.stroke_cursor - d.stroke_floor, applied_entries_of(d, HistoryKind::stroke));
    EXPECT_EQ(d.shape_edit_cursor, applied_entries_of(d, HistoryKind::shape_edit));
    EXPECT_EQ(d.text_edit_cursor, applied_entries_of(d, HistoryKind::text_edit));
    EXPECT_EQ(d.selection_transform_cursor,
              applied_entries_of(d, HistoryKind::selection_transform));

    // Ids only grow, are unique, and strokes keep commit (id) order; the revision never goes
    // back.
    EXPECT_GE(d.revision, marks.revision);
    EXPECT_GE(d.next_stroke_id, marks.next_stroke_id);
    EXPECT_GE(d.next_shape_id, marks.next_shape_id);
    EXPECT_GE(d.next_text_id, marks.next_text_id);
    marks.revision = d.revision;
    marks.next_stroke_id = d.next_stroke_id;
    marks.next_shape_id = d.next_shape_id;
    marks.next_text_id = d.next_text_id;
    for (size_t i = 0; i < d.strokes.size(); ++i) {
        const Stroke& stroke = d.strokes[i];
        ASSERT_GT(stroke.id, i == 0 ? 0 : d.strokes[i - 1].id);
        ASSERT_LT(stroke.id, d.next_stroke_id);
        if (stroke.shape_id != 0) {
            EXPECT_EQ(d.shapes.count(stroke.shape_id), 1u) << "stroke " << stroke.id;
        }
        // Derived records cover every span.
        const size_t n = stroke.spans.size();
        EXPECT_TRUE(stroke.frames.size() == (stroke.tip_id > 0 ? n : 0)) << "stroke " << stroke.id;
        EXPECT_TRUE(stroke.pigments.empty() || stroke.pigments.size() == n);
        EXPECT_EQ(stroke.chunks.size(), (n + kSpansPerChunk - 1) / kSpansPerChunk);
    }
    if (!d.shapes.empty()) {
        EXPECT_LT(d.shapes.rbegin()->first, d.next_shape_id);
    }
    for (size_t i = 0; i < d.text_notes.size(); ++i) {
        ASSERT_LT(d.text_notes[i].id, d.next_text_id);
        if (i > 0) {
            ASSERT_LT(d.text_notes[i - 1].id, d.text_notes[i].id);
        }
    }
    for (size_t i = 0; i < d.stroke_order.size(); ++i) {
        const int32_t index = d.stroke_order[i];
        ASSERT_GE(index, 0);
        ASSERT_LT(static_cast<uint64_t>(index), d.strokes.size());
        // What is undone is not drawn.
        if (i >= d.stroke_cursor) {
            EXPECT_FALSE(d.strokes[static_cast<size_t>(index)].visible)
                << "stroke " << d.strokes[static_cast<size_t>(index)].id << " in the redo tail";
        }
    }

    EXPECT_TRUE(grid_equals_rebuild(document));

    const WorldRect content = d.content_bounds();
    EXPECT_TRUE(
        content == empty_rect() ||
        (finite_rect(content) && content.min_x <= content.max_x && content.min_y <= content.max_y));
    for (const WorldRect& rect : d.dirty_rects) EXPECT_FALSE(std::isnan(rect.min_x + rect.max_x));
}

// What the document draws: the drawn strokes in stroke order, the shapes of the drawn shape
// strokes and the text notes, with the origin their coordinates are in.
struct Content {
    Vec2 origin;
    std::vector<Stroke> strokes;
    std::map<int32_t, Shape> shapes;
    std::vector<TextNote> notes;
};

Content content_of(const Document& document) {
    Content content;
    content.origin = document.world_origin;
    for (const int32_t index : document.stroke_order) {
        const Stroke& stroke = document.strokes[static_cast<size_t>(index)];
        if (!stroke.visible || !stroke.enabled || stroke.spans.empty()) continue;
        content.strokes.push_back(stroke);
        if (stroke.shape_id != 0)
            content.shapes[stroke.shape_id] = document.shapes.at(stroke.shape_id);
    }
    content.notes = document.text_notes;
    return content;
}

// Bit for bit: the journal says which changes are in effect, so the same changes in effect in
// the same origin must draw exactly the same.
testing::AssertionResult same_content(const Content& expected, const Content& actual) {
    if (actual.strokes.size() != expected.strokes.size()) {
        return testing::AssertionFailure()
               << actual.strokes.size() << " drawn strokes instead of " << expected.strokes.size();
    }
    for (size_t i = 0; i < expected.strokes.size(); ++i) {
        testing::AssertionResult same =
            same_stroke(actual.strokes[i], expected.strokes[i], StrokeFields::drawn);
        if (!same) return same << " in stroke " << expected.strokes[i].id;
    }
    for (const auto& [id, shape] : expected.shapes) {
        if (!shapes_equal(actual.shapes.at(id), shape)) {
            return testing::AssertionFailure() << "shape " << id << " differs";
        }
    }
    if (actual.notes.size() != expected.notes.size()) {
        return testing::AssertionFailure()
               << actual.notes.size() << " notes instead of " << expected.notes.size();
    }
    for (size_t i = 0; i < expected.notes.size(); ++i) {
        if (!actual.notes[i].equals(expected.notes[i])) {
            return testing::AssertionFailure() << "note " << expected.notes[i].id << " differs";
        }
    }
    return testing::AssertionSuccess();
}

// The content seen at each journal cursor, in each origin it was seen in. A state stays valid
// while the journal up to its cursor is unchanged; undo, redo and changes that record nothing
// (a cancelled stroke or session, a refused operation) must meet it again exactly.
class HistoryStates {
public:
    // Call after every operation with the journal and its cursor as they were before it.
    // Only undo and redo move the cursor over entries that were already there; any other
    // operation that changed the journal recorded new entries from the old cursor on, even
    // when their kinds happen to repeat the old ones, or from an earlier position when it
    // undid something first (an undo pressed during a shape drag).
    void observe(const Document& document, const std::vector<uint8_t>& journal_before,
                 uint64_t cursor_before, bool undo_or_redo) {
        const std::vector<uint8_t>& journal = document.journal;
        const bool recorded = !undo_or_redo && (journal != journal_before ||
                                                document.journal_cursor != cursor_before);
        if (recorded) {
            const auto differs = std::mismatch(journal.begin(), journal.end(),
                                               journal_before.begin(), journal_before.end());
            const uint64_t kept = std::min<uint64_t>(
                cursor_before, static_cast<uint64_t>(differs.first - journal.begin()));
            if (states_.size() > kept + 1) states_.resize(static_cast<size_t>(kept + 1));
        }
        const size_t cursor = static_cast<size_t>(document.journal_cursor);
        if (states_.size() <= cursor) states_.resize(cursor + 1);
        Content now = content_of(document);
        for (Content& seen : states_[cursor]) {
            if (!(seen.origin == now.origin)) continue;
            EXPECT_TRUE(same_content(seen, now)) << "at journal cursor " << cursor;

            seen = std::move(now);
            return;
        }
        states_[cursor].push_back(std::move(now));
    }

private:
    std::vector<std::vector<Content>> states_;
};

// One undo (or redo) with the preview the view shows first: the preview names the entry that
// is then applied, and its areas are finite.
bool step_with_preview(Document& document, bool redo) {
    const HistoryPreview preview = document.history_preview(redo);
    const uint64_t entry = redo ? document.journal_cursor : document.journal_cursor - 1;
    const bool applied = redo ? document.redo() : document.undo();
    if (!applied) return false;
    EXPECT_TRUE(preview.valid);
    EXPECT_EQ(preview.kind, document.journal[static_cast<size_t>(entry)]);
    EXPECT_FALSE(preview.name.empty());
    if (preview.has_bounds) {
        EXPECT_TRUE(finite_rect(preview.before) && finite_rect(preview.after)) << preview.name;
    }
    return true;
}

enum class Operation {
    whole_stroke,
    live_stroke,
    cancelled_live_stroke,
    undo,
    redo,
    add_text,
    update_text,
    delete_text,
    add_shape,
    edit_shape,
    restyle_shape,
    delete_shape,
    move_selection,
    move_origin,
};

struct Weighted {
    Operation operation;
    int weight;
};

const Weighted kOperations[] = {
    {Operation::whole_stroke, 6},
    {Operation::live_stroke, 8},
    {Operation::cancelled_live_stroke, 2},
    {Operation::undo, 8},
    {Operation::redo, 5},
    {Operation::add_text, 3},
    {Operation::update_text, 3},
    {Operation::delete_text, 1},
    {Operation::add_shape, 4},
    {Operation::edit_shape, 4},
    {Operation::restyle_shape, 2},
    {Operation::delete_shape, 1},
    {Operation::move_selection, 2},
    {Operation::move_origin, 2},
};

Operation random_operation(Random& random) {
    int total = 0;
    for (const Weighted& w : kOperations) total += w.weight;
    int roll = static_cast<int>(random.below(static_cast<uint64_t>(total)));
    for (const Weighted& w : kOperations) {
        if (roll < w.weight) return w.operation;
        roll -= w.weight;
    }
    return Operation::undo;
}

// While a live stroke is drawn, every other change is refused and changes nothing.
void expect_refused_during_live_stroke(Document& document, Random& random) {
    const uint64_t revision = document.revision;
    const uint64_t journal_cursor = document.journal_cursor;
    const size_t journal_size = document.journal.size();
    const size_t stroke_count = document.strokes.size();
    const Vec2 origin = document.world_origin;
    EXPECT_FALSE(document.undo());
    EXPECT_FALSE(document.redo());
    EXPECT_EQ(document.add_text(random_note(random, document)), 0u);
    if (!document.text_notes.empty()) {
        EXPECT_FALSE(document.delete_text(document.text_notes.front().id));
    }
    EXPECT_FALSE(document.rebase_origin({5.0e6, -3.0e6}, nullptr));
    EXPECT_EQ(Document::add_stroke(&document, random_path(random), kInk, random_brush(random), 0),
              0);
    const std::vector<int32_t> shapes = visible_shape_strokes(document);
    if (!shapes.empty()) {
        EXPECT_FALSE(Document::delete_shape(&document, shapes.front()));
        EXPECT_FALSE(Document::begin_shape_edit(&document, shapes.front()));
    }
    EXPECT_EQ(document.revision, revision);
    EXPECT_EQ(document.journal_cursor, journal_cursor);
    EXPECT_EQ(document.journal.size(), journal_size);
    EXPECT_EQ(document.strokes.size(), stroke_count);
    EXPECT_TRUE(document.world_origin == origin);
}

// Success when both documents hold the same strokes bit for bit, in the same order, with the
// same journal.
testing::AssertionResult same_strokes_and_journal(const Document& a, const Document& b) {
    if (a.strokes.size() != b.strokes.size()) {
        return testing::AssertionFailure()
               << a.strokes.size() << " strokes instead of " << b.strokes.size();
    }
    for (size_t i = 0; i < a.strokes.size(); ++i) {
        testing::AssertionResult same = same_stroke(a.strokes[i], b.strokes[i]);
        if (!same) return same << " in stroke " << b.strokes[i].id;
    }
    if (a.stroke_order != b.stroke_order || a.stroke_cursor != b.stroke_cursor ||
        a.stroke_floor != b.stroke_floor) {
        return testing::AssertionFailure() << "stroke orders differ";
    }
    if (a.journal != b.journal || a.journal_cursor != b.journal_cursor) {
        return testing::AssertionFailure() << "journals differ";
    }
    return testing::AssertionSuccess();
}

// Draws a stroke as the view does, with refused operations in the middle. A stroke that ends
// leaves the document as committing the whole stroke from the same samples would; a cancelled
// one, or one that drew nothing, leaves it as it was.
void draw_live(Document& document, Random& random, bool cancel) {
    std::vector<PointerSample> samples = random_path(random);
    const BrushSettings brush = random_brush(random);
    const Document before = document;
    // The stroke's commit at pen-down drops whatever could be redone.
    const bool nothing_to_redo = before.stroke_cursor == before.stroke_order.size() &&
                                 before.journal_cursor == before.journal.size();
    const int32_t id = Document::begin_live_stroke(&document, samples.front(), kInk, brush, 0);
    ASSERT_GT(id, 0);
    const size_t refuse_at = random.below(samples.size());
    for (size_t i = 1; i < samples.size(); ++i) {
        LiveStrokeState& live = document.live_stroke;
        ASSERT_TRUE(live.active && live.builder.initialised);
        live.samples.push_back(samples[i]);
        live.builder.add_sample(samples[i]);
        Document::extend_live_stroke(&document, live.builder.dabs, live.builder.unchanged_prefix);
        if (i == refuse_at) expect_refused_during_live_stroke(document, random);
    }
    if (cancel) {
        Document::cancel_live_stroke(&document);
        if (nothing_to_redo) {
            EXPECT_TRUE(same_strokes_and_journal(document, before));
        }
        return;
    }
    std::optional<PointerSample> last;
    if (random.chance(0.3)) {
        PointerSample lift = samples.back();
        lift.x += 1.5;
        lift.t += 1.0 / 120.0;
        last = lift;
        samples.push_back(lift);
    }
    Document::end_live_stroke(&document, last);

    const bool kept = std::any_of(document.strokes.begin(), document.strokes.end(),
                                  [&](const Stroke& stroke) { return stroke.id == id; });
    Document built = before;
    EXPECT_EQ(Document::add_stroke(&built, samples, kInk, brush, 0) != 0, kept);
    if (kept) {
        EXPECT_TRUE(same_strokes_and_journal(document, built));
    } else if (nothing_to_redo) {
        // A stroke that drew nothing is removed as if cancelled.
        EXPECT_TRUE(same_strokes_and_journal(document, before));
    }
}

void add_random_shape(Document& document, Random& random) {
    const int32_t kind = random.chance(0.5) ? arrow_shape_kind : rect_shape_kind;
    const Vec2 start{random.between(-500.0, 500.0), random.between(-500.0, 500.0)};
    const Vec2 end{start.x + random.between(-300.0, 300.0),
                   start.y + random.between(-300.0, 300.0)};
    const Shape shape =
        find_shape_kind(kind)->create_from_drag(start, end, random.between(1.0, 9.0));
    const uint64_t revision = document.revision;
    if (Document::add_shape(&document, shape, 0) != 0) {
        EXPECT_GT(document.revision, revision);
    }
}

// True when the stroke is in the done part of the stroke order.
bool stroke_done(const Document& document, int32_t id) {
    for (uint64_t i = 0; i < document.stroke_cursor; ++i) {
        if (document.strokes[static_cast<size_t>(document.stroke_order[i])].id == id) return true;
    }
    return false;
}

// Drags one to three handles of a shape in one session, and ends or cancels it. Now and then
// the shape is a hidden one, as the automation host may name any shape stroke: a deleted shape
// can be edited, an undone one cannot.
void edit_random_shape(Document& document, Random& random) {
    std::vector<int32_t> ids = visible_shape_strokes(document);
    if (random.chance(0.2)) {
        ids.clear();
        for (const Stroke& stroke : document.strokes) {
            if (stroke.shape_id != 0) ids.push_back(stroke.id);
        }
    }
    if (ids.empty()) return;
    const int32_t id = pick(random, ids);
    const bool begun = Document::begin_shape_edit(&document, id);
    EXPECT_EQ(begun, stroke_done(document, id));
    if (!begun) return;
    const int drags = 1 + static_cast<int>(random.below(3));
    for (int i = 0; i < drags; ++i) {
        Shape shape = *Document::shape_for_stroke(&document, id);
        ShapeGeometry geometry;
        if (!build_shape_geometry(shape, &geometry) || geometry.handles.empty()) break;
        const ShapeHandle& handle = pick(random, geometry.handles);
        const Vec2 target{handle.position.x + random.between(-80.0, 80.0),
                          handle.position.y + random.between(-80.0, 80.0)};
        if (find_shape_kind(shape.kind)->drag_handle(shape, handle.name, target)) {
            Document::update_shape(&document, id, shape);
        }
        // Undo or redo pressed in the middle of the drag.
        if (random.chance(0.15)) {
            if (random.chance(0.7)) {
                document.undo();
            } else {
                document.redo();
            }
        }
    }
    // A session that ends with the shape it began with records nothing, yet keeps the stroke
    // regenerated from that shape, which after an origin move can differ in the last bits from
    // the stroke moved there; no history state would reproduce those bits, so such a session
    // is cancelled, which restores the stroke exactly.
    const bool unchanged =
        shapes_equal(*Document::shape_for_stroke(&document, id), document.shape_session.shape);
    if (unchanged || random.chance(0.2)) {
        EXPECT_TRUE(Document::cancel_shape_edit(&document));
    } else {
        EXPECT_TRUE(Document::end_shape_edit(&document));
    }
}

void restyle_random_shape(Document& document, Random& random) {
    const std::vector<int32_t> ids = visible_shape_strokes(document);
    if (ids.empty()) return;
    const int32_t id = pick(random, ids);
    Shape shape = *Document::shape_for_stroke(&document, id);
    const double previous_width = shape.width;
    shape.width = random.between(1.0, 12.0);
    shape.color = {random.between(0.0, 1.0), random.between(0.0, 1.0), random.between(0.0, 1.0)};
    if (const ShapeKind* kind = find_shape_kind(shape.kind); kind->rescale != nullptr) {
        kind->rescale(shape, previous_width);
    }
    ASSERT_TRUE(Document::begin_shape_edit(&document, id));
    Document::update_shape(&document, id, shape);
    EXPECT_TRUE(Document::end_shape_edit(&document));
}

void update_random_note(Document& document, Random& random) {
    if (document.text_notes.empty()) return;
    TextNote note = pick(random, document.text_notes);
    switch (random.below(5)) {
        case 0:
            note.text += U" more";
            break;
        case 1:
            // Placed anew in the current origin, as the text tool moves a note.
            note.anchor = {random.between(-500.0, 500.0), random.between(-500.0, 500.0)};
            note.anchor_origin = document.world_origin;
            break;
        case 2:
            note.angle = random.between(-180.0, 180.0);
            note.size = random.between(6.0, 60.0);
            break;
        case 3:
            note.visible = !note.visible;
            break;
        default:
            note.argb = static_cast<uint32_t>(random.next());
            break;
    }
    const uint64_t revision = document.revision;
    EXPECT_TRUE(document.update_text(note));
    EXPECT_EQ(document.revision, revision + 1);
}

// Moves the origin far away, as a view zoomed in far from 0 does, or back home.
void move_origin(Document& document, Random& random) {
    const bool home = !(document.world_origin == Vec2{}) && random.chance(0.6);
    const Vec2 centre = home ? document.world_origin
                             : Vec2{random.between(-4.0e9, 4.0e9), random.between(-4.0e9, 4.0e9)};
    Vec2 translation;
    ASSERT_TRUE(document.rebase_origin(centre, &translation));
    if (home) {
        EXPECT_TRUE(document.world_origin == Vec2{});
    }
}

void run(Document& document, Random& random, Operation operation) {
    switch (operation) {
        case Operation::whole_stroke: {
            const uint64_t revision = document.revision;
            const int32_t id =
                Document::add_stroke(&document, random_path(random), kInk, random_brush(random), 0);
            if (id != 0) {
                EXPECT_GT(document.revision, revision);
            }
            break;
        }
        case Operation::live_stroke:
            draw_live(document, random, false);
            break;
        case Operation::cancelled_live_stroke:
            draw_live(document, random, true);
            break;
        case Operation::undo:
            for (uint64_t n = 1 + random.below(3); n > 0; --n) document.undo();
            break;
        case Operation::redo:
            for (uint64_t n = 1 + random.below(3); n > 0; --n) document.redo();
            break;
        case Operation::add_text: {
            const uint64_t next = document.next_text_id;
            EXPECT_EQ(document.add_text(random_note(random, document)), next);
            break;
        }
        case Operation::update_text:
            update_random_note(document, random);
            break;
        case Operation::delete_text:
            if (!document.text_notes.empty()) {
                EXPECT_TRUE(document.delete_text(pick(random, document.text_notes).id));
            }
            break;
        case Operation::add_shape:
            add_random_shape(document, random);
            break;
        case Operation::edit_shape:
            edit_random_shape(document, random);
            break;
        case Operation::restyle_shape:
            restyle_random_shape(document, random);
            break;
        case Operation::delete_shape: {
            const std::vector<int32_t> ids = visible_shape_strokes(document);
            if (!ids.empty()) {
                EXPECT_TRUE(Document::delete_shape(&document, pick(random, ids)));
            }
            break;
        }
        case Operation::move_selection:
            move_strokes_as_selection(document, random);
            break;
        case Operation::move_origin:
            move_origin(document, random);
            break;
    }
}

struct SequenceCase {
    uint64_t seed;
    int32_t mixer_mode;
    bool selection;   // painting is clipped to a selection, so some strokes draw nothing
    bool finish_far;  // undo and redo everything with the origin far away
};

const SequenceCase kSequences[] = {
    {0x5eed0001, 0, false, false},
    {0x5eed0002, 0, true, true},
    {0x5eed0003, 1, false, true},
};
constexpr int kOperationsPerSequence = 300;

TEST(DocumentOperationSequence, InvariantsHoldAndHistoryStatesRepeatExactly) {
    for (const SequenceCase& c : kSequences) {
        SCOPED_TRACE(testing::Message() << "seed " << std::hex << c.seed);
        Random random(c.seed);
        Document document;
        document.mixer_mode = c.mixer_mode;
        if (c.selection) {
            // A band of the canvas with a hole; the view's middle lies at its edge.
            document.selection = test::selection_of_rectangles(
                {{{-2000.0, -300.0, 2000.0, 2000.0}, 0}, {{-100.0, -100.0, 100.0, 100.0}, 2}});
        }
        Watermarks marks;
        HistoryStates states;
        states.observe(document, document.journal, 0, false);
        for (int step = 0; step < kOperationsPerSequence; ++step) {
            const Operation operation = random_operation(random);
            SCOPED_TRACE(testing::Message() << "step " << std::dec << step << ", operation "
                                            << static_cast<int>(operation));
            const std::vector<uint8_t> journal = document.journal;
            const uint64_t cursor = document.journal_cursor;
            run(document, random, operation);
            check_invariants(document, marks);
            states.observe(document, journal, cursor,
                           operation == Operation::undo || operation == Operation::redo);
            if (HasFailure()) return;
        }

        if (c.finish_far) {
            ASSERT_TRUE(document.rebase_origin({-3.75e9, 1.5e9}, nullptr));
            states.observe(document, document.journal, document.journal_cursor, false);
        }

        // Redo what is left to redo, then undo everything and redo everything again: the
        // document must come back exactly. The states on the way are checked as they are met.
        while (document.redo()) {
            states.observe(document, document.journal, 0, true);
        }
        const Content last = content_of(document);
        const std::vector<Stroke> strokes = document.strokes;
        const uint64_t entries = document.journal.size();
        while (step_with_preview(document, false)) {
            states.observe(document, document.journal, 0, true);
        }
        EXPECT_EQ(document.journal_cursor, 0u);
        EXPECT_TRUE(content_of(document).strokes.empty());
        EXPECT_TRUE(document.text_notes.empty());
        EXPECT_EQ(document.content_bounds(), empty_rect());
        check_invariants(document, marks);
        while (step_with_preview(document, true)) {
            states.observe(document, document.journal, 0, true);
        }
        EXPECT_EQ(document.journal_cursor, entries);
        check_invariants(document, marks);
        EXPECT_TRUE(same_content(last, content_of(document)));
        ASSERT_EQ(document.strokes.size(), strokes.size());
        for (size_t i = 0; i < strokes.size(); ++i) {
            EXPECT_TRUE(same_stroke(document.strokes[i], strokes[i], StrokeFields::drawn));
        }
    }
}

// Found by the sequences above: an undo pressed during a shape drag hid the shape being
// edited, the session's end then recorded an edit of it, and the next stroke dropped the
// undone shape stroke, so that edit could never be undone and blocked every undo before it.
// The same followed from opening a session on an undone shape.
TEST(DocumentOperationSequence, ShapeEditSessionNeverRecordsAnEditOfAnUndoneShape) {
    Document document;
    const int32_t id = Document::add_shape(
        &document, find_shape_kind(rect_shape_kind)->create_from_drag({0, 0}, {80, 50}, 3.0), 0);
    ASSERT_GT(id, 0);
    ASSERT_TRUE(Document::begin_shape_edit(&document, id));
    Shape moved = *Document::shape_for_stroke(&document, id);
    ASSERT_TRUE(find_shape_kind(rect_shape_kind)->drag_handle(moved, "se", {120, 90}));
    ASSERT_TRUE(Document::update_shape(&document, id, moved));

    // The newest entry adds the shape under edit: undo waits for the session to end.
    EXPECT_FALSE(document.undo());
    EXPECT_TRUE(document.strokes[0].visible);
    EXPECT_EQ(document.journal_cursor, 1u);
    ASSERT_TRUE(Document::end_shape_edit(&document));

    ASSERT_TRUE(document.undo());  // the edit
    ASSERT_TRUE(document.undo());  // the addition
    EXPECT_FALSE(Document::begin_shape_edit(&document, id));

    const std::vector<PointerSample> samples = {{5, 5, 0, 1, 0, 0}, {40, 9, 0.1, 1, 0, 0}};
    ASSERT_GT(Document::add_stroke(&document, samples, kInk, BrushSettings{}, 0), 0);
    ASSERT_TRUE(document.undo());
    EXPECT_EQ(document.journal_cursor, 0u);
    EXPECT_EQ(document.content_bounds(), empty_rect());
}

}  // namespace
}  // namespace tarnwick
