#include "engine/stroke_stabilizer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "engine/stroke.h"
#include "engine/tool_settings.h"

namespace tarnwick {
namespace {

constexpr double kFrame = 1.0 / 120.0;

std::int32_t mode(StabiliserMode m) {
    return static_cast<std::int32_t>(m);
}

StabilizerStart start_at(double x, double y, double t = 0.0) {
    StabilizerStart s;
    s.x = x;
    s.y = y;
    s.t = t;
    return s;
}

PointerSample sample(double x, double y, double t) {
    return {x, y, t, 1.0, 0.0, 0.0};
}

double distance(const StrokePoint& a, double x, double y) {
    return std::hypot(a.x - x, a.y - y);
}

double distance(const StrokePoint& a, const StrokePoint& b) {
    return distance(a, b.x, b.y);
}

// Feeds the samples after the first, which starts the stroke.
void draw(StrokeStabilizer& s, const std::vector<PointerSample>& samples) {
    s.begin(start_at(samples.front().x, samples.front().y, samples.front().t));
    for (std::size_t i = 1; i < samples.size(); ++i) s.add_sample(samples[i]);
}

// A quick wavy stroke at 120 samples per second.
std::vector<PointerSample> wavy_stroke(int count, double step) {
    std::vector<PointerSample> samples;
    for (int i = 0; i < count; ++i) {
        const double x = i * step;
        samples.push_back(sample(x + 50.0, 12.0 * std::sin(x / 9.0) - 30.0, 0.25 + i * kFrame));
    }
    return samples;
}

double distance_to_path(const StrokePoint& p, const std::vector<PointerSample>& path) {
    double best = std::numeric_limits<double>::infinity();
    for (std::size_t i = 1; i < path.size(); ++i) {
        const double ax = path[i - 1].x, ay = path[i - 1].y;
        const double dx = path[i].x - ax, dy = path[i].y - ay;
        const double len2 = dx * dx + dy * dy;
        double t = len2 > 0 ? ((p.x - ax) * dx + (p.y - ay) * dy) / len2 : 0.0;
        t = std::clamp(t, 0.0, 1.0);
        best = std::min(best, distance(p, ax + dx * t, ay + dy * t));
    }
    return best;
}

TEST(StrokeStabilizer, EachModeFiltersTheFirstMoveAsItsSpringOrWindowSays) {
    // One move from (0, 0) to (10, 0) after 10 ms.
    const double dt = 0.01;
    const double w = 0.04;
    struct Case {
        const char* name;
        StabiliserMode mode;
        double expected_x;
    };
    const double inertia_h = dt / 1;  // ceil(0.01 / 0.01) = 1 sub-step
    const double inertia_v = (10.0 / (w * w)) * inertia_h;
    const Case cases[] = {
        {"off", StabiliserMode::off, 10.0},
        {"string", StabiliserMode::string, 10.0 - 3.0},
        // The window holds only samples added after the start.
        {"average", StabiliserMode::average, 10.0},
        {"ema", StabiliserMode::ema, 10.0 * (1.0 - std::exp(-dt / w))},
        {"inertia", StabiliserMode::inertia, inertia_v * inertia_h},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StabilizerSettings settings;
        settings.stabiliser_mode = mode(c.mode);
        settings.stabiliser_distance = 3.0;
        settings.stabiliser_time = w;
        StrokeStabilizer s(settings);
        s.begin(start_at(0, 0));
        s.add_sample(sample(10, 0, dt));
        ASSERT_EQ(s.history().size(), 2u);
        EXPECT_NEAR(s.history().back().x, c.expected_x, 1e-12);
        EXPECT_EQ(s.history().back().y, 0.0);
        EXPECT_NEAR(s.history().back().speed, 1000.0, 1e-9);  // raw speed, not filtered
    }
}

TEST(StrokeStabilizer, AverageModeMeansTheSamplesInsideItsWindow) {
    StabilizerSettings settings;
    settings.stabiliser_mode = mode(StabiliserMode::average);
    settings.stabiliser_time = 0.025;
    StrokeStabilizer s(settings);
    s.begin(start_at(0, 0));
    const double xs[] = {4, 9, 1, 7, 30};
    for (int i = 0; i < 5; ++i) s.add_sample(sample(xs[i], -xs[i], 0.01 * (i + 1)));
    // Entries added in the last 25 ms: the last three inputs.
    EXPECT_NEAR(s.history().back().x, (1.0 + 7.0 + 30.0) / 3.0, 1e-12);
    EXPECT_NEAR(s.history().back().y, -(1.0 + 7.0 + 30.0) / 3.0, 1e-12);
}

TEST(StrokeStabilizer, LaggingModesEndAtTheLastSample) {
    const std::vector<PointerSample> samples = wavy_stroke(40, 1.7);
    const PointerSample& pen = samples.back();
    for (StabiliserMode m :
         {StabiliserMode::average, StabiliserMode::ema, StabiliserMode::inertia}) {
        for (double tolerance : {0.0, 0.8}) {
            for (bool final_sample : {false, true}) {
                SCOPED_TRACE(testing::Message() << "mode " << mode(m) << " tolerance " << tolerance
                                                << " final sample " << final_sample);
                StabilizerSettings settings;
                settings.spacing = 1.0;
                settings.smoothing_tolerance = tolerance;
                settings.stabiliser_mode = mode(m);
                settings.stabiliser_time = 0.2;
                StrokeStabilizer s(settings);
                const std::vector<PointerSample> drawn(samples.begin(),
                                                       samples.end() - (final_sample ? 1 : 0));
                draw(s, drawn);
                // The filter is far behind the pen when it lifts.
                ASSERT_GT(std::hypot(s.history().back().x - drawn.back().x,
                                     s.history().back().y - drawn.back().y),
                          5.0);
                const std::vector<StrokeSegment> segments =
                    final_sample ? s.finish(pen) : s.finish();
                ASSERT_FALSE(segments.empty());
                EXPECT_LE(distance(segments.back().end, pen.x, pen.y), 1e-9);
                EXPECT_FALSE(s.active());
            }
        }
    }
}

TEST(StrokeStabilizer, StringModeLagsByItsLength) {
    StabilizerSettings settings;
    settings.spacing = 1.0;
    settings.stabiliser_mode = mode(StabiliserMode::string);
    settings.stabiliser_distance = 10.0;
    StrokeStabilizer s(settings);
    s.begin(start_at(0, 0));
    // Wandering inside the string's reach moves nothing.
    s.add_sample(sample(6, 3, 0.01));
    s.add_sample(sample(-4, 8, 0.02));
    s.add_sample(sample(9.5, 0, 0.03));
    EXPECT_EQ(s.output().size(), 1u);
    // Then a pull along +x drags the end of the stroke 10 units behind the pen.
    for (int i = 1; i <= 40; ++i) s.add_sample(sample(9.5 + i, 0, 0.03 + i * kFrame));
    const std::vector<StrokeSegment> segments = s.finish();
    ASSERT_FALSE(segments.empty());
    EXPECT_NEAR(segments.back().end.x, 49.5 - 10.0, 1e-9);
    EXPECT_NEAR(segments.back().end.y, 0.0, 1e-9);
}

TEST(StrokeStabilizer, InertiaSurvivesLongGapsBetweenSamples) {
    // The default time constant of the stabiliser amount 0.1. Stalls of a second or more used to
    // blow the spring up (to about -6e38 after 2 s); it must settle on the pen instead.
    const double w = 0.02;
    for (double gap : {0.5, 1.1, 2.0, 60.0, 1e6, 1e300}) {
        SCOPED_TRACE(gap);
        StabilizerSettings settings;
        settings.stabiliser_mode = mode(StabiliserMode::inertia);
        settings.stabiliser_time = w;
        settings.spacing = 2.0;
        StrokeStabilizer s(settings);
        s.begin(start_at(0, 0));
        s.add_sample(sample(100, 0, kFrame));
        s.add_sample(sample(100, 0, kFrame + gap));
        const FilteredSample& settled = s.history().back();
        ASSERT_TRUE(std::isfinite(settled.x));
        EXPECT_NEAR(settled.x, 100.0, 1e-4);
        EXPECT_EQ(settled.y, 0.0);
        // And it goes on filtering normally afterwards.
        s.add_sample(sample(110, 0, kFrame + gap + kFrame));
        EXPECT_GT(s.history().back().x, 100.0);
        EXPECT_LT(s.history().back().x, 110.0);
        for (const StrokePoint& p : s.output()) {
            ASSERT_TRUE(std::isfinite(p.x));
            ASSERT_LE(p.x, 110.0);
            ASSERT_GE(p.x, 0.0);
        }
    }
}

TEST(StrokeStabilizer, InertiaWithAnExtremelyStiffSpringStaysFinite) {
    // distance x k overflows in the first sub-step; the spring has settled on the pen instead.
    StabilizerSettings settings;
    settings.stabiliser_mode = mode(StabiliserMode::inertia);
    settings.stabiliser_time = 1e-150;
    StrokeStabilizer s(settings);
    s.begin(start_at(0, 0));
    s.add_sample(sample(1e12, -1e12, 1e-300));
    EXPECT_EQ(s.history().back().x, 1e12);
    EXPECT_EQ(s.history().back().y, -1e12);
    s.add_sample(sample(1e12 + 5, -1e12, 2e-300));
    EXPECT_TRUE(std::isfinite(s.history().back().x));
    for (const StrokePoint& p : s.output()) ASSERT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
}

// The spring stepped exactly as before for gaps up to 16 time constants: the same arithmetic in
// the same order with n = ceil(dt / (W / 4)) sub-steps.
struct SpringReference {
    double w;
    double p = 0;
    double v = 0;
    void step(double input, double dt) {
        const double k = 1.0 / (w * w);
        const double c = 2.0 / w;
        const int n = std::max(1, static_cast<int>(std::ceil(dt / (0.25 * w))));
        const double h = dt / n;
        for (int i = 0; i < n; ++i) {
            v += ((input - p) * k - c * v) * h;
            p += v * h;
        }
    }
};

TEST(StrokeStabilizer, InertiaResultsForOrdinaryGapsAreUnchanged) {
    const double w = 0.02;
    StabilizerSettings settings;
    settings.stabiliser_mode = mode(StabiliserMode::inertia);
    settings.stabiliser_time = w;
    StrokeStabilizer s(settings);
    s.begin(start_at(0, 0));
    SpringReference reference{w};
    const double gaps[] = {kFrame, 0.016, 0.003, 0.1, 0.2, 0.05, 0.31, kFrame};
    const double xs[] = {3, 8, 8.5, 20, -4, 7, 7, 12};
    double t = 0;
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        const double before = t;
        t += gaps[i];
        s.add_sample(sample(xs[i], 0, t));
        reference.step(xs[i], t - before);
        EXPECT_EQ(s.history().back().x, reference.p);
    }
}

TEST(StrokeStabilizer, ResamplesAtTheSpacingAcrossSamples) {
    StabilizerSettings settings;
    settings.spacing = 2.0;
    StrokeStabilizer s(settings);
    StabilizerStart start = start_at(0, 0, 1.0);
    start.pressure = 0.0;
    s.begin(start);
    PointerSample a = sample(3, 0, 1.3);
    a.pressure = 0.3;
    s.add_sample(a);
    PointerSample b = sample(10, 0, 2.0);
    b.pressure = 1.0;
    s.add_sample(b);
    const std::vector<StrokePoint>& out = s.output();
    ASSERT_EQ(out.size(), 6u);
    for (std::size_t i = 0; i < out.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(out[i].x, 2.0 * i, 1e-12);
        // Time and pressure are interpolated along with the position.
        EXPECT_NEAR(out[i].t, 1.0 + 0.1 * out[i].x, 1e-12);
        EXPECT_NEAR(out[i].pressure, 0.1 * out[i].x, 1e-12);
    }
    EXPECT_NEAR(s.carry(), 0.0, 1e-12);
    // A move shorter than the spacing only carries.
    s.add_sample(sample(11.5, 0, 2.1));
    EXPECT_EQ(s.output().size(), 6u);
    EXPECT_NEAR(s.carry(), 1.5, 1e-12);
}

TEST(StrokeStabilizer, SpacingZeroKeepsEveryFilteredSample) {
    StabilizerSettings settings;
    settings.spacing = -3.0;  // becomes 0
    StrokeStabilizer s(settings);
    const std::vector<PointerSample> samples = wavy_stroke(6, 2.5);
    draw(s, samples);
    ASSERT_EQ(s.output().size(), samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i) {
        EXPECT_EQ(s.output()[i].x, samples[i].x);
        EXPECT_EQ(s.output()[i].y, samples[i].y);
    }
}

TEST(StrokeStabilizer, AJumpOfMoreThanAMillionSpacingsAppendsOnlyItsEnd) {
    StabilizerSettings settings;
    settings.spacing = 1e-3;
    StrokeStabilizer s(settings);
    s.begin(start_at(0, 0));
    s.add_sample(sample(2000, 0, kFrame));
    ASSERT_EQ(s.output().size(), 2u);
    EXPECT_EQ(s.output()[1].x, 2000.0);
    // A shorter move is resampled as usual.
    s.add_sample(sample(2000, 0.01, 2 * kFrame));
    EXPECT_EQ(s.output().size(), 2u + 10u);
}

TEST(StrokeStabilizer, RepeatedTimestampsAdvanceByAMicrosecond) {
    StrokeStabilizer s(StabilizerSettings{});
    s.begin(start_at(0, 0, 5.0));
    s.add_sample(sample(1, 0, 5.0));
    s.add_sample(sample(2, 0, 4.0));
    s.add_sample(sample(3, 0, std::nan("")));
    ASSERT_EQ(s.history().size(), 4u);
    for (std::size_t i = 1; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_DOUBLE_EQ(s.history()[i].t, 5.0 + 1e-6 * i);
        EXPECT_TRUE(std::isfinite(s.history()[i].speed));
        EXPECT_GT(s.history()[i].speed, 9e5);
    }
}

TEST(StrokeStabilizer, PointsCarryTheBrushResponseToPressure) {
    StrokeStabilizer s(StabilizerSettings{});
    StabilizerStart start = start_at(1, 2);
    start.size = 10;
    start.opacity = 0.8;
    start.hardness = 0.5;
    start.pressure_size = 0.35;
    start.pressure_flow = 0.0;
    start.pressure_hardness = std::nan("");  // counts as 1: hardness ignores pressure
    start.pressure = 0.5;
    start.tilt_x = -3;
    s.begin(start);
    ASSERT_EQ(s.output().size(), 1u);
    const StrokePoint& p = s.output()[0];
    EXPECT_DOUBLE_EQ(p.diameter, (0.65 * 0.5 + 0.35) * 10);
    EXPECT_DOUBLE_EQ(p.opacity, 0.4);
    EXPECT_DOUBLE_EQ(p.hardness, 0.5);
    EXPECT_EQ(p.tilt_x, -1.0);
    EXPECT_EQ(p.speed, 0.0);

    PointerSample hard = sample(9, 2, 0.1);
    hard.pressure = std::nan("");
    s.add_sample(hard);
    EXPECT_DOUBLE_EQ(s.output().back().pressure, 1.0);
    EXPECT_DOUBLE_EQ(s.output().back().diameter, 10.0);
}

TEST(StrokeStabilizer, FewerThanEightSamplesAreNeverFitted) {
    // With a tolerance the finishing pass rebuilds the output; with 7 samples it must not.
    const std::vector<PointerSample> zigzag = {
        sample(0, 0, 0.0),   sample(3, 2, 0.01),  sample(6, -1, 0.02), sample(9, 3, 0.03),
        sample(12, 0, 0.04), sample(15, 4, 0.05), sample(18, 1, 0.06), sample(21, 5, 0.07)};
    for (std::size_t count : {std::size_t{7}, std::size_t{8}}) {
        SCOPED_TRACE(count);
        const std::vector<PointerSample> samples(zigzag.begin(), zigzag.begin() + count);
        StabilizerSettings plain;
        plain.spacing = 0.5;
        StabilizerSettings fitted = plain;
        fitted.smoothing_tolerance = 1.0;
        StrokeStabilizer a(plain);
        StrokeStabilizer b(fitted);
        draw(a, samples);
        draw(b, samples);
        const std::vector<StrokeSegment> expected = a.finish();
        const std::vector<StrokeSegment> actual = b.finish();
        bool same = expected.size() == actual.size();
        for (std::size_t i = 0; same && i < expected.size(); ++i) {
            same = expected[i].end.x == actual[i].end.x && expected[i].end.y == actual[i].end.y;
        }
        EXPECT_EQ(same, count == 7);
    }
}

TEST(StrokeStabilizer, AStrokeWithAFarJumpKeepsItsUnfittedPath) {
    // Seven short steps, a jump of two million spacings and one more step. Drawn, the jump is a
    // single piece; fitted, its flattened vertices would each be resampled into about half a
    // thousand points, millions in all.
    std::vector<PointerSample> samples;
    for (int i = 0; i <= 6; ++i) samples.push_back(sample(i, 0, i * kFrame));
    samples.push_back(sample(2e6 + 6, 0, 7 * kFrame));
    samples.push_back(sample(2e6 + 7, 0, 8 * kFrame));
    StabilizerSettings plain;
    plain.spacing = 1.0;
    StabilizerSettings fitted = plain;
    fitted.smoothing_tolerance = 0.5;
    StrokeStabilizer a(plain);
    StrokeStabilizer b(fitted);
    draw(a, samples);
    draw(b, samples);
    const std::vector<StrokeSegment> expected = a.finish();
    const std::vector<StrokeSegment> actual = b.finish();
    ASSERT_LT(actual.size(), 20u);
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i) {
        EXPECT_EQ(actual[i].end.x, expected[i].end.x);
        EXPECT_EQ(actual[i].end.y, expected[i].end.y);
    }
}

