/*
 * Measures pen stroke smoothing in three parts: feeding samples through each stabiliser mode,
 * fitting cubic curves to a finished list of points, and drawing plus finishing a whole stroke
 * with the fit. All three take their input from recorded_stroke, which returns the same samples
 * for the same count. A stabiliser is driven in a fixed order: begin with the first sample,
 * add_sample for the rest, then finish where the final segments are wanted.
 */
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/curve_fit.h"
#include "engine/stroke.h"
#include "engine/stroke_stabilizer.h"
#include "engine/tool_settings.h"

namespace tarnwick {
namespace {

// A fixed hand-like stroke: a slow spiral with a wobble and jitter from a fixed-seed
// generator, sampled at 120 Hz with varying pressure.
std::vector<PointerSample> recorded_stroke(int count) {
    std::vector<PointerSample> samples;
    samples.reserve(count);
    std::uint64_t state = 0x2545f4914f6cdd1dULL;
    // The shift by 11 leaves 53 bits, which the factor 2^-53 scales to 0 up to but not including
    // 1, so the result lies from -0.5 to just below 0.5. The state must not start at zero, since
    // shifts and xors would keep it there.
    const auto jitter = [&state] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return static_cast<double>(state >> 11) * (1.0 / 9007199254740992.0) - 0.5;
    };
    for (int i = 0; i < count; ++i) {
        // The angle grows by 0.01 radians and the radius by 0.05 per sample: sample 2000 would lie
        // 20 radians round, about three turns, at radius 140.
        const double a = i * 0.01;
        const double r = 40.0 + 0.05 * i;
        PointerSample s;
        s.x = r * std::cos(a) + 3.0 * std::sin(a * 7.0) + 0.4 * jitter();
        s.y = r * std::sin(a) + 0.4 * jitter();
        s.t = i / 120.0;
        // Pressure swings between 0.1 and 0.9.
        s.pressure = 0.5 + 0.4 * std::sin(a * 3.0);
        samples.push_back(s);
    }
    return samples;
}

StabilizerSettings default_brush(std::int32_t mode, double tolerance) {
    // The default pen at zoom 1: spacing 3, tolerance 2.025, string 6, time constant 0.02 s.
    StabilizerSettings settings;
    settings.spacing = 3.0;
    settings.smoothing = 0.05;
    settings.smoothing_tolerance = tolerance;
    settings.stabiliser_mode = mode;
    settings.stabiliser_distance = 6.0;
    settings.stabiliser_time = 0.02;
    return settings;
}

StabilizerStart start_of(const PointerSample& s) {
    StabilizerStart start;
    start.x = s.x;
    start.y = s.y;
    start.t = s.t;
    start.pressure = s.pressure;
    start.size = 6.0;
    return start;
}

// Samples per second through one stabiliser mode while drawing (argument: StabiliserMode).
void BM_StabilizerAddSample(benchmark::State& state) {
    const std::vector<PointerSample> samples = recorded_stroke(2000);
    StrokeStabilizer stabilizer(default_brush(static_cast<std::int32_t>(state.range(0)), 0.0));
    for (auto _ : state) {
        stabilizer.begin(start_of(samples.front()));
        // The loop starts at 1 because begin has already taken sample 0.
        for (std::size_t i = 1; i < samples.size(); ++i) stabilizer.add_sample(samples[i]);
        // The stroke is not finished here, so the time covers only the work done while drawing.
        benchmark::DoNotOptimize(stabilizer.output().data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(samples.size()));
}
BENCHMARK(BM_StabilizerAddSample)
    ->ArgName("mode")
    ->Arg(static_cast<int>(StabiliserMode::off))
    ->Arg(static_cast<int>(StabiliserMode::string))
    ->Arg(static_cast<int>(StabiliserMode::average))
    ->Arg(static_cast<int>(StabiliserMode::ema))
    ->Arg(static_cast<int>(StabiliserMode::inertia));

// The cubic fit alone on a 10,000-point stroke (argument: corner detection on or off).
void BM_FitCubicBeziers(benchmark::State& state) {
    const std::vector<PointerSample> samples = recorded_stroke(10000);
    std::vector<Vec2> points;
    points.reserve(samples.size());
    for (const PointerSample& s : samples) points.push_back({s.x, s.y});
    CubicFitOptions options;
    options.tolerance = 2.025;
    // Argument 0 sets the corner angle to 0, which stands for detection off; argument 1 sets it to
    // 60 degrees.
    options.corner_angle_deg = state.range(0) != 0 ? 60.0 : 0.0;
    options.tangent_distance = 1.2;
    for (auto _ : state) {
        // The second argument is the index of the last point, 9999 for the 10,000 points, so the
        // list must not be empty.
        const std::vector<CubicBezier> cubics =
            fit_cubic_beziers(points, points.size() - 1, options);
        benchmark::DoNotOptimize(cubics.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(points.size()));
}
BENCHMARK(BM_FitCubicBeziers)->ArgName("corners")->Arg(0)->Arg(1);

// A whole 10,000-sample stroke drawn and finished with the fit (argument: sharp corners).
void BM_StabilizerFinishFitted(benchmark::State& state) {
    const std::vector<PointerSample> samples = recorded_stroke(10000);
    // The tolerance equals the one in BM_FitCubicBeziers, while the drawing benchmark passes 0.
    StabilizerSettings settings =
        default_brush(static_cast<std::int32_t>(StabiliserMode::ema), 2.025);
    settings.sharp_corners = state.range(0) != 0;
    StrokeStabilizer stabilizer(settings);
    for (auto _ : state) {
        stabilizer.begin(start_of(samples.front()));
        for (std::size_t i = 1; i < samples.size(); ++i) stabilizer.add_sample(samples[i]);
        // Finishing is timed together with the drawing before it, so the rate per sample includes
        // both.
        const std::vector<StrokeSegment> segments = stabilizer.finish();
        benchmark::DoNotOptimize(segments.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(samples.size()));
}
BENCHMARK(BM_StabilizerFinishFitted)->ArgName("sharp_corners")->Arg(0)->Arg(1);

}  // namespace
}  // namespace tarnwick
