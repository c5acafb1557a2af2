/*
 * Checks shapes stored in a document and the strokes generated from them. A shape is normalised,
 * turned into polylines and then dabs, and committed as a stroke whose shape_id points back to it.
 * update_shape regenerates that stroke in place without history; begin_shape_edit and
 * end_shape_edit wrap such updates into one undoable entry, and cancel_shape_edit puts the start
 * back. The journal keeps the order of stroke and shape entries for undo, while shape_edits and
 * its cursor hold the shape changes. Hit tests, origin moves and refusals during a live stroke are
 * covered too.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "engine/dab_generator.h"
#include "engine/document.h"
#include "engine/shape_kinds.h"

namespace tarnwick {
namespace {

// The journal stores its entries as bytes, so the enum values are cast once here for comparing
// whole journals.
constexpr uint8_t kStrokeEntry = static_cast<uint8_t>(HistoryKind::stroke);
constexpr uint8_t kShapeEntry = static_cast<uint8_t>(HistoryKind::shape_edit);

// Point c is set to the midpoint of a and b. The result is not normalised, so a head too long for
// the arrow, or an arrow of no length, reaches the code under test as it is.
Shape make_arrow(Vec2 a, Vec2 b, double width = 2.0, double head_len = 12.0) {
    Shape shape;
    shape.kind = arrow_shape_kind;
    shape.width = width;
    set_shape_point(shape, "a", a);
    set_shape_point(shape, "b", b);
    set_shape_point(shape, "c", {(a.x + b.x) / 2, (a.y + b.y) / 2});
    set_shape_scalar(shape, "head_len", head_len);
    set_shape_scalar(shape, "barb", 26);
    return shape;
}

// hw and hh are measured from the centre, so they are half the sides: with centre x 0 and hw 40
// the right edge lies at x = 40.
Shape make_rect(Vec2 center, double hw, double hh, double width = 2.0) {
    Shape shape;
    shape.kind = rect_shape_kind;
    shape.width = width;
    set_shape_point(shape, "center", center);
    set_shape_scalar(shape, "hw", hw);
    set_shape_scalar(shape, "hh", hh);
    set_shape_scalar(shape, "theta", 0);
    set_shape_scalar(shape, "radius", 0);
    return shape;
}

// Works on its own copy and returns it in the form the store keeps. It serves for shapes placed in
// the store by hand and for expected values.
Shape normalized(Shape shape) {
    normalize_shape(&shape);
    return shape;
}

// Searches by id, because a stroke's id is not its position. The pointer refers into
// document.strokes, so use it before another stroke is added. Callers below dereference it
// directly, after asserting that the add succeeded.
const Stroke* stroke_with_id(const Document& document, int32_t id) {
    for (const Stroke& stroke : document.strokes) {
        if (stroke.id == id) return &stroke;
    }
    return nullptr;
}

// Span fields and bounds compared exactly.
void expect_same_spans(const std::vector<StrokeSpan>& actual,
                       const std::vector<StrokeSpan>& expected) {
    // Stops this helper when the counts differ, since the loop would otherwise read past the
    // shorter list. The calling test still goes on.
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < actual.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "span " << i);
        const StrokeSpan& a = actual[i];
        const StrokeSpan& e = expected[i];
        EXPECT_TRUE(a.p0 == e.p0 && a.p1 == e.p1);
        EXPECT_EQ(a.r0, e.r0);
        EXPECT_EQ(a.r1, e.r1);
        EXPECT_EQ(a.color, e.color);
        EXPECT_EQ(a.opacity, e.opacity);
        EXPECT_EQ(a.hardness, e.hardness);
        EXPECT_EQ(a.angle_deg, e.angle_deg);
        EXPECT_TRUE(a.bounds == e.bounds);
    }
}

// A brush stroke (no shape) of one thick dab.
int32_t add_brush_blob(Document& document, Vec2 at, double radius, int32_t layer_id = 0) {
    // Both ends lie at the same point, so the dab is a round blob of the given radius. The
    // resulting stroke has shape_id 0, which marks it as no shape.
    StrokeDab dab;
    dab.p0 = at;
    dab.p1 = at;
    dab.r0 = radius;
    dab.r1 = radius;
    const std::vector<StrokeDab> dabs{dab};
    return Document::add_stroke_dabs(&document, dabs, layer_id, std::nullopt, 0);
}

TEST(DocumentShapesTest, ShapeStyleIsAHardUnsmoothedBrushOfTheShapesWidth) {
    Shape shape = make_arrow({0, 0}, {100, 0}, 4.0);
    shape.opacity = 0.5;
    shape.color = {0.2, 0.4, 0.6};
    const StrokeStyle style = Document::brush_settings_for_shape(shape);
    EXPECT_EQ(style.size, 4.0);
    EXPECT_EQ(style.opacity, 0.5);
    EXPECT_EQ(style.color, shape.color);
    EXPECT_EQ(style.hardness, 1.0);
    EXPECT_EQ(style.spacing, 0.0);
    EXPECT_EQ(style.smoothing, 0.0);
    EXPECT_EQ(style.stabiliser_mode, 0);
    EXPECT_EQ(style.tip_id, 0);
    EXPECT_EQ(style.render_mode, 0);
    shape.width = 0;
    // A width of 0 gives a tiny positive size instead of 0, so the brush never gets an empty size
    // from such a shape.
    EXPECT_EQ(Document::brush_settings_for_shape(shape).size, 1e-9);
}

TEST(DocumentShapesTest, EachPolylineBecomesOneRunOfDabs) {
    // The shapes drawn with this style have the default line width of 2 as well, so one style
    // serves both the arrow and the rectangle.
    const StrokeStyle style = Document::brush_settings_for_shape(make_arrow({0, 0}, {1, 0}));
    const uint64_t seed = stroke_seed(7);

    // An arrow with a head: the shaft run starts at the tail, the head run at the first barb,
    // passes the tip and ends at the second barb.
    const Shape arrow = normalized(make_arrow({0, 0}, {100, 0}, 2.0, 12.0));
    ShapeGeometry geometry;
    // The geometry is built separately to supply the expected end points: polyline 0 is the shaft
    // and polyline 1 the head.
    ASSERT_TRUE(build_shape_geometry(arrow, &geometry));
    ASSERT_EQ(geometry.polylines.size(), 2u);
    std::vector<StrokeDab> dabs;
    ASSERT_TRUE(Document::shape_stroke_samples(arrow, style, seed, &dabs));
    // One piece at least for the shaft and two for the head, one on each side of the tip.
    ASSERT_GE(dabs.size(), 3u);
    EXPECT_TRUE(dabs.front().p0 == geometry.polylines[0].front());
    EXPECT_TRUE(dabs.back().p1 == geometry.polylines[1].back());
    // The number of dabs in the shaft is not fixed here, so the start of the head is searched for
    // along the whole list.
    bool head_starts = false;
    for (const StrokeDab& dab : dabs) {
        head_starts = head_starts || dab.p0 == geometry.polylines[1].front();
    }
    EXPECT_TRUE(head_starts);
    // No piece bridges the tip and the first barb's start the wrong way round: the runs are
    // separate, so no dab runs from the shaft's end to the head's start.
    for (const StrokeDab& dab : dabs) {
        EXPECT_FALSE(dab.p0 == geometry.polylines[0].back() &&
                     dab.p1 == geometry.polylines[1].front());
    }

    // A rectangle: one closed run from its first outline point back to it.
    const Shape rect = normalized(make_rect({50, 50}, 20, 10));
    // The vector still holds the arrow's dabs. The check on its front below passes only if the
    // call replaces them instead of appending.
    ASSERT_TRUE(Document::shape_stroke_samples(rect, style, seed, &dabs));
    ASSERT_TRUE(build_shape_geometry(rect, &geometry));
    ASSERT_EQ(geometry.polylines.size(), 1u);
    EXPECT_TRUE(dabs.front().p0 == geometry.polylines[0].front());
    EXPECT_TRUE(dabs.back().p1 == geometry.polylines[0].front());

    // Refusals leave the output alone.
    const std::vector<StrokeDab> before = dabs;
    EXPECT_FALSE(Document::shape_stroke_samples(rect, style, seed, nullptr));
    // This arrow has no length and so yields nothing to draw. The next call fails for its kind
    // alone, as the rest of that shape is the good rectangle.
    EXPECT_FALSE(Document::shape_stroke_samples(make_arrow({5, 5}, {5, 5}), style, seed, &dabs));
    Shape unknown = rect;
    unknown.kind = 9;
    EXPECT_FALSE(Document::shape_stroke_samples(unknown, style, seed, &dabs));
    EXPECT_EQ(dabs.size(), before.size());
}

TEST(DocumentShapesTest, AddShapeStoresANormalisedCopyAndCommitsItsStroke) {
    Document document;
    Shape shape = make_arrow({0, 0}, {100, 0}, 2.0, 80.0);  // head capped at half the length
    // Anchors of whatever the caller's copy once was must not reach the store.
    shape.anchor_origin = {-5, -5};
    shape.anchor_points["a"] = {3, 3};

    const int32_t id = Document::add_shape(&document, shape, 0);
    ASSERT_GT(id, 0);
    EXPECT_EQ(document.next_shape_id, 2);
    ASSERT_EQ(document.strokes.size(), 1u);
    const Stroke& stroke = document.strokes[0];
    EXPECT_EQ(stroke.id, id);
    // Shape ids count separately from stroke ids and start at 1, because a shape_id of 0 means a
    // plain brush stroke.
    EXPECT_EQ(stroke.shape_id, 1);
    EXPECT_EQ(stroke.layer_id, 0);
    ASSERT_FALSE(stroke.spans.empty());
    // The radius is half the line width: 2 / 2 = 1.
    EXPECT_EQ(stroke.spans[0].r0, 1.0);
    // Creating a shape is journalled as an ordinary stroke, so undoing it hides the stroke; no
    // entry goes into the shape edits.
    EXPECT_EQ(document.journal, std::vector<uint8_t>{kStrokeEntry});

    ASSERT_EQ(document.shapes.count(1), 1u);
    const Shape& stored = document.shapes.at(1);
    // The arrow is 100 long, so the requested head of 80 is cut to 100 / 2 = 50 before storing.
    EXPECT_EQ(stored.scalars.at("head_len"), 50.0);
    EXPECT_TRUE(stored.anchor_points.empty());
    EXPECT_TRUE(stored.anchor_origin == Vec2{});

    // The result is a copy. Changing it has no effect on the document until it is passed to
    // update_shape.
    const std::optional<Shape> found = Document::shape_for_stroke(&document, id);
    ASSERT_TRUE(found.has_value());
    EXPECT_TRUE(shapes_equal(*found, stored));
    EXPECT_FALSE(Document::shape_for_stroke(&document, id + 1).has_value());
    EXPECT_FALSE(Document::shape_for_stroke(nullptr, id).has_value());

    // An unknown layer id puts the stroke on the active layer.
    const int32_t second = Document::add_shape(&document, make_rect({0, 0}, 10, 10), 42);
    ASSERT_GT(second, 0);
    EXPECT_EQ(stroke_with_id(document, second)->layer_id, 0);
    EXPECT_EQ(stroke_with_id(document, second)->shape_id, 2);
}

TEST(DocumentShapesTest, RefusedAddLeavesShapesAndTheCounterAlone) {
    struct Case {
        const char* name;
        Shape shape;
        bool live_stroke;
    };
    Shape unknown_kind = make_rect({0, 0}, 10, 10);
    // A copy of a good rectangle with nothing but the kind changed, so the kind is the sole ground
    // for refusal.
    unknown_kind.kind = 5;
    // The thin rectangle is 0.2 high, below a quarter of its line width, 2 / 4 = 0.5. The last
    // shape is good in itself and fails at the stroke commit, so by then neither the shape nor the
    // counter may have been changed for good.
    const Case cases[] = {
        {"zero-length arrow", make_arrow({10, 10}, {10, 10}), false},
        {"rectangle thinner than a quarter line width", make_rect({0, 0}, 10, 0.1, 2.0), false},
        {"unknown kind", unknown_kind, false},
        {"stroke commit refused during a live stroke", make_arrow({0, 0}, {100, 0}), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Document document;
        ASSERT_GT(Document::add_shape(&document, make_rect({0, 0}, 10, 10), 0), 0);
        // One stored shape would put the counter at 2. The 7 makes it visible if a refusal
        // advanced the counter or worked it out afresh.
        document.next_shape_id = 7;
        document.live_stroke.active = c.live_stroke;
        const uint64_t revision = document.revision;
        EXPECT_EQ(Document::add_shape(&document, c.shape, 0), 0);
        EXPECT_EQ(document.next_shape_id, 7);
        EXPECT_EQ(document.shapes.size(), 1u);
        EXPECT_EQ(document.strokes.size(), 1u);
        EXPECT_EQ(document.journal.size(), 1u);
        EXPECT_EQ(document.revision, revision);
    }
    EXPECT_EQ(Document::add_shape(nullptr, make_arrow({0, 0}, {100, 0}), 0), 0);
}

TEST(DocumentShapesTest, AddShapeNeverOverwritesAStoredShape) {
    // A counter that lags behind the stored ids (as a file may deliver) moves past them.
    Document document;
    // Written to the store by hand, without a stroke of its own, to build a store whose ids are
    // ahead of the counter.
    document.shapes[4] = normalized(make_rect({0, 0}, 5, 5));
    document.next_shape_id = 2;
    const int32_t id = Document::add_shape(&document, make_arrow({0, 0}, {100, 0}), 0);
    ASSERT_GT(id, 0);
    // Id 2 is free, but the new shape gets 5, one past the largest stored id, and the counter
    // moves on to 6.
    EXPECT_EQ(stroke_with_id(document, id)->shape_id, 5);
    EXPECT_EQ(document.next_shape_id, 6);
    EXPECT_EQ(document.shapes.at(4).kind, rect_shape_kind);

    // No id is left to give.
    document.next_shape_id = std::numeric_limits<int32_t>::max();
    EXPECT_EQ(Document::add_shape(&document, make_arrow({0, 0}, {100, 0}), 0), 0);
    EXPECT_EQ(document.next_shape_id, std::numeric_limits<int32_t>::max());
    EXPECT_EQ(document.shapes.size(), 2u);
}

TEST(DocumentShapesTest, RegeneratingAShapeReproducesItsStroke) {
    const Shape shapes[] = {make_arrow({0, 0}, {300, 40}, 3.0, 20.0),
                            make_rect({-50, 25}, 80, 30, 1.5)};
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(shape.kind);
        // Both modes are run so that the pigment count compared below is checked in each.
        for (const int32_t mixer_mode : {0, 1}) {
            SCOPED_TRACE(mixer_mode);
            Document document;
            document.mixer_mode = mixer_mode;
            const int32_t id = Document::add_shape(&document, shape, 0);
            ASSERT_GT(id, 0);
            // A copy, since update_shape rewrites the stroke in place and a reference would
            // compare it with itself.
            const Stroke before = document.strokes[0];
            const uint64_t revision = document.revision;
            // The input is the one used at creation, so the spans must come out identical. If they
            // drifted, opening and closing an edit without a change would alter the drawing.
            ASSERT_TRUE(Document::update_shape(&document, id, shape));
            const Stroke& after = document.strokes[0];
            expect_same_spans(after.spans, before.spans);
            EXPECT_TRUE(after.bounds == before.bounds);
            EXPECT_EQ(after.chunks.size(), before.chunks.size());
            EXPECT_EQ(after.pigments.size(), before.pigments.size());
            EXPECT_EQ(after.erase, before.erase);
            EXPECT_EQ(after.aspect, before.aspect);
            EXPECT_EQ(after.stamped, before.stamped);
            // One update is one step of the revision, which is how a change made without a journal
            // entry can still be noticed.
            EXPECT_EQ(document.revision, revision + 1);
            EXPECT_EQ(document.journal.size(), 1u);  // no history of its own
        }
    }
}

TEST(DocumentShapesTest, UpdateShapeRegeneratesTheStrokeAndReindexesIt) {
    Document document;
    const int32_t id = Document::add_shape(&document, make_arrow({0, 0}, {100, 0}), 0);
    ASSERT_GT(id, 0);
    const WorldRect old_bounds = document.strokes[0].bounds;
    // Beside the old head's upper barb (about (89.2, 5.3)).
    const WorldRect old_barb{88, 4, 90, 6};
    // The search returns positions in document.strokes, not ids: the stroke at position 0 has id
    // 1. The barb comes from the head length 12 and the angle 26 degrees: x = 100 - 12 cos 26 =
    // 89.2 and y = 12 sin 26 = 5.3.
    ASSERT_EQ(document.strokes_in_rect(old_barb, 64), std::vector<int32_t>{0});
    // Emptied so that the areas found below come from the update alone.
    document.dirty_rects.clear();

    Shape moved = make_arrow({0, 200}, {600, 200});
    moved.color = {1, 0, 0};
    ASSERT_TRUE(Document::update_shape(&document, id, moved));
    const Stroke& stroke = document.strokes[0];
    EXPECT_GT(stroke.bounds.max_x, 599.0);
    EXPECT_EQ(stroke.spans.front().color, (std::array<double, 3>{1, 0, 0}));
    EXPECT_TRUE(document.shapes.at(1).points.at("b") == (Vec2{600, 200}));
    // The changed area covers the old and the new stroke.
    ASSERT_FALSE(document.dirty_rects.empty());
    // A repaint of just the new bounds would leave the old arrow on screen, so the area has to
    // reach from the old one near y = 0 to the new one at y = 200.
    const WorldRect& dirty = document.dirty_rects.back();
    EXPECT_LE(dirty.min_x, old_bounds.min_x);
    EXPECT_LE(dirty.min_y, old_bounds.min_y);
    EXPECT_GE(dirty.max_x, stroke.bounds.max_x);
    EXPECT_GE(dirty.max_y, stroke.bounds.max_y);
    // The grid knows the stroke at its new place only.
    EXPECT_EQ(document.strokes_in_rect({590, 199, 591, 201}, 64), std::vector<int32_t>{0});
    EXPECT_TRUE(document.strokes_in_rect(old_barb, 64).empty());
}

TEST(DocumentShapesTest, UpdateShapeRefusesWithoutChangingAnything) {
    Document document;
    const int32_t shape_stroke = Document::add_shape(&document, make_arrow({0, 0}, {100, 0}), 0);
    const int32_t brush_stroke = add_brush_blob(document, {500, 500}, 4);
    ASSERT_GT(shape_stroke, 0);
    ASSERT_GT(brush_stroke, 0);
    // The refusals are checked together at the end against this copy, so any one of them that
    // changed the stroke would show.
    const Stroke before = document.strokes[0];
    const uint64_t revision = document.revision;

    EXPECT_FALSE(Document::update_shape(nullptr, shape_stroke, make_arrow({0, 0}, {50, 0})));
    EXPECT_FALSE(Document::update_shape(&document, brush_stroke, make_arrow({0, 0}, {50, 0})));
    EXPECT_FALSE(Document::update_shape(&document, 99, make_arrow({0, 0}, {50, 0})));
    // A zero-length arrow fails although the stroke and its stored shape are fine, so the new
    // shape must be checked before the old one is replaced.
    EXPECT_FALSE(Document::update_shape(&document, shape_stroke, make_arrow({1, 1}, {1, 1})));
    // Every dab lies beyond the world's reach: no span results.
    EXPECT_FALSE(
        Document::update_shape(&document, shape_stroke, make_arrow({0, 0}, {2e12, 0}, 2.0)));

    EXPECT_EQ(document.revision, revision);
    expect_same_spans(document.strokes[0].spans, before.spans);
    // The stored shape must keep its old end point too; otherwise shape and stroke would no longer
    // match after a refused update.
    EXPECT_EQ(document.shapes.at(1).points.at("b").x, 100.0);
    EXPECT_EQ(document.strokes[1].shape_id, 0);
}

// A file may deliver strokes whose ids do not rise with their position; shape strokes are
// still found by id.
TEST(DocumentShapesTest, ShapeStrokesAreFoundWhateverTheOrderOfStrokeIds) {
    Document document;
    ASSERT_EQ(Document::add_shape(&document, make_arrow({0, 0}, {100, 0}), 0), 1);
    ASSERT_EQ(Document::add_shape(&document, make_rect({0, 300}, 40, 20), 0), 2);
    // The ids now fall from 50 to 2 along the list, so a binary search that expects rising ids
    // could miss a stroke.
    document.strokes[0].id = 50;  // ids 50, 2

    ASSERT_TRUE(Document::shape_for_stroke(&document, 2).has_value());
    EXPECT_EQ(Document::shape_for_stroke(&document, 2)->kind, rect_shape_kind);
    EXPECT_EQ(Document::shape_for_stroke(&document, 50)->kind, arrow_shape_kind);
    EXPECT_TRUE(Document::update_shape(&document, 2, make_rect({0, 300}, 60, 20)));
    EXPECT_EQ(document.shapes.at(2).scalars.at("hw"), 60.0);
    // With hw 60 the right edge lies at x = 60. The old half width of 40 would put this point 20
    // units away, so the hit also shows that the update took effect.
    EXPECT_EQ(Document::hit_test_shape(&document, {60, 300}, 1), 2);
    EXPECT_EQ(Document::hit_test_shape(&document, {50, 0}, 1), 50);
    EXPECT_TRUE(Document::delete_shape(&document, 2));
    // Deleting hides the stroke and leaves it in the list, so the positions of other strokes stay
    // valid.
    EXPECT_FALSE(document.strokes[1].visible);
}

TEST(DocumentShapesTest, MovingAHandleAndBackRecordsNothing) {
    Document document;
    const int32_t id = Document::add_shape(&document, make_arrow({0, 0}, {100, 0}), 0);
    ASSERT_TRUE(Document::begin_shape_edit(&document, id));
    const ShapeKind* arrow = find_shape_kind(arrow_shape_kind);
    // The tip goes out to (120, 10) and back to its exact start. The document does change in
    // between, so it is the comparison at the end of the session that finds nothing to record.
    for (const Vec2 to : {Vec2{120, 10}, Vec2{100, 0}}) {
        // Each step follows the path an editor takes: fetch a copy, drag a handle on it, hand it
        // back to update_shape.
        Shape copy = *Document::shape_for_stroke(&document, id);
        ASSERT_TRUE(arrow->drag_handle(copy, "b", to));
        ASSERT_TRUE(Document::update_shape(&document, id, copy));
    }
    // The session closes and returns true even though there was no change to record.
    EXPECT_TRUE(Document::end_shape_edit(&document));
    EXPECT_FALSE(document.shape_session.active);
    EXPECT_TRUE(document.shape_edits.empty());
    EXPECT_EQ(document.journal, std::vector<uint8_t>{kStrokeEntry});
}

TEST(DocumentShapesTest, CancelRestoresTheStartOfTheSession) {
    Document document;
    const int32_t id = Document::add_shape(&document, make_rect({0, 0}, 40, 20), 0);
    const Stroke before = document.strokes[0];
    const Shape shape_before = document.shapes.at(1);
    ASSERT_TRUE(Document::begin_shape_edit(&document, id));
    ASSERT_TRUE(Document::update_shape(&document, id, make_rect({10, 10}, 60, 5)));
    // Read after the update, so the later comparison shows that the cancel itself raises the
    // revision and views learn of the restored stroke.
    const uint64_t revision = document.revision;

    EXPECT_TRUE(Document::cancel_shape_edit(&document));
    EXPECT_FALSE(document.shape_session.active);
    EXPECT_EQ(document.shape_session.stroke_id, 0);
    EXPECT_GT(document.revision, revision);
    expect_same_spans(document.strokes[0].spans, before.spans);
    EXPECT_TRUE(document.strokes[0].bounds == before.bounds);
    EXPECT_TRUE(shapes_equal(document.shapes.at(1), shape_before));
    EXPECT_TRUE(document.shape_edits.empty());
    EXPECT_EQ(document.journal.size(), 1u);
    // The first cancel closed the session, so there is nothing left to cancel.
    EXPECT_FALSE(Document::cancel_shape_edit(&document));
}

TEST(DocumentShapesTest, SessionsAndDeletionRefuseWhileBusy) {
    Document document;
    const int32_t first = Document::add_shape(&document, make_arrow({0, 0}, {100, 0}), 0);
    const int32_t second = Document::add_shape(&document, make_arrow({0, 50}, {100, 50}), 0);
    const int32_t brush = add_brush_blob(document, {0, 0}, 3);

    EXPECT_FALSE(Document::begin_shape_edit(nullptr, first));
    EXPECT_FALSE(Document::begin_shape_edit(&document, brush));
    EXPECT_FALSE(Document::begin_shape_edit(&document, 77));
    // There is no session to end yet: the refused begins above must not have opened one.
    EXPECT_FALSE(Document::end_shape_edit(&document));

    ASSERT_TRUE(Document::begin_shape_edit(&document, first));
    // One session at a time. The refused begin must leave the first session in place, or its
    // starting state would be lost.
    EXPECT_FALSE(Document::begin_shape_edit(&document, second));
    EXPECT_EQ(document.shape_session.stroke_id, first);
    // Deletion is refused during any session, even for a stroke other than the one being edited,
    // since it would add a shape entry in the middle of the edit.
    EXPECT_FALSE(Document::delete_shape(&document, second));
    EXPECT_TRUE(Document::end_shape_edit(&document));

    // A deleted (hidden) shape stroke can still be edited.
    ASSERT_TRUE(Document::delete_shape(&document, second));
    EXPECT_TRUE(Document::begin_shape_edit(&document, second));
    EXPECT_TRUE(Document::cancel_shape_edit(&document));

    // Setting the flag is enough to stand for a stroke being drawn; the document has no further
    // live data here.
    document.live_stroke.active = true;
    EXPECT_FALSE(Document::begin_shape_edit(&document, first));
    EXPECT_FALSE(Document::delete_shape(&document, first));
    document.live_stroke.active = false;
}

TEST(DocumentShapesTest, EndingASessionWaitsForTheLiveStroke) {
    Document document;
    const int32_t id = Document::add_shape(&document, make_arrow({0, 0}, {100, 0}), 0);
    ASSERT_TRUE(Document::begin_shape_edit(&document, id));
    ASSERT_TRUE(Document::update_shape(&document, id, make_arrow({0, 0}, {200, 0})));

    PointerSample sample;
    sample.x = 300;
    sample.y = 300;
    sample.pressure = 1;
    // A live stroke may start while a session is open. It puts its own entry in the journal at
    // once, which the copy taken next includes.
    ASSERT_GT(Document::begin_live_stroke(&document, sample, {0, 0, 0}, BrushSettings{}, 0), 0);
    const std::vector<uint8_t> journal = document.journal;
    // Ending now would place the shape entry above that of the live stroke, and the cancel below
    // can take its own entry back only while it is the newest. The session stays open so that the
    // caller can end it later.
    EXPECT_FALSE(Document::end_shape_edit(&document));
    EXPECT_TRUE(document.shape_session.active);
    EXPECT_EQ(document.journal, journal);
    EXPECT_TRUE(document.shape_edits.empty());

    // Cancelling the live stroke takes its own entry back, because it is still the newest.
    Document::cancel_live_stroke(&document);
    EXPECT_EQ(document.journal, std::vector<uint8_t>{kStrokeEntry});
    EXPECT_EQ(document.strokes.size(), 1u);

    ASSERT_TRUE(Document::end_shape_edit(&document));
    EXPECT_EQ(document.journal, (std::vector<uint8_t>{kStrokeEntry, kShapeEntry}));
    // The next undo is the shape edit, not a stroke.
    ASSERT_TRUE(document.undo());
    EXPECT_EQ(document.shapes.at(1).points.at("b").x, 100.0);
    EXPECT_TRUE(document.strokes[0].visible);
}

TEST(DocumentShapesTest, UndoAndRedoOfCreateEditRestyleAndDelete) {
    Document document;
    const ShapeKind* rect = find_shape_kind(rect_shape_kind);
    const int32_t id = Document::add_shape(&document, make_rect({0, 0}, 40, 20, 2.0), 0);
    ASSERT_GT(id, 0);
    // These snapshots are copies, because the stroke at position 0 is rewritten by each step and
    // compared with them during undo and redo.
    const Stroke created = document.strokes[0];

    // Edit: drag the south-east corner.
    ASSERT_TRUE(Document::begin_shape_edit(&document, id));
    Shape edited = *Document::shape_for_stroke(&document, id);
    // The drag changes the fetched copy alone; the document follows with the update on the next
    // line.
    ASSERT_TRUE(rect->drag_handle(edited, "se", {80, 60}));
    ASSERT_TRUE(Document::update_shape(&document, id, edited));
    ASSERT_TRUE(Document::end_shape_edit(&document));
    const Stroke after_edit = document.strokes[0];

    // Restyle: a wider red line.
    Shape restyled = edited;
    restyled.width = 6;
    restyled.color = {1, 0, 0};
    ASSERT_TRUE(Document::begin_shape_edit(&document, id));
    ASSERT_TRUE(Document::update_shape(&document, id, restyled));
    ASSERT_TRUE(Document::end_shape_edit(&document));
    const Stroke after_restyle = document.strokes[0];

    // Delete, twice: the second is refused.
    ASSERT_TRUE(Document::delete_shape(&document, id));
    EXPECT_FALSE(Document::delete_shape(&document, id));
    EXPECT_FALSE(document.strokes[0].visible);
    // Deleting keeps the shape in the store, which lets an undo bring back a stroke that can still
    // be edited.
    EXPECT_EQ(document.shapes.size(), 1u);
    EXPECT_EQ(document.journal,
              (std::vector<uint8_t>{kStrokeEntry, kShapeEntry, kShapeEntry, kShapeEntry}));
    // The creation is a stroke entry, so the shape edits hold three: edit, restyle and delete. The
    // cursor stands after the last of them.
    EXPECT_EQ(document.shape_edit_cursor, 3u);

    // Undo the delete: visible again, and deletable again.
    ASSERT_TRUE(document.undo());
    EXPECT_TRUE(document.strokes[0].visible);
    // Undo the restyle.
    ASSERT_TRUE(document.undo());
    EXPECT_EQ(document.shapes.at(1).width, 2.0);
    expect_same_spans(document.strokes[0].spans, after_edit.spans);
    // Undo the edit.
    ASSERT_TRUE(document.undo());
    // The expected rectangle is normalised first, because that is the form in which add_shape
    // stored it.
    EXPECT_TRUE(shapes_equal(document.shapes.at(1), normalized(make_rect({0, 0}, 40, 20, 2.0))));
    expect_same_spans(document.strokes[0].spans, created.spans);
    // Undo the creation hides the stroke.
    ASSERT_TRUE(document.undo());
    EXPECT_FALSE(document.strokes[0].visible);
    // The point lies on the right edge at x = 40, so it would be hit if the stroke were still
    // visible.
    EXPECT_EQ(Document::hit_test_shape(&document, {40, 0}, 2), 0);

    // Redo all four.
    ASSERT_TRUE(document.redo());
    EXPECT_TRUE(document.strokes[0].visible);
    ASSERT_TRUE(document.redo());
    expect_same_spans(document.strokes[0].spans, after_edit.spans);
    ASSERT_TRUE(document.redo());
    EXPECT_EQ(document.shapes.at(1).color, (std::array<double, 3>{1, 0, 0}));
    expect_same_spans(document.strokes[0].spans, after_restyle.spans);
    ASSERT_TRUE(document.redo());
    EXPECT_FALSE(document.strokes[0].visible);
    // Four steps were undone and redone, so a fifth redo finds nothing.
    EXPECT_FALSE(document.redo());

    // Undo of the delete, then a fresh delete drops the redo tail.
    ASSERT_TRUE(document.undo());
    ASSERT_TRUE(document.undo());
    ASSERT_TRUE(Document::delete_shape(&document, id));
    // The two undos take the cursor from 3 to 1. The new delete drops the undone restyle and
    // delete, then adds its own entry: 1 + 1 = 2.
    EXPECT_EQ(document.shape_edits.size(), 2u);
    EXPECT_EQ(document.shape_edit_cursor, 2u);
    EXPECT_FALSE(document.redo());
}

TEST(DocumentShapesTest, UndoOfAShapeEditWaitsForTheSession) {
    Document document;
    const int32_t id = Document::add_shape(&document, make_arrow({0, 0}, {100, 0}), 0);
    ASSERT_TRUE(Document::delete_shape(&document, id));
    ASSERT_TRUE(Document::begin_shape_edit(&document, id));
    // The newest entry belongs to a shape edit. Undoing it during a session would change the
    // stroke under the edit, so both the undo and the cursor stay put.
    EXPECT_FALSE(document.undo());
    EXPECT_EQ(document.shape_edit_cursor, 1u);
    // Nothing was changed in the session, so no entry is added and the next undo reaches the
    // delete.
    ASSERT_TRUE(Document::end_shape_edit(&document));
    EXPECT_TRUE(document.undo());
}

TEST(DocumentShapesTest, EditAfterAnOriginMoveKeepsItsGeometry) {
    Document document;
    const int32_t id = Document::add_shape(&document, make_arrow({0, 0}, {100, 0}), 0);
    ASSERT_TRUE(document.rebase_origin({1000, 500}, nullptr));
    // Stored points lose the shift: (100, 0) becomes (-900, -500). The world origin takes the
    // opposite sign of the shift, as it says where the old origin now lies.
    ASSERT_TRUE(document.world_origin == (Vec2{-1000, -500}));
    ASSERT_FALSE(document.shapes.at(1).anchor_points.empty());

    // Move the tip to (400, 300) in the shifted coordinates.
    ASSERT_TRUE(Document::begin_shape_edit(&document, id));
    Shape copy = *Document::shape_for_stroke(&document, id);
    ASSERT_FALSE(copy.anchor_points.empty());  // the caller's copy carries the old anchors
    ASSERT_TRUE(find_shape_kind(arrow_shape_kind)->drag_handle(copy, "b", {400, 300}));
    ASSERT_TRUE(Document::update_shape(&document, id, copy));
    // The anchors describe the points before the edit. If they were kept, a later origin move
    // could place the tip from its old anchor instead of from (400, 300).
    EXPECT_TRUE(document.shapes.at(1).anchor_points.empty());
    ASSERT_TRUE(Document::end_shape_edit(&document));
    EXPECT_TRUE(document.shape_edits.back().shape_after.anchor_points.empty());

    // Compares the stored tip exactly and the stroke through its bounds, so a step that moves the
    // shape but forgets the stroke fails too.
    const auto tip_at = [&](Vec2 expected) {
        EXPECT_TRUE(document.shapes.at(1).points.at("b") == expected);
        // The stroke follows the shape: its far end reaches the tip.
        const WorldRect bounds = document.strokes[0].bounds;
        EXPECT_LE(bounds.min_x, expected.x);
        EXPECT_GE(bounds.max_x, expected.x);
        EXPECT_GE(bounds.max_y, expected.y);
    };
    tip_at({400, 300});

    // Undo and redo in the same origin.
    ASSERT_TRUE(document.undo());
    // The original tip (100, 0) seen from the moved origin: (-900, -500).
    tip_at({100 - 1000, 0 - 500});
    ASSERT_TRUE(document.redo());
    tip_at({400, 300});

    // Move the origin back: the edited tip keeps its place on the canvas.
    ASSERT_TRUE(document.rebase_origin({-1000, -500}, nullptr));
    ASSERT_TRUE(document.world_origin == (Vec2{0, 0}));
    // Moving back adds the shift again: 400 + 1000 = 1400 and 300 + 500 = 800.
    tip_at({1400, 800});

    // Undo and redo across the origin move.
    ASSERT_TRUE(document.undo());
    // The entry was recorded under the other origin, where this tip was (-900, -500). Undo has to
    // convert it to the present origin; putting the recorded numbers back as they are would
    // misplace the arrow.
    tip_at({100, 0});
    ASSERT_TRUE(document.redo());
    tip_at({1400, 800});
}

TEST(DocumentShapesTest, HitTestPrefersHigherLayersThenLaterStrokes) {
    Document document;
    document.layers.push_back(Layer{1, "Layer 1", true, 1.0, 0});
    // The order runs from bottom to top, so the id added last lies above the others.
    document.layer_order.push_back(1);  // layer 1 above layer 0

    // Two crossing arrows on layer 0 and one on layer 1, all through (50, 0).
    const int32_t lower_early = Document::add_shape(&document, make_arrow({0, 0}, {100, 0}), 0);
    const int32_t lower_late = Document::add_shape(&document, make_arrow({50, -50}, {50, 50}), 0);
    ASSERT_GT(lower_early, 0);
    ASSERT_GT(lower_late, 0);
    EXPECT_EQ(Document::hit_test_shape(&document, {50, 0}, 1), lower_late);

    // Editing the earlier stroke registers it last in its cells; the later one still wins.
    ASSERT_TRUE(Document::update_shape(&document, lower_early, make_arrow({0, 0}, {110, 0})));
    // The grid may list the edited stroke last, so the hit test has to go by position in the
    // stroke list and not by the order the grid returns.
    EXPECT_EQ(Document::hit_test_shape(&document, {50, 0}, 1), lower_late);

    // A brush stroke above them all is not a shape and is ignored.
    ASSERT_GT(add_brush_blob(document, {50, 0}, 30, 1), 0);
    EXPECT_EQ(Document::hit_test_shape(&document, {50, 0}, 1), lower_late);

    const int32_t upper = Document::add_shape(&document, make_arrow({20, 0}, {80, 0}), 1);
    ASSERT_GT(upper, 0);
    EXPECT_EQ(Document::hit_test_shape(&document, {50, 0}, 1), upper);

    // A hidden layer is passed over, then a hidden stroke.
    document.layers.back().visible = false;
    EXPECT_EQ(Document::hit_test_shape(&document, {50, 0}, 1), lower_late);
    ASSERT_TRUE(Document::delete_shape(&document, lower_late));
    EXPECT_EQ(Document::hit_test_shape(&document, {50, 0}, 1), lower_early);
    // Only the earlier arrow lies along y = 0 at x = 5.
    EXPECT_EQ(Document::hit_test_shape(&document, {5, 0}, 0), lower_early);

    EXPECT_EQ(Document::hit_test_shape(nullptr, {50, 0}, 1), 0);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // A point that is not a number gives no hit, the same 0 as for empty canvas.
    EXPECT_EQ(Document::hit_test_shape(&document, {nan, 0}, 1), 0);
}

TEST(DocumentShapesTest, HitTestToleranceIsMeasuredFromTheLineEdge) {
    Document document;
    // Width 2: the line's edge lies 1 unit from its axis at y = 0.
    const int32_t id = Document::add_shape(&document, make_arrow({0, 0}, {200, 0}, 2.0, 6.0), 0);
    ASSERT_GT(id, 0);
    struct Case {
        Vec2 point;
        double tolerance;
        int32_t expected;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // At (100, 3) the edge is 3 - 1 = 2 away: tolerance 2 hits, 1.5 misses. A tolerance of NaN
    // acts as 0, so 0.9 hits and 1.5 misses, and -4 is not taken as 4. The tail end is rounded:
    // (-2.5, 0) lies 1.5 beyond the edge and is hit, (-3, 0) lies 2 beyond and is not.
    const Case cases[] = {
        {{100, 0.5}, 0, id},  {{100, 3}, 1.5, 0},   {{100, 3}, 2, id},
        {{100, -3}, 2, id},   {{100, 3}, -4, 0},    {{100, 0.9}, nan, id},
        {{100, 1.5}, nan, 0}, {{-2.5, 0}, 1.5, id}, {{-3, 0}, 1.5, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.point.x << "," << c.point.y << " tolerance " << c.tolerance);
        EXPECT_EQ(Document::hit_test_shape(&document, c.point, c.tolerance), c.expected);
    }
}

}  // namespace
}  // namespace tarnwick
