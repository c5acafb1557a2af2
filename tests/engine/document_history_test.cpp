/*
 * Exercises undo, redo and the history preview of a document. The journal is a list of bytes
 * naming the kind of each entry, while the recorded data sits in a separate store per kind with
 * its own cursor, so a step has to find both in agreement and move both together. Some tests
 * create entries through the document's own calls; others fill a store and the journal by hand and
 * must then set the cursors themselves. Recorded positions belong to the origin they were taken
 * in, so several tests rebase the document between recording and applying and check the
 * translation. Refused steps are checked by cursors and revision staying put.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "document_test_support.h"
#include "engine/document.h"
#include "engine/history.h"
#include "engine/shape_kinds.h"

namespace tarnwick {
namespace {

using test::stroke_through;

// Returns the id the document gave the stroke. Ids start at 1 in a new document, so callers that
// only need success check for a value above 0.
int32_t commit_line(Document& document, Vec2 from, Vec2 to) {
    return document.commit_stroke(stroke_through(document, {from, to}, 1.0, {0.5, 0.5, 0.5}));
}

// Copies the fields one by one, so later changes to the document don't reach the snapshot. The
// journal, its cursor, the shapes and the text notes are not copied. The world origin is, because
// applying the snapshot later needs to know which origin its coordinates refer to.
DocumentSnapshot capture(const Document& d) {
    DocumentSnapshot s;
    s.next_stroke_id = d.next_stroke_id;
    s.revision = d.revision;
    s.mixer_mode = d.mixer_mode;
    s.strokes = d.strokes;
    s.layers = d.layers;
    s.layer_order = d.layer_order;
    s.active_layer = d.active_layer;
    s.selection = d.selection;
    s.clip_to_selection = d.clip_to_selection;
    s.stroke_order = d.stroke_order;
    s.stroke_cursor = d.stroke_cursor;
    s.stroke_floor = d.stroke_floor;
    s.next_pin_id = d.next_pin_id;
    s.pins = d.pins;
    s.paper_image = d.paper_image;
    s.stored_view = d.stored_view;
    s.brush_style = d.brush_style;
    s.stored_color = d.stored_color;
    s.paper = d.paper;
    s.selection_transforms = d.selection_transforms;
    s.selection_transform_cursor = d.selection_transform_cursor;
    s.world_origin = d.world_origin;
    return s;
}

// Takes the list by value, so the caller's strokes keep their positions and can serve as the
// "before" side of the same record.
std::vector<Stroke> moved(const Document& document, std::vector<Stroke> strokes, Vec2 by) {
    for (Stroke& stroke : strokes) {
        for (StrokeSpan& span : stroke.spans) {
            span.p0 = span.p0 + by;
            span.p1 = span.p1 + by;
        }
        // Has to follow the span changes: finalising first would leave whatever is derived from
        // the spans describing the old position.
        document.finalize_stroke(stroke);
    }
    return strokes;
}

// Undo hides a stroke and keeps it in the list, which is why redo can show it again at the same
// index. The newest stroke goes first on undo, and the oldest hidden one returns first on redo.
TEST(History, UndoHidesStrokesOneAtATimeAndRedoShowsThem) {
    Document document;
    ASSERT_EQ(commit_line(document, {0, 0}, {10, 0}), 1);
    ASSERT_EQ(commit_line(document, {0, 20}, {10, 20}), 2);
    const uint64_t revision = document.revision;
    // Drops the rectangles left by the two commits, so the single one counted below comes from the
    // undo.
    document.dirty_rects.clear();

    EXPECT_TRUE(document.undo());
    EXPECT_FALSE(document.strokes[1].visible);
    EXPECT_TRUE(document.strokes[0].visible);
    EXPECT_EQ(document.revision, revision + 1);
    EXPECT_EQ(document.dirty_rects.size(), 1u);
    EXPECT_TRUE(document.undo());
    EXPECT_FALSE(document.strokes[0].visible);
    EXPECT_EQ(document.revision, revision + 2);
    // Both cursors are at 0, so there is nothing left to undo. The refused call must not raise the
    // revision, which stays at two steps above the start.
    EXPECT_FALSE(document.undo());
    EXPECT_EQ(document.journal_cursor, 0u);
    EXPECT_EQ(document.stroke_cursor, 0u);
    EXPECT_EQ(document.revision, revision + 2);

    EXPECT_TRUE(document.redo());
    EXPECT_TRUE(document.strokes[0].visible);
    EXPECT_FALSE(document.strokes[1].visible);
    EXPECT_TRUE(document.redo());
    EXPECT_TRUE(document.strokes[1].visible);
    EXPECT_FALSE(document.redo());
    EXPECT_EQ(document.journal_cursor, 2u);
    EXPECT_EQ(document.stroke_cursor, 2u);
    // Two undos and two redos that took effect give 4; the refused undo and the refused redo add
    // nothing.
    EXPECT_EQ(document.revision, revision + 4);
}

// The step still counts as done and returns true, since the entry has been passed. As nothing
// changes on screen, there is no new revision and no rectangle to repaint.
TEST(History, UndoOfAnAlreadyHiddenStrokeMovesTheCursorsWithoutARevisionStep) {
    Document document;
    ASSERT_GT(commit_line(document, {0, 0}, {10, 0}), 0);
    document.strokes[0].visible = false;
    const uint64_t revision = document.revision;
    document.dirty_rects.clear();

    EXPECT_TRUE(document.undo());
    EXPECT_EQ(document.revision, revision);
    EXPECT_TRUE(document.dirty_rects.empty());
    EXPECT_EQ(document.stroke_cursor, 0u);
    EXPECT_EQ(document.journal_cursor, 0u);
}

// Covers the ways a stroke step is refused: the cursor at its floor, an order entry that points
// past the strokes, and a null document.
TEST(History, StrokeUndoStopsAtTheFloorAndAtAnIndexOutsideTheStrokes) {
    Document document;
    ASSERT_GT(commit_line(document, {0, 0}, {10, 0}), 0);
    ASSERT_GT(commit_line(document, {0, 5}, {10, 5}), 0);
    // With two strokes the cursor starts at 2. The first undo takes it to 1, which equals the
    // floor, so the second is refused and the first stroke stays visible.
    document.stroke_floor = 1;
    EXPECT_TRUE(document.undo());
    EXPECT_FALSE(document.undo());
    EXPECT_EQ(document.journal_cursor, 1u);
    EXPECT_TRUE(document.strokes[0].visible);

    document.stroke_floor = 0;
    // The floor is lifted first, so the refusal can only come from the index: 99 is far outside a
    // list of two strokes. The cursor must stay at 1 and not step over the bad entry.
    document.stroke_order[0] = 99;
    EXPECT_FALSE(document.undo());
    EXPECT_EQ(document.stroke_cursor, 1u);
    EXPECT_FALSE(Document::hide_stroke_at_cursor(nullptr));
    EXPECT_FALSE(Document::show_stroke_at_cursor(nullptr));
}

// Committing while an entry is undone cuts the journal at the cursor and removes the hidden stroke
// too. The list goes from ids 1, 2 to ids 1, 3: the index is reused, the id is not.
TEST(History, ANewStrokeAfterAnUndoDropsTheRedoTail) {
    Document document;
    ASSERT_EQ(commit_line(document, {0, 0}, {10, 0}), 1);
    ASSERT_EQ(commit_line(document, {0, 5}, {10, 5}), 2);
    ASSERT_TRUE(document.undo());
    ASSERT_EQ(commit_line(document, {0, 9}, {10, 9}), 3);

    EXPECT_FALSE(document.redo());
    EXPECT_EQ(document.journal.size(), 2u);
    EXPECT_EQ(document.journal_cursor, 2u);
    ASSERT_EQ(document.strokes.size(), 2u);
    EXPECT_EQ(document.strokes[1].id, 3);
    EXPECT_TRUE(document.undo());
    EXPECT_FALSE(document.strokes[1].visible);
    EXPECT_TRUE(document.undo());
    EXPECT_FALSE(document.undo());
}

// Text and stroke entries share one journal, so a new entry of either kind discards whatever was
// waiting for redo, here an undone stroke.
TEST(History, TextChangesUndoAndRedoInLineWithStrokes) {
    Document document;
    ASSERT_GT(commit_line(document, {0, 0}, {10, 0}), 0);
    ASSERT_TRUE(document.undo());
    TextNote note;
    note.box = {0, 0, 40, 18};
    const uint64_t id = document.add_text(note);
    ASSERT_GT(id, 0u);

    // The new text entry replaced the undone stroke's entry.
    EXPECT_FALSE(document.redo());
    ASSERT_EQ(document.journal.size(), 1u);
    EXPECT_EQ(document.journal[0], static_cast<uint8_t>(HistoryKind::text_edit));

    EXPECT_EQ(document.history_preview(false).name, "text");
    // Undoing an added note removes it, so the lookup by id gives null; the redo brings it back
    // under the same id.
    ASSERT_TRUE(document.undo());
    EXPECT_EQ(document.find_text(id), nullptr);
    EXPECT_EQ(document.text_edit_cursor, 0u);
    EXPECT_FALSE(document.undo());
    ASSERT_TRUE(document.redo());
    EXPECT_NE(document.find_text(id), nullptr);
    EXPECT_EQ(document.text_edit_cursor, 1u);
    EXPECT_EQ(document.journal_cursor, 1u);
}

// Sizes are half extents: 40 and 20 around (0, 0) reach from -40 to 40 and from -20 to 20 at angle
// 0. The scalars are stored under string keys, so a misspelt key would still compile.
Shape make_rect(Vec2 center, double half_width, double half_height) {
    Shape shape;
    shape.kind = rect_shape_kind;
    set_shape_point(shape, "center", center);
    set_shape_scalar(shape, "hw", half_width);
    set_shape_scalar(shape, "hh", half_height);
    set_shape_scalar(shape, "theta", 0);
    set_shape_scalar(shape, "radius", 0);
    return shape;
}

// Adding a shape is journalled as an ordinary stroke entry (0) and deleting it as a shape entry
// (3). Deletion hides the stroke and leaves it in the list, so its bounds are still there for the
// preview.
TEST(ShapeHistory, ADeletedRectangleComesBackAndGoesAgain) {
    Document document;
    const int32_t id = Document::add_shape(&document, make_rect({0, 0}, 40, 20), 0);
    ASSERT_GT(id, 0);
    ASSERT_TRUE(Document::delete_shape(&document, id));
    ASSERT_EQ(document.journal, (std::vector<uint8_t>{0, 3}));

    HistoryPreview preview = document.history_preview(false);
    EXPECT_TRUE(preview.valid);
    EXPECT_EQ(preview.kind, 3);
    EXPECT_EQ(preview.name, "delete rectangle");
    EXPECT_TRUE(preview.has_bounds);
    EXPECT_TRUE(preview.before == document.strokes[0].bounds);

    ASSERT_TRUE(document.undo());
    EXPECT_TRUE(document.strokes[0].visible);
    EXPECT_EQ(document.shape_edit_cursor, 0u);
    EXPECT_EQ(document.journal_cursor, 1u);
    // After the undo the same entry is the next one to redo, and its name does not depend on the
    // direction.
    EXPECT_EQ(document.history_preview(true).name, "delete rectangle");

    // Shape entries wait while a shape is being edited; strokes do not.
    ASSERT_TRUE(Document::begin_shape_edit(&document, id));
    EXPECT_FALSE(document.redo());
    EXPECT_TRUE(document.strokes[0].visible);
    // Cancelling closes the session and leaves the waiting entry in place, so the redo that was
    // just refused now succeeds.
    ASSERT_TRUE(Document::cancel_shape_edit(&document));

    ASSERT_TRUE(document.redo());
    EXPECT_FALSE(document.strokes[0].visible);
    EXPECT_EQ(document.shape_edit_cursor, 1u);
    EXPECT_EQ(document.journal_cursor, 2u);
}

// The record holds spans around x = 1000. Undo must shift both the spans and the shape's own
// points into the current origin, otherwise the rectangle would come back 1000 units away.
TEST(ShapeHistory, AnEditRecordedBeforeAnOriginMoveIsUndoneInTheNewOrigin) {
    Document document;
    const int32_t id = Document::add_shape(&document, make_rect({1000, 0}, 40, 20), 0);
    ASSERT_GT(id, 0);
    // A copy taken before the edit, because update_shape replaces the stroke's spans when the half
    // width goes from 40 to 60.
    const std::vector<StrokeSpan> created = document.strokes[0].spans;
    ASSERT_TRUE(Document::begin_shape_edit(&document, id));
    ASSERT_TRUE(Document::update_shape(&document, id, make_rect({1000, 0}, 60, 20)));
    ASSERT_TRUE(Document::end_shape_edit(&document));
    EXPECT_EQ(document.history_preview(false).name, "rectangle change");

    Vec2 translation;
    // The argument is a step relative to the current origin, not a new absolute one. Moving the
    // origin by 1000 shifts the contents by -1000, so the centre recorded at x = 1000 is expected
    // at 0 after the undo.
    ASSERT_TRUE(document.rebase_origin({1000, 0}, &translation));
    ASSERT_TRUE(document.undo());
    EXPECT_EQ(document.shapes.at(document.strokes[0].shape_id).points.at("center").x, 0.0);
    ASSERT_EQ(document.strokes[0].spans.size(), created.size());
    for (size_t i = 0; i < created.size(); ++i) {
        EXPECT_EQ(document.strokes[0].spans[i].p0.x, created[i].p0.x + translation.x);
    }
    // Moving back to the origin of the record restores the recorded spans exactly.
    ASSERT_TRUE(document.rebase_origin({-1000, 0}, nullptr));
    for (size_t i = 0; i < created.size(); ++i) {
        EXPECT_EQ(document.strokes[0].spans[i].p0.x, created[i].p0.x);
        EXPECT_EQ(document.strokes[0].spans[i].p1.y, created[i].p1.y);
    }
}

// The journal cursor sits between entries: undo reads the byte just before it and redo the byte at
// it. With {0, 7, 0}, undo at cursor 2 and redo at cursor 1 therefore both meet the 7, and neither
// may step over it.
TEST(History, AByteOutsideTheKindsIsNeverApplied) {
    Document document;
    ASSERT_GT(commit_line(document, {0, 0}, {10, 0}), 0);
    document.journal = {0, 7, 0};
    document.journal_cursor = 2;
    EXPECT_FALSE(document.undo());
    EXPECT_EQ(document.journal_cursor, 2u);
    document.journal_cursor = 1;
    EXPECT_FALSE(document.redo());
    EXPECT_EQ(document.journal_cursor, 1u);

    document.journal_cursor = 2;
    const HistoryPreview preview = document.history_preview(false);
    EXPECT_FALSE(preview.valid);
    // The preview reports the raw byte even when it can't be applied, so callers have to look at
    // valid before they use the kind.
    EXPECT_EQ(preview.kind, 7);
}

// One document whose journal holds one entry of every kind, each applied, with the live
// stroke or the shape session open as the case says.
class HistoryRefusalTest : public ::testing::Test {
protected:
    // Fills the stores directly, with no journal entries of their own; until a test overwrites it,
    // the journal holds the two stroke entries. The strokes have to be committed first, since the
    // records below copy them.
    void SetUp() override {
        ASSERT_GT(commit_line(document, {0, 0}, {10, 0}), 0);
        ASSERT_GT(commit_line(document, {0, 5}, {10, 5}), 0);

        SnapshotEdit snapshot;
        snapshot.before = capture(document);
        snapshot.after = capture(document);
        document.snapshot_edits.push_back(snapshot);
        // A store's cursor counts its applied entries, so 1 in a store of one entry means applied
        // and ready to be undone. The stores below follow the same pattern.
        document.snapshot_edit_cursor = 1;

        SelectionTransformEdit transform;
        transform.strokes_before = {document.strokes[0]};
        // The document's own stroke is not moved; the shifted copy lives in the record alone, so
        // the stroke still starts at x = 0.
        transform.strokes_after = moved(document, {document.strokes[0]}, {3, 0});
        document.selection_transforms.push_back(transform);
        document.selection_transform_cursor = 1;

        ShapeEdit shape_edit;
        shape_edit.stroke_id = document.strokes[1].id;
        shape_edit.stroke_before = document.strokes[1];
        shape_edit.stroke_after = document.strokes[1];
        document.shape_edits.push_back(shape_edit);
        document.shape_edit_cursor = 1;

        TextEdit text_edit;
        text_edit.text_id = 1;
        // A note that exists after the change but not before it is an addition. It is never put
        // into the document, so text_notes stays empty.
        text_edit.has_after = true;
        text_edit.after.id = 1;
        document.text_edits.push_back(text_edit);
        document.text_edit_cursor = 1;
    }

    // The journal cursor is passed in because tests set it themselves. The other values are those
    // SetUp leaves: 2 for the two strokes and 1 for each store with one record.
    void expect_cursors_unchanged(uint64_t journal_cursor) {
        EXPECT_EQ(document.journal_cursor, journal_cursor);
        EXPECT_EQ(document.stroke_cursor, 2u);
        EXPECT_EQ(document.snapshot_edit_cursor, 1u);
        EXPECT_EQ(document.selection_transform_cursor, 1u);
        EXPECT_EQ(document.shape_edit_cursor, 1u);
        EXPECT_EQ(document.text_edit_cursor, 1u);
    }

    Document document;
};

// Strokes, snapshots, selection transforms and text are refused during a live stroke, and shape
// entries during a shape session. A refusal must leave the cursors, the revision and the contents
// as they were.
TEST_F(HistoryRefusalTest, UndoAndRedoAreRefusedWhileALiveStrokeOrAShapeEditIsOpen) {
    struct Case {
        const char* name;
        HistoryKind kind;
        bool live_stroke;
        bool shape_session;
    };
    const Case cases[] = {
        {"stroke, live stroke", HistoryKind::stroke, true, false},
        {"snapshot, live stroke", HistoryKind::snapshot_edit, true, false},
        {"selection transform, live stroke", HistoryKind::selection_transform, true, false},
        {"text, live stroke", HistoryKind::text_edit, true, false},
        {"shape, shape session", HistoryKind::shape_edit, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Two entries of the same kind with the cursor between them, so undo and redo both meet
        // the kind under test.
        document.journal = {static_cast<uint8_t>(c.kind), static_cast<uint8_t>(c.kind)};
        document.journal_cursor = 1;
        // Both flags are written in every round, which also clears what the previous case had set.
        document.live_stroke.active = c.live_stroke;
        document.shape_session.active = c.shape_session;
        const uint64_t revision = document.revision;

        EXPECT_FALSE(document.undo());
        expect_cursors_unchanged(1);
        EXPECT_FALSE(document.redo());
        expect_cursors_unchanged(1);
        EXPECT_EQ(document.revision, revision);
        EXPECT_TRUE(document.strokes[0].visible);
        EXPECT_TRUE(document.strokes[1].visible);
        EXPECT_EQ(document.strokes[0].spans[0].p0.x, 0.0);
        EXPECT_TRUE(document.text_notes.empty());
    }
}

// Journal and store disagree here: the journal says an entry is applied, while the store's cursor
// at 0 says none is. Undo must refuse and not read the record before index 0, and the preview is
// invalid but still names the kind.
TEST_F(HistoryRefusalTest, AKindWhoseStoreHasNothingAtItsCursorIsNotApplied) {
    const HistoryKind kinds[] = {HistoryKind::snapshot_edit, HistoryKind::selection_transform,
                                 HistoryKind::shape_edit, HistoryKind::text_edit};
    document.snapshot_edit_cursor = 0;
    document.selection_transform_cursor = 0;
    document.shape_edit_cursor = 0;
    document.text_edit_cursor = 0;
    for (const HistoryKind kind : kinds) {
        SCOPED_TRACE(static_cast<int>(kind));
        document.journal = {static_cast<uint8_t>(kind)};
        document.journal_cursor = 1;
        EXPECT_FALSE(document.undo());
        EXPECT_EQ(document.journal_cursor, 1u);
        const HistoryPreview preview = document.history_preview(false);
        EXPECT_FALSE(preview.valid);
        EXPECT_EQ(preview.kind, static_cast<uint8_t>(kind));
    }
}

// Both snapshots are taken at origin (0, 0) and applied after the origin has moved by 100 in x.
// Strokes and the view centre must therefore arrive shifted by -100, while the colour comes back
// unchanged.
TEST(SnapshotHistory, UndoAndRedoRestoreTheWholeDocumentInTheCurrentOrigin) {
    Document document;
    const DocumentSnapshot before = capture(document);
    ASSERT_GT(commit_line(document, {100, 50}, {110, 50}), 0);
    document.stored_view.center_x = 105.0;
    document.stored_color.r = 0.25;
    DocumentSnapshot after = capture(document);
    // Higher than the document's own revision, to show that applying a snapshot never lets the
    // number fall back. Undo gives the current revision plus one, as "before" is lower; redo gives
    // 1000 + 1.
    after.revision = 1000;

    // The snapshots were taken at origin (0, 0); the document has moved since.
    ASSERT_TRUE(document.rebase_origin({100.0, 0.0}, nullptr));
    SnapshotEdit edit;
    edit.sub_kind = 3;
    edit.before = before;
    edit.after = after;
    document.snapshot_edits.push_back(edit);
    document.snapshot_edit_cursor = 1;
    // Adds the journal entry and moves the journal cursor past it, matching the store cursor set
    // by hand above.
    document.push_history(HistoryKind::snapshot_edit);
    const uint64_t revision = document.revision;
    // Cleared so that the check after the undo sees the flag set by the snapshot and not by an
    // earlier step.
    document.full_invalidation = false;
    const int32_t next_id = document.next_stroke_id;

    EXPECT_EQ(document.history_preview(false).name, "transform");
    ASSERT_TRUE(document.undo());
    EXPECT_EQ(document.snapshot_edit_cursor, 0u);
    EXPECT_TRUE(document.strokes.empty());
    EXPECT_TRUE(document.stroke_order.empty());
    EXPECT_EQ(document.stored_view.center_x, -100.0);
    EXPECT_EQ(document.stored_color.r, 0.0);
    EXPECT_EQ(document.revision, revision + 1);
    EXPECT_TRUE(document.full_invalidation);
    // Stroke ids are never handed out twice, even when the snapshot's counter is lower.
    EXPECT_EQ(document.next_stroke_id, next_id);

    ASSERT_TRUE(document.redo());
    EXPECT_EQ(document.snapshot_edit_cursor, 1u);
    ASSERT_EQ(document.strokes.size(), 1u);
    EXPECT_EQ(document.strokes[0].spans[0].p0.x, 0.0);
    // The view centre was recorded at 105, and 105 - 100 = 5. The undo above gives -100 the same
    // way, from a recorded 0.
    EXPECT_EQ(document.stored_view.center_x, 5.0);
    EXPECT_EQ(document.stored_color.r, 0.25);
    EXPECT_EQ(document.revision, 1001u);
    // Shows that the lookup by area was brought up to date as well: the stroke recorded from x =
    // 100 is found around x = 0. The result lists indices into strokes, so it is 0 although the
    // stroke's id is 1.
    EXPECT_EQ(document.strokes_in_rect({-1, 49, 1, 51}, 64), std::vector<int32_t>{0});
}

// A snapshot is not taken at its word. The document has one stroke, so a cursor of 40 and a floor
// of 50 both become 1; no transforms were captured, so that cursor becomes 0. A zoom of 0 falls
// back to 1 and texture type 9 to 0.
TEST(SnapshotHistory, CursorsAreClampedAndSettingsSanitised) {
    Document document;
    ASSERT_GT(commit_line(document, {0, 0}, {10, 0}), 0);
    DocumentSnapshot snapshot = capture(document);
    snapshot.stroke_cursor = 40;
    snapshot.stroke_floor = 50;
    snapshot.selection_transform_cursor = 3;
    snapshot.stored_view.zoom = 0.0;
    snapshot.paper.texture_type = 9;
    ASSERT_TRUE(document.apply_snapshot(snapshot));
    EXPECT_EQ(document.stroke_cursor, 1u);
    EXPECT_EQ(document.stroke_floor, 1u);
    EXPECT_EQ(document.selection_transform_cursor, 0u);
    EXPECT_EQ(document.stored_view.zoom, 1.0);
    EXPECT_EQ(document.paper.texture_type, 0);
}

// The snapshot comes from an empty document, so applying it would remove the stroke; the stroke
// count shows that neither attempt got that far.
TEST(SnapshotHistory, ASnapshotWithoutAFiniteOriginOrDuringALiveStrokeIsRefused) {
    Document document;
    ASSERT_GT(commit_line(document, {0, 0}, {10, 0}), 0);
    DocumentSnapshot snapshot = capture(Document{});
    snapshot.world_origin.x = NAN;
    const uint64_t revision = document.revision;
    EXPECT_FALSE(document.apply_snapshot(snapshot));
    // Makes the origin finite again, so the second refusal is due to the live stroke alone.
    snapshot.world_origin.x = 0.0;
    document.live_stroke.active = true;
    EXPECT_FALSE(document.apply_snapshot(snapshot));
    EXPECT_EQ(document.strokes.size(), 1u);
    EXPECT_EQ(document.revision, revision);
}

// Three strokes at y = 0, 30 and 60, with a record that moves the first and third by 500 in x. The
// second is left out so tests can see that it stays put. The store cursor remains at 0, so the
// record counts as not yet applied.
class SelectionTransformTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_GT(commit_line(document, {0, 0}, {10, 0}), 0);
        ASSERT_GT(commit_line(document, {0, 30}, {10, 30}), 0);
        ASSERT_GT(commit_line(document, {0, 60}, {10, 60}), 0);
        SelectionTransformEdit edit;
        edit.strokes_before = {document.strokes[0], document.strokes[2]};
        edit.strokes_after = moved(document, edit.strokes_before, {500, 0});
        document.selection_transforms.push_back(edit);
    }

    Document document;
};

TEST_F(SelectionTransformTest, RedoAndUndoPutTheRecordedStrokesInPlace) {
    // The entry is waiting to be redone.
    document.journal.push_back(static_cast<uint8_t>(HistoryKind::selection_transform));
    // Hidden after the record was made, so the recorded copy is still visible. Redo must take the
    // geometry from the record but the visibility from the document.
    document.strokes[2].visible = false;
    const uint64_t revision = document.revision;

    ASSERT_TRUE(document.redo());
    EXPECT_EQ(document.selection_transform_cursor, 1u);
    // Three commits left the cursor at 3. The entry was appended without moving it, so redo reads
    // index 3 and ends at 4.
    EXPECT_EQ(document.journal_cursor, 4u);
    EXPECT_EQ(document.strokes[0].spans[0].p0.x, 500.0);
    EXPECT_EQ(document.strokes[2].spans[0].p0.x, 500.0);
    EXPECT_EQ(document.strokes[1].spans[0].p0.x, 0.0);
    EXPECT_TRUE(document.strokes[0].visible);
    EXPECT_FALSE(document.strokes[2].visible);  // the flags stay the document's
    EXPECT_EQ(document.revision, revision + 1);
    // Lookup by area has to follow the move: the stroke is found at its new start and, in the next
    // check, no longer at the old one.
    EXPECT_EQ(document.strokes_in_rect({499, -1, 501, 1}, 64), std::vector<int32_t>{0});
    EXPECT_TRUE(document.strokes_in_rect({-1, -1, 1, 1}, 64).empty());

    ASSERT_TRUE(document.undo());
    EXPECT_EQ(document.selection_transform_cursor, 0u);
    EXPECT_EQ(document.strokes[0].spans[0].p0.x, 0.0);
    EXPECT_EQ(document.strokes[2].spans[0].p0.x, 0.0);
    EXPECT_EQ(document.revision, revision + 2);
}

// The second argument tells which origin the strokes were recorded in. A start recorded at x = 500
// lands at 500 - 1000 = -500 once the document's origin has moved by 1000.
TEST_F(SelectionTransformTest, StrokesRecordedInAnotherOriginArriveTranslated) {
    ASSERT_TRUE(document.rebase_origin({1000.0, 0.0}, nullptr));
    document.mixer_mode = 1;
    ASSERT_TRUE(document.apply_selection_transform(document.selection_transforms[0].strokes_after,
                                                   {0.0, 0.0}));
    EXPECT_EQ(document.strokes[0].spans[0].p0.x, -500.0);
    // Finalising must not leave a pigment document's stroke without its pigment records.
    EXPECT_EQ(document.strokes[0].pigments.size(), document.strokes[0].spans.size());

    // The strokes were applied directly, without history, so the journal entry and both cursors
    // are set by hand to make the record look applied.
    const HistoryPreview undo_preview = [&] {
        document.journal.push_back(static_cast<uint8_t>(HistoryKind::selection_transform));
        document.journal_cursor = document.journal.size();
        document.selection_transform_cursor = 1;
        return document.history_preview(false);
    }();
    EXPECT_TRUE(undo_preview.valid);
    EXPECT_EQ(undo_preview.name, "selection transform");
    EXPECT_TRUE(undo_preview.has_bounds);
    // Bounds reach beyond the span end points, hence the strict comparisons. The spans now run
    // from -500 to -490; undo would take them to -1000, and the third stroke carries the lower
    // edge past y = 60.
    EXPECT_LT(undo_preview.before.min_x, -500.0);  // where the strokes are now
    EXPECT_GT(undo_preview.before.max_x, -490.0);
    EXPECT_LT(undo_preview.after.min_x, -1000.0);  // where undo puts them
    EXPECT_GT(undo_preview.after.max_y, 60.0);
}

// The change is all or nothing. The first stroke in the list has a known id and the second does
// not, yet the first must stay at x = 0, so the ids have to be checked before anything is written.
TEST_F(SelectionTransformTest, AnUnknownIdOrAnEmptyListChangesNothing) {
    std::vector<Stroke> list = document.selection_transforms[0].strokes_after;
    list[1].id = 42;
    const uint64_t revision = document.revision;
    EXPECT_FALSE(document.apply_selection_transform(list, {0, 0}));
    EXPECT_FALSE(document.apply_selection_transform({}, {0, 0}));
    EXPECT_FALSE(document.apply_selection_transform(document.selection_transforms[0].strokes_after,
                                                    {NAN, 0}));
    EXPECT_EQ(document.strokes[0].spans[0].p0.x, 0.0);
    EXPECT_EQ(document.revision, revision);
}

// A stroke entry is named after the shape it belongs to: none gives "brush stroke", a known kind
// gives its name, and an id without a stored shape gives "shape". Each undo below brings the
// previous entry into view.
TEST(HistoryPreviewTest, NamesAndBoundsOfStrokeEntries) {
    Document document;
    ASSERT_GT(commit_line(document, {0, 0}, {10, 0}), 0);
    Stroke arrow = stroke_through(document, {{0, 50}, {40, 50}}, 1.0, {0.5, 0.5, 0.5});
    arrow.shape_id = 1;
    ASSERT_GT(document.commit_stroke(arrow), 0);
    Shape shape;
    shape.kind = 1;
    document.shapes[1] = shape;
    // Set after the second commit and before the third. The preview shows the zoom a stroke was
    // committed at, so the last one reports 4 and the arrow still reports 1.
    document.stored_view.zoom = 4.0;
    Stroke orphan = stroke_through(document, {{0, 90}, {5, 90}}, 1.0, {0.5, 0.5, 0.5});
    orphan.shape_id = 9;
    ASSERT_GT(document.commit_stroke(orphan), 0);

    HistoryPreview preview = document.history_preview(false);
    EXPECT_TRUE(preview.valid);
    EXPECT_EQ(preview.kind, 0);
    EXPECT_EQ(preview.name, "shape");
    EXPECT_EQ(preview.zoom, 4.0);
    ASSERT_TRUE(document.undo());
    preview = document.history_preview(false);
    EXPECT_EQ(preview.name, "arrow");
    EXPECT_TRUE(preview.has_bounds);
    EXPECT_TRUE(preview.before == document.strokes[1].bounds);
    EXPECT_TRUE(preview.after == document.strokes[1].bounds);
    EXPECT_EQ(preview.zoom, 1.0);
    // The name is looked up when the preview is made, so changing the stored shape renames an
    // entry that is already in the journal.
    document.shapes[1].kind = 2;
    EXPECT_EQ(document.history_preview(false).name, "rectangle");
    ASSERT_TRUE(document.undo());
    EXPECT_EQ(document.history_preview(false).name, "brush stroke");
    ASSERT_TRUE(document.undo());
    // Nothing is left to undo, so the preview is invalid, while the redo side now shows the first
    // stroke.
    EXPECT_FALSE(document.history_preview(false).valid);
    preview = document.history_preview(true);
    EXPECT_TRUE(preview.valid);
    EXPECT_EQ(preview.name, "brush stroke");
    EXPECT_TRUE(preview.before == document.strokes[0].bounds);
}

// Sub kinds 1 to 4 have their own names; others, such as 0 and 77, fall back to "edit". Both
// cursors stay at 0, so the one entry is waiting for redo. Snapshot entries carry neither bounds
// nor a zoom.
TEST(HistoryPreviewTest, NamesOfSnapshotEntriesFollowTheirSubKind) {
    struct Case {
        uint32_t sub_kind;
        const char* name;
    };
    const Case cases[] = {{1, "stroke edit"}, {2, "selection change"},
                          {3, "transform"},   {4, "layer change"},
                          {0, "edit"},        {77, "edit"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sub_kind);
        Document document;
        SnapshotEdit edit;
        edit.sub_kind = c.sub_kind;
        document.snapshot_edits.push_back(edit);
        document.journal.push_back(static_cast<uint8_t>(HistoryKind::snapshot_edit));
        const HistoryPreview redo = document.history_preview(true);
        EXPECT_TRUE(redo.valid);
        EXPECT_EQ(redo.kind, 1);
        EXPECT_EQ(redo.name, c.name);
        EXPECT_FALSE(redo.has_bounds);
        EXPECT_EQ(redo.zoom, 0.0);
    }
}

// In a preview, "before" is the state now and "after" the state the step leads to, so an undo
// shows the record's two sides swapped. Moving the origin by -100 makes bounds recorded at (0, 0)
// appear 100 further right.
TEST(HistoryPreviewTest, ShapeEntriesNameTheKindAndShowTheCurrentAndTargetStroke) {
    Document document;
    ASSERT_TRUE(document.rebase_origin({-100.0, 0.0}, nullptr));  // entries are at (0, 0)
    ShapeEdit deleted;
    deleted.stroke_before = stroke_through(Document{}, {{0, 0}, {10, 0}}, 1.0, {0.5, 0.5, 0.5});
    deleted.stroke_before.commit_zoom = 2.0;
    deleted.stroke_after = deleted.stroke_before;
    // A stroke that ends up hidden is what makes the entry read "delete rectangle" instead of
    // "rectangle change".
    deleted.stroke_after.visible = false;
    // Differs from the 2.0 on the other side, so the preview's zoom shows which stroke it came
    // from: undo reports 3, that of the current side.
    deleted.stroke_after.commit_zoom = 3.0;
    deleted.shape_after.kind = 2;
    ShapeEdit changed;
    changed.stroke_before = stroke_through(Document{}, {{0, 0}, {10, 0}}, 1.0, {0.5, 0.5, 0.5});
    changed.stroke_after = stroke_through(Document{}, {{0, 40}, {10, 40}}, 1.0, {0.5, 0.5, 0.5});
    changed.shape_after.kind = 1;
    // Its strokes have no spans, so the preview is valid but has no bounds. Kind 5 has no name of
    // its own here and reads "shape change".
    ShapeEdit empty;
    empty.shape_after.kind = 5;
    document.shape_edits = {deleted, changed, empty};
    document.journal.assign(3, static_cast<uint8_t>(HistoryKind::shape_edit));
    // One entry applied and two waiting. Since the journal holds shape entries alone, its cursor
    // and the store's must always be equal; the test moves them to 2 together further down.
    document.journal_cursor = 1;
    document.shape_edit_cursor = 1;

    HistoryPreview preview = document.history_preview(false);
    EXPECT_TRUE(preview.valid);
    EXPECT_EQ(preview.kind, 3);
    EXPECT_EQ(preview.name, "delete rectangle");
    EXPECT_EQ(preview.zoom, 3.0);
    EXPECT_EQ(preview.before.min_x, deleted.stroke_after.bounds.min_x + 100.0);

    preview = document.history_preview(true);
    EXPECT_EQ(preview.name, "arrow change");
    EXPECT_TRUE(preview.has_bounds);
    EXPECT_EQ(preview.before.min_y, changed.stroke_before.bounds.min_y);
    EXPECT_EQ(preview.after.min_y, changed.stroke_after.bounds.min_y);
    EXPECT_EQ(preview.after.min_x, changed.stroke_after.bounds.min_x + 100.0);

    document.journal_cursor = 2;
    document.shape_edit_cursor = 2;
    preview = document.history_preview(true);
    EXPECT_EQ(preview.name, "shape change");
    EXPECT_FALSE(preview.has_bounds);
    preview = document.history_preview(false);
    EXPECT_EQ(preview.before.min_y, changed.stroke_after.bounds.min_y);
    EXPECT_EQ(preview.after.min_y, changed.stroke_before.bounds.min_y);
}

// When a note exists on one side only, its rectangle is used for both "before" and "after". With
// both sides present, an undo runs from the new place to the old, so the moved note goes from x =
// 100 to x = 0.
TEST(HistoryPreviewTest, TextEntriesNameTheChangeAndShowTheNotesThatExist) {
    TextNote left;
    left.id = 5;
    left.anchor = {0.0, 0.0};
    left.box = {0, 0, 18, 18};
    TextNote right = left;
    // The box is relative to the anchor, so this note's rectangle starts at 100 + 0 = 100.
    right.anchor = {100.0, 0.0};
    TextNote unlaid = left;
    unlaid.box = {1, 1, 0, 0};  // never laid out: no bounds

    struct Case {
        const char* name;
        bool had_before;
        bool has_after;
        TextNote before;
        TextNote after;
        const char* expected_name;
        bool has_bounds;
        double undo_before_x;  // min x of the rectangles an undo shows
        double undo_after_x;
    };
    const Case cases[] = {
        {"added", false, true, TextNote{}, right, "text", true, 100.0, 100.0},
        {"deleted", true, false, left, TextNote{}, "delete text", true, 0.0, 0.0},
        {"moved", true, true, left, right, "text change", true, 100.0, 0.0},
        {"neither side", false, false, left, right, "text change", false, 0.0, 0.0},
        {"no layout", true, true, unlaid, unlaid, "text change", false, 0.0, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Document document;
        TextEdit edit;
        edit.text_id = 5;
        // These flags decide whether a side exists. The "neither side" case fills in both notes
        // but clears both flags, and the notes must then be ignored.
        edit.had_before = c.had_before;
        edit.has_after = c.has_after;
        edit.before = c.before;
        edit.after = c.after;
        document.text_edits.push_back(edit);
        document.text_edit_cursor = 1;
        document.journal.push_back(static_cast<uint8_t>(HistoryKind::text_edit));
        document.journal_cursor = 1;

        const HistoryPreview undo = document.history_preview(false);
        EXPECT_TRUE(undo.valid);
        EXPECT_EQ(undo.kind, 4);
        EXPECT_EQ(undo.name, c.expected_name);
        EXPECT_EQ(undo.has_bounds, c.has_bounds);
        EXPECT_EQ(undo.zoom, 0.0);
        EXPECT_EQ(undo.before.min_x, c.undo_before_x);
        EXPECT_EQ(undo.after.min_x, c.undo_after_x);
        if (!c.has_bounds) {
            EXPECT_TRUE(undo.before == WorldRect{});
        }

        // Moving both cursors back turns the same entry into one waiting for redo, so the expected
        // rectangles change places.
        document.text_edit_cursor = 0;
        document.journal_cursor = 0;
        const HistoryPreview redo = document.history_preview(true);
        EXPECT_EQ(redo.name, c.expected_name);
        EXPECT_EQ(redo.before.min_x, c.undo_after_x);
        EXPECT_EQ(redo.after.min_x, c.undo_before_x);
    }
}

// A stroke without spans is skipped even if its bounds are set; counting it would stretch the
// result to -100 and 100. Of the other two, the first supplies the left edge and the second the
// remaining three.
TEST(UnionStrokeBounds, CoversStrokesWithSpansAndIsEmptyWithoutThem) {
    Document document;
    EXPECT_TRUE(is_empty(union_stroke_bounds({})));
    Stroke no_spans;
    no_spans.bounds = {-100, -100, 100, 100};
    EXPECT_TRUE(is_empty(union_stroke_bounds({no_spans})));
    const Stroke a = stroke_through(document, {{0, 0}, {10, 0}}, 1.0, {0.5, 0.5, 0.5});
    const Stroke b = stroke_through(document, {{20, -5}, {30, 5}}, 2.0, {0.5, 0.5, 0.5});
    const WorldRect all = union_stroke_bounds({no_spans, a, b});
    EXPECT_EQ(all.min_x, a.bounds.min_x);
    EXPECT_EQ(all.max_x, b.bounds.max_x);
    EXPECT_EQ(all.min_y, b.bounds.min_y);
    EXPECT_EQ(all.max_y, b.bounds.max_y);
}

}  // namespace
}  // namespace tarnwick
