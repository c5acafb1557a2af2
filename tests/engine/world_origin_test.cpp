/*
 * Checks how a document moves the zero point of its stored coordinates, so that drawing far from
 * zero keeps its precision. A requested centre is limited to the world's reach and rounded to a
 * multiple of 1/1024. The rebase then subtracts that shift from the strokes, shapes, selection and
 * view, and from `world_origin` itself. Moving adds a rounding error, so strokes and shapes keep
 * anchor copies of their points from the origin they left, and a return to that origin restores
 * the copies instead of adding back. Caches, dirty marks and the stroke grid describe places, so a
 * rebase has to renew them too.
 */
#include "engine/world_origin.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "document_test_support.h"
#include "engine/document.h"

namespace tarnwick {
namespace {

using test::same_bits;
using test::stroke_through;

// Snapping multiplies by 1024, rounds and divides again: 1000000.4 becomes 1024000409.6, then
// 1024000410, then 1000000.400390625. Since a rebase subtracts the shift from `world_origin`, the
// limit is on the result. From an origin of 1e12 the largest shift is 2e12, which lands on -1e12.
TEST(SnapOriginShift, ClampsToTheWorldAndSnapsToAThousandTwentyFourth) {
    struct Case {
        const char* name;
        Vec2 origin;
        Vec2 point;
        Vec2 expected;
    };
    const Case cases[] = {
        {"snaps to 1/1024", {0, 0}, {1000000.4, 0.0004}, {1000000.400390625, 0.0}},
        {"clamped to the reach", {0, 0}, {5e12, -5e12}, {1e12, -1e12}},
        {"reach follows the origin", {1e12, 0}, {5e12, 0}, {2e12, 0}},
        {"halves round away from zero",
         {0, 0},
         {0.5 / 1024, -0.5 / 1024},
         {1.0 / 1024, -1.0 / 1024}},
        {"exact multiples unchanged", {0, 0}, {-1000.0, 500.0}, {-1000.0, 500.0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Document document;
        document.world_origin = c.origin;
        const Vec2 shift = document.snap_origin_shift(c.point);
        EXPECT_EQ(shift.x, c.expected.x);
        EXPECT_EQ(shift.y, c.expected.y);
    }
}

// A pixel covers 1/zoom world units, and the limit compares it with 2048 steps of 2^-52 relative
// to the centre. That comes down to zoom times centre reaching 2^41, so a centre of 1e6 needs a
// zoom of about 2199023.26.
TEST(NeedsOriginShift, TurnsTrueWhenAPixelReachesTwoThousandUlpsOfTheCentre) {
    Document document;
    const double threshold = std::ldexp(1.0, 41) / 1e6;
    EXPECT_TRUE(document.needs_origin_shift(1e6, 0.0, threshold));
    // The next double below the threshold must still say no, which pins the comparison as
    // inclusive at exactly 2^41.
    EXPECT_FALSE(document.needs_origin_shift(1e6, 0.0, std::nextafter(threshold, 0.0)));
    // The y axis counts as well as x, and by magnitude, so a negative centre triggers the shift
    // too.
    EXPECT_TRUE(document.needs_origin_shift(0.0, -1e6, threshold * 4.0));
    EXPECT_FALSE(document.needs_origin_shift(1e6, 0.0, 1.0));
}

TEST(NeedsOriginShift, FalseAtTheOriginAndForNonFiniteInput) {
    Document document;
    // At zoom 1e300 the centre 0.0004 gives a product of 4e296, far above 2^41. The answer is
    // false there only because 0.0004 * 1024 = 0.4096 rounds to a shift of zero.
    for (const double zoom : {1e-12, 1.0, 1e6, 1e12, 1e300}) {
        SCOPED_TRACE(zoom);
        EXPECT_FALSE(document.needs_origin_shift(0.0, 0.0, zoom));
        // A centre that snaps to (0, 0) needs no move either, however far one zooms.
        EXPECT_FALSE(document.needs_origin_shift(0.0004, -0.0004, zoom));
    }
    // The y value alone would pass the threshold here (1e6 * 1e12 = 1e18), so a NaN in the other
    // coordinate has to veto the shift. Infinite input would likewise pass a plain comparison.
    EXPECT_FALSE(document.needs_origin_shift(NAN, 1e6, 1e12));
    EXPECT_FALSE(document.needs_origin_shift(1e6, INFINITY, 1e12));
    EXPECT_FALSE(document.needs_origin_shift(1e6, 0.0, NAN));
    EXPECT_FALSE(document.needs_origin_shift(1e6, 0.0, INFINITY));
}

// A document with one of each kind of record that a rebase moves or must leave alone, all
// near (1000, 500), and a cache entry that a rebase must drop.
void fill_rebase_document(Document& document) {
    document.stored_view.center_x = 1000.0;
    document.stored_view.center_y = 500.0;
    // A failed ASSERT leaves only this helper, not its caller. In `RebaseTest` it still stops the
    // test, because gtest skips the body after a fatal failure in `SetUp`.
    ASSERT_GT(document.commit_stroke(
                  stroke_through(document, {{1000, 500}, {1010, 500}}, 2.0, {0.2, 0.3, 0.4})),
              0);
    Shape shape;
    shape.kind = 1;
    shape.points["a"] = {1000.0, 500.0};
    shape.points["b"] = {1100.0, 520.0};
    document.shapes[1] = shape;
    SelectionShape square;
    // The `bounds` of the square are left at their default on purpose of the later check: correct
    // bounds after a rebase can then only come from its points.
    square.points = {{990, 490}, {1010, 490}, {1010, 510}, {990, 510}};
    document.selection.shapes.push_back(square);
    document.selection.order.push_back(0);
    TextNote note;
    note.id = 1;
    // The note is anchored while the world origin is still (0, 0), and its anchor stays relative
    // to that origin through later rebases.
    note.anchor = {1000.0, 500.0};
    note.box = {0, 0, 10, 10};
    document.text_notes.push_back(note);
    ViewPin pin;
    pin.id = 1;
    pin.view.center_x = 1000.0;
    document.pins.push_back(pin);
    // The tile itself is null; the tests look only at whether the key is present.
    document.tile_cache[TileKey{7, 3}] = nullptr;
    document.tile_lru[TileKey{7, 3}] = 9;
    document.lru_clock = 9;
    // Emptied last, after the commit, so that dirty marks found later come from the rebase under
    // test.
    document.dirty_rects.clear();
    document.dirty_tiles.clear();
}

class RebaseTest : public ::testing::Test {
protected:
    void SetUp() override { fill_rebase_document(document); }

    Document document;
};

TEST_F(RebaseTest, MovesEveryStoredCoordinateAndFlushesTheCaches) {
    const uint64_t revision = document.revision;
    // Starts at values no rebase here produces, so the checks below prove that the result was
    // written.
    Vec2 translation{123, 456};
    ASSERT_TRUE(document.rebase_origin({1000.0, 500.0}, &translation));

    // The translation is what gets added to a stored point, the negative of the snapped centre. It
    // also equals the new world origin, because the old one was zero.
    EXPECT_EQ(translation.x, -1000.0);
    EXPECT_EQ(translation.y, -500.0);
    EXPECT_EQ(document.world_origin.x, -1000.0);
    EXPECT_EQ(document.world_origin.y, -500.0);
    const Stroke& stroke = document.strokes[0];
    EXPECT_EQ(stroke.spans[0].p0.x, 0.0);
    EXPECT_EQ(stroke.spans[0].p0.y, 0.0);
    EXPECT_EQ(stroke.spans[0].p1.x, 10.0);
    // The points now run from 0 to 10, and the bounds must reach past both ends because they
    // include the width of the stroke.
    EXPECT_LT(stroke.bounds.min_x, 0.0);
    EXPECT_GT(stroke.bounds.max_x, 10.0);
    EXPECT_EQ(document.stored_view.center_x, 0.0);
    EXPECT_EQ(document.stored_view.center_y, 0.0);
    EXPECT_EQ(document.shapes[1].points["b"].x, 100.0);
    EXPECT_EQ(document.shapes[1].points["b"].y, 20.0);
    EXPECT_EQ(document.selection.shapes[0].points[0].x, -10.0);
    // Worked out from the moved points, 1010 - 1000 = 10. Shifting the unset bounds would have
    // given -1000.
    EXPECT_EQ(document.selection.shapes[0].bounds.max_x, 10.0);

    // Records that carry their own origin are left as they were.
    EXPECT_EQ(document.text_notes[0].anchor.x, 1000.0);
    EXPECT_EQ(document.pins[0].view.center_x, 1000.0);
    WorldRect note_bounds;
    // The note's place is resolved against the current origin when asked for: anchor 1000 plus
    // world origin -1000 gives 0, although the stored anchor did not change.
    ASSERT_TRUE(document.text_bounds(document.text_notes[0], &note_bounds));
    EXPECT_EQ(note_bounds.min_x, 0.0);
    EXPECT_EQ(note_bounds.min_y, 0.0);

    EXPECT_EQ(document.revision, revision + 1);
    // One flag for the whole view replaces single dirty rectangles, which would still be in the
    // old coordinates.
    EXPECT_TRUE(document.full_invalidation);
    EXPECT_TRUE(document.dirty_rects.empty());
    EXPECT_TRUE(document.tile_cache.empty());
    EXPECT_TRUE(document.tile_lru.empty());
    EXPECT_EQ(document.lru_clock, 0u);
    EXPECT_EQ(document.dirty_tiles.count(TileKey{0, 0}), 1u);
    // Dropping the cached tile {7, 3} does not turn it into a dirty mark.
    EXPECT_EQ(document.dirty_tiles.count(TileKey{7, 3}), 0u);

    // The grid indexes the stroke where it is now.
    EXPECT_EQ(document.strokes_in_rect({-1, -1, 1, 1}, 64), std::vector<int32_t>{0});
    EXPECT_TRUE(document.strokes_in_rect({999, 499, 1001, 501}, 64).empty());
}

TEST(Rebase, RefusesWithoutChangeWhileBusyOrForANonFiniteCentre) {
    struct Case {
        const char* name;
        Vec2 center;
        bool live_stroke;
        bool shape_session;
    };
    const Case cases[] = {
        {"live stroke", {1000, 500}, true, false},
        {"shape edit session", {1000, 500}, false, true},
        {"NaN centre", {NAN, 500}, false, false},
        {"infinite centre", {1000, -INFINITY}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Document busy;
        fill_rebase_document(busy);
        const uint64_t revision = busy.revision;
        // Set after the document is filled, so each refusal has real content and a cached tile
        // that it could have disturbed.
        busy.live_stroke.active = c.live_stroke;
        busy.shape_session.active = c.shape_session;
        Vec2 translation{1, 1};
        EXPECT_FALSE(busy.rebase_origin(c.center, &translation));
        // A refusal overwrites the caller's (1, 1) with zero, so a caller that applies the
        // translation without looking at the result moves nothing.
        EXPECT_EQ(translation.x, 0.0);
        EXPECT_EQ(translation.y, 0.0);
        EXPECT_EQ(busy.world_origin.x, 0.0);
        EXPECT_EQ(busy.revision, revision);
        EXPECT_EQ(busy.strokes[0].spans[0].p0.x, 1000.0);
        // Anchors are taken as part of a move; finding none shows that the refusal came before any
        // stroke was touched.
        EXPECT_TRUE(busy.strokes[0].anchor_points.empty());
        EXPECT_EQ(busy.tile_cache.size(), 1u);
    }
}

TEST_F(RebaseTest, ACentreThatSnapsToZeroNeedsNoMove) {
    const uint64_t revision = document.revision;
    Vec2 translation{1, 1};
    // Both coordinates round to 0/1024. This counts as success, unlike a refusal, but the revision
    // and the cache stay as they were because nothing moved.
    EXPECT_TRUE(document.rebase_origin({0.0004, -0.0004}, &translation));
    EXPECT_EQ(translation.x, 0.0);
    EXPECT_EQ(translation.y, 0.0);
    EXPECT_EQ(document.revision, revision);
    EXPECT_EQ(document.tile_cache.size(), 1u);
    // The translation is optional: a caller that does not need it may pass null.
    EXPECT_TRUE(document.rebase_origin({0.0, 0.0}, nullptr));
}

TEST(Rebase, TwoRebasesBackToZeroRestoreEveryStrokeBitForBit) {
    Document document;
    document.mixer_mode = 1;  // pigment records are derived too
    std::vector<Vec2> points;
    // Thirds and sevenths have no exact binary form, so these points use their lowest bits and any
    // rounding on the way shows up.
    for (int i = 0; i < 40; ++i) points.push_back({0.1 * i + 1.0 / 3.0, -0.7 * i + 1e-3 / 7.0});
    ASSERT_GT(document.commit_stroke(stroke_through(document, points, 1.3, {0.2, 0.3, 0.4})), 0);
    Stroke tipped =
        stroke_through(document, {{5.1, 7.3}, {9.7, -2.2}, {11.9, 0.05}}, 0.9, {0.2, 0.3, 0.4});
    tipped.tip_id = 3;
    tipped.oriented = true;
    // Runs after the tip fields are set, since the data derived for a tipped stroke depends on
    // them.
    document.finalize_stroke(tipped);
    ASSERT_GT(document.commit_stroke(tipped), 0);
    const std::vector<Stroke> original = document.strokes;

    // Snaps to x = 1234567.890625. Doubles of that size are 2^-32 apart, about 2.3e-10, while
    // values near 0.43 are 2^-54 apart, so the first move rounds away low bits that only the
    // anchors still hold.
    const Vec2 far{1234567.891, -98765.4321};
    Vec2 first;
    ASSERT_TRUE(document.rebase_origin(far, &first));
    ASSERT_FALSE(document.strokes[0].anchor_points.empty());
    // The first move alone would not survive a plain subtraction and addition.
    EXPECT_NE(document.strokes[0].spans[1].p0.x - first.x, original[0].spans[1].p0.x);

    Vec2 second;
    // The first move left the origin at `first`; a view centred there moves it back.
    ASSERT_TRUE(document.rebase_origin(first, &second));
    // The shift back is `first`, already a multiple of 1/1024 and so unchanged by snapping; the
    // origin becomes `first - first`, exactly zero.
    EXPECT_EQ(document.world_origin.x, 0.0);
    EXPECT_EQ(document.world_origin.y, 0.0);
    EXPECT_EQ(second.x, -first.x);
    EXPECT_EQ(second.y, -first.y);

    ASSERT_EQ(document.strokes.size(), original.size());
    for (size_t s = 0; s < original.size(); ++s) {
        SCOPED_TRACE(s);
        const Stroke& now = document.strokes[s];
        const Stroke& before = original[s];
        // Back at the origin the anchors were taken at, the copies have been used and are dropped.
        EXPECT_TRUE(now.anchor_points.empty());
        EXPECT_TRUE(same_bits(now.bounds, before.bounds));
        // Fatal on a mismatch, because the loop below indexes both vectors by one count.
        ASSERT_EQ(now.spans.size(), before.spans.size());
        for (size_t i = 0; i < now.spans.size(); ++i) {
            EXPECT_TRUE(same_bits(now.spans[i].p0, before.spans[i].p0)) << "span " << i;
            EXPECT_TRUE(same_bits(now.spans[i].p1, before.spans[i].p1)) << "span " << i;
            EXPECT_TRUE(same_bits(now.spans[i].bounds, before.spans[i].bounds)) << "span " << i;
        }
        ASSERT_EQ(now.chunks.size(), before.chunks.size());
        for (size_t i = 0; i < now.chunks.size(); ++i) {
            EXPECT_TRUE(same_bits(now.chunks[i].bounds, before.chunks[i].bounds));
        }
        ASSERT_EQ(now.frames.size(), before.frames.size());
        for (size_t i = 0; i < now.frames.size(); ++i) {
            EXPECT_TRUE(same_bits(now.frames[i].center, before.frames[i].center));
        }
        EXPECT_EQ(now.pigments.size(), now.spans.size());
    }
}

TEST(TranslateStroke, RebuildsBoundsFramesAndPigmentsAtTheNewPlace) {
    Document document;
    document.mixer_mode = 2;
    Stroke stroke = stroke_through(document, {{0, 0}, {4, 0}, {4, 6}}, 1.0, {0.2, 0.3, 0.4});
    stroke.tip_id = 1;
    document.finalize_stroke(stroke);

    // The two vectors are the old and the new world origin, and points move by their difference,
    // here (100, -50). The last point goes from (4, 6) to (104, -44).
    document.translate_stroke(stroke, {0, 0}, {100, -50});
    EXPECT_EQ(stroke.spans[1].p1.x, 104.0);
    EXPECT_EQ(stroke.spans[1].p1.y, -44.0);
    ASSERT_EQ(stroke.frames.size(), 2u);
    // A frame sits at the middle of its span: the first span runs from x = 0 to 4, so its centre 2
    // moves to 102.
    EXPECT_EQ(stroke.frames[0].center.x, 102.0);
    EXPECT_EQ(stroke.frames[0].center.y, -50.0);
    EXPECT_EQ(stroke.pigments.size(), 2u);
    ASSERT_EQ(stroke.chunks.size(), 1u);
    EXPECT_TRUE(stroke.chunks[0].bounds == stroke.bounds);
    EXPECT_LT(stroke.bounds.min_x, 100.0);
    EXPECT_GT(stroke.bounds.max_y, -44.0);
    // Two spans with two end points each give four anchors.
    EXPECT_EQ(stroke.anchor_points.size(), 4u);

    // A stroke without spans gets the zero rectangle.
    Stroke empty;
    // Values that a shift would carry along as (6, 7, 8, 9), so the zero rectangle shows that the
    // bounds are rebuilt.
    empty.bounds = {1, 2, 3, 4};
    document.translate_stroke(empty, {0, 0}, {5, 5});
    EXPECT_TRUE(empty.bounds == WorldRect{});
}

TEST(TranslateStroke, AnchorsLeftFromBeforeARebuildOfTheSpansAreNotUsed) {
    Document document;
    Stroke stroke = stroke_through(document, {{0, 0}, {10, 0}}, 1.0, {0.2, 0.3, 0.4});
    // Takes anchors at origin 0, where the second point was x = 10.
    document.translate_stroke(stroke, {0, 0}, {-1000, 0});
    ASSERT_EQ(stroke.spans[0].p1.x, -990.0);

    // The stroke is regenerated in place (same span count) after the anchors were taken.
    stroke.spans[0].p1 = {-980.0, 3.0};
    document.translate_stroke(stroke, {-1000, 0}, {0, 0});
    EXPECT_EQ(stroke.spans[0].p0.x, 0.0);
    // The edited point is moved, -980 + 1000 = 20. The outdated anchor would have brought back 10.
    EXPECT_EQ(stroke.spans[0].p1.x, 20.0);
    EXPECT_EQ(stroke.spans[0].p1.y, 3.0);

    // Asked to stay where it is, it keeps its points rather than falling back to the anchors.
    stroke.spans[0].p1 = {7.0, 7.0};
    document.translate_stroke(stroke, {0, 0}, {0, 0});
    EXPECT_EQ(stroke.spans[0].p1.x, 7.0);
}

TEST(TranslateShape, RoundTripIsExactAndAnEditedShapeIsNotReverted) {
    Shape shape;
    shape.points["a"] = {0.1, 1.0 / 3.0};
    shape.points["b"] = {-7.77, 2e-9};
    const Shape original = shape;

    // A move by nothing takes no anchors.
    translate_shape(&shape, {0, 0}, {0, 0});
    EXPECT_TRUE(shape.anchor_points.empty());

    const Vec2 away{-1000000.400390625, 77.125};
    translate_shape(&shape, {0, 0}, away);
    EXPECT_EQ(shape.anchor_points.size(), 2u);
    // A stop at a third origin must not replace the anchors: they still belong to (0, 0), so the
    // last step restores the exact values.
    translate_shape(&shape, away, {3.0, 4.0});
    translate_shape(&shape, {3.0, 4.0}, {0, 0});
    EXPECT_TRUE(shape.anchor_points.empty());
    for (const auto& [name, point] : original.points) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(same_bits(shape.points[name], point));
    }

    // A handle drag while away from the anchor origin changes the points but not the copy.
    translate_shape(&shape, {0, 0}, away);
    shape.points["a"] = {50.0, 60.0};
    translate_shape(&shape, away, {0, 0});
    // An edited shape falls back to plain arithmetic, so the dragged handle keeps its new place
    // instead of jumping back to 0.1.
    EXPECT_EQ(shape.points["a"].x, 50.0 - away.x);
    EXPECT_EQ(shape.points["a"].y, 60.0 - away.y);
    // The unedited point took one rounded step through the new anchors.
    EXPECT_NEAR(shape.points["b"].x, original.points.at("b").x, 1e-9);

    translate_shape(nullptr, {0, 0}, {1, 1});
}

}  // namespace
}  // namespace tarnwick
