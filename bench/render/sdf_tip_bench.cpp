#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "render/sdf_tip.h"

namespace {

// A brush-like picture `side` pixels square from a fixed seed: a ring of overlapping blobs with
// anti-aliased edges and grain, so that a good share of pixels lie on edges.
std::vector<float> brush_picture(int32_t side) {
    std::mt19937_64 random(0x9e3779b97f4a7c15ull);
    auto next_unit = [&random] { return static_cast<double>(random() >> 11) * 0x1.0p-53; };
    struct Blob {
        double x, y, r;
    };
    std::vector<Blob> blobs(24);
    for (std::size_t i = 0; i < blobs.size(); ++i) {
        const double angle = 6.283185307179586 * static_cast<double>(i) / blobs.size();
        blobs[i] = {side * (0.5 + 0.3 * std::cos(angle)), side * (0.5 + 0.3 * std::sin(angle)),
                    side * (0.05 + 0.08 * next_unit())};
    }
    std::vector<float> coverage(static_cast<std::size_t>(side) * static_cast<std::size_t>(side));
    for (int32_t y = 0; y < side; ++y) {
        for (int32_t x = 0; x < side; ++x) {
            double best = 1e300;
            for (const Blob& blob : blobs) {
                best = std::min(best, std::hypot(x - blob.x, y - blob.y) - blob.r);
            }
            const double c = std::clamp(0.5 - best, 0.0, 1.0) * (0.85 + 0.15 * next_unit());
            coverage[static_cast<std::size_t>(y) * static_cast<std::size_t>(side) +
                     static_cast<std::size_t>(x)] = static_cast<float>(c);
        }
    }
    return coverage;
}

// Pixels per second of a whole tip build as the brush library runs it.
void BM_BuildSdfTip(benchmark::State& state) {
    const auto side = static_cast<int32_t>(state.range(0));
    const std::vector<float> picture = brush_picture(side);
    const tarnwick::SdfTipBuildOptions options;  // threshold 0.5, 256 entries, 2048 px sides
    for (auto _ : state) {
        tarnwick::SdfBrushTip tip;
        if (!tarnwick::build_sdf_tip(side, side, picture, options, &tip)) {
            state.SkipWithError("build refused");
            break;
        }
        benchmark::DoNotOptimize(tip.distances.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(picture.size()));
}
BENCHMARK(BM_BuildSdfTip)->Arg(256)->Arg(1024)->Arg(2048)->Unit(benchmark::kMillisecond);

// One exact distance transform of the picture's ink, the builder's main building block.
void BM_DistanceTransform2d(benchmark::State& state) {
    const auto side = static_cast<int32_t>(state.range(0));
    const std::vector<float> picture = brush_picture(side);
    std::vector<uint8_t> ink(picture.size());
    for (std::size_t i = 0; i < ink.size(); ++i) ink[i] = picture[i] >= 0.5f ? 1 : 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(tarnwick::distance_transform_2d(side, side, ink).data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(ink.size()));
}
BENCHMARK(BM_DistanceTransform2d)->Arg(256)->Arg(1024)->Arg(2048)->Unit(benchmark::kMillisecond);

// Floor: copying the coverage grid once into a fresh buffer, as every build at least does.
void BM_CopyCoverageFloor(benchmark::State& state) {
    const auto side = static_cast<int32_t>(state.range(0));
    const std::vector<float> picture = brush_picture(side);
    for (auto _ : state) {
        std::vector<float> copy(picture.size());
        std::memcpy(copy.data(), picture.data(), picture.size() * sizeof(float));
        benchmark::DoNotOptimize(copy.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(picture.size()));
}
BENCHMARK(BM_CopyCoverageFloor)->Arg(256)->Arg(1024)->Arg(2048)->Unit(benchmark::kMillisecond);

}  // namespace
