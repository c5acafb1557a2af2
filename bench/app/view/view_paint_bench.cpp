// What one paint of the canvas view costs at 1920 x 1080 over 10,000 strokes
// and a few notes, and what the blit alone costs, each beside a memcpy of the
// frame measured in the same run ("x_memcpy" is the paint's time over that
// copy's).

#include "app/view/drawmere_doc.h"
#include "app/view/drawmere_view.h"
#include "app/view/frame_display.h"
#include "bench/app/view/view_bench_scene.h"
#include "text/layout.h"
#include "text/text_engine.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QRegion>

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

using namespace view_bench;

// Turns the sum of hand-timed steps into a mean, so it is called after the loop, when iterations()
// is final. The divisor memcpy_us is the best of 20 copies, not their mean, which makes the ratio
// a strict one: 3000 us over 10 paints against a 150 us copy gives paint_us 300 and x_memcpy 2.
void report(benchmark::State& state, double total_us, double memcpy_us) {
    const double per_paint = total_us / static_cast<double>(state.iterations());
    state.counters["paint_us"] = per_paint;
    state.counters["memcpy_us"] = memcpy_us;
    state.counters["x_memcpy"] = per_paint / memcpy_us;
}

// Times repaints of the region each `before_each` returns, as the view's
// callers invalidate what they changed.
template <typename Action>
void time_paints(benchmark::State& state, Action&& before_each) {
    // The scene is shared and outlives each benchmark, so what `before_each` does to the camera or
    // the document is still there for the next user of it.
    Scene& s = scene();
    const double memcpy_us = memcpy_frame_us();
    double total_us = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        // Runs with the timer paused: preparing the change is not part of the paint's cost.
        const QRegion region = before_each(s);
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        // repaint() paints before it returns, unlike update(), which would only queue the paint
        // and leave the clock reading nothing.
        s.view->repaint(region);
        total_us +=
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
                .count();
    }
    report(state, total_us, memcpy_us);
}

void BM_PaintNothingChanged(benchmark::State& state) {
    time_paints(state, [](Scene&) { return QRegion(0, 0, frame_width, frame_height); });
}
BENCHMARK(BM_PaintNothingChanged)->Unit(benchmark::kMicrosecond);

void BM_PaintDirty64(benchmark::State& state) {
    int step = 0;
    // `step` is captured by reference so that it counts on from one iteration to the next.
    time_paints(state, [&step](Scene& s) {
        // A changed 64 x 64 pixel area at zoom 1 (the padding adds a little).
        const double x = -600.0 + (step % 16) * 70.0;
        // The square walks a grid of 16 columns and 8 rows and starts over after 128 steps. Step
        // 17 gives x = -530, y = -230, and a region whose corner is at (428, 308): 2 pixels of
        // margin on each side of the 60 unit square.
        const double y = -300.0 + (step / 16 % 8) * 70.0;
        ++step;
        // The change is only announced, through the rectangle and the revision; no stroke is
        // added, so the scene doesn't grow with the iterations.
        s.doc.document->record_changed_rect({x, y, x + 60.0, y + 60.0});
        s.doc.document->revision += 1;
        // The view is centred on world (0, 0) at zoom 1.
        return QRegion(static_cast<int>(x) + frame_width / 2 - 2,
                       static_cast<int>(y) + frame_height / 2 - 2, 64, 64);
    });
}
BENCHMARK(BM_PaintDirty64)->Unit(benchmark::kMicrosecond);

void BM_PaintPan40(benchmark::State& state) {
    int step = 0;
    time_paints(state, [&step](Scene& s) {
        // Steps to and fro between two positions, so the view never drifts off the strokes however
        // many iterations run.
        s.doc.view.center_x += (step++ % 2 == 0) ? 40.0 : -40.0;
        return QRegion(0, 0, frame_width, frame_height);
    });
    // Finishes the refining that the last pan may have left, so that the next user of the shared
    // scene doesn't inherit it.
    Scene& s = scene();
    while (s.view->frame_cache.needs_refine) s.view->refine_tick();
}
BENCHMARK(BM_PaintPan40)->Unit(benchmark::kMicrosecond);

void BM_RefineStep(benchmark::State& state) {
    Scene& s = scene();
    const double memcpy_us = memcpy_frame_us();
    double total_us = 0.0;
    int step = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // One tick need not finish a refinement. Only when none is pending does an untimed move
        // and paint ask for a new one; otherwise the next tick carries on with the current one.
        // Here paint_us is thus the time of one tick.
        if (!s.view->frame_cache.needs_refine) {
            s.doc.view.center_y += (step++ % 2 == 0) ? 40.0 : -40.0;
            s.view->repaint();
        }
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        s.view->refine_tick();
        total_us +=
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
                .count();
    }
    report(state, total_us, memcpy_us);
    while (s.view->frame_cache.needs_refine) s.view->refine_tick();
}
BENCHMARK(BM_RefineStep)->Unit(benchmark::kMicrosecond);

// The blit alone: the frame copied into the display image with alpha forced
// and drawn into an RGB32 image, beside memcpy of the same bytes.
void BM_BlitFrame(benchmark::State& state) {
    // No Scene is built here, so the application has to be created explicitly.
    application();
    std::vector<uint8_t> front(frame_bytes);
    // Varied bytes, alpha included; the shift makes each 512-byte block differ from the one
    // before: byte 0 is 0, byte 512 is 1.
    for (size_t i = 0; i < frame_bytes; ++i) front[i] = static_cast<uint8_t>(i * 31 + (i >> 9));
    FrameDisplay display;
    QImage target(frame_width, frame_height, QImage::Format_RGB32);
    const QRegion whole(0, 0, frame_width, frame_height);
    // An untimed first copy keeps whatever the first call costs extra out of the figures.
    display.copy_from_frame(front.data(), frame_width, frame_height, whole);
    const double memcpy_us = memcpy_frame_us();
    double total_us = 0.0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        display.copy_from_frame(front.data(), frame_width, frame_height, whole);
        {
            // The inner scope ends the painter before the clock is read and the target's pixels
            // are used.
            QPainter painter(&target);
            display.draw(painter, whole);
        }
        benchmark::DoNotOptimize(target.constBits());
        total_us +=
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
                .count();
    }
    report(state, total_us, memcpy_us);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * frame_bytes));
}
BENCHMARK(BM_BlitFrame)->Unit(benchmark::kMicrosecond);

// The alpha-forcing copy alone, beside memcpy.
void BM_OpaqueCopy(benchmark::State& state) {
    std::vector<uint8_t> front(frame_bytes, 0x33);
    std::vector<uint32_t> target(frame_bytes / 4);
    const double memcpy_us = memcpy_frame_us();
    double total_us = 0.0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        // The count is in pixels, a quarter of frame_bytes: 2,073,600.
        copy_pixels_opaque(front.data(), target.data(), static_cast<int64_t>(target.size()));
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
        total_us +=
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
                .count();
    }
    report(state, total_us, memcpy_us);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * frame_bytes));
}
BENCHMARK(BM_OpaqueCopy)->Unit(benchmark::kMicrosecond);

void BM_FrameMemcpy(benchmark::State& state) {
    // Both vectors are filled on construction, so their memory is already touched before the first
    // timed copy.
    std::vector<uint8_t> from(frame_bytes, 0x5A), to(frame_bytes);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), frame_bytes);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * frame_bytes));
}
BENCHMARK(BM_FrameMemcpy)->Unit(benchmark::kMicrosecond);

}  // namespace
