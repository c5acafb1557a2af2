// The tile rasteriser, the path every paint takes.
//
// Dabs: one stroke of round dabs at radius 2, 8, 32 and 128 pixels, hard and soft, rendered
// whole on one worker and reported as dabs per second; beside it libmypaint (when installed)
// stamps the same dab centres and radii into a surface of the same size, also on one thread.
//
// Frame: the shared 1920 x 1080 frame of 300 strokes at 1, 2, 4 and 8 workers, restored from
// the completed-prefix cache and composited without it, the paper alone as the floor, and the
// frame with the document's mixer set to pigment and to fast pigment (and the RGB frame
// without the completed-prefix cache).

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

#include "engine/document.h"
#include "engine/stroke.h"
#include "render/region_render.h"
#include "render/tile_snapshot.h"
#include "stroke_frame_scene.h"

#if defined(DRAWMERE_BENCH_LIBMYPAINT)
#include <mypaint-fixed-tiled-surface.h>
#include <mypaint-surface.h>
extern "C" void omp_set_num_threads(int count);
#endif

namespace {

using tarnwick::Document;

constexpr int32_t kDabSurfaceWidth = 1024;
constexpr double kDabOpacity = 0.8;
constexpr std::array<double, 3> kDabColor{0.2, 0.35, 0.7};

int32_t dab_surface_height(double radius) {
    return static_cast<int32_t>(2.0 * radius) + 96;
}

// Dab centres along a gentle wave across the surface, half a radius apart (libmypaint's
// default of two dabs per radius), at least one pixel apart.
std::vector<tarnwick::Vec2> dab_centres(double radius) {
    const double height = dab_surface_height(radius);
    const double step = std::max(1.0, radius * 0.5);
    std::vector<tarnwick::Vec2> centres;
    for (double x = radius + 16.0; x <= kDabSurfaceWidth - radius - 16.0; x += step)
        centres.push_back({x, height / 2.0 + 24.0 * std::sin(x * 0.01)});
    return centres;
}

struct DabScene {
    Document document;
    uint64_t dabs = 0;
};

DabScene dab_scene(double radius, double hardness) {
    DabScene scene;
    const std::vector<tarnwick::Vec2> centres = dab_centres(radius);
    std::vector<tarnwick::StrokeDab> dabs;
    for (size_t i = 0; i < centres.size(); ++i) {
        tarnwick::StrokeDab dab;
        dab.p0 = i == 0 ? centres[0] : centres[i - 1];
        dab.p1 = centres[i];
        dab.r0 = radius;
        dab.r1 = radius;
        dab.color = kDabColor;
        dab.opacity = kDabOpacity;
        dab.hardness = hardness;
        dabs.push_back(dab);
    }
    Document::add_stroke_dabs(&scene.document, dabs, 0, std::nullopt, 0);
    tarnwick::refresh_dirty_tiles(scene.document, 0);
    scene.dabs = dabs.size();
    return scene;
}

tarnwick::CanvasView surface_view(int32_t width, int32_t height) {
    tarnwick::CanvasView view;
    view.center_x = width / 2.0;
    view.center_y = height / 2.0;
    view.zoom = 1.0;
    return view;
}

tarnwick::RenderOptions tile_options(int32_t threads) {
    tarnwick::RenderOptions options;
    options.threads = threads;
    options.pixel_footprint = 1.0;
    options.channel_order = 1;
    return options;
}

// Arguments: radius in pixels, hardness in percent.
void BM_TileDabs(benchmark::State& state) {
    const double radius = static_cast<double>(state.range(0));
    DabScene scene = dab_scene(radius, static_cast<double>(state.range(1)) / 100.0);
    const int32_t height = dab_surface_height(radius);
    std::vector<uint8_t> frame(static_cast<size_t>(kDabSurfaceWidth) * height * 4);
    const tarnwick::PaperSettings paper = tarnwick::bench::frame_paper(false);
    const tarnwick::RenderOptions options = tile_options(1);
    for (auto _ : state) {
        tarnwick::render_region(&scene.document, surface_view(kDabSurfaceWidth, height),
                                kDabSurfaceWidth, height, {0, 0, kDabSurfaceWidth, height},
                                frame.data(), frame.size(), paper, options, nullptr);
        benchmark::ClobberMemory();
    }
    state.counters["dabs_per_s"] = benchmark::Counter(
        static_cast<double>(scene.dabs * state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TileDabs)
    ->ArgNames({"radius", "hardness"})
    ->ArgsProduct({{2, 8, 32, 128}, {100, 10}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_LibmypaintDabs(benchmark::State& state) {
#if defined(DRAWMERE_BENCH_LIBMYPAINT)
    omp_set_num_threads(1);
    const double radius = static_cast<double>(state.range(0));
    const float hardness = static_cast<float>(state.range(1)) / 100.0f;
    const std::vector<tarnwick::Vec2> centres = dab_centres(radius);
    const int32_t height = dab_surface_height(radius);
    MyPaintFixedTiledSurface* fixed = mypaint_fixed_tiled_surface_new(kDabSurfaceWidth, height);
    MyPaintSurface* surface = mypaint_fixed_tiled_surface_interface(fixed);
    for (auto _ : state) {
        mypaint_surface_begin_atomic(surface);
        for (const tarnwick::Vec2& c : centres) {
            mypaint_surface_draw_dab(
                surface, static_cast<float>(c.x), static_cast<float>(c.y),
                static_cast<float>(radius), static_cast<float>(kDabColor[0]),
                static_cast<float>(kDabColor[1]), static_cast<float>(kDabColor[2]),
                static_cast<float>(kDabOpacity), hardness, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f);
        }
        MyPaintRectangle roi;
        mypaint_surface_end_atomic(surface, &roi);
        benchmark::ClobberMemory();
    }
    mypaint_surface_unref(surface);
    state.counters["dabs_per_s"] = benchmark::Counter(
        static_cast<double>(centres.size() * state.iterations()), benchmark::Counter::kIsRate);
#else
    state.SkipWithError("libmypaint is not installed");
#endif
}
BENCHMARK(BM_LibmypaintDabs)
    ->ArgNames({"radius", "hardness"})
    ->ArgsProduct({{2, 8, 32, 128}, {100, 10}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void render_frame(benchmark::State& state, Document& document, int32_t threads,
                  bool prefix_cache = true) {
    const tarnwick::PaperSettings paper = tarnwick::bench::frame_paper(false);
    tarnwick::RenderOptions options = tile_options(threads);
    options.use_prefix_cache = prefix_cache;
    constexpr int32_t w = tarnwick::bench::kFrameWidth;
    constexpr int32_t h = tarnwick::bench::kFrameHeight;
    std::vector<uint8_t> frame(static_cast<size_t>(w) * h * 4);
    tarnwick::RenderStats stats;
    // One render before timing: with the prefix cache on, the first render of a view builds
    // the cache's records and every later one restores from them; the loop measures the latter.
    tarnwick::render_region(&document, tarnwick::bench::frame_view(), w, h, {0, 0, w, h},
                            frame.data(), frame.size(), paper, options, &stats);
    for (auto _ : state) {
        tarnwick::render_region(&document, tarnwick::bench::frame_view(), w, h, {0, 0, w, h},
                                frame.data(), frame.size(), paper, options, &stats);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * w * h);
    state.counters["workers"] = static_cast<double>(stats.threads);
}

Document& frame_document(int32_t mixer_mode) {
    static Document rgb = tarnwick::bench::stroke_frame_document();
    static Document pigment = [] {
        Document d = tarnwick::bench::stroke_frame_document();
        d.mixer_mode = 1;
        return d;
    }();
    static Document fast_pigment = [] {
        Document d = tarnwick::bench::stroke_frame_document();
        d.mixer_mode = 2;
        return d;
    }();
    return mixer_mode == 1 ? pigment : (mixer_mode == 2 ? fast_pigment : rgb);
}

void BM_TileStrokeFrame(benchmark::State& state) {
    render_frame(state, frame_document(0), static_cast<int32_t>(state.range(0)));
}
BENCHMARK(BM_TileStrokeFrame)
    ->ArgName("workers")
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The same frame without the completed-prefix cache: every render composites every stroke.
void BM_TileStrokeFrameUncached(benchmark::State& state) {
    render_frame(state, frame_document(0), static_cast<int32_t>(state.range(0)), false);
}
BENCHMARK(BM_TileStrokeFrameUncached)
    ->ArgName("workers")
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Floor: the same frame with the paper only.
void BM_TilePaperFrame(benchmark::State& state) {
    Document empty;
    render_frame(state, empty, static_cast<int32_t>(state.range(0)));
}
BENCHMARK(BM_TilePaperFrame)
    ->ArgName("workers")
    ->Arg(1)
    ->Arg(8)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The frame under each mixer (0 RGB, 1 pigment, 2 fast pigment), one worker. The pigment
// mixers never use the completed-prefix cache, while the RGB frame is restored from it after
// the first render; 3 is the RGB frame with the cache off, the work the pigment frames redo.
void BM_TileMixerFrame(benchmark::State& state) {
    const auto mixer = static_cast<int32_t>(state.range(0));
    render_frame(state, frame_document(mixer == 3 ? 0 : mixer), 1, mixer != 3);
}
BENCHMARK(BM_TileMixerFrame)
    ->ArgName("mixer")
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Arg(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
