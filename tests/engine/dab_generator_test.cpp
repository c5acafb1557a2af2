/*
 * Pins down, to the bit where it can, how pointer input becomes the dabs of a brush stroke. Raw
 * samples are conditioned, run through a stabiliser into path segments, and turned into dabs by
 * generate_dabs; build_stroke_dabs runs that whole chain and carries a BuildState from one call to
 * the next. The small helpers (hash, clamp, taper, direction, jitter) are checked first, then used
 * to compute expected values for the larger steps. Randomness comes from hashing a seed, an index
 * and a salt, so equal inputs can be compared exactly. In the generate_dabs calls, the two
 * integers after the seed are the index of the path's first point and the number of leading
 * segments that serve only as context.
 */
#include "engine/dab_generator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <set>
#include <vector>

#include "tests/engine/dab_test_support.h"

namespace tarnwick {
namespace {

using test::path_point;
using test::same_dabs;
using test::segments_through;
using test::straight_path;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
// Being constexpr, this also requires stroke_seed to stay usable in a constant expression.
constexpr std::uint64_t kSeed = stroke_seed(7);

// The size of 10 matters to single_dab, which takes its radius from the style. Dabs made from a
// path take theirs from the diameters of the path points instead.
StrokeStyle plain_style() {
    StrokeStyle s;
    s.size = 10;
    return sanitize_stroke_style(s);
}

// Goes the same way as a real brush: the preset's settings are sanitised, combined with a colour
// into a style, and the style is sanitised again.
StrokeStyle preset_style(std::int32_t preset) {
    return sanitize_stroke_style(
        stroke_style_from_brush({0.2, 0.4, 0.6}, sanitize_brush_settings(brush_preset(preset))));
}

// Callers rely on this preset having several strands and at least one random strand property,
// since changing the seed has to change its dabs.
StrokeStyle strand_style() {
    return preset_style(7);
}

// Scatter is set after sanitising, so generate_dabs sees exactly 0.8.
StrokeStyle scatter_style() {
    StrokeStyle s = plain_style();
    s.scatter = 0.8;
    return s;
}

// A wavy path with varying width and speed, so that joins, radii and opacities differ per piece.
std::vector<StrokeSegment> wavy_path(int count) {
    // Diameter cycles through 8 to 12 and opacity through 0.5 to 0.8, with periods 5 and 7, so the
    // two do not repeat in step. Hardness stays at 0.9 so that it can be compared with a constant.
    std::vector<StrokePoint> points;
    for (int i = 0; i <= count; ++i) {
        StrokePoint p = path_point(i * 2.0, 6.0 * std::sin(i * 0.4), 8.0 + (i % 5), 100.0 + i);
        p.opacity = 0.5 + 0.05 * (i % 7);
        p.hardness = 0.9;
        points.push_back(p);
    }
    return segments_through(points);
}

// Compares doubles exactly, because one differing bit in the hash would move scattered dabs and
// strands in strokes that are built again from the same seed. The rows include all-zero and
// all-ones arguments.
TEST(HashUnit, MatchesReferenceValues) {
    struct Case {
        std::uint64_t seed, index, salt;
        double expected;
    };
    const Case cases[] = {
        {0, 0, 0, 0.7916938142674258},
        {0x9e3779b97f4a7c15ULL, 0, 0, 0.95329856510067},
        {0x538454127b096493ULL, 12, 1, 0.4958198721980611},
        {~0ULL, ~0ULL, ~0ULL, 0.2837211632029611},
        {123456789, 0x362ad4e56ULL, 4, 0.8166532927622825},
        {0xdaa66d2c7ddf743fULL, 0x58ff34739ULL, 0x11, 0.6540084957953196},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << c.seed << " " << c.index << " " << c.salt);
        EXPECT_EQ(hash_unit(c.seed, c.index, c.salt), c.expected);
    }
}

// Beyond the range, this asks that 2000 consecutive indices give 2000 distinct values, and that
// moving the seed or the salt by one changes the value at each of those indices. Neighbouring
// points, and the two jitter axes that differ only in salt, depend on that.
TEST(HashUnit, StaysInTheUnitIntervalAndDependsOnEveryArgument) {
    std::set<double> seen;
    for (std::uint64_t i = 0; i < 2000; ++i) {
        const double h = hash_unit(kSeed, i, 0);
        ASSERT_GE(h, 0.0);
        ASSERT_LE(h, 1.0);
        seen.insert(h);
        EXPECT_NE(h, hash_unit(kSeed + 1, i, 0));
        EXPECT_NE(h, hash_unit(kSeed, i, 1));
    }
    EXPECT_EQ(seen.size(), 2000u);
}

// Doubling the multiplier overflows 64 bits and the carry is lost, which gives 0x3c6ef372fe94f82a.
// An id of -1 wraps to 2^64 minus the multiplier, and id 0 gives seed 0.
TEST(StrokeSeed, IsTheIdTimesTheMultiplierModulo2To64) {
    EXPECT_EQ(stroke_seed(1), 0x9e3779b97f4a7c15ULL);
    EXPECT_EQ(stroke_seed(2), 0x3c6ef372fe94f82aULL);
    EXPECT_EQ(stroke_seed(-1), 0x61c8864680b583ebULL);
    EXPECT_EQ(stroke_seed(0), 0u);
}

// Positive infinity has to become 0, not 1, so the finiteness check must come before the range
// clamp.
TEST(Clamp01, ClampsAndTurnsNonFiniteIntoZero) {
    struct Case {
        double in, out;
    };
    for (const Case& c : {Case{kNaN, 0}, Case{kInf, 0}, Case{-kInf, 0}, Case{-0.5, 0}, Case{1.5, 1},
                          Case{0.25, 0.25}}) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(clamp01(c.in), c.out);
    }
}

