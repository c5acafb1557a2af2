// The first frame after zooming a 1024 x 640 canvas view out by 4 over a
// drawing of 1,000 or 5,000 strokes: a reduced-resolution preview of few
// pixels whose pixels are costly. Reported: the workers the preview ran on
// ("workers"), its factor and its render time, in the same run with the fixed
// 16,384 pixels per worker ("rule" 0), with the share the view's cost
// estimate gives a full-resolution paint ("rule" 1) and with the share it
// gives a reduced render at the preview's factor, which the view's paints
// use ("rule" 2), and the whole first paint of the view as the user sees it. Worker counts only pay
// off on free cores: "cpu_ms" is the processor time of all threads per preview.

#include "app/view/drawmere_doc.h"
#include "app/view/drawmere_view.h"
#include "app/view/view_frame_rules.h"
#include "bench/app/view/view_bench_scene.h"
#include "render/frame_cache.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cmath>
#include <ctime>
#include <map>
#include <memory>

namespace {

constexpr int zoom_width = 1024;
constexpr int zoom_height = 640;
constexpr double near_zoom = 1.0;
constexpr double far_zoom = 0.25;

// `strokes` long wavy strokes of broad brushes over a 4096 x 2560 world area
// centred on (0, 0) (fixed, no randomness), so that zoomed out every preview
// pixel lies under many strokes; the near view shows a sixteenth of the area,
// the far view all of it.
void fill_drawing(CDrawmereDoc& doc, int strokes) {
    tarnwick::Document* document = doc.document.get();
    for (int s = 0; s < strokes; ++s) {
        std::array<tarnwick::PointerSample, 16> samples;
        const double x0 = -2000.0 + (s * 397) % 3900;
        const double y0 = -1240.0 + (s * 211) % 2440;
        for (int i = 0; i < 16; ++i) {
            const double t = i / 15.0;
            samples[i] = {x0 + 160.0 * t,
                          y0 + 24.0 * std::sin(t * 7.0 + s),
                          0.1 * t,
                          0.5 + 0.5 * std::sin(3.14159 * t),
                          0.0,
                          0.0};
        }
        tarnwick::BrushSettings brush = tarnwick::brush_preset(s % 6);
        brush.size = 24.0 + s % 5 * 12.0;
        tarnwick::Document::add_stroke(document, samples, {0.1 + 0.0001 * s, 0.3, 0.6}, brush,
                                       document->active_layer);
    }
}

// A view over the drawing at the near zoom, refined to full quality, and the
// cost estimate it holds then: what the paint after the zoom starts from.
struct ZoomScene {
    explicit ZoomScene(int strokes) {
        view_bench::application();
        fill_drawing(doc, strokes);
        view = std::make_unique<CDrawmereView>();
        view->set_document(&doc);
        view->resize(zoom_width, zoom_height);
        view->OnInitialUpdate();
        view->show();
        QApplication::processEvents();
        doc.view.zoom = near_zoom;
        view->repaint();
        while (view->frame_cache.needs_refine) view->refine_tick();
        near_frame = view->frame_cache;
        near_estimate = view->us_per_px;
    }
    ~ZoomScene() {
        view->set_document(nullptr);
        view.reset();
    }
    tarnwick::CanvasView far_view() const {
        tarnwick::CanvasView far = doc.view;
        far.zoom = far_zoom;
        return far;
    }
    CDrawmereDoc doc;
    std::unique_ptr<CDrawmereView> view;
    tarnwick::FrameCache near_frame;
    double near_estimate = 0.0;
};

ZoomScene& zoom_scene(int strokes) {
    static std::map<int, ZoomScene*> scenes;
    ZoomScene*& scene = scenes[strokes];
    if (!scene) scene = new ZoomScene(strokes);
    return *scene;
}

// Processor time of the whole process (every worker), in microseconds.
double process_cpu_us() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e6 + static_cast<double>(now.tv_nsec) / 1e3;
}

double micros_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
        .count();
}

// The preview alone at a given factor, as the frame cache draws it when the
// zoom leaves too much of the frame uncovered, with the options of a rule and
// the estimate the view held before the zoom. Each render
// starts without the drawing's completed-prefix records, as the first frame
// at a new view does.
void BM_ZoomOutPreview(benchmark::State& state) {
    const int strokes = static_cast<int>(state.range(0));
    const auto factor = static_cast<int32_t>(state.range(1));
    const int64_t rule = state.range(2);
    ZoomScene& scene = zoom_scene(strokes);
    tarnwick::RenderOptions options = view_render_options(RenderPurpose::paint);
    if (rule == 1) options.pixels_per_thread = paint_pixels_per_thread(scene.near_estimate);
    if (rule == 2) options.pixels_per_thread = paint_pixels_per_thread(scene.near_estimate, factor);
    tarnwick::FrameCache cache;
    cache.resize(zoom_width, zoom_height);
    double total_us = 0.0;
    double total_cpu_us = 0.0;
    uint64_t workers = 0;
    for (auto _ : state) {
        state.PauseTiming();
        scene.doc.document->prefix_cache.reset();
        state.ResumeTiming();
        const double cpu_start = process_cpu_us();
        const auto start = std::chrono::steady_clock::now();
        tarnwick::FrameUpdateResult result;
        if (!cache.render_downsampled(scene.doc.document.get(), scene.far_view(), scene.doc.paper,
                                      options, factor, &result)) {
            state.SkipWithError("the preview failed");
            break;
        }
        total_us += micros_since(start);
        total_cpu_us += process_cpu_us() - cpu_start;
        workers = result.stats.threads;
    }
    // The work summed over all threads: the same for every rule when the
    // extra workers cost nothing; on a busy machine the wall time gains less.
    state.counters["cpu_ms"] = total_cpu_us / 1000.0 / static_cast<double>(state.iterations());
    state.counters["workers"] = static_cast<double>(workers);
    state.counters["pixels_per_worker"] = static_cast<double>(options.pixels_per_thread);
    state.counters["us_per_px"] = scene.near_estimate;
    state.counters["render_ms"] = total_us / 1000.0 / static_cast<double>(state.iterations());
}
BENCHMARK(BM_ZoomOutPreview)
    ->ArgNames({"strokes", "factor", "rule"})
    ->ArgsProduct({{1000, 5000}, {4, 2}, {0, 1, 2}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The view's whole first paint after the zoom: from the refined near frame
// and the estimate it left, the view picks the factor and the options itself.
void BM_ViewZoomOutFirstPaint(benchmark::State& state) {
    ZoomScene& scene = zoom_scene(static_cast<int>(state.range(0)));
    double total_us = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        scene.doc.view.zoom = near_zoom;
        scene.view->frame_cache = scene.near_frame;
        scene.view->us_per_px = scene.near_estimate;
        scene.doc.document->prefix_cache.reset();
        scene.doc.view.zoom = far_zoom;
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        scene.view->repaint();
        total_us += micros_since(start);
    }
    state.counters["workers"] = static_cast<double>(scene.view->statistics.threads);
    state.counters["factor"] = scene.view->statistics.preview_downsample;
    state.counters["render_ms"] = static_cast<double>(scene.view->statistics.render_us) / 1000.0;
    state.counters["paint_ms"] = total_us / 1000.0 / static_cast<double>(state.iterations());
    state.counters["us_per_px"] = scene.near_estimate;
    scene.doc.view.zoom = near_zoom;
    scene.view->frame_cache = scene.near_frame;
}
BENCHMARK(BM_ViewZoomOutFirstPaint)
    ->ArgName("strokes")
    ->Arg(1000)
    ->Arg(5000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