TEST(StrokeStabilizer, FittedStrokeStaysNearThePenAndEvenlySpaced) {
    const std::vector<PointerSample> samples = wavy_stroke(120, 1.3);
    for (bool build_up : {false, true}) {
        SCOPED_TRACE(build_up);
        StabilizerSettings settings;
        settings.spacing = 1.0;
        settings.smoothing_tolerance = 0.5;
        settings.build_up = build_up;
        StrokeStabilizer s(settings);
        draw(s, samples);
        const std::vector<StrokeSegment> segments = s.finish();
        ASSERT_GT(segments.size(), 100u);
        EXPECT_EQ(segments.front().start.x, samples.front().x);
        EXPECT_EQ(segments.back().end.x, samples.back().x);
        EXPECT_EQ(segments.back().end.y, samples.back().y);
        // A kept vertex may follow the last resampled point by up to the spacing plus one
        // flattening step (a quarter spacing); a build-up brush keeps the plain spacing.
        const double longest = build_up ? 1.0 : 1.25;
        for (const StrokeSegment& seg : segments) {
            ASSERT_LE(distance(seg.start, seg.end), longest + 1e-9);
            ASSERT_LE(distance_to_path(seg.end, samples), 0.5 + 1e-9);
            ASSERT_GE(seg.end.t, seg.start.t);
        }
    }
}