TEST(ConditionSamples, DropsBadPositionsAndForcesRisingTime) {
    const std::vector<PointerSample> in = {
        {0, 0, kNaN, 0.5, 0, 0},       // first kept: a NaN time becomes 0
        {kNaN, 1, 0.5, 1, 0, 0},       // dropped without shifting later times
        {1, 0, 0.0, 2.0, kNaN, -3.0},  // repeated time: +1/120; pressure 1; tilts 1 and -1
        {2, 0, 0.0, kNaN, 0.5, 0.25},  // repeated again: another 1/120; pressure 0
        {3, kInf, 9.0, 1, 0, 0},       // dropped
        {4, 0, 0.5, -1.0, 0, 0},       // a later time is kept; pressure 0
        {5, 0, kInf, 0.5, 0, 0},       // a non-finite time: +1/120
    };
    const std::vector<PointerSample> c = condition_samples(in);
    // Stops here on a wrong count, since the loop and the checks below index into the result.
    ASSERT_EQ(c.size(), 5u);
    const double step = 1.0 / 120.0;
    // The dropped samples must not touch the clock. Had the second input's 0.5 counted, the third
    // would land at 0.5 + 1/120 instead of 1/120; had the 9.0 counted, the later 0.5 would look
    // like a step back and be replaced.
    const double times[] = {0.0, 0.0 + step, 0.0 + step + step, 0.5, 0.5 + step};
    const double xs[] = {0, 1, 2, 4, 5};
    for (std::size_t i = 0; i < c.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(c[i].x, xs[i]);
        EXPECT_EQ(c[i].t, times[i]);
    }
    EXPECT_EQ(c[0].pressure, 0.5);
    EXPECT_EQ(c[1].pressure, 1.0);
    // A NaN tilt comes out as 1 while a NaN pressure comes out as 0, so the two fields cannot
    // share one clamp.
    EXPECT_EQ(c[1].tilt_x, 1.0);
    EXPECT_EQ(c[1].tilt_y, -1.0);
    EXPECT_EQ(c[2].pressure, 0.0);
    EXPECT_EQ(c[2].tilt_x, 0.5);
    EXPECT_EQ(c[3].pressure, 0.0);
    EXPECT_TRUE(condition_samples({}).empty());
}

// Points without timing get index / 120 seconds, so the third is at 2/120, along with full
// pressure and no tilt.
TEST(SamplesFromPoints, TimesStepByAPointerFrame) {
    const std::vector<Vec2> points = {{1, 2}, {3, 4}, {5, 6}};
    const std::vector<PointerSample> s = samples_from_points(points);
    ASSERT_EQ(s.size(), 3u);
    for (std::size_t i = 0; i < s.size(); ++i) {
        EXPECT_EQ(s[i].x, points[i].x);
        EXPECT_EQ(s[i].y, points[i].y);
        EXPECT_EQ(s[i].t, static_cast<double>(i) / 120.0);
        EXPECT_EQ(s[i].pressure, 1.0);
        EXPECT_EQ(s[i].tilt_x, 0.0);
        EXPECT_EQ(s[i].tilt_y, 0.0);
    }
}

