// Reprojection of the shared 1920 x 1080 stroke frame into a panned and a zoomed view, at 1 and
// 8 workers, in ns per pixel; a pan's reprojection plus the render of its holes; and the full
// render of the same frame in the same run.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/document.h"
#include "render/frame_reprojection.h"
#include "render/region_render.h"
#include "stroke_frame_scene.h"

namespace {

using tarnwick::Document;

constexpr int32_t kW = tarnwick::bench::kFrameWidth;
constexpr int32_t kH = tarnwick::bench::kFrameHeight;
constexpr double kPanPixels = 40.0;

Document& frame_document() {
    static Document document = tarnwick::bench::stroke_frame_document();
    return document;
}

tarnwick::RenderOptions options(int32_t threads) {
    tarnwick::RenderOptions o;
    o.threads = threads;
    o.pixel_footprint = 1.0;
    o.channel_order = 1;
    return o;
}

tarnwick::PixelBuffer buffer(std::vector<uint8_t>& bytes) {
    tarnwick::PixelBuffer b;
    b.width = kW;
    b.height = kH;
    b.data = bytes.data();
    b.size = bytes.size();
    b.channel_order = 1;
    return b;
}

tarnwick::ReprojectionPolicy policy() {
    tarnwick::ReprojectionPolicy p;
    p.reproject_block = 32;
    p.reproject_padding = 2;
    p.reproject_merge_gap = 16;
    p.reproject_max_fraction = 0.45;
    p.reproject_clear = false;
    return p;
}

// The frame rendered once for the stored view.
const std::vector<uint8_t>& front() {
    static const std::vector<uint8_t> bytes = [] {
        std::vector<uint8_t> b(static_cast<size_t>(kW) * kH * 4);
        tarnwick::render_region(&frame_document(), tarnwick::bench::frame_view(), kW, kH,
                                {0, 0, kW, kH}, b.data(), b.size(),
                                tarnwick::bench::frame_paper(false), options(8), nullptr);
        return b;
    }();
    return bytes;
}

// The view after a pan of kPanPixels (a pixel more on odd steps, so that every step is a new
// view, as in a drag) or a zoom by 1.1.
tarnwick::CanvasView moved_view(bool zoom, int64_t step = 0) {
    tarnwick::CanvasView v = tarnwick::bench::frame_view();
    if (zoom) {
        v.zoom *= 1.1;
    } else {
        const double pixels = kPanPixels + static_cast<double>(step % 2);
        v.center_x += pixels / v.zoom;
        v.center_y -= std::floor(0.5 * pixels) / v.zoom;
    }
    return v;
}

// Arguments: 0 pan, 1 zoom; workers; 1 to also render the holes.
void BM_Reproject(benchmark::State& state) {
    const bool zoom = state.range(0) != 0;
    const auto workers = static_cast<int32_t>(state.range(1));
    const bool holes_too = state.range(2) != 0;
    std::vector<uint8_t> source = front();
    std::vector<uint8_t> destination(source.size());
    const tarnwick::PixelBuffer from = buffer(source);
    tarnwick::PixelBuffer to = buffer(destination);
    std::vector<tarnwick::FastRenderRect> holes;
    tarnwick::ReprojectionStats stats;
    int64_t step = 0;
    for (auto _ : state) {
        const tarnwick::CanvasView view = moved_view(zoom, step++);
        tarnwick::reproject_frame(from, tarnwick::bench::frame_view(), view, &to, policy(), &holes,
                                  &stats, workers);
        if (holes_too) {
            for (const tarnwick::FastRenderRect& r : holes) {
                tarnwick::render_region(&frame_document(), view, kW, kH, r, destination.data(),
                                        destination.size(), tarnwick::bench::frame_paper(false),
                                        options(workers), nullptr);
            }
        }
        benchmark::ClobberMemory();
    }
    state.counters["ns_per_pixel"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kW * kH,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["holes_pct"] = 100.0 * static_cast<double>(stats.missed_pixels) / (kW * kH);
}
BENCHMARK(BM_Reproject)
    ->ArgNames({"zoom", "workers", "holes"})
    ->ArgsProduct({{0, 1}, {1, 8}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The full render of the panned frame: a new view every step (the prefix cache starts over each
// time), or the same view again (cache warm).
void BM_ReprojectFullRender(benchmark::State& state) {
    const auto workers = static_cast<int32_t>(state.range(0));
    const bool same_view = state.range(1) != 0;
    std::vector<uint8_t> frame(static_cast<size_t>(kW) * kH * 4);
    int64_t step = 0;
    for (auto _ : state) {
        tarnwick::render_region(&frame_document(), moved_view(false, same_view ? 0 : step++), kW,
                                kH, {0, 0, kW, kH}, frame.data(), frame.size(),
                                tarnwick::bench::frame_paper(false), options(workers), nullptr);
        benchmark::ClobberMemory();
    }
    state.counters["ns_per_pixel"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kW * kH,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ReprojectFullRender)
    ->ArgNames({"workers", "same_view"})
    ->ArgsProduct({{1, 8}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
