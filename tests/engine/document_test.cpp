/*
 * Drives a Document through construction, commits, undo, compaction and rectangle lookup, and
 * checks its public fields after each call. Several cases commit a few strokes and then overwrite
 * the cursor, the order or the visibility flags by hand, to reach states that commits alone do not
 * leave, before making the call under test. The values in stroke_order and the results of
 * strokes_in_rect are indices into strokes, while commit_stroke returns ids counted from 1. The
 * two stop being one apart as soon as strokes are dropped, so expectations must not mix them.
 */
#include "engine/document.h"
#include "document_test_support.h"

#include <gtest/gtest.h>

#include <limits>

namespace tarnwick {
namespace {

// Serves only as an input. NaN compares unequal to itself, so EXPECT_EQ could not use it as a
// wanted value.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// A one-span stroke from `a` to `b`, prepared the way the stroke builders hand it over.
Stroke prepared_stroke(const Document& document, Vec2 a, Vec2 b, double radius = 2) {
    // Two points make one neighbouring pair and so exactly one span, which the span counts below
    // rely on. The document is only read here; the stroke enters it when the test commits it.
    return test::stroke_through(document, {a, b}, radius);
}

TEST(DocumentTest, NewDocumentHasTheDefaultMembers) {
    const Document document(128, 0, 4096);
    EXPECT_EQ(document.cell_size, 128);
    EXPECT_EQ(document.min_radius, 0);
    EXPECT_EQ(document.tile_budget, 4096u);
    ASSERT_EQ(document.layers.size(), 1u);
    EXPECT_EQ(document.layers[0].id, 0);
    EXPECT_EQ(document.layers[0].name, "Layer 0");
    EXPECT_TRUE(document.layers[0].visible);
    EXPECT_EQ(document.layers[0].opacity, 1.0);
    EXPECT_EQ(document.layers[0].blend_mode, 0);
    EXPECT_EQ(document.layer_order, std::vector<int32_t>{0});
    EXPECT_EQ(document.revision, 0u);
    // Ids start at 1, which leaves 0 free as the result of a refused commit.
    EXPECT_EQ(document.next_stroke_id, 1);
    EXPECT_EQ(document.next_text_id, 1u);
    EXPECT_TRUE(document.clip_to_selection);
    EXPECT_FALSE(document.prefix_cache);
    EXPECT_FALSE(document.paper_image);
    EXPECT_FALSE(document.live_stroke.active);
    EXPECT_EQ(document.live_stroke.stroke_index, -1);
    EXPECT_FALSE(document.shape_session.active);
    EXPECT_EQ(document.stored_view, CanvasView{});
    EXPECT_EQ(document.paper, PaperSettings{});
    EXPECT_EQ(document.brush_style.size, 8);
    EXPECT_FALSE(document.stored_color.is_set);
    EXPECT_EQ(document.selection.groups.size(), 1u);
    EXPECT_EQ(document.content_bounds(), empty_rect());
    EXPECT_EQ(document.stroke_count(), 0u);
    EXPECT_EQ(document.span_count(), 0u);
}

TEST(DocumentTest, ConstructorSanitisesItsArguments) {
    struct Case {
        double cell_size;
        double min_radius;
        double want_cell_size;
        double want_min_radius;
    };
    // Zero, negative, NaN and infinite cell sizes become 1, and negative or non-finite radii
    // become 0. The last two rows pass through unchanged, so a large finite cell size such as 1e12
    // is not capped.
    const Case cases[] = {
        {0, -1, 1, 0},   {-5, kNaN, 1, 0},     {kNaN, kInf, 1, 0},
        {kInf, 2, 1, 2}, {256, 0.5, 256, 0.5}, {1e12, 0, 1e12, 0},
    };
    for (const Case& c : cases) {
        // Every row shares the two assertions below, so the trace is what tells a failing row
        // apart.
        SCOPED_TRACE(testing::Message() << c.cell_size << " " << c.min_radius);
        const Document document(c.cell_size, c.min_radius, 0);
        EXPECT_EQ(document.cell_size, c.want_cell_size);
        EXPECT_EQ(document.min_radius, c.want_min_radius);
    }
}

TEST(DocumentTest, EnsureActiveLayerAddsAMissingLayerOnce) {
    Document document(128, 0, 4096);
    document.active_layer = 5;
    document.ensure_active_layer();
    ASSERT_EQ(document.layers.size(), 2u);
    EXPECT_EQ(document.layers[1].id, 5);
    // The name stays "Layer 0" although the id is 5: names are neither derived from the id nor
    // unique.
    EXPECT_EQ(document.layers[1].name, "Layer 0");
    EXPECT_EQ(document.layer_order, (std::vector<int32_t>{5, 0}));
    document.ensure_active_layer();
    EXPECT_EQ(document.layers.size(), 2u);
    EXPECT_EQ(document.layer_order, (std::vector<int32_t>{5, 0}));

    document.active_layer = 0;
    // The repair must put the id at the front of the order without adding a second layer, so {5}
    // becomes {0, 5}.
    document.layer_order = {5};  // the layer exists but is missing from the order
    document.ensure_active_layer();
    EXPECT_EQ(document.layers.size(), 2u);
    EXPECT_EQ(document.layer_order, (std::vector<int32_t>{0, 5}));
}

TEST(DocumentTest, CommitsAssignIdsOrderAndRevision) {
    Document document(128, 0, 4096);
    document.stored_view.zoom = 3;
    // Cleared so that the count checked below covers the commits alone.
    document.dirty_rects.clear();
    for (int i = 0; i < 3; ++i) {
        Stroke stroke = prepared_stroke(document, {i * 10.0, 0}, {i * 10.0 + 5, 0});
        // These three fields start with values that the commit has to overwrite: it shows and
        // enables the stroke and drops its anchors.
        stroke.visible = false;
        stroke.enabled = false;
        stroke.anchor_points = {{1, 1}};
        EXPECT_EQ(document.commit_stroke(stroke), i + 1);
    }
    EXPECT_EQ(document.stroke_order, (std::vector<int32_t>{0, 1, 2}));
    EXPECT_EQ(document.stroke_cursor, 3u);
    EXPECT_EQ(document.revision, 3u);
    EXPECT_EQ(document.journal, (std::vector<uint8_t>{0, 0, 0}));
    EXPECT_EQ(document.journal_cursor, 3u);
    EXPECT_EQ(document.dirty_rects.size(), 3u);
    for (const Stroke& stroke : document.strokes) {
        EXPECT_TRUE(stroke.visible && stroke.enabled);
        EXPECT_TRUE(stroke.anchor_points.empty());
        EXPECT_EQ(stroke.commit_zoom, 3);
    }
    EXPECT_EQ(document.strokes_in_rect({0, -1, 30, 1}, 64), (std::vector<int32_t>{0, 1, 2}));
    EXPECT_TRUE(Document::can_undo_stroke(&document));
    EXPECT_FALSE(Document::can_redo_stroke(&document));

    // Two undos take the cursor from 3 to 1, leaving the strokes at indices 1 and 2 as a hidden
    // redo tail.
    ASSERT_TRUE(document.undo());
    ASSERT_TRUE(document.undo());
    EXPECT_FALSE(document.strokes[1].visible);
    EXPECT_TRUE(Document::can_redo_stroke(&document));
    // Gives the other histories a tail as well. The next commit must empty the transforms and cut
    // the shape edits at their cursor, from three to one.
    document.selection_transforms.resize(2);
    document.shape_edits.resize(3);
    document.shape_edit_cursor = 1;

    // The id is 4, not 2: undoing and dropping strokes does not give their ids back.
    EXPECT_EQ(document.commit_stroke(prepared_stroke(document, {100, 100}, {110, 100})), 4);
    ASSERT_EQ(document.strokes.size(), 2u);  // the two undone strokes are gone
    EXPECT_EQ(document.strokes[0].id, 1);
    EXPECT_EQ(document.strokes[1].id, 4);
    EXPECT_EQ(document.stroke_order, (std::vector<int32_t>{0, 1}));
    EXPECT_EQ(document.stroke_cursor, 2u);
    EXPECT_EQ(document.journal, (std::vector<uint8_t>{0, 0}));
    EXPECT_EQ(document.journal_cursor, 2u);
    EXPECT_TRUE(document.selection_transforms.empty());
    EXPECT_EQ(document.shape_edits.size(), 1u);
    EXPECT_FALSE(Document::can_redo_stroke(&document));
    // The grid was rebuilt with the new indices: the dropped strokes are no longer found.
    EXPECT_EQ(document.strokes_in_rect({0, -1, 30, 1}, 64), std::vector<int32_t>{0});
    EXPECT_EQ(document.strokes_in_rect({100, 99, 110, 101}, 64), std::vector<int32_t>{1});
}

// A redo tail whose strokes are still shown (as a file or a snapshot may leave it) disappears
// from the screen: its areas are reported changed before the new stroke's.
TEST(DocumentTest, CommitRepaintsTheAreasOfAVisibleRedoTail) {
    Document document(128, 0, 4096);
    for (int i = 0; i < 3; ++i) {
        document.commit_stroke(prepared_stroke(document, {i * 100.0, 0}, {i * 100.0 + 5, 0}));
    }
    // Copied now because the commit below removes these strokes from the vector.
    const WorldRect second = document.strokes[1].bounds;
    const WorldRect third = document.strokes[2].bounds;
    // Moving the cursor directly, instead of calling undo, leaves the strokes behind it visible.
    document.stroke_cursor = 1;
    document.strokes[2].visible = false;  // already hidden: not reported again
    document.dirty_rects.clear();
    const uint64_t revision = document.revision;

    const Stroke stroke = prepared_stroke(document, {0, 50}, {5, 50});
    EXPECT_EQ(document.commit_stroke(stroke), 4);
    EXPECT_EQ(document.dirty_rects, (std::vector<WorldRect>{second, stroke.bounds}));
    // Were the two areas equal, the check above could not tell which of the strokes had been
    // reported.
    EXPECT_NE(second, third);
    EXPECT_EQ(document.revision, revision + 1);
    ASSERT_EQ(document.strokes.size(), 2u);
    EXPECT_EQ(document.strokes[1].id, 4);
}

TEST(DocumentTest, CommitLowersTheFloorAndIsRefusedDuringALiveStroke) {
    Document document(128, 0, 4096);
    // A floor beyond the end of the order is pulled down to 1, the length of the order after this
    // commit.
    document.stroke_floor = 7;
    EXPECT_EQ(document.commit_stroke(prepared_stroke(document, {0, 0}, {1, 1})), 1);
    EXPECT_EQ(document.stroke_floor, 1u);

    document.live_stroke.active = true;
    const uint64_t revision = document.revision;
    // A refusal returns 0 and must leave no trace: revision, strokes, journal and the next id all
    // stay as they were.
    EXPECT_EQ(document.commit_stroke(prepared_stroke(document, {0, 0}, {1, 1})), 0);
    EXPECT_EQ(document.revision, revision);
    EXPECT_EQ(document.strokes.size(), 1u);
    EXPECT_EQ(document.journal.size(), 1u);
    EXPECT_EQ(document.next_stroke_id, 2);
}

TEST(DocumentTest, CommitRefusesWhenNoFreshIdIsLeft) {
    Document document(128, 0, 4096);
    // The largest value is refused because the counter could not advance past it. One less is the
    // last id that can be handed out, and non-positive counters are refused too.
    document.next_stroke_id = std::numeric_limits<int32_t>::max();
    EXPECT_EQ(document.commit_stroke(prepared_stroke(document, {0, 0}, {1, 1})), 0);
    document.next_stroke_id = -4;
    EXPECT_EQ(document.commit_stroke(prepared_stroke(document, {0, 0}, {1, 1})), 0);
    EXPECT_TRUE(document.strokes.empty());
    EXPECT_EQ(document.revision, 0u);
    document.next_stroke_id = std::numeric_limits<int32_t>::max() - 1;
    EXPECT_EQ(document.commit_stroke(prepared_stroke(document, {0, 0}, {1, 1})),
              std::numeric_limits<int32_t>::max() - 1);
}

TEST(DocumentTest, ContentBoundsSkipsStrokesThatAreNotDrawn) {
    Document document(128, 0, 4096);
    document.commit_stroke(prepared_stroke(document, {0, 0}, {10, 0}, 1));
    document.commit_stroke(prepared_stroke(document, {-500, -500}, {-400, -400}, 1));
    document.commit_stroke(prepared_stroke(document, {20, 20}, {30, 40}, 1));
    document.strokes[1].visible = false;
    Stroke no_spans;
    // Stored directly, without a commit. These bounds would swallow all the others if a stroke
    // without spans were counted.
    no_spans.bounds = {-900, -900, 900, 900};
    document.strokes.push_back(no_spans);
    document.stroke_order.push_back(3);
    // Neither 42 nor -1 is an index into the four strokes, so both entries must be skipped rather
    // than followed.
    document.stroke_order.push_back(42);
    document.stroke_order.push_back(-1);
    document.strokes[2].enabled = true;

    const WorldRect bounds = document.content_bounds();
    EXPECT_EQ(bounds, union_rect(document.strokes[0].bounds, document.strokes[2].bounds));

    document.strokes[0].enabled = false;
    document.strokes[2].visible = false;
    EXPECT_EQ(document.content_bounds(), empty_rect());
    // The counts ignore visibility: four stored strokes, three of them with one span each.
    EXPECT_EQ(document.stroke_count(), 4u);
    EXPECT_EQ(document.span_count(), 3u);
}

TEST(DocumentTest, CompactStrokesRenumbersAndKeepsUnknownEntries) {
    Document document(128, 0, 4096);
    for (int i = 0; i < 4; ++i) {
        document.commit_stroke(prepared_stroke(document, {i * 10.0, 0}, {i * 10.0 + 1, 0}));
    }
    const uint64_t revision = document.revision;
    document.compact_strokes();  // every stroke referenced: nothing changes
    EXPECT_EQ(document.strokes.size(), 4u);

    // Only indices 3 and 1 refer to strokes, so 0 and 2 are dropped. Survivors keep their storage
    // order, old 1 becoming 0 and old 3 becoming 1, which turns the list into {1, -2, 0, 99}.
    document.stroke_order = {3, -2, 1, 99};
    // Cursor and floor both come down to 4, the length of the order with its unknown entries
    // included.
    document.stroke_cursor = 9;
    document.stroke_floor = 9;
    document.tile_lru[{0, 0}] = 5;
    document.compact_strokes();
    ASSERT_EQ(document.strokes.size(), 2u);
    EXPECT_EQ(document.strokes[0].id, 2);
    EXPECT_EQ(document.strokes[1].id, 4);
    EXPECT_EQ(document.stroke_order, (std::vector<int32_t>{1, -2, 0, 99}));
    EXPECT_EQ(document.stroke_cursor, 4u);
    EXPECT_EQ(document.stroke_floor, 4u);
    EXPECT_TRUE(document.tile_lru.empty());
    // Compaction renumbers strokes without counting as a revision.
    EXPECT_EQ(document.revision, revision);
    EXPECT_EQ(document.strokes_in_rect({0, -5, 40, 5}, 64), (std::vector<int32_t>{0, 1}));
}

TEST(DocumentTest, PushHistoryDropsTheRedoTail) {
    Document document(128, 0, 4096);
    document.journal = {0, 3, 4, 4};
    // Keeps {0, 3} and drops both 4s before text_edit is appended, itself stored as 4. The length
    // is therefore what shows that the tail went.
    document.journal_cursor = 2;
    document.push_history(HistoryKind::text_edit);
    EXPECT_EQ(document.journal, (std::vector<uint8_t>{0, 3, 4}));
    EXPECT_EQ(document.journal_cursor, 3u);
}

TEST(DocumentTest, StatusQueriesAcceptAMissingDocument) {
    EXPECT_FALSE(Document::can_undo_stroke(nullptr));
    EXPECT_FALSE(Document::can_redo_stroke(nullptr));
}

TEST(DocumentTest, OversizedStrokeIsIndexedAndFoundEverywhere) {
    Document document(128, 0, 4096);
    // The diagonal spans 65 cells each way, so its bounding range covers more than 4000 cells and
    // the stroke goes to the oversized list.
    Stroke stroke = prepared_stroke(document, {0, 0}, {65 * 128.0, 65 * 128.0}, 1);
    stroke.chunks.clear();  // without chunks only the bounding range counts
    EXPECT_EQ(document.commit_stroke(stroke), 1);
    EXPECT_EQ(document.cell_grid.oversized, std::vector<int32_t>{0});
    // This spot is far from the diagonal but inside its bounds, so a hit shows that the lookup
    // does not test the line itself.
    EXPECT_EQ(document.strokes_in_rect({8000, 10, 8001, 11}, 64), std::vector<int32_t>{0});
}

}  // namespace
}  // namespace tarnwick
