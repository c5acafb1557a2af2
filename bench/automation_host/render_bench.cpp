// What the render command costs at 1280 x 800 over a fixed drawing, in its
// three parts: the complete frame (render_to_buffer), the pixel hash with the
// copies the command makes, and the PNG write. Each reports "x_memcpy", its
// time over a memcpy of the frame measured in the same run.

#include "app/view/drawmere_doc.h"
#include "app/view/drawmere_view.h"
#include "automation/md5.h"
#include "automation/png_writer.h"
#include "automation_host/agent_host.h"

#include <QApplication>
#include <QDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// The view is resized to these two numbers and the hash and PNG calls are told them again, so they
// must stay the size of the saved frame.
constexpr int frame_width = 1280;
constexpr int frame_height = 800;
// Four bytes a pixel: 1280 * 800 * 4 = 4,096,000 bytes. The braces make the product a size_t from
// the first factor on.
constexpr size_t frame_bytes = size_t{frame_width} * frame_height * 4;

// Later calls do nothing, because the static pointer is set once. The environment is written
// before the QApplication is built, since Qt reads it while starting. argc and argv are static
// because QApplication refers to them for its whole life.
void start_application() {
    static int argc = 1;
    static char name[] = "automation_host_bench";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        setenv("QT_ENABLE_HIGHDPI_SCALING", "0", 1);
        setenv("DRAWMERE_DPI_SCALE", "1", 1);
        return new QApplication(argc, argv);
    }();
    (void)app;
}

// Takes the fastest of 20 copies, so a round that was interrupted does not raise the baseline.
// Both buffers are filled beforehand, which keeps first-touch page faults out of the timing.
double memcpy_frame_us() {
    std::vector<uint8_t> from(frame_bytes, 0x5A), to(frame_bytes);
    double best = 1e300;
    for (int round = 0; round < 20; ++round) {
        const auto start = std::chrono::steady_clock::now();
        std::memcpy(to.data(), from.data(), frame_bytes);
        // These two calls keep the compiler from dropping a copy whose result nobody reads.
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
        const std::chrono::duration<double, std::micro> took =
            std::chrono::steady_clock::now() - start;
        best = std::min(best, took.count());
    }
    return best;
}

// 2,000 short wavy strokes over the frame, fixed.
struct Scene {
    // `doc` is already constructed when this body runs, but a widget needs the QApplication first,
    // so the view is held by pointer and made further down.
    Scene() {
        start_application();
        tarnwick::Document* document = doc.document.get();
        for (int s = 0; s < 2000; ++s) {
            std::array<tarnwick::PointerSample, 8> samples;
            // Places are spread by remainders and centred on zero. For s = 12, 1164 % 1160 = 4
            // gives x0 = -616. x0 stays within -620 to 539, so a stroke 80 wide ends by 619,
            // inside the half width of 640.
            const double x0 = -frame_width / 2.0 + 20.0 + (s * 97) % (frame_width - 120);
            const double y0 = -frame_height / 2.0 + 20.0 + (s * 61) % (frame_height - 60);
            for (int i = 0; i < 8; ++i) {
                // Eight samples run t from 0 to exactly 1; adding s to the sine's phase gives the
                // strokes different waves.
                const double t = i / 7.0;
                samples[i] = {
                    x0 + 80.0 * t, y0 + 10.0 * std::sin(t * 6.0 + s), 0.05 * t, 0.8, 0.0, 0.0};
            }
            // Preset and size both follow s % 4, so they vary together: preset 2 is always drawn
            // at size 5.
            tarnwick::BrushSettings brush = tarnwick::brush_preset(s % 4);
            brush.size = 3.0 + s % 4;
            tarnwick::Document::add_stroke(document, samples, {0.1, 0.2, 0.5}, brush,
                                           document->active_layer);
        }
        view = std::make_unique<CDrawmereView>();
        view->set_document(&doc);
        view->resize(frame_width, frame_height);
        view->OnInitialUpdate();
        view->show();
        QApplication::processEvents();
        int32_t width = 0;
        int32_t height = 0;
        // This frame is kept as the input of the hash and PNG benchmarks, so moving the view later
        // does not change what they work on.
        view->render_to_buffer(&frame, &width, &height);
    }
    CDrawmereDoc doc;
    std::unique_ptr<CDrawmereView> view;
    std::vector<uint8_t> frame;
};

