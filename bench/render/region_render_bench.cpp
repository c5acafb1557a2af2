// The banded region render of a 1920 x 1080 frame: paper only (flat and textured) beside a memset
// of the same buffer, and a frame of a few hundred strokes at 1, 2, 4 and 8 threads.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/brush_settings.h"
#include "engine/document.h"
#include "render/region_render.h"
#include "render/tile_snapshot.h"

namespace {

using tarnwick::Document;
using tarnwick::PointerSample;

constexpr int32_t kWidth = 1920;
constexpr int32_t kHeight = 1080;

tarnwick::CanvasView frame_view() {
    tarnwick::CanvasView view;
    view.center_x = kWidth / 2.0;
    view.center_y = kHeight / 2.0;
    view.zoom = 1.0;
    return view;
}

tarnwick::RenderOptions banded(int32_t threads) {
    tarnwick::RenderOptions options;
    options.use_tile_rasterizer = false;
    options.threads = threads;
    options.pixel_footprint = 1.0;
    options.channel_order = 1;
    return options;
}

tarnwick::PaperSettings paper_of(bool textured) {
    tarnwick::PaperSettings paper;
    paper.color = {0.96, 0.94, 0.9};
    if (textured) {
        paper.texture_type = 1;
        paper.texture_strength = 0.6;
        paper.texture_scale = 2.0;
    }
    return paper;
}

// 300 wavy strokes across the frame, cycling through the brush presets (fixed, no randomness).
Document stroke_document() {
    Document document;
    for (int s = 0; s < 300; ++s) {
        std::vector<PointerSample> samples;
        const double x0 = 40.0 + (s * 97) % (kWidth - 400);
        const double y0 = 40.0 + (s * 61) % (kHeight - 80);
        for (int i = 0; i < 40; ++i) {
            const double t = i / 39.0;
            samples.push_back({x0 + 320.0 * t, y0 + 24.0 * std::sin(t * 9.0 + s), 0.5 * t,
                               0.4 + 0.6 * std::sin(3.14159 * t), 0.0, 0.0});
        }
        tarnwick::BrushSettings brush = tarnwick::brush_preset(s % tarnwick::brush_preset_count);
        brush.size = 6.0 + s % 5 * 4.0;
        Document::add_stroke(&document, samples, {0.1 + 0.002 * s, 0.3, 0.6 - 0.001 * s}, brush, 0);
    }
    tarnwick::refresh_dirty_tiles(document, 0);
    return document;
}

void BM_RenderPaperFrame(benchmark::State& state) {
    Document document;
    const bool textured = state.range(0) != 0;
    const tarnwick::PaperSettings paper = paper_of(textured);
    const tarnwick::RenderOptions options = banded(static_cast<int32_t>(state.range(1)));
    std::vector<uint8_t> frame(static_cast<size_t>(kWidth) * kHeight * 4);
    for (auto _ : state) {
        tarnwick::render_region(&document, frame_view(), kWidth, kHeight, {0, 0, kWidth, kHeight},
                                frame.data(), frame.size(), paper, options, nullptr);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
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
    static Document document = stroke_document();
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