// The factor is the distance to the nearer end divided by that end's ramp length, held between 0
// and 1. At 5 with a ramp of 20 it is 5/20 = 0.25; at 90 of 100 it is 10/20 = 0.5. On a path of 10
// the ramps of 20 are cut to half the path, 5 each, so position 2 gives 2/5 and position 9 gives
// 1/5. A path of no length is not tapered at all, whereas a NaN position gives 0.
TEST(TaperFactor, RampsAtBothEndsAndNeverExceedsOne) {
    struct Case {
        const char* name;
        double p, total, start, end, expected;
    };
    const Case cases[] = {
        {"no path", 5, 0, 3, 3, 1},
        {"no taper", 5, 100, 0, 0, 1},
        {"start ramp", 5, 100, 20, 20, 0.25},
        {"end ramp", 90, 100, 20, 20, 0.5},
        {"middle", 50, 100, 20, 20, 1},
        {"short stroke meets in the middle", 5, 10, 20, 20, 1},
        {"short stroke start", 2, 10, 20, 20, 0.4},
        {"short stroke end", 9, 10, 20, 20, 0.2},
        {"position before the start", -3, 100, 20, 20, 0},
        {"position past the end", 130, 100, 20, 20, 0},
        {"negative lengths", 5, 100, -4, -4, 1},
        {"NaN position", kNaN, 100, 20, 20, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_DOUBLE_EQ(taper_factor(c.p, c.total, c.start, c.end), c.expected);
    }
    // Steps of 0.125 are exact in binary, so p reaches 10 itself and both ends are covered. The
    // ramps of 7 and 3 together just fill the path.
    for (double p = 0; p <= 10; p += 0.125) {
        const double f = taper_factor(p, 10, 7, 3);
        EXPECT_GE(f, 0.0);
        EXPECT_LE(f, 1.0);
    }
}

// The third argument is the angle returned when the vector is too short to have a direction, as
// for (0, 0) and (1e-7, 0). The range is -180 up to but not including 180, so pointing left is
// -180. A NaN component gives 0, not the fallback.
TEST(StrokeDirectionDeg, WrapsIntoHalfOpenRange) {
    struct Case {
        double x, y, expected;
    };
    for (const Case& c : {Case{0, 0, 33}, Case{1e-7, 0, 33}, Case{1, 0, 0}, Case{0, 1, 90},
                          Case{-1, 0, -180}, Case{0, -1, -90}, Case{1, 1, 45}, Case{kNaN, 1, 0}}) {
        SCOPED_TRACE(::testing::Message() << c.x << ", " << c.y);
        EXPECT_DOUBLE_EQ(stroke_direction_deg(c.x, c.y, 33), c.expected);
    }
    // Two infinite components still have a direction here: 45 degrees, the value atan2 gives for
    // them.
    EXPECT_EQ(stroke_direction_deg(kInf, kInf, 33), 45.0);
}

// The reach of the jitter is size times strength, here 5 x 0.5 = 2.5. Salt 0 drives the part
// across the path over the full plus or minus 2.5, and salt 1 the part along it over only 0.35 of
// that, plus or minus 0.875. A zero size, a zero strength or a NaN strength moves nothing.
TEST(JitterOffset, IsFullAcrossAndAFractionAlong) {
    EXPECT_EQ(jitter_offset({3, 4}, 5, 0, kSeed, 1).x, 0.0);
    EXPECT_EQ(jitter_offset({3, 4}, 0, 1, kSeed, 1).y, 0.0);
    EXPECT_EQ(jitter_offset({3, 4}, 5, kNaN, kSeed, 1).x, 0.0);

    const Vec2 dir{3, 4};  // unit (0.6, 0.8)
    for (std::uint64_t k = 0; k < 200; ++k) {
        const Vec2 o = jitter_offset(dir, 5, 0.5, kSeed, k);
        // Projecting the offset onto the unit direction and its left normal (-0.8, 0.6) splits it
        // back into the two draws.
        const double along = o.x * 0.6 + o.y * 0.8;
        const double across = -o.x * 0.8 + o.y * 0.6;
        EXPECT_NEAR(across, (2 * hash_unit(kSeed, k, 0) - 1) * 2.5, 1e-12);
        EXPECT_NEAR(along, (2 * hash_unit(kSeed, k, 1) - 1) * 0.35 * 2.5, 1e-12);
    }
    // Without a direction the path is taken to run along x.
    const Vec2 o = jitter_offset({0, 0}, 2, 1, kSeed, 3);
    EXPECT_NEAR(o.x, (2 * hash_unit(kSeed, 3, 1) - 1) * 0.35 * 2, 1e-12);
    EXPECT_NEAR(o.y, (2 * hash_unit(kSeed, 3, 0) - 1) * 2, 1e-12);
}

TEST(JitterOffset, DividesTheDirectionByItsLength) {
    // (3, 4) / 5 rounds once; 3 x (1 / 5) rounds twice and lands one unit in the last place off.
    const double ux = 3.0 / 5.0;
    const double uy = 4.0 / 5.0;
    const double amount = 0.5 * 5.0;
    for (std::uint64_t k = 0; k < 50; ++k) {
        SCOPED_TRACE(k);
        const double across = (2 * hash_unit(kSeed, k, 0) - 1) * amount;
        const double along = (2 * hash_unit(kSeed, k, 1) - 1) * 0.35 * amount;
        const Vec2 o = jitter_offset({3, 4}, 5, 0.5, kSeed, k);
        // Equality is exact, so the products and their order are part of what is checked; a
        // regrouped but algebraically equal formula could differ in the last bit.
        EXPECT_EQ(o.x, along * ux + across * -uy);
        EXPECT_EQ(o.y, along * uy + across * ux);
    }
}

TEST(GenerateDabs, WithoutScatterDabEndsAreThePathPoints) {
    const std::vector<StrokeSegment> path = wavy_path(30);
    const std::vector<StrokeDab> dabs = generate_dabs(path, plain_style(), 1e-9, kSeed, 0, 0);
    ASSERT_EQ(dabs.size(), path.size());
    for (std::size_t i = 0; i < path.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(dabs[i].p0.x, path[i].start.x);
        EXPECT_EQ(dabs[i].p0.y, path[i].start.y);
        EXPECT_EQ(dabs[i].p1.x, path[i].end.x);
        EXPECT_EQ(dabs[i].p1.y, path[i].end.y);
        EXPECT_EQ(dabs[i].r0, path[i].start.diameter * 0.5);
        EXPECT_EQ(dabs[i].r1, path[i].end.diameter * 0.5);
        EXPECT_EQ(dabs[i].color, plain_style().color);
        EXPECT_EQ(dabs[i].hardness, 0.9);
        // A piece has one opacity, the mean of its two ends: the first piece runs from 0.5 to 0.55
        // and gets 0.525. The radii, by contrast, are kept separately for each end.
        EXPECT_DOUBLE_EQ(dabs[i].opacity, (path[i].start.opacity + path[i].end.opacity) / 2);
    }
}

// The plain, calligraphy and build-up styles make no random draws, so they have to ignore the seed
// entirely, while scatter and strands have to react to it.
TEST(GenerateDabs, SameInputsGiveBitIdenticalDabsAndTheSeedMovesOnlyRandomOnes) {
    struct Case {
        const char* name;
        StrokeStyle style;
        bool seed_matters;
    };
    StrokeStyle tipped_scatter = scatter_style();
    tipped_scatter.tip_id = 3;
    const Case cases[] = {
        {"plain", plain_style(), false},      {"calligraphy", preset_style(5), false},
        {"build-up", preset_style(4), false}, {"scatter", tipped_scatter, true},
        {"strands", strand_style(), true},
    };
    const std::vector<StrokeSegment> path = wavy_path(60);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<StrokeDab> a = generate_dabs(path, c.style, 1e-9, kSeed, 5, 0);
        const std::vector<StrokeDab> b = generate_dabs(path, c.style, 1e-9, kSeed, 5, 0);
        // Two empty lists would compare as equal, so the check below would mean nothing without
        // this.
        ASSERT_FALSE(a.empty());
        EXPECT_TRUE(same_dabs(a, b));
        const std::vector<StrokeDab> other = generate_dabs(path, c.style, 1e-9, kSeed + 1, 5, 0);
        EXPECT_EQ(same_dabs(a, other), !c.seed_matters);
    }
}

