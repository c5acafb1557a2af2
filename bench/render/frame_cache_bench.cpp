// Paints of the shared 1920 x 1080 stroke frame through the frame cache: after a pan of 40
// pixels, after a small changed rectangle, and one refine step of a reduced frame, each beside a
// full render of the same frame in the same run (8 workers).

#include <benchmark/benchmark.h>

#include <cstdint>

#include "engine/document.h"
#include "render/frame_cache.h"
#include "stroke_frame_scene.h"

namespace {

using tarnwick::Document;

constexpr int32_t kW = tarnwick::bench::kFrameWidth;
constexpr int32_t kH = tarnwick::bench::kFrameHeight;

Document& frame_document() {
    static Document document = tarnwick::bench::stroke_frame_document();
    return document;
}

tarnwick::RenderOptions options() {
    tarnwick::RenderOptions o;
    o.threads = 8;
    o.pixel_footprint = 1.0;
    o.channel_order = 1;
    return o;
}

tarnwick::FrameUpdatePolicy policy() {
    tarnwick::FrameUpdatePolicy p;
    p.allow_reprojection = true;
    p.reproject_block = 32;
    p.reproject_padding = 2;
    p.reproject_merge_gap = 16;
    p.reproject_max_fraction = 0.45;
    p.reproject_clear = false;
    p.dirty_padding = 2;
    p.dirty_merge_gap = 16;
    p.dirty_max_fraction = 0.6;
    p.preview_downsample = 2;
    p.time_budget_us = 0;
    p.us_per_pixel = 0.0;
    p.max_downsample = 4;
    return p;
}

// A frame cache holding the exact frame of the shared view.
tarnwick::FrameCache ready_cache() {
    tarnwick::FrameCache cache;
    cache.resize(kW, kH);
    cache.update_frame(&frame_document(), tarnwick::bench::frame_view(),
                       tarnwick::bench::frame_paper(false), options(), policy());
    return cache;
}

void BM_FramePaintAfterPan(benchmark::State& state) {
    tarnwick::FrameCache cache = ready_cache();
    tarnwick::CanvasView view = tarnwick::bench::frame_view();
    int64_t step = 0;
    for (auto _ : state) {
        view.center_x += (step++ % 2 == 0 ? 40.0 : -40.0) / view.zoom;
        cache.update_frame(&frame_document(), view, tarnwick::bench::frame_paper(false), options(),
                           policy());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_FramePaintAfterPan)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FramePaintDirtyRect(benchmark::State& state) {
    tarnwick::FrameCache cache = ready_cache();
    Document& document = frame_document();
    int64_t step = 0;
    for (auto _ : state) {
        const double x = 300.0 + 97.0 * static_cast<double>(step % 13);
        const double y = 200.0 + 61.0 * static_cast<double>(step % 11);
        ++step;
        document.dirty_rects.push_back({x, y, x + 48.0, y + 48.0});
        ++document.revision;
        cache.update_frame(&document, tarnwick::bench::frame_view(),
                           tarnwick::bench::frame_paper(false), options(), policy());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_FramePaintDirtyRect)->Unit(benchmark::kMillisecond)->UseRealTime();

// One refine step with a 16 ms budget of a frame just drawn at half resolution: the first step
// (the prefix cache starts over for the full-resolution view) or the second.
void BM_FrameRefineStep(benchmark::State& state) {
    tarnwick::FrameCache cache = ready_cache();
    const bool second = state.range(0) != 0;
    uint64_t tiles = 0;
    for (auto _ : state) {
        state.PauseTiming();
        cache.render_downsampled(&frame_document(), tarnwick::bench::frame_view(),
                                 tarnwick::bench::frame_paper(false), options(), 2, nullptr);
        cache.plan_refine({256, -1, -1});
        if (second) {
            cache.refine_step(&frame_document(), tarnwick::bench::frame_view(),
                              tarnwick::bench::frame_paper(false), options(), 16000);
        }
        state.ResumeTiming();
        const tarnwick::FrameUpdateResult r =
            cache.refine_step(&frame_document(), tarnwick::bench::frame_view(),
                              tarnwick::bench::frame_paper(false), options(), 16000);
        tiles += r.rects.size();
        benchmark::ClobberMemory();
    }
    state.counters["tiles_per_step"] =
        static_cast<double>(tiles) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_FrameRefineStep)
    ->ArgName("second")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_FrameFullRender(benchmark::State& state) {
    tarnwick::FrameCache cache = ready_cache();
    for (auto _ : state) {
        cache.valid = false;
        cache.update_frame(&frame_document(), tarnwick::bench::frame_view(),
                           tarnwick::bench::frame_paper(false), options(), policy());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_FrameFullRender)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
