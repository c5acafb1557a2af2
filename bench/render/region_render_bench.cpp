// The banded region render (the tile rasteriser switched off) of a 1920 x 1080 frame: paper only
// (flat and textured) beside a memset of the same buffer, and a frame of a few hundred strokes at
// 1, 2, 4 and 8 threads.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/brush_settings.h"
#include "engine/document.h"
#include "render/region_render.h"
#include "render/tile_snapshot.h"
#include "stroke_frame_scene.h"

namespace {

using tarnwick::Document;
using tarnwick::PointerSample;

// Taken from the shared scene, so these timings cover the same frame size as the tile rasteriser's
// benchmarks.
constexpr int32_t kWidth = tarnwick::bench::kFrameWidth;
constexpr int32_t kHeight = tarnwick::bench::kFrameHeight;
using tarnwick::bench::frame_view;

// The flag has to be cleared explicitly: the tile benchmarks leave it at its default to get the
// tile path, so without this line both would measure the same renderer.
tarnwick::RenderOptions banded(int32_t threads) {
    tarnwick::RenderOptions options;
    options.use_tile_rasterizer = false;
    options.threads = threads;
    options.pixel_footprint = 1.0;
    options.channel_order = 1;
    return options;
}

tarnwick::PaperSettings paper_of(bool textured) {
    return tarnwick::bench::frame_paper(textured);
}

Document stroke_document() {
    return tarnwick::bench::stroke_frame_document();
}

void BM_RenderPaperFrame(benchmark::State& state) {
    // A document with no strokes leaves the paper as the only thing to draw.
    Document document;
    const bool textured = state.range(0) != 0;
    const tarnwick::PaperSettings paper = paper_of(textured);
    const tarnwick::RenderOptions options = banded(static_cast<int32_t>(state.range(1)));
    // The cast comes first so that the whole product is computed in size_t; it comes to 8,294,400
    // bytes.
    std::vector<uint8_t> frame(static_cast<size_t>(kWidth) * kHeight * 4);
    for (auto _ : state) {
        tarnwick::render_region(&document, frame_view(), kWidth, kHeight, {0, 0, kWidth, kHeight},
                                frame.data(), frame.size(), paper, options, nullptr);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
// The product of both lists gives four runs: flat and textured, each at 1 and 8 threads.
BENCHMARK(BM_RenderPaperFrame)
    ->ArgNames({"textured", "threads"})
    ->ArgsProduct({{0, 1}, {1, 8}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Floor: memset of the same frame.
void BM_RenderFrameMemsetFloor(benchmark::State& state) {
    std::vector<uint8_t> frame(static_cast<size_t>(kWidth) * kHeight * 4);
    for (auto _ : state) {
        std::memset(frame.data(), 0xF4, frame.size());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(BM_RenderFrameMemsetFloor)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RenderStrokeFrame(benchmark::State& state) {
    // Static because the library may call this function several times per thread count while it
    // settles on an iteration count; the 300 strokes are built once and shared by all runs,
    // outside the timed loop.
    static Document document = stroke_document();
    // Flat paper as in the textured = 0 runs of BM_RenderPaperFrame, so at 1 and 8 threads the
    // difference between the two is the cost of the strokes.
    const tarnwick::PaperSettings paper = paper_of(false);
    const tarnwick::RenderOptions options = banded(static_cast<int32_t>(state.range(0)));
    std::vector<uint8_t> frame(static_cast<size_t>(kWidth) * kHeight * 4);
    tarnwick::RenderStats stats;
    for (auto _ : state) {
        tarnwick::render_region(&document, frame_view(), kWidth, kHeight, {0, 0, kWidth, kHeight},
                                frame.data(), frame.size(), paper, options, &stats);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
    // Read after the loop, so it reflects the stats of the last render; compare it with the
    // requested thread count when a run does not scale.
    state.counters["bands"] = static_cast<double>(stats.threads);
}
BENCHMARK(BM_RenderStrokeFrame)
    ->ArgName("threads")
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