// The ramp length is taper x 0.12 x speed. Segments are one unit long, so dab i starts at position
// i and ends at i + 1, and the full radius is 5.
TEST(GenerateDabs, SpeedTaperOf035At500UnitsPerSecondSpans21Units) {
    StrokeStyle s = plain_style();
    s.taper = 0.35;
    const std::vector<StrokeSegment> path = straight_path(100, 10.0, 500.0);
    const std::vector<StrokeDab> dabs = generate_dabs(path, s, 1e-9, kSeed, 0, 0);
    ASSERT_EQ(dabs.size(), 100u);
    const double taper_length = 0.35 * 0.12 * 500.0;
    EXPECT_NEAR(taper_length, 21.0, 1e-12);
    EXPECT_EQ(dabs[0].r0, 0.0);
    // Position 10 of a 21 unit ramp gives 5 x 10/21, about 2.38. Dab 89 mirrors this, as its far
    // end lies 10 units before the end of the path.
    EXPECT_DOUBLE_EQ(dabs[10].r0, 5.0 * 10.0 / 21.0);
    EXPECT_LT(dabs[20].r0, 5.0);
    EXPECT_EQ(dabs[22].r0, 5.0);
    EXPECT_EQ(dabs[78].r0, 5.0);
    EXPECT_LT(dabs[80].r0, 5.0);
    EXPECT_DOUBLE_EQ(dabs[89].r1, 5.0 * 10.0 / 21.0);
    EXPECT_EQ(dabs[99].r1, 0.0);
    for (std::size_t i = 0; i < dabs.size(); ++i) {
        EXPECT_DOUBLE_EQ(dabs[i].r0, 5.0 * taper_factor(static_cast<double>(i), 100, 21, 21));
    }
    // Only the speed of the last eight segments sets the end taper.
    std::vector<StrokeSegment> slow_end = path;
    for (std::size_t i = 0; i < 92; ++i) slow_end[i].start.speed = slow_end[i].end.speed = 0;
    for (std::size_t i = 92; i < 100; ++i) slow_end[i].start.speed = slow_end[i].end.speed = 250;
    const std::vector<StrokeDab> ends = generate_dabs(slow_end, s, 1e-9, kSeed, 0, 0);
    EXPECT_EQ(ends[0].r0, 5.0);  // no start taper: the first segments are at rest
    // A speed of 250 gives a ramp of 0.35 x 0.12 x 250 = 10.5, and position 95 is 5 units from the
    // end. If the resting segments before the last eight were averaged in, the ramp would be
    // shorter and this radius larger.
    EXPECT_DOUBLE_EQ(ends[95].r0, 5.0 * 5.0 / 10.5);
}

// The two ramps would overlap, so each is cut to half of the ten unit path. Position 1 then gives
// 1/5 of the radius, and position 8, two units from the end, gives 2/5.
TEST(GenerateDabs, LengthTaperOfAShortStrokeMeetsInTheMiddle) {
    StrokeStyle s = plain_style();
    s.taper = 0.8;
    s.taper_by_length = true;
    const std::vector<StrokeDab> dabs = generate_dabs(straight_path(10), s, 1e-9, kSeed, 0, 0);
    ASSERT_EQ(dabs.size(), 10u);
    EXPECT_EQ(dabs[0].r0, 0.0);
    EXPECT_EQ(dabs[4].r1, 5.0);  // the middle, and never wider than the brush
    EXPECT_DOUBLE_EQ(dabs[1].r0, 5.0 * 1.0 / 5.0);
    EXPECT_DOUBLE_EQ(dabs[8].r0, 5.0 * 2.0 / 5.0);
    EXPECT_EQ(dabs[9].r1, 0.0);
    for (const StrokeDab& d : dabs) EXPECT_LE(std::max(d.r0, d.r1), 5.0);
}

