// What a render call pays to spread bands over threads: starting and joining fresh threads per
// call, as a naive region render would, against handing the bands to the process-wide pool.
// Both run empty bands, so the figures are the per-call overhead alone.

#include <benchmark/benchmark.h>

#include <thread>
#include <vector>

#include "render/band_workers.h"

namespace {

void BM_StartAndJoinThreads(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    for (auto _ : state) {
        std::vector<std::thread> threads;
        threads.reserve(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i) threads.emplace_back([] {});
        for (std::thread& thread : threads) thread.join();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StartAndJoinThreads)->ArgName("threads")->Arg(2)->Arg(4)->Arg(8)->UseRealTime();

void BM_RunBandsOnThePool(benchmark::State& state) {
    const auto count = static_cast<int32_t>(state.range(0));
    int sink = 0;
    for (auto _ : state) {
        tarnwick::run_bands(count, count, [&](int32_t band) { benchmark::DoNotOptimize(band); });
        benchmark::DoNotOptimize(sink);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RunBandsOnThePool)->ArgName("threads")->Arg(2)->Arg(4)->Arg(8)->UseRealTime();

}  // namespace
