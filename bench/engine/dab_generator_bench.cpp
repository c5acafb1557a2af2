// Dab generation speed for a long stroke of each brush family: plain, tapered (whose live build
// regenerates every dab on each sample), strands and build-up stamps. Reports dabs per second
// for the one-go generation of a resampled path and for the sample-by-sample live build.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/brush_settings.h"
#include "engine/dab_generator.h"
#include "engine/live_stroke_builder.h"

namespace {

using namespace tarnwick;

// Preset numbers of the brush families measured.
constexpr std::int32_t kPlainPreset = 6;    // hard brush
constexpr std::int32_t kTaperedPreset = 8;  // fude: taper by length, pressure response
constexpr std::int32_t kStrandPreset = 7;   // ten strands with jitter and dropout
constexpr std::int32_t kStampedPreset = 4;  // build-up stamps at a fifth of the size

constexpr std::uint64_t kSeed = stroke_seed(1234);

StrokeStyle family_style(std::int32_t preset) {
    return sanitize_stroke_style(
        stroke_style_from_brush({0.2, 0.3, 0.4}, sanitize_brush_settings(brush_preset(preset))));
}

// A fixed pen stroke: a long wave with varying pressure and tilt, 120 samples per second.
std::vector<PointerSample> pen_stroke(std::int64_t count) {
    std::vector<PointerSample> samples;
    samples.reserve(static_cast<std::size_t>(count));
    for (std::int64_t i = 0; i < count; ++i) {
        const double s = static_cast<double>(i);
        samples.push_back({s * 2.5, 40.0 * std::sin(s * 0.02) + 6.0 * std::sin(s * 0.3), s / 120.0,
                           0.35 + 0.6 * std::fabs(std::sin(s * 0.05)), 0.3 * std::cos(s * 0.01),
                           0.2 * std::sin(s * 0.013)});
    }
    return samples;
}

// The stabilised segments of the pen stroke for `style`, as a whole-stroke build makes them.
std::vector<StrokeSegment> stroke_segments(const StrokeStyle& style, std::int64_t count) {
    const std::vector<PointerSample> samples = condition_samples(pen_stroke(count));
    StrokeStabilizer stabilizer(stabilizer_settings_for_style(style, {}));
    stabilizer.begin(stabilizer_start_for(samples[0], style));
    for (std::size_t i = 1; i < samples.size(); ++i) stabilizer.add_sample(samples[i]);
    return stabilizer.finish();
}

void BM_GenerateDabs(benchmark::State& state) {
    const StrokeStyle style = family_style(static_cast<std::int32_t>(state.range(0)));
    const std::vector<StrokeSegment> segments = stroke_segments(style, 4000);
    std::int64_t dabs = 0;
    for (auto _ : state) {
        const std::vector<StrokeDab> out = generate_dabs(segments, style, 1e-9, kSeed, 0, 0);
        benchmark::DoNotOptimize(out.data());
        dabs += static_cast<std::int64_t>(out.size());
    }
    state.SetItemsProcessed(dabs);
}

void BM_LiveStroke(benchmark::State& state) {
    const StrokeStyle style = family_style(static_cast<std::int32_t>(state.range(0)));
    const std::vector<PointerSample> samples = pen_stroke(state.range(1));
    std::int64_t dabs = 0;
    LiveStroke live;
    for (auto _ : state) {
        live.restart(style, {}, 1e-9, kSeed);
        live.begin(samples[0]);
        for (std::size_t i = 1; i < samples.size(); ++i) {
            // Every update produces the dabs after the unchanged prefix.
            const std::vector<StrokeDab>& out = live.add_sample(samples[i]);
            dabs += static_cast<std::int64_t>(out.size() - live.unchanged_prefix);
        }
        benchmark::DoNotOptimize(live.dabs.data());
    }
    state.SetItemsProcessed(dabs);
}

void family_args(benchmark::internal::Benchmark* b) {
    b->ArgNames({"preset"});
    for (std::int32_t preset : {kPlainPreset, kTaperedPreset, kStrandPreset, kStampedPreset}) {
        b->Arg(preset);
    }
}

void live_args(benchmark::internal::Benchmark* b) {
    b->ArgNames({"preset", "samples"});
    for (std::int32_t preset : {kPlainPreset, kStrandPreset, kStampedPreset}) {
        b->Args({preset, 4000});
    }
    // With taper every update regenerates the whole stroke, so a shorter stroke suffices.
    b->Args({kTaperedPreset, 1000});
}

BENCHMARK(BM_GenerateDabs)->Apply(family_args);
BENCHMARK(BM_LiveStroke)->Apply(live_args)->Unit(benchmark::kMillisecond);

}  // namespace
