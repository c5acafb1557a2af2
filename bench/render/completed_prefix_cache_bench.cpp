// A live accumulated stroke extended over a drawing of 10,000 accumulated and wash strokes on
// one layer, 1280 x 720 (the live part fits the default budget): the render after each
// extension, with the completed-prefix cache and without it, of the whole frame or of the
// 64 x 64 pixels around the pen (what an editor repaints under the pen).

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/brush_settings.h"
#include "engine/document.h"
#include "render/region_render.h"
#include "render/tile_snapshot.h"

namespace {

using tarnwick::Document;
using tarnwick::PointerSample;

constexpr int32_t kW = 1280;
constexpr int32_t kH = 720;

Document density_document() {
    Document document;
    for (int s = 0; s < 10000; ++s) {
        // Starts are scattered over x from 20 to 1219 and y from 20 to 679. A stroke runs 40 units
        // to the right, so its samples stay inside the frame.
        const double x0 = 20.0 + (s * 37) % (kW - 80);
        const double y0 = 20.0 + (s * 53) % (kH - 60);
        std::vector<PointerSample> samples;
        for (int i = 0; i < 6; ++i) {
            samples.push_back({x0 + 8.0 * i, y0 + 4.0 * std::sin(i + s), 0.02 * i, 0.6, 0.0, 0.0});
        }
        // Two presets alternate from stroke to stroke, so neither kind forms a long run in the
        // drawing order.
        tarnwick::BrushSettings brush = tarnwick::brush_preset(s % 2 == 0 ? 12 : 13);
        // The remainder is taken first, giving sizes 6, 8, 10 and 12 in turn.
        brush.size = 6.0 + s % 4 * 2.0;
        Document::add_stroke(&document, samples, {0.2 + 0.00005 * s, 0.4, 0.7}, brush, 0);
    }
    // Done once here, so that this work for 10,000 strokes falls outside the timing loop.
    tarnwick::refresh_dirty_tiles(document, 0);
    return document;
}

void BM_LiveStrokeExtension(benchmark::State& state) {
    const bool cache = state.range(0) != 0;
    const int32_t side = static_cast<int32_t>(state.range(1));  // 0: the whole frame
    Document document = density_document();
    tarnwick::CanvasView view;
    // Centred on half the frame at zoom 1, document units coincide with frame pixels. The
    // rectangle around the pen below relies on this.
    view.center_x = kW / 2.0;
    view.center_y = kH / 2.0;
    view.zoom = 1.0;
    tarnwick::RenderOptions options;
    options.threads = 8;
    options.pixel_footprint = 1.0;
    options.channel_order = 1;
    options.use_prefix_cache = cache;
    std::vector<uint8_t> frame(static_cast<size_t>(kW) * kH * 4);
    const tarnwick::PaperSettings paper;

    tarnwick::BrushSettings brush = tarnwick::brush_preset(12);
    brush.size = 14.0;
    Document::begin_live_stroke(&document, {200.0, 300.0, 0.0, 0.7, 0.0, 0.0}, {0.8, 0.2, 0.1},
                                brush, 0);
    // An untimed render of the whole frame with the live stroke already begun, so first-time work
    // is not charged to the first extension, even when only the small rectangle is timed.
    tarnwick::render_region(&document, view, kW, kH, {0, 0, kW, kH}, frame.data(), frame.size(),
                            paper, options, nullptr);
    tarnwick::RenderStats stats;
    int step = 0;
    for (auto _ : state) {
        ++step;
        const PointerSample sample{
            200.0 + 3.0 * step, 300.0 + 40.0 * std::sin(step * 0.05), step / 120.0, 0.7, 0.0, 0.0};
        tarnwick::LiveStrokeState& live = document.live_stroke;
        live.samples.push_back(sample);
        // The builder must take the sample before the document is extended, because the call below
        // passes on its dabs and unchanged prefix as they stand afterwards.
        live.builder.add_sample(sample);
        Document::extend_live_stroke(&document, live.builder.dabs, live.builder.unchanged_prefix);
        tarnwick::FastRenderRect rect{0, 0, kW, kH};
        if (side > 0) {
            // At step 20 the pen is at (260, 333.66), so side 64 gives a rectangle from (228,
            // 301). Over the 20 steps it stays inside the frame.
            rect = {static_cast<int32_t>(sample.x) - side / 2,
                    static_cast<int32_t>(sample.y) - side / 2, side, side};
        }
        tarnwick::render_region(&document, view, kW, kH, rect, frame.data(), frame.size(), paper,
                                options, &stats);
        benchmark::ClobberMemory();
    }
    state.counters["layer_px_restored"] = static_cast<double>(stats.layer_pixels_restored);
    state.counters["live_px_restored"] = static_cast<double>(stats.live_pixels_restored);
    state.counters["cache_MB"] = static_cast<double>(stats.prefix_cache_bytes) / 1e6;
}
// The stroke grows with each round, so a fixed 20 rounds gives all four combinations the same
// stroke. Wall time is used because the options ask for 8 threads, whose work the calling thread's
// CPU time would miss.
BENCHMARK(BM_LiveStrokeExtension)
    ->ArgNames({"cache", "side"})
    ->ArgsProduct({{1, 0}, {0, 64}})
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
