#include "engine/cell_grid.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

#include "document_test_support.h"
#include "engine/document.h"

namespace tarnwick {
namespace {

using test::stroke_through;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

// A stroke with bounds only (no spans, no chunks), as a file might hold.
Stroke stroke_with_bounds(WorldRect bounds) {
    Stroke stroke;
    stroke.bounds = bounds;
    return stroke;
}

TEST(CellGridTest, CellIndexSaturatesInsteadOfOverflowing) {
    struct Case {
        double v;
        double cell_size;
        int64_t want;
    };
    const Case cases[] = {
        {0, 128, 0},
        {127.9, 128, 0},
        {128, 128, 1},
        {-0.5, 128, -1},
        {-128, 128, -1},
        {-128.5, 128, -2},
        {1e300, 1, kMax},
        {-1e300, 1, kMin},
        {kInf, 128, kMax},
        {-kInf, 128, kMin},
        {1e12, 1e-300, kMax},
        {9.3e18, 1, kMax},
        {-9223372036854775808.0, 1, kMin},
        {4611686018427387904.0, 1, 4611686018427387904},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.v << " / " << c.cell_size);
        EXPECT_EQ(cell_index(c.v, c.cell_size), c.want);
    }
}

TEST(CellGridTest, CellRangeAndCountGuardNaNAndOverflow) {
    EXPECT_EQ(cell_count(cell_range(WorldRect{0, 0, 127.9, 127.9}, 128)), 1);
    EXPECT_EQ(cell_count(cell_range(WorldRect{-0.5, 0, 0.5, 0}, 128)), 2);
    EXPECT_EQ(cell_count(cell_range(WorldRect{kNaN, 0, 1, 1}, 128)), 0);
    EXPECT_EQ(cell_count(cell_range(WorldRect{0, 0, 1, kNaN}, 128)), 0);
    EXPECT_EQ(cell_count(cell_range(WorldRect{500, 500, 1, 1}, 128)), 0);  // inverted
    EXPECT_EQ(cell_count(cell_range(WorldRect{-kInf, 0, kInf, 0}, 128)), kMax);
    EXPECT_EQ(cell_count(CellRange{0, 0, kMax, 0}), kMax);                 // width alone overflows
    EXPECT_EQ(cell_count(CellRange{0, 0, 3037000499, 3037000499}), kMax);  // product overflows
    EXPECT_EQ(cell_count(CellRange{kMax - 1, 0, kMax, 1}), 4);
}

TEST(CellGridTest, StrokeCellsFollowBoundsAndChunks) {
    Document document(128, 0, 4096);
    struct Case {
        const char* name;
        WorldRect bounds;
        std::vector<TileKey> want;
    };
    const Case cases[] = {
        {"one cell", {0, 0, 127.9, 127.9}, {{0, 0}}},
        {"straddles zero", {-0.5, 0, 0.5, 0}, {{-1, 0}, {0, 0}}},
        {"row by row", {0, 0, 200, 200}, {{0, 0}, {1, 0}, {0, 1}, {1, 1}}},
        {"inverted", {300, 300, 0, 0}, {}},
        {"nan", {kNaN, 0, 0, 0}, {}},
        {"65 x 65 cells", {0, 0, 65 * 128 - 1, 65 * 128 - 1}, {}},
        {"unbounded", {-kInf, -kInf, kInf, kInf}, {}},
        {"near the int64 end", {9.2e18 * 128, 0, kInf, 0}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<TileKey> cells = document.stroke_cells(stroke_with_bounds(c.bounds));
        EXPECT_EQ(cells, c.want);
    }

    // A long diagonal with chunks claims only the cells its chunks touch, sorted and unique.
    std::vector<Vec2> diagonal;
    for (int i = 0; i <= 64; ++i) diagonal.push_back({i * 20.0, i * 20.0});
    const Stroke stroke = stroke_through(document, diagonal, 2);
    ASSERT_EQ(stroke.chunks.size(), 2u);
    const std::vector<TileKey> cells = document.stroke_cells(stroke);
    EXPECT_TRUE(std::is_sorted(cells.begin(), cells.end()));
    EXPECT_EQ(std::adjacent_find(cells.begin(), cells.end()), cells.end());
    EXPECT_LT(cells.size(), 11u * 11u);  // far fewer than the bounding box
    EXPECT_NE(std::find(cells.begin(), cells.end(), TileKey{5, 5}), cells.end());
    EXPECT_EQ(std::find(cells.begin(), cells.end(), TileKey{0, 9}), cells.end());
}

// Up to four cells a chunked stroke claims its whole bounding range; from five on only the
// cells its chunks touch. Two chunks sit in the end cells of a row of four or five cells.
TEST(CellGridTest, WholeRangeThresholdIsFourCells) {
    Document document(128, 0, 4096);
    struct Case {
        const char* name;
        int64_t row_cells;
        std::vector<TileKey> want;
    };
    const Case cases[] = {
        {"four cells: the whole row", 4, {{0, 0}, {1, 0}, {2, 0}, {3, 0}}},
        {"five cells: the chunks' cells", 5, {{0, 0}, {4, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const double right = static_cast<double>(c.row_cells) * 128.0 - 2.0;
        Stroke stroke = stroke_with_bounds({1, 1, right, 2});
        stroke.chunks = {{0, 32, {1, 1, 2, 2}}, {32, 1, {right - 1.0, 1, right, 2}}};
        EXPECT_EQ(document.stroke_cells(stroke), c.want);
    }
}

TEST(CellGridTest, OversizedStrokesAreStillFound) {
    Document document(128, 0, 4096);
    Stroke big = stroke_with_bounds({0, 0, 65 * 128 - 1, 65 * 128 - 1});
    big.spans.resize(1);
    document.strokes.push_back(big);
    document.stroke_order.push_back(0);
    document.grid_add_stroke(big, 0);
    document.grid_add_stroke(big, 0);  // no duplicate in the oversized list
    EXPECT_EQ(document.cell_grid.oversized, std::vector<int32_t>{0});
    EXPECT_TRUE(document.cell_grid.cells.empty());
    EXPECT_EQ(document.strokes_in_rect({300, 300, 301, 301}, 64), std::vector<int32_t>{0});
    EXPECT_TRUE(document.strokes_in_rect({-300, -300, -200, -200}, 64).empty());
    document.grid_remove_stroke(big, 0);
    EXPECT_TRUE(document.cell_grid.oversized.empty());
}

TEST(CellGridTest, RemoveUndoesAddAndDropsEmptyCells) {
    Document document(128, 0, 4096);
    const Stroke a = stroke_with_bounds({0, 0, 200, 10});
    const Stroke b = stroke_with_bounds({100, 0, 110, 10});
    document.grid_add_stroke(a, 3);
    document.grid_add_stroke(b, 4);
    document.grid_add_stroke(a, 5);
    EXPECT_EQ(document.cell_grid.cells.at({0, 0}), (std::vector<int32_t>{3, 4, 5}));
    document.grid_remove_stroke(a, 3);
    EXPECT_EQ(document.cell_grid.cells.at({0, 0}), (std::vector<int32_t>{4, 5}));
    EXPECT_EQ(document.cell_grid.cells.at({1, 0}), (std::vector<int32_t>{5}));
    document.grid_remove_stroke(a, 5);
    EXPECT_EQ(document.cell_grid.cells.count({1, 0}), 0u);
    document.grid_remove_stroke(b, 4);
    EXPECT_TRUE(document.cell_grid.cells.empty());
}

TEST(CellGridTest, InvalidationMarksCellsUpToItsLimit) {
    Document document(128, 0, 4096);
    document.grid_add_stroke(stroke_with_bounds({-1000, -1000, -990, -990}), 0);
    document.tile_lru[{7, 7}] = 1;

    document.invalidate_rect({0, 0, 256 * 128 - 1, 256 * 128 - 1});  // 65536 cells
    EXPECT_EQ(document.dirty_tiles.size(), 65536u);
    EXPECT_EQ(document.tile_lru.size(), 1u);

    document.dirty_tiles.clear();
    document.invalidate_rect({0, 0, 257 * 128 - 1, 256 * 128 - 1});  // 65792 cells
    EXPECT_EQ(document.dirty_tiles, (std::set<TileKey>{{-8, -8}}));  // every indexed cell
    EXPECT_TRUE(document.tile_lru.empty());
    EXPECT_FALSE(document.full_invalidation);
    EXPECT_EQ(document.dirty_rects.size(), 2u);

    // Rectangles no cell index can describe: nothing hangs, nothing is marked one by one.
    document.dirty_tiles.clear();
    document.invalidate_rect({-kInf, -kInf, kInf, kInf});
    document.invalidate_rect({kNaN, 0, 1, 1});
    document.invalidate_rect({1e300, 1e300, 1e300, 1e300});
    EXPECT_LE(document.dirty_tiles.size(), 2u);

    // The padding widens the marked cells but not the recorded rectangle.
    Document padded(128, 0, 4096);
    padded.span_padding = 10;
    padded.invalidate_rect({0, 0, 1, 1});
    EXPECT_EQ(padded.dirty_tiles, (std::set<TileKey>{{-1, -1}, {0, -1}, {-1, 0}, {0, 0}}));
    ASSERT_EQ(padded.dirty_rects.size(), 1u);
    EXPECT_EQ(padded.dirty_rects[0], (WorldRect{0, 0, 1, 1}));
}

TEST(CellGridTest, DirtyRectanglesFoldIntoTheirUnionAt256) {
    Document document(128, 0, 4096);
    for (int i = 0; i < 256; ++i) document.invalidate_rect({double(i), 0, double(i) + 1, 1});
    EXPECT_EQ(document.dirty_rects.size(), 256u);
    document.invalidate_rect({-5, -5, -4, -4});
    ASSERT_EQ(document.dirty_rects.size(), 2u);
    EXPECT_EQ(document.dirty_rects[0], (WorldRect{0, 0, 256, 1}));
    EXPECT_EQ(document.dirty_rects[1], (WorldRect{-5, -5, -4, -4}));
    for (int i = 257; i < 300; ++i) document.invalidate_rect({0, 0, 1, 1});
    EXPECT_EQ(document.dirty_rects.size(), 45u);

    document.invalidate_all_tiles();
    EXPECT_TRUE(document.full_invalidation);
    EXPECT_TRUE(document.dirty_rects.empty());
    const size_t marked = document.dirty_tiles.size();
    document.invalidate_rect({1000, 1000, 1001, 1001});
    EXPECT_TRUE(document.dirty_rects.empty());
    EXPECT_GT(document.dirty_tiles.size(), marked);
}

// A rectangle with a NaN bound describes no area. Kept in the list, it would turn the union of
// the next fold into NaN and the frame cache would lose every area recorded before it.
TEST(CellGridTest, NaNRectanglesAreNotRecordedSoTheFoldKeepsEveryArea) {
    Document document(128, 0, 4096);
    for (int i = 0; i < 255; ++i) document.invalidate_rect({double(i), 0, double(i) + 1, 1});
    document.invalidate_rect({kNaN, 0, 1, 1});
    EXPECT_EQ(document.dirty_rects.size(), 255u);
    document.invalidate_rect({300, 0, 301, 1});
    document.invalidate_rect({-5, -5, -4, -4});  // the 257th folds the first 256
    ASSERT_EQ(document.dirty_rects.size(), 2u);
    EXPECT_EQ(document.dirty_rects[0], (WorldRect{0, 0, 301, 1}));
    document.invalidate_rect({0, kNaN, kNaN, 1});
    EXPECT_EQ(document.dirty_rects.size(), 2u);
    // Infinite bounds are an area (everything) and are kept.
    document.invalidate_rect({-kInf, -kInf, kInf, kInf});
    EXPECT_EQ(document.dirty_rects.size(), 3u);
}

TEST(CellGridTest, PendingSelectionRectanglesAreFlushedInOrder) {
    Document document(128, 0, 4096);
    document.selection.pending_rects = {{0, 0, 1, 1}, {500, 500, 501, 501}};
    document.flush_pending_invalidations();
    EXPECT_TRUE(document.selection.pending_rects.empty());
    EXPECT_EQ(document.dirty_rects, (std::vector<WorldRect>{{0, 0, 1, 1}, {500, 500, 501, 501}}));
    EXPECT_EQ(document.dirty_tiles.size(), 2u);
}

// Every query answers in ascending stroke order, a single cell included, because the renderer
// composites strokes in the order it gets them.
TEST(CellGridTest, StrokesInRectIsAscendingForEveryQuery) {
    Document document(128, 0, 4096);
    const WorldRect small{10, 10, 20, 20};
    // Register three strokes in the same cell out of index order, plus an oversized one.
    for (int i = 0; i < 4; ++i) {
        Stroke s = stroke_with_bounds({10, 10, 20, 20});
        s.spans.resize(1);
        document.strokes.push_back(s);
    }
    document.strokes[1].bounds = {-1e6, -1e6, 1e6, 1e6};
    document.stroke_order = {3, 0, 2, 1};
    for (int32_t index : {3, 0, 2, 1}) {
        document.grid_add_stroke(document.strokes[static_cast<size_t>(index)], index);
    }
    const std::vector<int32_t> want{0, 1, 2, 3};
    EXPECT_EQ(document.strokes_in_rect(small, 64), want);  // one cell
    EXPECT_EQ(document.strokes_in_rect(small, 0), want);   // a limit of 0 acts as 1
    EXPECT_EQ(document.strokes_in_rect({-200, -200, 200, 200}, 64), want);  // several cells
    EXPECT_EQ(document.strokes_in_rect({-1e5, -1e5, 1e5, 1e5}, 64), want);  // scan fallback
    EXPECT_EQ(document.strokes_in_rect({-kInf, -kInf, kInf, kInf}, 8192), want);

    // Hidden, disabled and out-of-range strokes are skipped; closed intervals meet.
    document.strokes[2].visible = false;
    document.strokes[3].enabled = false;
    document.cell_grid.cells[{0, 0}].push_back(99);
    document.stroke_order.push_back(99);
    EXPECT_EQ(document.strokes_in_rect(small, 64), (std::vector<int32_t>{0, 1}));
    EXPECT_EQ(document.strokes_in_rect({-1e5, -1e5, 1e5, 1e5}, 64), (std::vector<int32_t>{0, 1}));
    EXPECT_EQ(document.strokes_in_rect({20, 20, 30, 30}, 64), (std::vector<int32_t>{0, 1}));
    EXPECT_EQ(document.strokes_in_rect({20.5, 20.5, 30, 30}, 64), (std::vector<int32_t>{1}));
}

// The cell walk is bounded whatever limit the caller passes; beyond the bound the scan gives the
// same answer.
TEST(CellGridTest, AHugeCellLimitDoesNotWalkEveryCell) {
    Document document(1, 0, 4096);
    Stroke s = stroke_with_bounds({10, 10, 20, 20});
    s.spans.resize(1);
    document.strokes.push_back(s);
    document.stroke_order.push_back(0);
    document.rebuild_cell_grid();
    const WorldRect huge{-1e12, -1e12, 1e12, 1e12};  // about 4e24 cells
    EXPECT_EQ(document.strokes_in_rect(huge, kMax), std::vector<int32_t>{0});
    EXPECT_EQ(document.strokes_in_rect({-4e9, -4e9, 4e9, 4e9}, kMax), std::vector<int32_t>{0});
    EXPECT_TRUE(document.strokes_in_rect({-4e9, -4e9, 4e9, 9}, kMax).empty());
}

TEST(CellGridTest, TinyCellsAndHugeRectanglesFallBackWithoutHanging) {
    Document document(1e-300, 0, 4096);
    Stroke s = stroke_with_bounds({-1e12, -1e12, 1e12, 1e12});
    s.spans.resize(1);
    document.strokes.push_back(s);
    document.stroke_order.push_back(0);
    document.rebuild_cell_grid();
    EXPECT_EQ(document.cell_grid.oversized, std::vector<int32_t>{0});
    EXPECT_EQ(document.strokes_in_rect({0, 0, 1, 1}, 8192), std::vector<int32_t>{0});
    document.invalidate_rect({-1e12, -1e12, 1e12, 1e12});
    EXPECT_TRUE(document.dirty_tiles.empty());
}

TEST(CellGridTest, SpanRadiusFollowsBuildUpSoftEdge) {
    Document document(128, 0, 4096);
    Stroke build_up;
    build_up.render_mode = static_cast<int32_t>(StrokeRenderMode::build_up);
    StrokeSpan span;
    span.r0 = 10;
    span.r1 = 5;
    span.hardness = 1;
    EXPECT_EQ(span_radius(document, build_up, span), 0.0);
    span.hardness = 0;
    EXPECT_NEAR(span_radius(document, build_up, span), 86.0, 1e-9);  // (12 * 0.8 - 1) * r
    span.hardness = kNaN;                                            // counts as hard
    EXPECT_EQ(span_radius(document, build_up, span), 0.0);
    build_up.tip_id = 2;  // a tipped build-up stroke takes the plain margin
    span.hardness = 0;
    EXPECT_EQ(span_radius(document, build_up, span), 0.5e-6);

    // No input makes the margin NaN: a NaN exponent takes the stroke default 1, a NaN radius
    // counts as 0, and an infinite radius (whose soft edge is inf - inf) gives no margin.
    build_up.tip_id = 0;
    build_up.falloff_exponent = kNaN;
    EXPECT_NEAR(span_radius(document, build_up, span), 86.0, 1e-9);
    build_up.falloff_exponent = 1;
    span.r0 = kNaN;
    EXPECT_NEAR(span_radius(document, build_up, span), 43.0, 1e-9);
    span.r1 = kNaN;
    EXPECT_EQ(span_radius(document, build_up, span), 0.0);
    span.r0 = kInf;
    span.hardness = 0.5;
    EXPECT_EQ(span_radius(document, build_up, span), 0.0);
    span.hardness = 0;

    const Stroke plain;
    span.r0 = span.r1 = kNaN;
    EXPECT_EQ(span_radius(document, plain, span), 0.0);
    span.r0 = span.r1 = 0.0001;
    EXPECT_DOUBLE_EQ(span_radius(document, plain, span), 0.5 * 1e-7);
    Document rough(128, 3, 4096);
    EXPECT_EQ(span_radius(rough, plain, span), 1.5);
}

}  // namespace
}  // namespace tarnwick
