// What input and navigation cost at 1920 x 1080 over 10,000 strokes:
// - the latency from a pen sample's delivery to the end of the first paint
//   that shows it, for a stroke replayed at 200 Hz, as p50 and p99 beside a
//   paint with nothing changed measured in the same run (and beside the
//   16.67 ms of one frame at 60 Hz);
// - the work per sample without the 16 ms pacing (extend_stroke, frame
//   update and blit), beside the same floor;
// - one pan step and one wheel notch with their paints, beside a memcpy of
//   the frame, with the navigation frame's figures and the time until the
//   refine pass after a notch is complete;
// - update_status_bar beside to_chars of five doubles.

#include "app/view/drawmere_doc.h"
#include "app/view/drawmere_view.h"
#include "app/view/frame_services.h"
#include "bench/app/view/view_bench_scene.h"

#include <QApplication>
#include <QPointingDevice>
#include <QTabletEvent>
#include <QWheelEvent>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <vector>

namespace {

using namespace view_bench;
using Clock = std::chrono::steady_clock;

double micros_since(Clock::time_point start) {
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

// The median microseconds of a full repaint with nothing changed.
double no_change_paint_us(CDrawmereView& view) {
    std::vector<double> times;
    for (int round = 0; round < 21; ++round) {
        const Clock::time_point start = Clock::now();
        view.repaint();
        times.push_back(micros_since(start));
    }
    std::nth_element(times.begin(), times.begin() + 10, times.end());
    return times[10];
}

double percentile(std::vector<double> values, double fraction) {
    if (values.empty()) return 0.0;
    const size_t index = std::min(values.size() - 1, static_cast<size_t>(fraction * values.size()));
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(index),
                     values.end());
    return values[index];
}

// A fixed pen stroke of 40 samples across the middle of the frame: client
// points with fractions, pressure rising and falling.
struct PenPoint {
    QPointF position;
    double pressure;
};
std::vector<PenPoint> recorded_pen_stroke() {
    std::vector<PenPoint> points;
    for (int i = 0; i < 40; ++i) {
        const double t = i / 39.0;
        points.push_back({QPointF(700.0 + 500.0 * t + 0.37 * std::sin(i * 1.7),
                                  540.0 + 120.0 * std::sin(t * 5.0) + 0.61 * std::cos(i * 1.3)),
                          0.3 + 0.6 * std::sin(t * 3.1)});
    }
    return points;
}

class PenReplay {
public:
    explicit PenReplay(CDrawmereView& view)
        : view(view),
          pen("bench pen", 77, QInputDevice::DeviceType::Stylus, QPointingDevice::PointerType::Pen,
              QInputDevice::Capability::Position | QInputDevice::Capability::Pressure, 1, 3) {
        view.set_steady_clock([this] { return now; });
    }
    ~PenReplay() { view.set_steady_clock(nullptr); }

    void send(QEvent::Type type, const PenPoint& point, quint64 timestamp) {
        const Qt::MouseButtons buttons =
            type == QEvent::TabletRelease ? Qt::MouseButtons() : Qt::MouseButtons(Qt::LeftButton);
        QTabletEvent event(type, &pen, point.position, point.position, point.pressure, 0, 0, 0, 0,
                           0, Qt::NoModifier,
                           type == QEvent::TabletMove ? Qt::NoButton : Qt::LeftButton, buttons);
        event.setTimestamp(timestamp);
        QApplication::sendEvent(&view, &event);
    }

