/*
 * Commits strokes into a Document, takes snapshots of it and checks which span refs they list, in
 * what order, and how bins narrow a point query. Snapshots come from snapshot_region, which leaves
 * the tile cache alone, and from tile_snapshot, which fills the cache, advances its clock and
 * clears the cell's dirty mark, so in the cache tests the order of fetches is part of the input.
 * Expected refs come from plain scans over the strokes or from a second snapshot of the same area.
 * Refs are compared as (stroke index, span index) pairs.
 */
#include "render/tile_snapshot.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <utility>
#include <vector>

#include "engine/document.h"
#include "engine/document_test_support.h"
#include "engine/shape_kinds.h"

namespace tarnwick {
namespace {

using test::same_bits;
using test::stroke_through;

// Comparisons with NaN are false, so a check such as min > max does not catch it. That is why NaN
// gets its own cases beside the reversed rectangles and the negative margins.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Commits a stroke through `points` with round spans of radius `radius` on `layer`; returns its
// stroke index.
int32_t add_stroke(Document& document, const std::vector<Vec2>& points, double radius,
                   int32_t layer = 0) {
    // The layer has to be set before the commit, because the stroke is moved into the document
    // there. The result is the index in document.strokes, taken from the size after the commit. It
    // is not the positive number that commit_stroke returns, which is only checked here.
    Stroke stroke = stroke_through(document, points, radius);
    stroke.layer_id = layer;
    EXPECT_GT(document.commit_stroke(std::move(stroke)), 0);
    return static_cast<int32_t>(document.strokes.size() - 1);
}

// One stroke of `count` short spans laid out row by row inside [x0, x0 + side]^2.
int32_t add_stroke_of_spans(Document& document, int count, double x0, double side) {
    // A stroke of count spans needs count + 1 points, so the grid is the smallest square that
    // holds them. For 11 spans, sqrt(12) rounds up to 4 per row, and with side 100 the step is 20,
    // which puts the points at 20, 40, 60 and 80.
    const int per_row = static_cast<int>(std::ceil(std::sqrt(count + 1.0)));
    // Dividing by per_row + 1 leaves a free step at both ends. With the radius at a quarter step,
    // the round spans stay strictly inside the square, so a snapshot of that square with margin 0
    // still lists them all.
    const double step = side / (per_row + 1);
    std::vector<Vec2> points;
    for (int i = 0; i <= count; ++i) {
        // The last point of a row is joined to the first point of the next, so a few spans run
        // back across the whole row and are much longer than the rest.
        points.push_back({x0 + step * (1 + i % per_row), x0 + step * (1 + i / per_row)});
    }
    return add_stroke(document, points, step * 0.25);
}

// Pairs compare by stroke first and then by span, so a list of them can be tested for snapshot
// order with a plain less-than.
std::vector<std::pair<int32_t, int32_t>> ids_of(std::span<const SpanRef> refs) {
    std::vector<std::pair<int32_t, int32_t>> ids;
    for (const SpanRef& ref : refs) ids.emplace_back(ref.stroke_index, ref.span_index);
    return ids;
}

// Edges count as inside. A point exactly on the grown border must be found by the query, so
// turning these into strict comparisons would weaken the check on bin edges.
bool contains_point(const WorldRect& bounds, double margin, Vec2 p) {
    return bounds.min_x - margin <= p.x && p.x <= bounds.max_x + margin &&
           bounds.min_y - margin <= p.y && p.y <= bounds.max_y + margin;
}

// The binned query at `p` must return, in snapshot order, a subset of the layer's refs that
// holds every ref whose bounds grown by the margin reach `p`.
void expect_query_is_complete(const Document& document, const TileSnapshot& snapshot, Vec2 p,
                              int32_t layer_id) {
    // The assertions below return from this helper alone, not from the calling test, so the loop
    // in the caller goes on. The trace names the point and layer for each failure.
    SCOPED_TRACE(::testing::Message() << "point (" << p.x << ", " << p.y << ") layer " << layer_id);
    const SpanBin bin = snapshot_bin_at(snapshot, p);
    const std::span<const SpanRef> found = snapshot_span_refs(snapshot, bin, layer_id);
    const auto found_ids = ids_of(found);
    // Strictly ascending also rules out a ref listed twice. The walk below depends on it, since
    // its cursor never moves back.
    for (size_t i = 1; i < found_ids.size(); ++i) ASSERT_LT(found_ids[i - 1], found_ids[i]);

    // Merges two ascending lists. For each ref of the snapshot the cursor skips smaller found ids
    // and then stops on the same id or on a larger one, which means the ref was not returned.
    size_t next = 0;
    for (const SpanRef& ref : snapshot.span_refs) {
        const int32_t ref_layer = document.strokes[static_cast<size_t>(ref.stroke_index)].layer_id;
        // Per-layer bins hold one layer each, so refs of other layers are not expected. Without
        // them the query ignores the layer, and refs of any layer must be present.
        if (bin.per_layer && ref_layer != layer_id) continue;
        while (next < found_ids.size() &&
               found_ids[next] < std::make_pair(ref.stroke_index, ref.span_index)) {
            ++next;
        }
        const bool listed = next < found_ids.size() &&
                            found_ids[next] == std::make_pair(ref.stroke_index, ref.span_index);
        // Only missing refs fail. A bin covers an area, so it may also return refs that do not
        // reach this particular point, and those are accepted.
        if (contains_point(ref.bounds, snapshot.margin, p)) {
            ASSERT_TRUE(listed) << "stroke " << ref.stroke_index << " span " << ref.span_index;
        }
    }
    for (const SpanRef& ref : found) {
        const int32_t ref_layer = document.strokes[static_cast<size_t>(ref.stroke_index)].layer_id;
        if (bin.per_layer) {
            EXPECT_EQ(ref_layer, layer_id);
        }
    }
}

// The side of the bin grid is the smaller of the table's step and the request. For example, 12
// refs allow 4, so a request of 16 gives 4 and a request of 2 gives 2. A request of zero or less
// turns bins off.
TEST(SnapshotBins, SideFollowsTheRefCountCappedByTheRequest) {
    // The table's steps, each side of every boundary.
    const std::pair<uint64_t, int32_t> table[] = {
        {0, 0},     {11, 0},     {12, 4},     {47, 4},     {48, 8},     {159, 8},
        {160, 12},  {479, 12},   {480, 16},   {1499, 16},  {1500, 24},  {3999, 24},
        {4000, 32}, {11999, 32}, {12000, 48}, {29999, 48}, {30000, 64}, {5000000, 64},
    };
    for (const auto& [count, side] : table) {
        SCOPED_TRACE(count);
        EXPECT_EQ(snapshot_bin_side_for(count), side);
    }

    struct Case {
        const char* name;
        int span_count;
        int32_t requested;
        int32_t expected;
    };
    const Case cases[] = {
        {"11 refs have no bins", 11, 16, 0},        {"12 refs with 16 requested", 12, 16, 4},
        {"12 refs with 2 requested", 12, 2, 2},     {"no bins requested", 200, 0, 0},
        {"negative request", 200, -4, 0},           {"40000 refs in a region", 40000, 64, 64},
        {"40000 refs capped at 16", 40000, 16, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Document document;
        add_stroke_of_spans(document, c.span_count, 0.0, 100.0);
        const auto snapshot = snapshot_region(document, {0, 0, 100, 100}, 0.0, c.requested);
        // Guards the premise of the case. If some spans missed the region, the side would be
        // judged against the wrong ref count.
        ASSERT_EQ(snapshot->span_refs.size(), static_cast<size_t>(c.span_count));
        EXPECT_EQ(snapshot->bin_side, c.expected);
        // Offsets hold one entry more than there are bins, so the end of the last bin can be read
        // like the others. A side of 4 gives 16 bins and 17 offsets, while a side of 0 leaves the
        // array empty.
        const size_t bins = static_cast<size_t>(c.expected) * static_cast<size_t>(c.expected);
        EXPECT_EQ(snapshot->bin_offsets.size(), c.expected > 0 ? bins + 1 : 0);
        if (c.expected == 0) {
            // Without bins a point query looks at every ref.
            const SpanBin bin = snapshot_bin_at(*snapshot, {50, 50});
            EXPECT_EQ(bin.bin, -1);
            EXPECT_EQ(snapshot_span_refs(*snapshot, bin, 0).size(), snapshot->span_refs.size());
        }
    }
}

// The table alone would give 64 for 40000 refs, but a cell snapshot stops at 16. The spans lie
// between 2 and 126, inside the cell from 0 to 128, so none is lost at margin 0.
TEST(SnapshotBins, CellSnapshotOfFortyThousandRefsKeepsSixteenBins) {
    Document document;
    add_stroke_of_spans(document, 40000, 2.0, 124.0);
    const auto snapshot = tile_snapshot(document, {0, 0}, 0.0);
    EXPECT_EQ(snapshot->span_refs.size(), 40000u);
    EXPECT_EQ(snapshot->bin_side, 16);
    EXPECT_EQ(snapshot->bin_offsets.size(), 16u * 16u + 1);
    // The last offset is the end of the last bin, so it must equal the length of bin_refs. That
    // array can be longer than span_refs, because a ref is repeated in each bin it reaches.
    EXPECT_EQ(snapshot->bin_offsets.back(), snapshot->bin_refs.size());
}

TEST(SnapshotBins, PointQueriesFindEveryReachingRefInOrder) {
    // Seeded spans of many sizes on three layers, some reaching past the rectangle; points on
    // bin edges, inside, on the border and outside.
    for (const double margin : {0.0, 3.5}) {
        SCOPED_TRACE(margin);
        Document document;
        // The engine's sequence is fixed by the standard but the distributions are not, so
        // coordinates can differ between standard libraries. The checks therefore compare against
        // the data drawn here and avoid fixed coordinates.
        std::mt19937_64 random(0x5eed0001);
        std::uniform_real_distribution<double> position(-20.0, 220.0);
        std::uniform_real_distribution<double> length(0.0, 60.0);
        std::uniform_real_distribution<double> radius(0.1, 6.0);
        for (int i = 0; i < 300; ++i) {
            const Vec2 a{position(random), position(random)};
            // The offset runs from -30 to 30 on each axis, so lengths go from almost a point to
            // about 42 units.
            const Vec2 b{a.x + length(random) - 30.0, a.y + length(random) - 30.0};
            // The layer expression groups as 3 + (i % 3) * 2, which gives 3, 5 and 7 in turn. The
            // gaps leave 4 free as a layer that no stroke uses.
            add_stroke(document, {a, b}, radius(random), 3 + i % 3 * 2);
        }
        const auto snapshot = snapshot_region(document, {0, 0, 200, 200}, margin, 64);
        // Each stroke has one span, so there are at most 300 refs. A side above 8 needs at least
        // 160 of them, and the table then gives 12. This keeps the test from passing on a
        // trivially coarse grid.
        ASSERT_GT(snapshot->bin_side, 8);
        ASSERT_EQ(snapshot->layer_bins.size(), 3u);

        std::vector<Vec2> points;
        for (int i = 0; i <= 8; ++i) {
            // The 9 by 9 lattice runs from 0 to 200 inclusive, so its outer points lie exactly on
            // the rectangle's border. The random points after it reach up to 10 units outside.
            for (int j = 0; j <= 8; ++j) points.push_back({i * 25.0, j * 25.0});
        }
        std::uniform_real_distribution<double> anywhere(-10.0, 210.0);
        for (int i = 0; i < 400; ++i) points.push_back({anywhere(random), anywhere(random)});
        for (const Vec2 p : points) {
            for (const int32_t layer : {3, 5, 7})
                expect_query_is_complete(document, *snapshot, p, layer);
        }
        // A layer the snapshot does not hold has nothing to examine.
        EXPECT_TRUE(snapshot_span_refs(*snapshot, snapshot_bin_at(*snapshot, {50, 50}), 4).empty());
    }
}

TEST(SnapshotBins, RefCoveringTheWholeRectangleIsInEveryBin) {
    Document document;
    // With radius 80 around y = 50, the span covers y from -30 to 130 and x from -50 to 150 at the
    // least, so no part of the rectangle is left out.
    add_stroke(document, {{-50, 50}, {150, 50}}, 80.0);
    // The 11 extra spans bring the count to 12, the smallest that gets bins at all.
    add_stroke_of_spans(document, 11, 0.0, 100.0);
    const auto snapshot = snapshot_region(document, {0, 0, 100, 100}, 0.0, 16);
    ASSERT_EQ(snapshot->span_refs.size(), 12u);
    ASSERT_EQ(snapshot->bin_side, 4);
    for (int64_t bin = 0; bin < 16; ++bin) {
        SCOPED_TRACE(bin);
        // The bin is built by hand rather than looked up from a point, so each of the 16 indices
        // is visited. The wide stroke was committed first, so it must also come first in each
        // list.
        const auto refs = snapshot_span_refs(*snapshot, {bin, false}, 0);
        ASSERT_FALSE(refs.empty());
        EXPECT_EQ(refs.front().stroke_index, 0);
    }
    // Bins outside the grid, and a negative bin other than "none", give nothing.
    EXPECT_TRUE(snapshot_span_refs(*snapshot, {16, false}, 0).empty());
    EXPECT_TRUE(snapshot_span_refs(*snapshot, {-2, false}, 0).empty());
}

// With a single layer the shared bins are enough and no per-layer tables are made. A second layer
// brings one table per layer, ordered by first appearance in the refs.
TEST(SnapshotLayers, OneLayerOrPerLayerBinsInOrderOfFirstAppearance) {
    Document document;
    for (int i = 0; i < 20; ++i) add_stroke(document, {{5.0 * i, 10}, {5.0 * i, 90}}, 1.0, 3);
    const auto single = snapshot_region(document, {0, 0, 100, 100}, 0.0, 16);
    EXPECT_EQ(single->single_layer_id, 3);
    EXPECT_TRUE(single->layer_bins.empty());
    EXPECT_FALSE(snapshot_bin_at(*single, {50, 50}).per_layer);

    for (int i = 0; i < 20; ++i) add_stroke(document, {{10, 5.0 * i}, {90, 5.0 * i}}, 1.0, 5);
    const auto both = snapshot_region(document, {0, 0, 100, 100}, 0.0, 16);
    // -1 stands for both several layers and no refs at all, as the last case shows, so a reader
    // has to look at span_refs or layer_bins to tell them apart.
    EXPECT_EQ(both->single_layer_id, -1);
    ASSERT_EQ(both->layer_bins.size(), 2u);
    EXPECT_EQ(both->layer_bins[0].layer_id, 3);
    EXPECT_EQ(both->layer_bins[1].layer_id, 5);
    // The per-layer lists split the refs without loss or repeats, so their sizes add up to the
    // total.
    EXPECT_EQ(both->layer_bins[0].span_refs.size() + both->layer_bins[1].span_refs.size(),
              both->span_refs.size());
    // Equal offset counts mean that the layers share one grid, so a bin index computed once from a
    // point is valid for any of them.
    EXPECT_EQ(both->layer_bins[0].bin_offsets.size(), both->bin_offsets.size());
    const SpanBin bin = snapshot_bin_at(*both, {50, 50});
    EXPECT_TRUE(bin.per_layer);
    for (const int32_t layer : {3, 5}) {
        for (const SpanRef& ref : snapshot_span_refs(*both, bin, layer)) {
            EXPECT_EQ(document.strokes[static_cast<size_t>(ref.stroke_index)].layer_id, layer);
        }
    }

    // No span refs at all: no layer.
    const auto none = snapshot_region(document, {500, 500, 600, 600}, 0.0, 16);
    EXPECT_TRUE(none->span_refs.empty());
    EXPECT_EQ(none->single_layer_id, -1);
}

// Compares build_span_refs with a plain scan over the spans of the listed strokes. Long random
// walks keep neighbouring spans close together, so groups of them can be far from a query while
// others meet it.
TEST(SnapshotSpanRefs, ChunkSkippingFindsWhatTestingEverySpanFinds) {
    Document document;
    std::mt19937_64 random(0x5eed0002);
    std::normal_distribution<double> step(0.0, 4.0);
    for (int s = 0; s < 4; ++s) {
        std::vector<Vec2> points{{50.0 * s, 50.0}};
        for (int i = 0; i < 150; ++i) {
            points.push_back({points.back().x + step(random), points.back().y + step(random)});
        }
        add_stroke(document, points, 0.5 + s);
    }
    // Out-of-range indices are passed over; the given order (not sorted) is kept.
    const std::vector<int32_t> indices{-1, 3, 0, 99, 2, 1};
    std::uniform_real_distribution<double> corner(-20.0, 200.0);
    std::uniform_real_distribution<double> extent(0.0, 60.0);
    for (int q = 0; q < 200; ++q) {
        // Only the rectangle and the margin are filled in, and these are what the function reads
        // as its query. The refs are written into the same object.
        TileSnapshot snapshot;
        snapshot.world_rect.min_x = corner(random);
        snapshot.world_rect.min_y = corner(random);
        snapshot.world_rect.max_x = snapshot.world_rect.min_x + extent(random);
        snapshot.world_rect.max_y = snapshot.world_rect.min_y + extent(random);
        snapshot.margin = q % 2 == 0 ? 0.0 : 2.0;
        // The margin widens the query and not the spans. The stored bounds must stay those of the
        // stroke, which the bit comparison below confirms.
        const WorldRect query{snapshot.world_rect.min_x - snapshot.margin,
                              snapshot.world_rect.min_y - snapshot.margin,
                              snapshot.world_rect.max_x + snapshot.margin,
                              snapshot.world_rect.max_y + snapshot.margin};

        std::vector<std::pair<int32_t, int32_t>> expected;
        for (const int32_t index : indices) {
            // Mirrors the skipping of -1 and 99, so the expected strokes come in the order 3, 0,
            // 2, 1. Sorting the refs by stroke would fail the comparison.
            if (index < 0 || index >= static_cast<int32_t>(document.strokes.size())) continue;
            const Stroke& stroke = document.strokes[static_cast<size_t>(index)];
            for (size_t j = 0; j < stroke.spans.size(); ++j) {
                if (rects_meet(stroke.spans[j].bounds, query)) {
                    expected.emplace_back(index, static_cast<int32_t>(j));
                }
            }
        }
        EXPECT_EQ(build_span_refs(document, snapshot, indices, 16), expected.size());
        ASSERT_EQ(ids_of(snapshot.span_refs), expected) << "query " << q;
        for (const SpanRef& ref : snapshot.span_refs) {
            const StrokeSpan& span = document.strokes[static_cast<size_t>(ref.stroke_index)]
                                         .spans[static_cast<size_t>(ref.span_index)];
            ASSERT_TRUE(same_bits(ref.bounds, span.bounds));
        }
    }
}

TEST(SnapshotSpanRefs, EditedShapeStaysBelowLaterStrokesOnEveryPath) {
    // A shape stroke edited after a later stroke crossed it is registered again at the end of its
    // cells' lists; compositing follows span-ref order, so every snapshot must still list it
    // first.
    Document document;
    Shape shape;
    shape.kind = rect_shape_kind;
    set_shape_point(shape, "center", {64, 64});
    set_shape_scalar(shape, "hw", 40);
    set_shape_scalar(shape, "hh", 40);
    set_shape_scalar(shape, "theta", 0);
    set_shape_scalar(shape, "radius", 0);
    // This is a stroke id and not an index. The edit calls take the id, while snapshots and cell
    // lists use the index, which is 0 for this stroke.
    const int32_t shape_stroke = Document::add_shape(&document, shape, 0);
    ASSERT_GT(shape_stroke, 0);
    add_stroke(document, {{0, 64}, {120, 64}}, 2.0);

    // The edit has to run as begin, update, end. Growing hw from 40 to 41 moves the left edge from
    // x = 24 to x = 23, still inside the crossing rectangle used below.
    ASSERT_TRUE(Document::begin_shape_edit(&document, shape_stroke));
    set_shape_scalar(shape, "hw", 41);
    ASSERT_TRUE(Document::update_shape(&document, shape_stroke, shape));
    ASSERT_TRUE(Document::end_shape_edit(&document));
    ASSERT_EQ(document.strokes[0].id, shape_stroke);
    // The cell lists the later stroke first now.
    ASSERT_EQ(document.cell_grid.cells.at(TileKey{0, 0}).front(), 1);

    const WorldRect crossing{21, 62, 25, 66};  // the left edge of the rectangle meets the line
    // The three snapshots cover different areas and margins, so their full lists differ. Filtering
    // to the spans that meet the crossing leaves a part that can be compared directly.
    auto refs_at_crossing = [&](const TileSnapshot& snapshot) {
        std::vector<std::pair<int32_t, int32_t>> ids;
        for (const SpanRef& ref : snapshot.span_refs) {
            if (rects_meet(ref.bounds, crossing))
                ids.emplace_back(ref.stroke_index, ref.span_index);
        }
        return ids;
    };
    // Three routes to the same refs: a region inside one cell, a region over many cells, and a
    // cell fetched through the cache.
    const auto in_one_cell = snapshot_region(document, crossing, 0.5, 16);
    const auto wide = snapshot_region(document, {-300, -300, 300, 300}, 0.5, 16);
    const auto cell = tile_snapshot(document, {0, 0}, 0.5);
    for (const auto* snapshot : {in_one_cell.get(), wide.get(), cell.get()}) {
        EXPECT_EQ(snapshot->strokes, (std::vector<int32_t>{0, 1}));
        for (size_t i = 1; i < snapshot->span_refs.size(); ++i) {
            EXPECT_LE(snapshot->span_refs[i - 1].stroke_index, snapshot->span_refs[i].stroke_index);
        }
    }
    const auto expected = refs_at_crossing(*in_one_cell);
    // Both strokes must be present at the crossing, otherwise the checks on the first and last ref
    // would say nothing about their order.
    ASSERT_GE(expected.size(), 2u);
    EXPECT_EQ(expected.front().first, 0);
    EXPECT_EQ(expected.back().first, 1);
    EXPECT_EQ(refs_at_crossing(*wide), expected);
    EXPECT_EQ(refs_at_crossing(*cell), expected);
}

TEST(SnapshotRegion, RefusedRectanglesGiveAnEmptySnapshot) {
    Document document;
    add_stroke(document, {{0, 0}, {50, 50}}, 2.0);
    // A recognisable value, set directly, to show that even a refused snapshot carries the
    // document's revision.
    document.revision = 77;
    struct Case {
        const char* name;
        WorldRect rect;
    };
    // The values are min x, min y, max x, max y. {10, 0, 5, 10} is thus reversed in x only and {0,
    // 10, 10, 5} in y only, so each axis is tested alone.
    const Case cases[] = {
        {"min x above max x", {10, 0, 5, 10}},
        {"min y above max y", {0, 10, 10, 5}},
        {"NaN", {kNaN, 0, 10, 10}},
        {"infinite", {0, 0, kInf, 10}},
        {"negative infinite", {-kInf, 0, 10, 10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto snapshot = snapshot_region(document, c.rect, 1.0, 16);
        ASSERT_NE(snapshot, nullptr);
        EXPECT_TRUE(same_bits(snapshot->world_rect, WorldRect{}));
        EXPECT_TRUE(snapshot->span_refs.empty());
        EXPECT_TRUE(snapshot->strokes.empty());
        EXPECT_EQ(snapshot->revision, 77u);
        EXPECT_EQ(snapshot->generation, 0u);
        EXPECT_EQ(snapshot->margin, 0.0);
    }
    // A margin that is not finite and positive counts as 0; a point rectangle is accepted.
    for (const double margin : {kNaN, -1.0, kInf, 0.0}) {
        SCOPED_TRACE(margin);
        // The rectangle is the single point (25, 25). It lies on the diagonal stroke from (0, 0)
        // to (50, 50), so the one span is found without any margin.
        const auto snapshot = snapshot_region(document, {25, 25, 25, 25}, margin, 16);
        EXPECT_EQ(snapshot->margin, 0.0);
        EXPECT_EQ(snapshot->span_refs.size(), 1u);
    }
    // The cache is not touched by a region snapshot.
    EXPECT_TRUE(document.tile_cache.empty());
    EXPECT_EQ(document.lru_clock, 0u);
}

TEST(SnapshotRegion, RegionOverACellListsWhatTheCellSnapshotLists) {
    Document document;
    std::mt19937_64 random(0x5eed0003);
    std::uniform_real_distribution<double> position(-40.0, 300.0);
    for (int i = 0; i < 120; ++i) {
        add_stroke(document,
                   {{position(random), position(random)}, {position(random), position(random)}},
                   1.5);
    }
    // A reach of 3 gives a margin of 6, because the padding is set to twice the reach. The region
    // below must be given the cell's final margin and not the reach, or it would list fewer refs.
    const auto cell = tile_snapshot(document, {1, 0}, 3.0);
    ASSERT_EQ(cell->margin, 6.0);
    ASSERT_TRUE(same_bits(cell->world_rect, WorldRect{128, 0, 256, 128}));
    const auto region = snapshot_region(document, cell->world_rect, cell->margin, 16);
    EXPECT_EQ(region->strokes, cell->strokes);
    EXPECT_EQ(ids_of(region->span_refs), ids_of(cell->span_refs));
    EXPECT_EQ(region->bin_side, cell->bin_side);
    EXPECT_EQ(ids_of(region->bin_refs), ids_of(cell->bin_refs));
    EXPECT_EQ(region->bin_offsets, cell->bin_offsets);
}

// Keys order by x and then y, so {0, 9} comes before {1, 2} although its y is larger. The second
// argument limits how many cells are rebuilt, and the rest stay dirty. A limit of 0 means no
// limit.
TEST(TileCache, RefreshRebuildsTheSmallestDirtyKeysFirst) {
    Document document;
    document.dirty_tiles = {{1, 5}, {0, 9}, {1, 2}};
    const std::vector<TileKey> first = refresh_dirty_tiles(document, 2);
    EXPECT_EQ(first, (std::vector<TileKey>{{0, 9}, {1, 2}}));
    EXPECT_EQ(document.dirty_tiles, (std::set<TileKey>{{1, 5}}));
    EXPECT_EQ(document.tile_cache.size(), 2u);
    EXPECT_EQ(document.tile_cache.at({0, 9})->key, (TileKey{0, 9}));

    document.dirty_tiles.insert({-3, 0});
    EXPECT_EQ(refresh_dirty_tiles(document, 0), (std::vector<TileKey>{{-3, 0}, {1, 5}}));
    EXPECT_TRUE(document.dirty_tiles.empty());
    EXPECT_TRUE(refresh_dirty_tiles(document, 0).empty());
    EXPECT_TRUE(refresh_dirty_tiles(document, 3).empty());
}

TEST(TileCache, EvictsTheLeastRecentlyTouchedOverTheBudget) {
    const TileKey a{0, 0};
    const TileKey b{1, 0};
    const TileKey c{2, 0};
    {
        Document document(128.0, 0.0, 2);
        tile_snapshot(document, a, 0.0);
        tile_snapshot(document, b, 0.0);
        tile_snapshot(document, c, 0.0);
        EXPECT_FALSE(document.tile_cache.contains(a));
        EXPECT_TRUE(document.tile_cache.contains(b) && document.tile_cache.contains(c));
        EXPECT_EQ(document.tile_lru.size(), 2u);
    }
    {
        // A cache hit on A before C is built makes B the least recently used.
        Document document(128.0, 0.0, 2);
        const auto first_a = tile_snapshot(document, a, 0.0);
        tile_snapshot(document, b, 0.0);
        EXPECT_EQ(tile_snapshot(document, a, 0.0), first_a);
        tile_snapshot(document, c, 0.0);
        EXPECT_TRUE(document.tile_cache.contains(a) && document.tile_cache.contains(c));
        EXPECT_FALSE(document.tile_cache.contains(b));
        // Each fetch advances the clock by one, hit or not: A built at 1, B at 2, A hit at 3, C
        // built at 4.
        EXPECT_EQ(document.lru_clock, 4u);
        // A snapshot evicted from the cache lives on with its holders.
        EXPECT_EQ(first_a->key, a);
    }
    {
        // A budget of 0 keeps every cell; a rebuilt cell counts up its generation.
        Document document(128.0, 0.0, 0);
        for (int64_t x = 0; x < 10; ++x) tile_snapshot(document, {x, 0}, 0.0);
        EXPECT_EQ(document.tile_cache.size(), 10u);
        // build_tile_snapshot rebuilds even when the cell is cached. The fetch in the loop made
        // generation 1, so the two direct builds give 2 and 3.
        EXPECT_EQ(build_tile_snapshot(document, {3, 0})->generation, 2u);
        EXPECT_EQ(build_tile_snapshot(document, {3, 0})->generation, 3u);
    }
    {
        // Touches decide, not build order; a key touched without a cached snapshot is dropped
        // from the clock map on the way.
        Document document(128.0, 0.0, 3);
        // With a budget of 3 the loop leaves cells 2, 3 and 4 with clock values 3, 4 and 5. The
        // touch moves cell 2 to 6, so when cell 5 arrives the oldest is cell 3.
        for (int64_t x = 0; x < 5; ++x) tile_snapshot(document, {x, 0}, 0.0);
        touch_tile(document, {2, 0});
        touch_tile(document, {9, 9});
        tile_snapshot(document, {5, 0}, 0.0);
        std::vector<TileKey> kept;
        for (const auto& entry : document.tile_cache) kept.push_back(entry.first);
        EXPECT_EQ(kept, (std::vector<TileKey>{{2, 0}, {4, 0}, {5, 0}}));
        EXPECT_EQ(document.tile_lru.size(), 4u);  // (9, 9) is younger than the evicted cells
        // Cell 0 was built before and then evicted. Its generation starts again at 1, since the
        // count continues only from a snapshot that is still cached.
        EXPECT_EQ(build_tile_snapshot(document, {0, 0})->generation, 1u);
    }
    {
        // Equal ticks (only a hand-made map has them): the first key in key order goes.
        Document document(128.0, 0.0, 2);
        // The keys go in as 4, 1, 7 so that the expected victim, 1, is neither the first nor the
        // last inserted.
        for (int64_t y : {4, 1, 7}) {
            document.tile_cache[{0, y}] = std::make_shared<TileSnapshot>();
            document.tile_lru[{0, y}] = 5;
        }
        evict_tiles(document);
        EXPECT_FALSE(document.tile_cache.contains({0, 1}));
        EXPECT_EQ(document.tile_cache.size(), 2u);
    }
}

// A cached cell is reused while the padding covers the requested reach. A larger reach sets the
// padding to twice that reach, capped at the cell size, and forces a rebuild. The padding never
// shrinks in these steps.
TEST(TileCache, ReachDecidesReuseAndGrowsThePadding) {
    Document document;
    add_stroke(document, {{10, 10}, {100, 100}}, 2.0);
    const TileKey key{0, 0};
    const auto first = tile_snapshot(document, key, 0.25);
    EXPECT_EQ(document.span_padding, 0.5);
    EXPECT_EQ(first->margin, 0.5);
    EXPECT_EQ(first->generation, 1u);

    struct Step {
        double radius;
        bool reused;
        double padding_after;
    };
    // 0.5 still fits the padding of 0.5, while 0.6 does not and doubles to 1.2. 100 would double
    // to 200 but stops at 128, and 500 is then reused because the padding cannot grow further.
    // NaN, negative and infinite reaches change nothing.
    const Step steps[] = {
        {0.4, true, 0.5},  {0.5, true, 0.5},      {kNaN, true, 0.5},
        {-3.0, true, 0.5}, {0.6, false, 1.2},     {0.6, true, 1.2},
        {kInf, true, 1.2}, {100.0, false, 128.0}, {500.0, true, 128.0},
    };
    auto previous = first;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.radius);
        const auto snapshot = tile_snapshot(document, key, step.radius);
        // Compares the shared pointers, so reuse means the very same object and not one with equal
        // contents.
        EXPECT_EQ(snapshot == previous, step.reused);
        EXPECT_EQ(document.span_padding, step.padding_after);
        EXPECT_EQ(snapshot->margin, std::min(document.span_padding, document.cell_size));
        if (!step.reused) {
            EXPECT_EQ(snapshot->generation, previous->generation + 1);
        }
        previous = snapshot;
    }
}

TEST(TileCache, DirtyCellIsRebuiltOnItsNextFetchAndNothingElse) {
    Document document;
    add_stroke(document, {{10, 10}, {20, 20}}, 2.0);
    const TileKey a{0, 0};
    const TileKey b{1, 0};
    const TileKey far{5, 5};
    const auto old_a = tile_snapshot(document, a, 0.0);
    const auto old_b = tile_snapshot(document, b, 0.0);
    const auto old_far = tile_snapshot(document, far, 0.0);
    ASSERT_TRUE(document.dirty_tiles.empty());  // fetching the first stroke's cell cleaned it

    const uint64_t revision_before = document.revision;
    // The stroke runs from x = 60 to x = 200 and crosses the cell border at 128, so it marks cells
    // A and B dirty. The cell at {5, 5} starts at 640 and is not reached.
    const int32_t crossing = add_stroke(document, {{60, 60}, {200, 60}}, 2.0);
    ASSERT_GT(document.revision, revision_before);
    ASSERT_TRUE(document.dirty_tiles.contains(a) && document.dirty_tiles.contains(b));
    ASSERT_FALSE(document.dirty_tiles.contains(far));

    const auto new_a = tile_snapshot(document, a, 0.0);
    // old_a is still held here, so its address cannot be given to the new snapshot and the pointer
    // comparison is reliable.
    EXPECT_NE(new_a, old_a);
    EXPECT_EQ(new_a->generation, 2u);
    EXPECT_EQ(new_a->revision, document.revision);
    EXPECT_EQ(new_a->strokes, (std::vector<int32_t>{0, crossing}));
    EXPECT_FALSE(document.dirty_tiles.contains(a));
    // B stays dirty and its old snapshot stays cached until B is fetched; far is untouched.
    EXPECT_TRUE(document.dirty_tiles.contains(b));
    EXPECT_EQ(document.tile_cache.at(b), old_b);
    EXPECT_EQ(tile_snapshot(document, far, 0.0), old_far);
    // The old snapshot a render may still hold is unchanged.
    EXPECT_EQ(old_a->strokes, (std::vector<int32_t>{0}));

    const auto new_b = tile_snapshot(document, b, 0.0);
    EXPECT_NE(new_b, old_b);
    EXPECT_EQ(new_b->strokes, (std::vector<int32_t>{crossing}));
    EXPECT_EQ(tile_snapshot(document, b, 0.0), new_b);
}

TEST(TileCache, OriginMoveEmptiesTheCacheAndMovingBackGivesTheSameRefs) {
    Document document;
    std::mt19937_64 random(0x5eed0004);
    std::uniform_real_distribution<double> position(0.0, 250.0);
    for (int i = 0; i < 40; ++i) {
        add_stroke(document,
                   {{position(random), position(random)}, {position(random), position(random)}},
                   1.0 + i % 4);
    }
    // A limit of 0 rebuilds each dirty cell, so there is a filled cache for the origin move to
    // empty.
    refresh_dirty_tiles(document, 0);
    ASSERT_FALSE(document.tile_cache.empty());
    const auto before = tile_snapshot(document, {1, 1}, 0.0);

    Vec2 away;
    ASSERT_TRUE(document.rebase_origin({3.0e11, -2.0e11}, &away));
    // A move that was accepted but shifted nothing would make the rest of the test pass without
    // proving anything.
    ASSERT_NE(away.x, 0.0);
    EXPECT_TRUE(document.tile_cache.empty());
    EXPECT_TRUE(document.tile_lru.empty());
    EXPECT_EQ(document.lru_clock, 0u);

    Vec2 back;
    // The shift reported by the first move is passed back as the next target, and the second shift
    // must be its exact negative. Otherwise the coordinates would not return to where they were.
    ASSERT_TRUE(document.rebase_origin(away, &back));
    ASSERT_EQ(back.x, -away.x);
    const auto after = tile_snapshot(document, {1, 1}, 0.0);
    // The move dropped the old snapshot along with its count, so this build is the first again.
    EXPECT_EQ(after->generation, 1u);
    EXPECT_EQ(after->strokes, before->strokes);
    ASSERT_EQ(ids_of(after->span_refs), ids_of(before->span_refs));
    for (size_t i = 0; i < after->span_refs.size(); ++i) {
        // Bits are compared rather than near values, so a move of this size and back must not
        // leave even a rounding error in the bounds.
        EXPECT_TRUE(same_bits(after->span_refs[i].bounds, before->span_refs[i].bounds));
    }
}

}  // namespace
}  // namespace tarnwick