// Built on first use and never deleted, so no widget is torn down during static destruction. The
// benchmarks call it before their timed loops, which keeps the setup out of the results.
Scene& scene() {
    static Scene* shared = new Scene();
    return *shared;
}

// Times each action with its own clock and divides the sum by the iterations. With a mean of 800
// us and a memcpy of 200 us, x_memcpy is 4.
template <typename Action>
void time_each(benchmark::State& state, Action&& action) {
    const double memcpy_us = memcpy_frame_us();
    double total_us = 0.0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        action();
        total_us +=
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
                .count();
    }
    const double each = total_us / static_cast<double>(state.iterations());
    state.counters["each_us"] = each;
    state.counters["memcpy_us"] = memcpy_us;
    state.counters["x_memcpy"] = each / memcpy_us;
}

// A complete frame of an unchanged view: the frame copy alone.
void BM_RenderToBufferUnchanged(benchmark::State& state) {
    Scene& s = scene();
    std::vector<uint8_t> out;
    int32_t width = 0;
    int32_t height = 0;
    time_each(state, [&] { s.view->render_to_buffer(&out, &width, &height); });
}
BENCHMARK(BM_RenderToBufferUnchanged)->Unit(benchmark::kMicrosecond);

// A complete frame after the drawing moved: every tile rendered at full quality.
void BM_RenderToBufferMoved(benchmark::State& state) {
    Scene& s = scene();
    std::vector<uint8_t> out;
    int32_t width = 0;
    int32_t height = 0;
    int step = 0;
    time_each(state, [&] {
        // Even steps add 300 and odd steps take it back, so the view changes before every render
        // without drifting steadily away from the strokes.
        s.doc.view.center_x += (step++ % 2 == 0) ? 300.0 : -300.0;
        s.view->render_to_buffer(&out, &width, &height);
    });
}
BENCHMARK(BM_RenderToBufferMoved)->Unit(benchmark::kMicrosecond);

void BM_HashAndCopies(benchmark::State& state) {
    Scene& s = scene();
    time_each(state, [&] {
        const std::string hash =
            agentdrive::md5_pixel_hash(s.frame.data(), frame_width, frame_height, 0);
        std::vector<uint8_t> kept =
            opaque_rgba_copy(s.frame.data(), frame_width, frame_height, int64_t{frame_width} * 4);
        benchmark::DoNotOptimize(hash.data());
        benchmark::DoNotOptimize(kept.data());
    });
}
BENCHMARK(BM_HashAndCopies)->Unit(benchmark::kMicrosecond);

// Makes the same hash call as BM_HashAndCopies without the copy, so the difference between the two
// is the cost of opaque_rgba_copy.
void BM_Md5Alone(benchmark::State& state) {
    Scene& s = scene();
    time_each(state, [&] {
        const std::string hash =
            agentdrive::md5_pixel_hash(s.frame.data(), frame_width, frame_height, 0);
        benchmark::DoNotOptimize(hash.data());
    });
}
BENCHMARK(BM_Md5Alone)->Unit(benchmark::kMicrosecond);

void BM_PngWrite(benchmark::State& state) {
    Scene& s = scene();
    const std::string path = (QDir::tempPath() + "/drawmere_render_bench.png").toStdString();
    // Every iteration writes the same path, so file system work is part of the time; the file is
    // removed only after the loop.
    time_each(state, [&] {
        save_png_file(path, s.frame.data(), frame_width, frame_height, int64_t{frame_width} * 4,
                      false);
    });
    std::remove(path.c_str());
}
BENCHMARK(BM_PngWrite)->Unit(benchmark::kMicrosecond);

// The core's own writer (stored deflate) on the kept R, G, B, A copy, for comparison.
void BM_CorePngWrite(benchmark::State& state) {
    Scene& s = scene();
    // Converted once before the timing, so only the writer itself is measured.
    const std::vector<uint8_t> kept =
        opaque_rgba_copy(s.frame.data(), frame_width, frame_height, int64_t{frame_width} * 4);
    const std::string path = (QDir::tempPath() + "/drawmere_render_bench_core.png").toStdString();
    time_each(state,
              [&] { agentdrive::write_png_file(path, kept.data(), frame_width, frame_height); });
    std::remove(path.c_str());
}
BENCHMARK(BM_CorePngWrite)->Unit(benchmark::kMicrosecond);

}  // namespace