    CDrawmereView& view;
    QPointingDevice pen;
    Clock::time_point now = Clock::time_point{} + std::chrono::hours(1);
};

void BM_PenSampleToPixels(benchmark::State& state) {
    Scene& s = scene();
    const double floor_us = no_change_paint_us(*s.view);
    const std::vector<PenPoint> stroke = recorded_pen_stroke();
    PenReplay replay(*s.view);
    std::vector<double> latencies;
    quint64 timestamp = 1000;
    for (auto _ : state) {
        replay.send(QEvent::TabletPress, stroke.front(), timestamp);
        for (size_t i = 1; i < stroke.size(); ++i) {
            // 200 Hz: the view's clock moves 5 ms per sample.
            replay.now += std::chrono::milliseconds(5);
            timestamp += 5;
            const Clock::time_point start = Clock::now();
            replay.send(QEvent::TabletMove, stroke[i], timestamp);
            // A deferred paint comes as soon as the queue is idle.
            QApplication::processEvents();
            latencies.push_back(micros_since(start));
        }
        // The scene stays at 10,000 strokes.
        s.view->cancel_stroke("benchmark");
        QApplication::processEvents();
        timestamp += 100;
    }
    const double p50 = percentile(latencies, 0.50);
    const double p99 = percentile(latencies, 0.99);
    state.counters["p50_us"] = p50;
    state.counters["p99_us"] = p99;
    state.counters["floor_us"] = floor_us;
    state.counters["p50_x_floor"] = p50 / floor_us;
    state.counters["p99_x_floor"] = p99 / floor_us;
    state.counters["p99_x_16.67ms"] = p99 / 16670.0;
}
BENCHMARK(BM_PenSampleToPixels)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_StrokeSampleWorkUnpaced(benchmark::State& state) {
    Scene& s = scene();
    const double floor_us = no_change_paint_us(*s.view);
    const std::vector<PenPoint> stroke = recorded_pen_stroke();
    double total_us = 0.0;
    uint64_t samples = 0;
    for (auto _ : state) {
        state.PauseTiming();
        s.view->begin_stroke(stroke.front().position, stroke.front().pressure, 0, 0, false,
                             InputSource::pen);
        state.ResumeTiming();
        for (size_t i = 1; i < stroke.size(); ++i) {
            const tarnwick::Vec2 world = s.view->client_to_world(stroke[i].position);
            const Clock::time_point start = Clock::now();
            s.view->extend_stroke({world.x, world.y, 0.005 * i, stroke[i].pressure, 0, 0});
            s.view->repaint();
            total_us += micros_since(start);
            ++samples;
        }
        state.PauseTiming();
        s.view->cancel_stroke("benchmark");
        s.view->repaint();
        state.ResumeTiming();
    }
    const double per_sample = total_us / static_cast<double>(std::max<uint64_t>(samples, 1));
    state.counters["sample_us"] = per_sample;
    state.counters["floor_us"] = floor_us;
    state.counters["x_floor"] = per_sample / floor_us;
}
BENCHMARK(BM_StrokeSampleWorkUnpaced)->Unit(benchmark::kMillisecond)->Iterations(10);

void report_navigation(benchmark::State& state, double total_us, double memcpy_us,
                       const CDrawmereView& view, uint64_t nav_us_sum) {
    const double per_step = total_us / static_cast<double>(state.iterations());
    state.counters["step_us"] = per_step;
    state.counters["memcpy_us"] = memcpy_us;
    state.counters["x_memcpy"] = per_step / memcpy_us;
    state.counters["nav_elapsed_us"] =
        static_cast<double>(nav_us_sum) / static_cast<double>(state.iterations());
    state.counters["nav_downsample"] = view.statistics.nav_preview_downsample;
}

void BM_PanStep(benchmark::State& state) {
    Scene& s = scene();
    const double memcpy_us = memcpy_frame_us();
    s.view->begin_pan(QPointF(960, 540));
    double total_us = 0.0;
    uint64_t nav_us = 0;
    int step = 0;
    for (auto _ : state) {
        const QPointF to(960.0 + ((step++ % 2 == 0) ? 40.0 : 0.0), 540.0);
        // Every step paints at once, as a pan slower than the pacing does.
        s.view->last_paint_valid = false;
        const Clock::time_point start = Clock::now();
        s.view->pan_to(to);
        total_us += micros_since(start);
        nav_us += s.view->statistics.nav_elapsed_us;
    }
    report_navigation(state, total_us, memcpy_us, *s.view, nav_us);
    s.view->end_pan();
    while (s.view->frame_cache.needs_refine) s.view->refine_tick();
}
BENCHMARK(BM_PanStep)->Unit(benchmark::kMicrosecond);

void BM_WheelNotch(benchmark::State& state) {
    Scene& s = scene();
    const double memcpy_us = memcpy_frame_us();
    const QPointF at(700.0, 400.0);
    double total_us = 0.0;
    double refine_us = 0.0;
    uint64_t nav_us = 0;
    int step = 0;
    for (auto _ : state) {
        QWheelEvent event(at, at, QPoint(), QPoint(0, (step++ % 2 == 0) ? 120 : -120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        const Clock::time_point start = Clock::now();
        QApplication::sendEvent(s.view.get(), &event);
        total_us += micros_since(start);
        nav_us += s.view->statistics.nav_elapsed_us;
        state.PauseTiming();
        const Clock::time_point refine_start = Clock::now();
        while (s.view->frame_cache.needs_refine) s.view->refine_tick();
        refine_us += micros_since(refine_start);
        state.ResumeTiming();
    }
    report_navigation(state, total_us, memcpy_us, *s.view, nav_us);
    state.counters["refine_done_us"] = refine_us / static_cast<double>(state.iterations());
}
BENCHMARK(BM_WheelNotch)->Unit(benchmark::kMicrosecond);

class DiscardingFrame : public FrameServices {
public:
    void post_tool_state(bool) override {}
    void set_status_pane(int, const QString& text) override { benchmark::DoNotOptimize(text); }
    void refresh_title() override {}
};

void BM_UpdateStatusBar(benchmark::State& state) {
    Scene& s = scene();
    DiscardingFrame frame;
    s.doc.set_frame(&frame);
    for (auto _ : state) s.view->update_status_bar();
    s.doc.set_frame(nullptr);
}
BENCHMARK(BM_UpdateStatusBar)->Unit(benchmark::kMicrosecond);

void BM_ToCharsFiveDoubles(benchmark::State& state) {
    const double values[5] = {172.8, 264583.33333, 27967.123, 0.0123456, 1.728e14};
    char buffer[5][64];
    for (auto _ : state) {
        for (int i = 0; i < 5; ++i) {
            const auto result =
                std::to_chars(buffer[i], buffer[i] + 64, values[i], std::chars_format::fixed, 1);
            benchmark::DoNotOptimize(result.ptr);
        }
    }
}
BENCHMARK(BM_ToCharsFiveDoubles)->Unit(benchmark::kMicrosecond);

}  // namespace
