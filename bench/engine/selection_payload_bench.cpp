/*
 * Measures the bytes per second at which a selection set is written to and read from a byte
 * buffer. Both benchmarks build their set with make_set before the timed loop, and the reader also
 * writes it once there, at origin {0, 0}, to have bytes to decode. The buffer or the output set is
 * reused from one iteration to the next.
 */
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/selection.h"

namespace {

// A set of `shapes` polygons of `points` points each, on circles, in group 1.
tarnwick::SelectionSet make_set(int shapes, int points) {
    tarnwick::SelectionSet set;
    for (int s = 0; s < shapes; ++s) {
        tarnwick::SelectionShape shape;
        shape.id = s + 1;
        shape.group_id = 1;
        for (int i = 0; i < points; ++i) {
            const double a = 6.283185307179586 * i / points;
            shape.points.push_back({s * 10.0 + 50.0 * std::cos(a), 50.0 * std::sin(a)});
        }
        shape.bounds = tarnwick::polygon_bounds(shape.points, 0.0);
        set.shapes.push_back(shape);
        set.order.push_back(s);
    }
    // Ids start at 1 while order holds zero-based indexes into shapes, so 16 shapes use ids 1 to
    // 16 and the next one is 17.
    set.next_shape_id = shapes + 1;
    return set;
}

void BM_WriteSelectionSet(benchmark::State& state) {
    const tarnwick::SelectionSet set =
        make_set(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    std::vector<uint8_t> bytes;
    for (auto _ : state) {
        bytes.clear();
        tarnwick::write_selection_set(set, &bytes, {0, 0});
        benchmark::DoNotOptimize(bytes.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_WriteSelectionSet)->Args({16, 64})->Args({100, 1000});

void BM_ReadSelectionSet(benchmark::State& state) {
    const tarnwick::SelectionSet set =
        make_set(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    std::vector<uint8_t> bytes;
    tarnwick::write_selection_set(set, &bytes, {0, 0});
    // Reading into another origin also moves every point.
    const tarnwick::Vec2 origin{static_cast<double>(state.range(2)), 0};
    tarnwick::SelectionSet out;
    for (auto _ : state) {
        const bool ok = tarnwick::read_selection_set(bytes.data(), bytes.size(), &out, origin);
        benchmark::DoNotOptimize(ok);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
// The last two runs read the same set and differ only in the origin's x, 0 or 4096, so comparing
// them shows what the move of the points costs.
BENCHMARK(BM_ReadSelectionSet)->Args({16, 64, 0})->Args({100, 1000, 0})->Args({100, 1000, 4096});

}  // namespace