TEST(StrokeStabilizer, RightAngleKeepsAnExactVertexUnlessBuildUp) {
    // An L drawn along +x to (20.5, 0), then along +y. The spacing does not land on the corner.
    std::vector<PointerSample> samples;
    double t = 0;
    for (double x = 0; x < 20.5; x += 0.7) samples.push_back(sample(x, 0, t += kFrame));
    samples.push_back(sample(20.5, 0, t += kFrame));
    for (double y = 0.7; y <= 20; y += 0.7) samples.push_back(sample(20.5, y, t += kFrame));
    for (bool build_up : {false, true}) {
        SCOPED_TRACE(build_up);
        StabilizerSettings settings;
        settings.spacing = 1.0;
        settings.smoothing_tolerance = 0.5;
        settings.sharp_corners = true;
        settings.build_up = build_up;
        StrokeStabilizer s(settings);
        draw(s, samples);
        s.finish();
        // The turn is not rounded off: every point lies exactly on one of the two legs.
        bool near_corner_on_second_leg = false;
        for (const StrokePoint& p : s.output()) {
            ASSERT_TRUE(p.y == 0.0 || p.x == 20.5) << p.x << ", " << p.y;
            if (p.x == 20.5 && p.y > 0 && p.y <= 0.25) near_corner_on_second_leg = true;
        }
        // The first vertex of the flattened path past the turn is kept exactly, while a
        // build-up brush keeps its even spacing along the path.
        EXPECT_EQ(near_corner_on_second_leg, !build_up);
    }
}