// In mode 0 the dab opacity is 1 - (1 - opacity)^flow, so opacity 0.4 with flow 2 gives 1 - 0.6 x
// 0.6 = 0.64, and flow 0 gives 0. Mode 3 ignores the flow. Speed fade divides by 1 + fade x speed,
// here 1 + 0.01 x 300 = 4, leaving 0.1.
TEST(GenerateDabs, OpacityFollowsFlowRenderModeAndSpeedFade) {
    struct Case {
        const char* name;
        double flow, speed_fade, speed;
        std::int32_t render_mode;
        double expected;
    };
    // Path opacity 0.4 throughout.
    const Case cases[] = {
        {"flow 1", 1, 0, 0, 0, 0.4},
        {"flow 2 builds faster", 2, 0, 0, 0, 1 - 0.6 * 0.6},
        {"flow 0 gives transparent dabs", 0, 0, 0, 0, 0},
        {"wash takes the opacity as is", 0, 0, 0, 3, 0.4},
        {"speed fade", 1, 0.01, 300, 2, 0.4 / 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StrokeStyle s = plain_style();
        s.flow = c.flow;
        s.speed_fade = c.speed_fade;
        s.render_mode = c.render_mode;
        s = sanitize_stroke_style(s);
        std::vector<StrokeSegment> path = straight_path(4, 10.0, c.speed);
        // Both ends get the same value, so averaging over a piece leaves exactly the opacity that
        // the cases expect.
        for (StrokeSegment& seg : path) seg.start.opacity = seg.end.opacity = 0.4;
        const std::vector<StrokeDab> dabs = generate_dabs(path, s, 1e-9, kSeed, 0, 0);
        ASSERT_EQ(dabs.size(), 4u);  // a transparent dab is still emitted
        for (const StrokeDab& d : dabs) EXPECT_DOUBLE_EQ(d.opacity, c.expected);
    }
}

// Tilt is written to both ends of a segment, so the expected angle holds whichever end, or mix of
// ends, is read. A zero tilt has no direction, and the style's own angle is used instead.
TEST(GenerateDabs, AngleFollowsTiltWhenAsked) {
    StrokeStyle s = preset_style(5);  // calligraphy: oriented, angle from tilt
    std::vector<StrokeSegment> path = straight_path(3);
    path[0].start.tilt_y = path[0].end.tilt_y = 0.5;  // tilt straight up: 90 degrees
    path[2].start.tilt_x = path[2].end.tilt_x = 0.0;  // no tilt: the brush angle
    const std::vector<StrokeDab> dabs = generate_dabs(path, s, 1e-9, kSeed, 0, 0);
    ASSERT_EQ(dabs.size(), 3u);
    EXPECT_DOUBLE_EQ(dabs[0].angle_deg, 90.0);
    EXPECT_EQ(dabs[2].angle_deg, s.angle);
    EXPECT_TRUE(dabs[0].oriented);
    EXPECT_EQ(dabs[0].aspect, s.aspect);
}

TEST(GenerateDabs, ABuildUpSegmentShorterThanTheSpacingGivesTwoStampsTheSecondFaded) {
    StrokeStyle s = preset_style(4);  // build-up, spacing 5.6
    // The counts and fades below hold only for build-up rendering, so a changed preset should stop
    // the test here.
    ASSERT_EQ(s.render_mode, 1);
    StrokePoint a = path_point(0, 0, 28.0, 0.0);
    StrokePoint b = path_point(2, 0, 28.0, 0.0);
    a.opacity = b.opacity = 0.35;
    a.hardness = b.hardness = 0.9;
    const std::vector<StrokeDab> dabs = generate_dabs(segments_through({a, b}), s, 1e-9, 0, 0, 0);
    ASSERT_EQ(dabs.size(), 2u);
    // Build-up multiplies opacity by flow, unlike the power formula of mode 0.
    const double full = s.flow * 0.35;
    for (const StrokeDab& d : dabs) {
        EXPECT_TRUE(d.stamped);
        EXPECT_FALSE(d.oriented);
        EXPECT_EQ(d.aspect, 1.0);
        EXPECT_EQ(d.tip_id, 0);
        EXPECT_EQ(d.hardness, 0.75);  // stamps are capped below full hardness
        EXPECT_EQ(d.r0, 14.0);
        EXPECT_EQ(d.p0.x, d.p1.x);
    }
    EXPECT_EQ(dabs[0].p0.x, 0.0);
    EXPECT_DOUBLE_EQ(dabs[0].opacity, full);
    EXPECT_EQ(dabs[1].p0.x, 2.0);
    // The second stamp stands for only 2 of the 5.6 units that a full step would cover, so its
    // opacity is scaled by 2/5.6, about 0.36.
    EXPECT_DOUBLE_EQ(dabs[1].opacity, full * (2.0 / s.spacing));

    // Only the stroke's first point gets the leading stamp, and only the last one is faded.
    const std::vector<StrokeDab> later =
        generate_dabs(segments_through({a, b, path_point(4, 0, 28.0)}), s, 1e-9, 0, 1, 0);
    // Starting at point index 1 suppresses the leading stamp, which leaves one stamp for each of
    // the two segments. The first of them belongs to the piece from a to b, so it has the full
    // opacity.
    ASSERT_EQ(later.size(), 2u);
    EXPECT_DOUBLE_EQ(later[0].opacity, full);
}

TEST(GenerateDabs, StrandsFanOutInsideTheBrush) {
    const StrokeStyle s = [] {
        StrokeStyle st = strand_style();
        // With dropout off each strand is emitted on each segment, which makes the dab count exact
        // and lets strands be found by index.
        st.strand_dropout = 0;
        return st;
    }();
    const std::vector<StrokeSegment> path = straight_path(20, 18.0);
    std::uint64_t last = 99;
    // The optional output reports how many dabs the last segment produced. Starting it at 99 shows
    // that it is written.
    const std::vector<StrokeDab> dabs = generate_dabs(path, s, 1e-9, kSeed, 0, 0, &last);
    ASSERT_EQ(dabs.size(), 20u * static_cast<std::size_t>(s.strand_count));
    EXPECT_EQ(last, static_cast<std::uint64_t>(s.strand_count));
    for (const StrokeDab& d : dabs) {
        EXPECT_LE(std::abs(d.p0.y), 9.0);  // inside the brush's half width
        // A strand's share of the brush radius is capped at 0.9, and here it has to stay below the
        // cap.
        EXPECT_LT(d.r0, 9.0 * 0.9);
        EXPECT_GT(d.r0, 0.0);
        EXPECT_LE(d.opacity, 1.0);
    }
    // Strand j of one piece starts where it ended on the previous one: a continuous hair.
    const std::size_t n = static_cast<std::size_t>(s.strand_count);
    // Dabs are grouped by segment and then by strand, so n + j is strand j on the second segment.
    // Exact equality means that both pieces compute their shared end from the same values; any
    // difference would show as a break in the hair.
    for (std::size_t j = 0; j < n; ++j) EXPECT_EQ(dabs[j].p1.y, dabs[n + j].p0.y);
}

TEST(GenerateDabs, StrandsAtAJoinLieOnItsBisectorBitForBit) {
    // Two strands without jitter: each sits at its band edge, pushed out along the join normal.
    StrokeStyle s = plain_style();
    s.strand_count = 2;
    s.strand_spread = 0.5;
    s.strand_clump = 0;
    s.strand_jitter = 0;
    s.strand_size_jitter = 0;
    s.strand_dropout = 0;
    s = sanitize_stroke_style(s);
    const std::vector<StrokeSegment> path =
        segments_through({path_point(0, 0), path_point(3, 4), path_point(10, 5)});
    const std::vector<StrokeDab> dabs = generate_dabs(path, s, 1e-9, kSeed, 0, 0);
    // Two pieces with two strands each: entries 0 and 1 belong to the first piece, 2 and 3 to the
    // second.
    ASSERT_EQ(dabs.size(), 4u);

    // The join at (3, 4) as written: unit directions d / |d|, normal w / |w|.
    const double l1 = std::sqrt(50.0);
    const Vec2 u0{3.0 / 5.0, 4.0 / 5.0};
    const Vec2 u1{7.0 / l1, 1.0 / l1};
    // The sum of the two unit directions turned a quarter left, which points along the bisector of
    // the join.
    const Vec2 w{-(u0.y + u1.y), u0.x + u1.x};
    const double w_len = std::sqrt(w.x * w.x + w.y * w.y);
    const Vec2 normal{w.x / w_len, w.y / w_len};
    const double c = normal.x * -u1.y + normal.y * u1.x;
    // c is the cosine of half the turn. Dividing by it keeps the strands at their proper distance
    // from both pieces, and the limit of 2 stops sharp turns, with c at 0.5 or less, from throwing
    // them far out. The path turns by 45 degrees here, so c is about 0.924 and the scale about
    // 1.082.
    const double join_scale = c > 0.5 ? 1.0 / c : 2.0;
    // The strand's share of the radius is 0.31 / 1.5, about 0.207. The band is narrowed by that
    // share, to about 1.98, so that the outer strand's own width fits within the spread.
    const double size_fraction = std::min(0.62 * 0.5 / (1.0 + 0.5), 0.9);
    const double band = 0.5 * 5.0 * (1.0 - size_fraction);
    for (std::size_t j = 0; j < 2; ++j) {
        SCOPED_TRACE(j);
        // Maps strands 0 and 1 to -1 and +1, the two edges of the band, giving offsets of about
        // -2.15 and +2.15.
        const double offset = (2.0 * static_cast<double>(j) / 1.0 - 1.0) * band * join_scale;
        const Vec2 expected{3.0 + normal.x * offset, 4.0 + normal.y * offset};
        // The strand ends on the first piece where it starts on the second.
        EXPECT_EQ(dabs[j].p1.x, expected.x);
        EXPECT_EQ(dabs[j].p1.y, expected.y);
        EXPECT_EQ(dabs[2 + j].p0.x, expected.x);
        EXPECT_EQ(dabs[2 + j].p0.y, expected.y);
    }
}

// When each strand of a segment drops out, the segment falls back to one ordinary dab, so dropout
// cannot leave a gap in the stroke. The result has to match a style with a single strand exactly,
// and the last segment counts one dab.
TEST(GenerateDabs, FullStrandDropoutGivesThePlainDab) {
    StrokeStyle strands = strand_style();
    strands.strand_dropout = 1;
    StrokeStyle plain = strands;
    plain.strand_count = 1;
    const std::vector<StrokeSegment> path = wavy_path(40);
    std::uint64_t last = 0;
    const std::vector<StrokeDab> dabs = generate_dabs(path, strands, 1e-9, kSeed, 0, 0, &last);
    EXPECT_EQ(dabs.size(), path.size());
    EXPECT_EQ(last, 1u);
    EXPECT_TRUE(same_dabs(dabs, generate_dabs(path, plain, 1e-9, kSeed, 0, 0)));
}

TEST(GenerateDabs, SkippedSegmentsGiveOnlyContextAndTheRestEqualsTheFullBuild) {
    StrokeStyle tipped_strands = strand_style();
    tipped_strands.tip_id = 2;
    const std::vector<StrokeSegment> path = wavy_path(30);
    for (const StrokeStyle& s : {scatter_style(), strand_style(), tipped_strands}) {
        const std::vector<StrokeDab> full = generate_dabs(path, s, 1e-9, kSeed, 0, 0);
        // The number of dabs of segments 0..9, to find where segment 10 starts in the full build.
        const std::vector<StrokeSegment> head(path.begin(), path.begin() + 10);
        // Only the count is taken from this shorter build. Its last segment has no successor to
        // form a join with, so its geometry need not match the full build.
        const std::size_t before = generate_dabs(head, s, 1e-9, kSeed, 0, 0).size();
        // Segments 9.. with segment 9 as context only, indexed from point 9.
        const std::vector<StrokeSegment> tail(path.begin() + 9, path.end());
        // The index 9 has to go with the cut path, because the random draws depend on the point
        // index. The context segment supplies the join at the start of segment 10 and emits
        // nothing itself.
        const std::vector<StrokeDab> tail_dabs = generate_dabs(tail, s, 1e-9, kSeed, 9, 1);
        const std::vector<StrokeDab> expected(full.begin() + static_cast<std::ptrdiff_t>(before),
                                              full.end());
        EXPECT_TRUE(same_dabs(tail_dabs, expected));
    }
}

// A piece between two equal points has no direction and yields no dab, without disturbing its
// neighbours: three pieces with one of them degenerate give two dabs.
TEST(GenerateDabs, DegeneratePiecesArePassedOver) {
    std::vector<StrokePoint> points = {path_point(0, 0), path_point(1, 0), path_point(1, 0),
                                       path_point(2, 0)};
    std::uint64_t last = 7;
    std::vector<StrokeDab> dabs =
        generate_dabs(segments_through(points), plain_style(), 1e-9, kSeed, 0, 0, &last);
    EXPECT_EQ(dabs.size(), 2u);
    EXPECT_EQ(last, 1u);
    points.push_back(path_point(2, 0));
    dabs = generate_dabs(segments_through(points), plain_style(), 1e-9, kSeed, 0, 0, &last);
    EXPECT_EQ(dabs.size(), 2u);
    // The count describes the last segment of the path, not the last one that produced something,
    // so a degenerate final piece reports 0 although two dabs exist.
    EXPECT_EQ(last, 0u);
    EXPECT_TRUE(generate_dabs({}, plain_style(), 1e-9, kSeed, 0, 0, &last).empty());
    EXPECT_EQ(last, 0u);
}

// Each pressure setting is the fraction that remains at zero pressure: a diameter of 0.35 x 20 =
// 7, an opacity of 0.5 x 0.8 = 0.4 and a hardness of 0.25 x 0.6 = 0.15. A single dab has both ends
// at the same place and with the same radius.
TEST(SingleDab, AppliesThePressureResponse) {
    StrokeStyle s = plain_style();
    s.size = 20;
    s.pressure_size = 0.35;
    s.pressure_flow = 0.5;
    s.pressure_hardness = 0.25;
    s.opacity = 0.8;
    s.hardness = 0.6;
    const StrokeDab d = single_dab({3, 4, 0, 0.0, 0, 0}, s);
    EXPECT_EQ(d.p0.x, 3.0);
    EXPECT_EQ(d.p1.y, 4.0);
    EXPECT_DOUBLE_EQ(d.r0 * 2, 0.35 * 20);
    EXPECT_EQ(d.r1, d.r0);
    EXPECT_DOUBLE_EQ(d.opacity, 0.4);
    EXPECT_DOUBLE_EQ(d.hardness, 0.15);

    struct Case {
        const char* name;
        std::int32_t render_mode;
        double flow, expected;
    };
    // At full pressure the base opacity is 0.8, and the flow rules match those for paths: 1 - 0.2
    // x 0.2 = 0.96 in mode 0, 0.5 x 0.8 in mode 1, and flow ignored in mode 3.
    for (const Case& c : {Case{"plain flow 2", 0, 2, 1 - 0.2 * 0.2}, Case{"plain flow 0", 0, 0, 0},
                          Case{"build-up", 1, 0.5, 0.4}, Case{"wash", 3, 0.1, 0.8}}) {
        SCOPED_TRACE(c.name);
        StrokeStyle m = s;
        m.render_mode = c.render_mode;
        m.flow = c.flow;
        EXPECT_DOUBLE_EQ(single_dab({0, 0, 0, 1, 0, 0}, m).opacity, c.expected);
    }
    StrokeStyle tilted = s;
    tilted.angle_from_tilt = true;
    EXPECT_DOUBLE_EQ(single_dab({0, 0, 0, 1, -1, 0}, tilted).angle_deg, -180.0);
    EXPECT_EQ(single_dab({0, 0, 0, 1, 0, 0}, tilted).angle_deg, s.angle);
}

TEST(BuildStrokeDabs, BuildsTheStabilisedPathAndAdvancesTheState) {
    std::vector<PointerSample> samples;
    for (int i = 0; i < 40; ++i) {
        samples.push_back({i * 1.5, std::cos(i * 0.3) * 4, i / 120.0, 0.5 + 0.01 * i, 0, 0});
    }
    const StrokeStyle style = scatter_style();
    const StabilizerSettings settings{};

    BuildState state;
    state.seed = kSeed;
    // A stale length on a state that is not yet initialised has to be discarded, so the first
    // build measures from 0 and not from -3.
    state.length = -3;
    const std::vector<StrokeDab> dabs = build_stroke_dabs(1e-9, samples, style, settings, state);
    ASSERT_EQ(dabs.size(), 39u);
    EXPECT_TRUE(state.initialised);
    EXPECT_EQ(state.next_point, 40u);
    double expected_length = 0;  // the outputs are the samples themselves (spacing 0)
    for (std::size_t i = 1; i < samples.size(); ++i) {
        const double dx = samples[i].x - samples[i - 1].x;
        const double dy = samples[i].y - samples[i - 1].y;
        expected_length += std::sqrt(dx * dx + dy * dy);
    }
    // Only the 39 distances between samples are counted.
    EXPECT_DOUBLE_EQ(state.length, expected_length);

    // The same inputs give the same dabs; the state only moves the point index on.
    BuildState again;
    again.seed = kSeed;
    EXPECT_TRUE(same_dabs(build_stroke_dabs(1e-9, samples, style, settings, again), dabs));

    // It equals generating from a stabiliser fed by hand.
    StrokeStabilizer stabilizer(stabilizer_settings_for_style(sanitize_stroke_style(style), {}));
    const std::vector<PointerSample> c = condition_samples(samples);
    // The first conditioned sample goes into begin, so the loop feeds the stabiliser from index 1,
    // and finish hands over the segments. The style is sanitised at each step, as
    // build_stroke_dabs has to do internally for the lists to match.
    stabilizer.begin(stabilizer_start_for(c[0], sanitize_stroke_style(style)));
    for (std::size_t i = 1; i < c.size(); ++i) stabilizer.add_sample(c[i]);
    EXPECT_TRUE(same_dabs(
        dabs, generate_dabs(stabilizer.finish(), sanitize_stroke_style(style), 1e-9, kSeed, 0, 0)));

    // A second build continues the point numbering, so its jitter differs.
    const std::vector<StrokeDab> next = build_stroke_dabs(1e-9, samples, style, settings, state);
    // The second build numbers its points from 40, so the same samples draw different scatter
    // under the same seed.
    EXPECT_EQ(state.next_point, 80u);
    EXPECT_FALSE(same_dabs(next, dabs));
}

// The sample with a NaN position is dropped before the points are counted, so this input counts as
// a single tap. A strand style gives nothing for a tap.
TEST(BuildStrokeDabs, OnePointGivesTheSingleDabExceptForStrands) {
    const std::vector<PointerSample> tap = {{kNaN, 0, 0, 1, 0, 0}, {5, 6, 0, 0.5, 0, 0}};
    BuildState state;
    const std::vector<StrokeDab> plain = build_stroke_dabs(1e-9, tap, plain_style(), {}, state);
    ASSERT_EQ(plain.size(), 1u);
    EXPECT_TRUE(test::same_dab(plain[0], single_dab(tap[1], plain_style())));
    EXPECT_TRUE(build_stroke_dabs(1e-9, tap, strand_style(), {}, state).empty());

    const std::vector<PointerSample> nothing = {{kNaN, 0, 0, 1, 0, 0}};
    BuildState fresh;
    EXPECT_TRUE(build_stroke_dabs(1e-9, nothing, plain_style(), {}, fresh).empty());
    // With no usable sample the state stays uninitialised, so a later build can still start
    // afresh.
    EXPECT_FALSE(fresh.initialised);
}

// The bad values are set after plain_style has sanitised, so build_stroke_dabs has to clean them
// up itself. A transparent dab of zero radius is still emitted.
TEST(BuildStrokeDabs, SanitisesTheStyle) {
    StrokeStyle wild = plain_style();
    wild.opacity = kNaN;  // the stroke engine turns a NaN into 0, not the default
    wild.size = -4;
    const std::vector<PointerSample> samples = {{0, 0, 0, 1, 0, 0}, {5, 0, 0.1, 1, 0, 0}};
    BuildState state;
    const std::vector<StrokeDab> dabs = build_stroke_dabs(1e-9, samples, wild, {}, state);
    ASSERT_EQ(dabs.size(), 1u);
    EXPECT_EQ(dabs[0].opacity, 0.0);
    EXPECT_EQ(dabs[0].r0, 0.0);
}

}  // namespace
}  // namespace tarnwick

