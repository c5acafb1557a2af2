#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <vector>

#include "engine/color_mixer.h"

namespace {

using Rgb = std::array<double, 3>;

// Colour pairs and fractions from a fixed seed, so that every run mixes the same inputs.
struct MixInput {
    Rgb a;
    Rgb b;
    double t;
};

std::vector<MixInput> make_inputs() {
    uint64_t state = 0x9e3779b97f4a7c15ull;
    auto next_unit = [&state] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return static_cast<double>(state >> 11) * 0x1.0p-53;
    };
    std::vector<MixInput> inputs(4096);
    for (MixInput& input : inputs) {
        input.a = {next_unit(), next_unit(), next_unit()};
        input.b = {next_unit(), next_unit(), next_unit()};
        input.t = next_unit();
    }
    return inputs;
}

const std::vector<MixInput>& inputs() {
    static const std::vector<MixInput> all = make_inputs();
    return all;
}

// Mixes per second of the mixer of mode state.range(0), as the renderer calls it per pixel.
void BM_ColorMixerMix(benchmark::State& state) {
    const tarnwick::IColorMixer& mixer =
        tarnwick::get_color_mixer(static_cast<int32_t>(state.range(0)));
    const std::vector<MixInput>& all = inputs();
    size_t i = static_cast<size_t>(state.thread_index()) * 97;
    for (auto _ : state) {
        const MixInput& input = all[i++ % all.size()];
        benchmark::DoNotOptimize(mixer.mix(input.a, input.b, input.t));
    }
    state.SetItemsProcessed(state.iterations());
    static const char* const kNames[] = {"rgb", "pigment", "pigment_fast"};
    state.SetLabel(kNames[state.range(0)]);
}
BENCHMARK(BM_ColorMixerMix)->Arg(0)->Arg(1)->Arg(2)->Threads(1)->ThreadPerCpu()->UseRealTime();

// The per-pixel pigment path of the tile rasteriser: a colour to its record, a lerp of records
// and the record back to a colour.
void BM_PigmentLatentRoundTrip(benchmark::State& state) {
    const std::vector<MixInput>& all = inputs();
    size_t i = static_cast<size_t>(state.thread_index()) * 97;
    tarnwick::PigmentLatent layer;
    tarnwick::rgb_to_pigment(0.5f, 0.5f, 0.5f, &layer);
    for (auto _ : state) {
        const MixInput& input = all[i++ % all.size()];
        tarnwick::PigmentLatent stroke;
        tarnwick::rgb_to_pigment(static_cast<float>(input.a[0]), static_cast<float>(input.a[1]),
                                 static_cast<float>(input.a[2]), &stroke);
        tarnwick::lerp_pigment_latent(&layer, stroke, input.t);
        benchmark::DoNotOptimize(tarnwick::pigment_latent_to_rgb(layer));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PigmentLatentRoundTrip)->Threads(1)->ThreadPerCpu()->UseRealTime();

}  // namespace