TEST(StrokeStabilizer, LifecycleAndBadInput) {
    StabilizerSettings settings;
    settings.spacing = 1.0;
    StrokeStabilizer s(settings);
    EXPECT_TRUE(s.finish().empty());
    s.add_sample(sample(5, 5, 1));
    EXPECT_TRUE(s.output().empty());

    s.begin(start_at(std::nan(""), 0));
    EXPECT_FALSE(s.active());

    s.begin(start_at(0, 0));
    EXPECT_TRUE(s.active());
    EXPECT_TRUE(s.take_segments().empty());
    s.add_sample(sample(std::numeric_limits<double>::infinity(), 0, 0.1));
    EXPECT_EQ(s.history().size(), 1u);
    s.add_sample(sample(3, 0, 0.1));
    const std::vector<StrokeSegment> provisional = s.take_segments();
    ASSERT_EQ(provisional.size(), 3u);
    EXPECT_EQ(provisional[1].start.x, provisional[0].end.x);
    EXPECT_EQ(s.output().size(), 4u);  // taking provisionally leaves the output in place

    // A tap: no movement gives a single point and no segments.
    s.begin(start_at(7, 7));
    EXPECT_TRUE(s.finish().empty());
    EXPECT_EQ(s.output().size(), 1u);
    EXPECT_TRUE(s.finish().empty());

    s.release_storage();
    EXPECT_FALSE(s.active());
    EXPECT_TRUE(s.output().empty());
    EXPECT_TRUE(s.history().empty());
}

}  // namespace
}  // namespace tarnwick
