/*
 * Checks that a stroke built one sample at a time equals, dab for dab, a stroke built in one pass.
 * The helpers supply a fixed pen path and a range of styles, and a LiveStroke is driven in the
 * order restart, begin, add_sample, finish. After a sample its list is held against generate_dabs
 * over the builder's current path, and the finished list against build_stroke_dabs over the raw
 * samples. These comparisons hold only if both sides use the same seed and minimum length. Other
 * tests cover the unchanged prefix, taps, refused samples and calls outside a stroke.
 */
#include "engine/live_stroke_builder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "engine/dab_generator.h"
#include "tests/engine/dab_test_support.h"

namespace tarnwick {
namespace {

using test::same_dab;
using test::same_dabs;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr std::uint64_t kSeed = stroke_seed(42);

StrokeStyle preset_style(std::int32_t preset) {
    return stroke_style_from_brush({0.1, 0.5, 0.9}, sanitize_brush_settings(brush_preset(preset)));
}

StrokeStyle plain_style() {
    return preset_style(6);  // hard brush
}

// A pen stroke with strictly rising times: a curve with a sharp turn, varying pressure, tilt
// and speed.
std::vector<PointerSample> pen_samples(int count) {
    std::vector<PointerSample> samples;
    double t = 0;
    for (int i = 0; i < count; ++i) {
        // With 60 samples, x climbs by 3 up to 90 at i = 30, then falls by 0.5 a sample while y
        // rises by 2.5. The step into the turn is about (3, -3.3) and the one after it (-0.5,
        // 2.5), which makes the sharp corner.
        const double x = i < count / 2 ? i * 3.0 : (count / 2) * 3.0 - (i - count / 2) * 0.5;
        const double y = i < count / 2 ? 5.0 * std::sin(i * 0.3) : (i - count / 2) * 2.5;
        // Pressure stays between 0.3 and 0.9, so no sample has zero pressure.
        samples.push_back({x, y, t, 0.3 + 0.6 * std::fabs(std::sin(i * 0.17)),
                           0.4 * std::cos(i * 0.2), 0.3 * std::sin(i * 0.1)});
        // The intervals cycle through about 8.3, 10.3 and 12.3 ms. Each is positive, which keeps
        // the times strictly rising, and their differences vary the speed.
        t += 1.0 / 120.0 + (i % 3) * 0.002;
    }
    return samples;
}

// The result of begin is dropped here, so a caller that needs to know whether the first sample was
// accepted must look at begun.
LiveStroke started(const StrokeStyle& style, const PointerSample& first,
                   const StabilizerSettings& settings = {}) {
    LiveStroke live;
    live.restart(style, settings, 1e-9, kSeed);
    live.begin(first);
    return live;
}

// What a build of the builder's whole current path from point 0 gives.
std::vector<StrokeDab> full_build_of_current_path(const LiveStroke& live) {
    std::vector<StrokeDab> dabs = generate_dabs(live.stabilizer.take_segments(), live.style,
                                                live.min_length, live.seed, 0, 0);
    // A path without any dabs falls back to the first dab, as a live tap does. Without this, the
    // reference list would be empty where the builder shows one dab.
    if (dabs.empty() && live.single_ok) dabs.push_back(live.first_dab);
    return dabs;
}

struct StyleCase {
    std::string name;
    StrokeStyle style;
};

std::vector<StyleCase> style_cases() {
    std::vector<StyleCase> cases;
    cases.push_back({"plain", plain_style()});
    cases.push_back({"pencil", preset_style(0)});
    cases.push_back({"calligraphy", preset_style(5)});
    cases.push_back({"strands", preset_style(7)});
    cases.push_back({"fude, taper by length", preset_style(8)});
    cases.push_back({"build-up", preset_style(4)});
    cases.push_back({"wash", preset_style(13)});
    StrokeStyle scatter = plain_style();
    scatter.scatter = 0.7;
    scatter.spacing = 1.5;
    cases.push_back({"scatter with spacing", scatter});
    StrokeStyle speed_taper = plain_style();
    speed_taper.taper = 0.4;
    speed_taper.speed_fade = 0.002;
    cases.push_back({"speed taper and fade", speed_taper});
    StrokeStyle tipped = preset_style(7);
    tipped.tip_id = 4;
    tipped.strand_dropout = 0.3;
    cases.push_back({"tipped strands with dropout", tipped});
    // Stabilising is chosen through the style here, while the separate StabilizerSettings stay at
    // their defaults in the builder and in the final rebuild alike.
    StrokeStyle ema = plain_style();
    ema.stabiliser_mode = 3;
    ema.stabiliser_time = 0.04;
    ema.spacing = 2;
    cases.push_back({"ema stabiliser", ema});
    StrokeStyle fitted = preset_style(7);
    fitted.smoothing_tolerance = 0.75;
    fitted.spacing = 2;
    fitted.sharp_corners = true;
    fitted.stabiliser_mode = 1;
    fitted.stabiliser_distance = 3;
    cases.push_back({"string stabiliser and finishing fit", fitted});
    return cases;
}

TEST(LiveStroke, IncrementalBuildEqualsAFullBuildForRisingTimes) {
    const std::vector<PointerSample> samples = pen_samples(60);
    for (const StyleCase& c : style_cases()) {
        SCOPED_TRACE(c.name);
        LiveStroke live = started(c.style, samples[0]);
        ASSERT_TRUE(live.begun);
        // This has to be a copy: live.dabs changes with the next sample, and the prefix check
        // needs the list as it was before.
        std::vector<StrokeDab> previous = live.dabs;
        for (std::size_t i = 1; i < samples.size(); ++i) {
            SCOPED_TRACE(i);
            const std::vector<StrokeDab>& dabs = live.add_sample(samples[i]);
            ASSERT_TRUE(same_dabs(dabs, full_build_of_current_path(live)));
            // The dabs reported unchanged really are the previous ones.
            ASSERT_LE(live.unchanged_prefix, previous.size());
            // The prefix must fit in both lists before the loop below may index them.
            ASSERT_LE(live.unchanged_prefix, dabs.size());
            for (std::uint64_t k = 0; k < live.unchanged_prefix; ++k) {
                ASSERT_TRUE(same_dab(dabs[k], previous[k])) << "dab " << k;
            }
            // Output points outnumber finished segments by one: three segments join four points.
            ASSERT_EQ(live.segments_done + 1, live.stabilizer.output().size());
            previous = dabs;
        }

        // Finishing gives what a deterministic rebuild from all samples gives.
        const DabListPair finished = live.finish();
        EXPECT_TRUE(finished.second.empty());
        EXPECT_FALSE(live.begun);
        EXPECT_TRUE(same_dabs(live.dabs, previous));  // finish leaves the live dabs alone
        BuildState state;
        // The rebuild needs the stroke's own seed, or its random choices would differ. It starts
        // from the raw samples instead of the live list, because finishing may apply a fit that
        // the live dabs do not show.
        state.seed = kSeed;
        EXPECT_TRUE(
            same_dabs(finished.first, build_stroke_dabs(1e-9, samples, c.style, {}, state)));
        // Two empty lists would also compare equal, so the match above proves something only if
        // there are dabs.
        EXPECT_FALSE(finished.first.empty());
    }
}

TEST(LiveStroke, RebuildsAreBitIdentical) {
    const std::vector<PointerSample> samples = pen_samples(40);
    for (const StyleCase& c : style_cases()) {
        SCOPED_TRACE(c.name);
        LiveStroke a = started(c.style, samples[0]);
        LiveStroke b;
        b.restart(preset_style(0), {}, 1e-9, 1);  // a used builder is reusable
        b.begin(samples[5]);
        b.add_sample(samples[9]);
        b.restart(c.style, {}, 1e-9, kSeed);
        // From here b gets the same input as a. A difference would mean that restart let something
        // through from the abandoned stroke, which had another style and seed.
        b.begin(samples[0]);
        for (std::size_t i = 1; i < samples.size(); ++i) {
            a.add_sample(samples[i]);
            b.add_sample(samples[i]);
            ASSERT_TRUE(same_dabs(a.dabs, b.dabs)) << "after sample " << i;
        }
        EXPECT_TRUE(same_dabs(a.finish().first, b.finish().first));
    }
}

TEST(LiveStroke, ATapShowsTheFirstDabUnlessTheBrushHasStrands) {
    const PointerSample tap{10, 20, 0, 0.5, 0, 0};
    LiveStroke plain;
    plain.restart(plain_style(), {}, 1e-9, kSeed);
    const DabListPair begun = plain.begin(tap);
    // In the pair from begin the new dab comes second; the first list stays empty.
    EXPECT_TRUE(begun.first.empty());
    ASSERT_EQ(begun.second.size(), 1u);
    ASSERT_EQ(plain.dabs.size(), 1u);
    EXPECT_TRUE(same_dab(plain.dabs[0], single_dab(tap, plain.style)));
    EXPECT_TRUE(same_dab(plain.first_dab, plain.dabs[0]));
    EXPECT_TRUE(plain.single_ok);
    // The single dab counts as open, because the first real segment will replace it.
    EXPECT_EQ(plain.open_dabs, 1u);

    // The pen resting in place keeps the single dab.
    plain.add_sample({10, 20, 0.1, 0.5, 0, 0});
    ASSERT_EQ(plain.dabs.size(), 1u);
    EXPECT_TRUE(same_dab(plain.dabs[0], plain.first_dab));

    LiveStroke strands = started(preset_style(7), tap);
    EXPECT_TRUE(strands.begun);
    EXPECT_FALSE(strands.single_ok);
    EXPECT_TRUE(strands.dabs.empty());
    strands.add_sample({10, 20, 0.1, 0.5, 0, 0});
    EXPECT_TRUE(strands.dabs.empty());
    // Moving 4 units gives the path its first segment, and only then do strands have something to
    // draw.
    strands.add_sample({14, 20, 0.2, 0.5, 0, 0});
    EXPECT_FALSE(strands.dabs.empty());
}

TEST(LiveStroke, AfterTheThirdSegmentOnlyTheFirstSegmentsDabsAreKept) {
    struct Case {
        const char* name;
        StrokeStyle style;
    };
    StrokeStyle strands = preset_style(7);
    strands.strand_dropout = 0;
    for (const Case& c : {Case{"plain", plain_style()}, Case{"strands", strands}}) {
        SCOPED_TRACE(c.name);
        LiveStroke live = started(c.style, {0, 0, 0, 1, 0, 0});
        live.add_sample({5, 0, 0.01, 1, 0, 0});
        // Only the count is kept. The segment is still open and may be rebuilt with the next
        // point, but the number of its dabs is expected to stay the same.
        const std::size_t first_segment = live.dabs.size();
        EXPECT_EQ(live.unchanged_prefix, 0u);  // the single dab gave way to the first segment
        live.add_sample({10, 2, 0.02, 1, 0, 0});
        EXPECT_EQ(live.unchanged_prefix, 0u);  // the first segment was still open
        live.add_sample({15, 5, 0.03, 1, 0, 0});
        EXPECT_EQ(live.segments_done, 3u);
        // The prefix is measured against the list before the call, whose last segment was open.
        // That list held segments one and two, so only the dabs of segment one carry over.
        EXPECT_EQ(live.unchanged_prefix, first_segment);
        EXPECT_GT(live.dabs.size(), live.unchanged_prefix);
    }

    // With taper by length no dab is kept: a longer path can change dabs already built. The prefix
    // stays 0 for all five samples while segments_done still counts from 1 to 5.
    StrokeStyle tapered = plain_style();
    tapered.taper = 0.3;
    tapered.taper_by_length = true;
    LiveStroke live = started(tapered, {0, 0, 0, 1, 0, 0});
    for (int i = 1; i < 6; ++i) {
        live.add_sample({i * 5.0, 0, i * 0.01, 1, 0, 0});
        EXPECT_EQ(live.unchanged_prefix, 0u);
        EXPECT_EQ(live.segments_done, static_cast<std::uint64_t>(i));
    }
}

TEST(LiveStroke, ASampleWithABadPositionChangesNothing) {
    for (const StyleCase& c : style_cases()) {
        SCOPED_TRACE(c.name);
        LiveStroke live = started(c.style, {0, 0, 0, 1, 0, 0});
        live.add_sample({4, 1, 0.01, 1, 0, 0});
        live.add_sample({9, 3, 0.02, 1, 0, 0});
        const std::vector<StrokeDab> before = live.dabs;
        // A refused sample leaves the prefix at the value from the last accepted one; it does not
        // grow to cover the whole unchanged list.
        const std::uint64_t prefix = live.unchanged_prefix;
        const std::uint64_t done = live.segments_done;
        const std::size_t history = live.stabilizer.history().size();
        EXPECT_TRUE(same_dabs(live.add_sample({kNaN, 1, 0.03, 1, 0, 0}), before));
        live.add_sample({1, std::numeric_limits<double>::infinity(), 0.04, 1, 0, 0});
        EXPECT_TRUE(same_dabs(live.dabs, before));
        EXPECT_EQ(live.unchanged_prefix, prefix);
        EXPECT_EQ(live.segments_done, done);
        // The bad sample must stay out of the history too, not just out of the dabs.
        EXPECT_EQ(live.stabilizer.history().size(), history);
    }
}

TEST(LiveStroke, LifecycleOutsideAStroke) {
    LiveStroke fresh;
    EXPECT_FALSE(fresh.initialised);
    EXPECT_EQ(fresh.first_dab.opacity, 1.0);
    EXPECT_EQ(fresh.first_dab.hardness, 1.0);
    EXPECT_EQ(fresh.first_dab.aspect, 0.35);
    EXPECT_EQ(fresh.first_dab.r0, 0.0);
    // Samples before begin give nothing.
    EXPECT_TRUE(fresh.add_sample({1, 1, 0, 1, 0, 0}).empty());
    EXPECT_TRUE(fresh.finish().first.empty());

    LiveStroke live;
    live.restart(plain_style(), {}, 1e-9, kSeed);
    EXPECT_TRUE(live.initialised);
    const DabListPair refused = live.begin({kNaN, 0, 0, 1, 0, 0});
    EXPECT_TRUE(refused.first.empty());
    EXPECT_TRUE(refused.second.empty());
    EXPECT_FALSE(live.begun);
    EXPECT_TRUE(live.add_sample({1, 1, 0.1, 1, 0, 0}).empty());

    // A refused begin does not use up the restart: a valid first sample can follow directly.
    live.begin({0, 0, 0, 1, 0, 0});
    live.add_sample({5, 0, 0.1, 1, 0, 0});
    EXPECT_EQ(live.dabs.size(), 1u);
    // The extra sample extends the path from 0, 5 to 0, 5, 8. That gives two dabs in the finished
    // list, while the live list keeps its one.
    const DabListPair finished = live.finish({{8, 0, 0.2, 1, 0, 0}});
    EXPECT_EQ(finished.first.size(), 2u);  // the last sample reaches the finished path
    EXPECT_EQ(live.dabs.size(), 1u);
    // After finish the next sample empties the list.
    EXPECT_TRUE(live.add_sample({9, 0, 0.3, 1, 0, 0}).empty());
    EXPECT_EQ(live.segments_done, 0u);
    EXPECT_TRUE(live.finish().first.empty());
}

TEST(LiveStroke, RestartSanitisesStyleAndMinimumLength) {
    struct Case {
        double given, expected;
    };
    // NaN, zero, negative and infinite lengths fall back to 1e-9; a positive finite one such as
    // 1e-6 is kept as given.
    for (const Case& c : {Case{kNaN, 1e-9}, Case{0, 1e-9}, Case{-1, 1e-9},
                          Case{std::numeric_limits<double>::infinity(), 1e-9}, Case{1e-6, 1e-6}}) {
        SCOPED_TRACE(c.given);
        StrokeStyle wild = plain_style();
        wild.size = kNaN;
        wild.taper = 2;
        LiveStroke live;
        live.restart(wild, {}, c.given, 99);
        EXPECT_EQ(live.min_length, c.expected);
        EXPECT_EQ(live.seed, 99u);
        // A NaN size becomes 0, and a taper of 2 is cut to 1.
        EXPECT_EQ(live.style.size, 0.0);
        EXPECT_EQ(live.style.taper, 1.0);
    }

    // Restarting clears what the previous stroke left.
    LiveStroke live = started(plain_style(), {3, 3, 0, 1, 0, 0});
    live.add_sample({6, 3, 0.1, 1, 0, 0});
    // The stroke is still running here, so restart needs no finish before it. Afterwards begun is
    // false and a new begin is required.
    live.restart(plain_style(), {}, 1e-9, kSeed);
    EXPECT_TRUE(live.dabs.empty());
    EXPECT_FALSE(live.begun);
    EXPECT_EQ(live.first_dab.r0, 0.0);
    EXPECT_EQ(live.segments_done, 0u);
    EXPECT_EQ(live.open_dabs, 0u);
    EXPECT_TRUE(live.stabilizer.output().empty());
}

}  // namespace
}  // namespace tarnwick