namespace tarnwick {
namespace {

// A dab limit keeps exactly the first dabs of the unlimited list, also when it falls inside a
// segment's strands or between a build-up stroke's two first stamps; the last segment's count
// is what of it survived the cut.
TEST(GenerateDabs, ALimitKeepsTheFirstDabsAndCountsWhatIsLeftOfTheLastSegment) {
    struct Case {
        const char* name;
        StrokeStyle style;
        std::uint64_t limit;
    };
    // The limits 15 and 40 depend on the strand count of preset 7. Without dropouts, 40 falls
    // inside the last of the five segments only for nine strands, as 4 x 9 = 36 and 5 x 9 = 45.
    // With another count the checks still hold, but the case would no longer reach the cut it is
    // named for.
    const Case cases[] = {
        {"plain, cut between segments", plain_style(), 3},
        {"plain, no cut", plain_style(), 100},
        {"strands, cut inside a segment", strand_style(), 15},
        {"strands, cut inside the last segment", strand_style(), 40},
        {"build-up, cut after the first stamp", preset_style(4), 1},
        {"nothing allowed", plain_style(), 0},
    };
    const std::vector<StrokeSegment> path = straight_path(5, 10.0, 100.0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::uint64_t full_last = 0;
        const std::vector<StrokeDab> full =
            generate_dabs(path, c.style, 1e-9, kSeed, 0, 0, &full_last, kMaxStrokeSpans);
        ASSERT_GT(full.size(), 0u);
        std::uint64_t last = 99;
        const std::vector<StrokeDab> cut =
            generate_dabs(path, c.style, 1e-9, kSeed, 0, 0, &last, c.limit);
        const size_t kept = std::min<size_t>(full.size(), c.limit);
        EXPECT_TRUE(same_dabs(cut, std::vector<StrokeDab>(full.begin(), full.begin() + kept)));
        // Index of the last segment's first dab in the full list. The plain style gives five dabs,
        // so this is 4: a limit of 3 leaves none of that segment and reports 0, while a limit of
        // 100 keeps it and reports 1.
        const size_t last_start = full.size() - full_last;
        EXPECT_EQ(last, kept > last_start ? kept - last_start : 0u);
    }
}

}  // namespace
}  // namespace tarnwick
