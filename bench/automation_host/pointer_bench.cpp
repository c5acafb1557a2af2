// What a client's pointer input costs in the editor, offscreen, beside the
// engine's own work for the same samples measured in the same run:
// - `pointer move` per move at move 100 and at move 10,000 of one live
//   stroke, as the whole request line (words, view, paced paints, state
//   reply) and as the view's hook alone, beside the builder's add_sample
//   with extend_live_stroke; also as the server runs it, a task of the main
//   window that paints what it left to be painted;
// - a 1,000-point `stroke` command beside add_stroke of its samples.
// Moves come back to back, so the view paints at most every 16 ms.

#include "app/shell/drawmere_app.h"
#include "app/shell/main_frame.h"
#include "app/view/dialogs.h"
#include "app/view/drawmere_doc.h"
#include "app/view/drawmere_view.h"
#include "automation/agent_core.h"
#include "automation_host/agent_host.h"
#include "engine/document.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double micros_since(Clock::time_point start) {
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

// Message boxes (the welcome box) are answered at once.
class AnsweringPresenter : public DialogPresenter {
public:
    MessageResult message_box(QWidget*, const QString&, const QString&, MessageIcon,
                              MessageButtons) override {
        return MessageResult::ok;
    }
    std::optional<std::string> open_file_name(QWidget*, const QString&, const QString&) override {
        return std::nullopt;
    }
    std::optional<std::string> save_file_name(QWidget*, const QString&, const QString&,
                                              const std::string&, const QString&) override {
        return std::nullopt;
    }
    std::optional<QColor> color(QWidget*, const QColor&) override { return std::nullopt; }
};

// The editor with its main window at 1400 x 1000, and an agent core over the
// host taking request lines. The profile goes to a folder of its own.
struct Editor {
    Editor() {
        static int argc = 1;
        static char name[] = "automation_host_bench";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance()) {
            setenv("QT_QPA_PLATFORM", "offscreen", 1);
            setenv("QT_ENABLE_HIGHDPI_SCALING", "0", 1);
            setenv("DRAWMERE_DPI_SCALE", "1", 1);
            setenv("XDG_CONFIG_HOME", profile_folder().c_str(), 1);
            new QApplication(argc, argv);
        }
        set_dialog_presenter(&presenter);
        parts.make_document = [] { return std::make_unique<CDrawmereDoc>(); };
        parts.make_view = [](CDocumentBase&) -> CViewBase* { return new CDrawmereView(); };
        app = std::make_unique<CDrawmereApp>(parts);
        if (!app->InitInstance({})) std::abort();
        app->main_frame()->resize(1400, 1000);
        QApplication::processEvents();
        host = std::make_unique<AgentHost>(*app);
        core = std::make_unique<agentdrive::AgentCore>(*host);
        view = host->active_view();
        doc = host->active_document();
        if (!view || !doc) std::abort();
        view->repaint();
    }

    static std::string profile_folder() {
        static QTemporaryDir folder;
        return folder.path().toStdString();
    }

    AnsweringPresenter presenter;
    ApplicationParts parts;
    std::unique_ptr<CDrawmereApp> app;
    std::unique_ptr<AgentHost> host;
    std::unique_ptr<agentdrive::AgentCore> core;
    CDrawmereView* view = nullptr;
    CDrawmereDoc* doc = nullptr;
};

Editor& editor() {
    static Editor* shared = new Editor();
    return *shared;
}

// Client point `i` of a fixed path that runs in rows across the view, 2 px a
// step with a small wave, so that a long stroke does not cross itself.
struct ClientPoint {
    int x;
    int y;
};
ClientPoint path_point(const CDrawmereView& view, int64_t i) {
    const int64_t width = std::max(view.width() - 40, 100);
    const int64_t per_row = width / 2;
    const int64_t row = i / per_row;
    const int64_t along = i % per_row;
    const int64_t x = (row % 2 == 0) ? 20 + 2 * along : 20 + width - 2 * along;
    const double wave = 3.0 * std::sin(static_cast<double>(i) * 0.3);
    const int64_t y = 20 + 26 * row + static_cast<int64_t>(std::lround(wave));
    return {static_cast<int>(x), static_cast<int>(y)};
}

std::string move_line(const ClientPoint& point) {
    return "pointer move " + std::to_string(point.x) + " " + std::to_string(point.y);
}

struct EngineStroke {
    std::array<double, 3> color{};
    tarnwick::BrushSettings brush;
};

// The brush the view gives a stroke at the current zoom.
EngineStroke engine_brush(const CDrawmereDoc& doc) {
    const double zoom = std::max(doc.view.zoom, tarnwick::kMinViewZoom);
    return {doc.tool_settings.color, doc.tool_settings.make_brush_settings(zoom, 1.0)};
}

// The frame cache takes the dirty areas at every paint; the engine alone has
// none, so they are dropped between its moves.
void take_dirty(tarnwick::Document& document) {
    document.dirty_rects.clear();
    document.dirty_tiles.clear();
}

void feed(tarnwick::Document& document, const tarnwick::PointerSample& sample) {
    tarnwick::LiveStrokeState& live = document.live_stroke;
    live.samples.push_back(sample);
    const std::vector<tarnwick::StrokeDab>& dabs = live.builder.add_sample(sample);
    tarnwick::Document::extend_live_stroke(&document, dabs, live.builder.unchanged_prefix);
}

constexpr int64_t window_moves = 256;
constexpr int64_t task_moves = 16;

// Per move at move n (the argument) of one live stroke: `window_moves` moves
// as request lines, the next `window_moves` through the view's hook, a few
// as the server's tasks with the paints they leave, and the first
// window's samples through the engine alone.
void BM_PointerMove(benchmark::State& state) {
    Editor& e = editor();
    const int64_t at = state.range(0);
    double host_us = 0.0;
    double view_us = 0.0;
    double engine_us = 0.0;
    double task_us = 0.0;
    uint64_t host_frames = 0;
    for (auto _ : state) {
        const ClientPoint start = path_point(*e.view, 0);
        if (!e.view->agent_pointer_down(start.x, start.y, 1.0, false)) {
            state.SkipWithError("no stroke began");
            return;
        }
        for (int64_t i = 1; i < at; ++i) {
            const ClientPoint point = path_point(*e.view, i);
            e.view->agent_pointer_move(point.x, point.y, 1.0);
        }
        std::vector<std::string> lines;
        for (int64_t i = at; i < at + window_moves; ++i)
            lines.push_back(move_line(path_point(*e.view, i)));
        const uint64_t frames_before = e.view->statistics.frames;
        for (const std::string& line : lines) {
            const Clock::time_point started = Clock::now();
            benchmark::DoNotOptimize(e.core->handle_line(line));
            host_us += micros_since(started);
        }
        host_frames += e.view->statistics.frames - frames_before;
        for (int64_t i = at + window_moves; i < at + 2 * window_moves; ++i) {
            const ClientPoint point = path_point(*e.view, i);
            const Clock::time_point started = Clock::now();
            e.view->agent_pointer_move(point.x, point.y, 1.0);
            view_us += micros_since(started);
        }
        // A request that comes over the socket runs as a task of the main
        // window, which paints at once what the task left to be painted: a
        // move that only invalidated the view (within 16 ms of its last
        // paint) is painted then.
        for (int64_t i = at + 2 * window_moves; i < at + 2 * window_moves + task_moves; ++i) {
            const std::string line = move_line(path_point(*e.view, i));
            const Clock::time_point started = Clock::now();
            benchmark::DoNotOptimize(e.core->handle_line(line));
            e.app->main_frame()->show_pending_paints();
            task_us += micros_since(started);
        }

        // The same samples through the engine: the stroke up to move n, then the window timed.
        const std::vector<tarnwick::PointerSample> samples = e.doc->document->live_stroke.samples;
        const EngineStroke style = engine_brush(*e.doc);
        e.view->cancel_stroke("benchmark");
        e.view->repaint();
        if (samples.size() < static_cast<size_t>(at + window_moves)) {
            state.SkipWithError("moves were lost");
            return;
        }
        tarnwick::Document engine(128.0, 0.0, 4096);
        tarnwick::Document::begin_live_stroke(&engine, samples[0], style.color, style.brush,
                                              engine.active_layer);
        for (int64_t i = 1; i < at; ++i) feed(engine, samples[static_cast<size_t>(i)]);
        take_dirty(engine);
        for (int64_t i = at; i < at + window_moves; ++i) {
            const Clock::time_point started = Clock::now();
            feed(engine, samples[static_cast<size_t>(i)]);
            engine_us += micros_since(started);
            take_dirty(engine);
        }
    }
    const double moves = static_cast<double>(state.iterations() * window_moves);
    state.counters["host_us"] = host_us / moves;
    state.counters["view_us"] = view_us / moves;
    state.counters["engine_us"] = engine_us / moves;
    state.counters["host_x_engine"] = host_us / engine_us;
    state.counters["view_x_engine"] = view_us / engine_us;
    state.counters["frames_per_1000"] = 1000.0 * static_cast<double>(host_frames) / moves;
    state.counters["task_us"] = task_us / static_cast<double>(state.iterations() * task_moves);
}
BENCHMARK(BM_PointerMove)->ArgName("move")->Arg(100)->Iterations(40)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PointerMove)
    ->ArgName("move")
    ->Arg(10000)
    ->Iterations(12)
    ->Unit(benchmark::kMillisecond);

constexpr int64_t stroke_points = 1000;

// One `stroke` of 1,000 points (one move per segment) as a request line,
// beside add_stroke of the samples the view recorded for the same points.
void BM_StrokeCommand(benchmark::State& state) {
    Editor& e = editor();
    std::string line = "stroke";
    for (int64_t i = 0; i < stroke_points; ++i) {
        const ClientPoint point = path_point(*e.view, i);
        line.append(1, ' ').append(std::to_string(point.x));
        line.append(1, ' ').append(std::to_string(point.y));
    }
    line += " --steps 1";

    // The samples: the same press and moves through the view's hooks, and the release.
    const ClientPoint first = path_point(*e.view, 0);
    e.view->agent_pointer_down(first.x, first.y, 1.0, false);
    for (int64_t i = 1; i < stroke_points; ++i) {
        const ClientPoint point = path_point(*e.view, i);
        e.view->agent_pointer_move(point.x, point.y, 1.0);
    }
    std::vector<tarnwick::PointerSample> samples = e.doc->document->live_stroke.samples;
    const EngineStroke style = engine_brush(*e.doc);
    e.view->cancel_stroke("benchmark");
    if (samples.size() != static_cast<size_t>(stroke_points)) {
        state.SkipWithError("moves were lost");
        return;
    }
    tarnwick::PointerSample release = samples.back();
    release.pressure = 0.0;
    samples.push_back(release);

    double host_us = 0.0;
    double engine_us = 0.0;
    for (auto _ : state) {
        const Clock::time_point started = Clock::now();
        const std::string reply = e.core->handle_line(line);
        host_us += micros_since(started);
        if (reply.find("\"points\":1000") == std::string::npos) {
            state.SkipWithError(reply.substr(0, 200).c_str());
            return;
        }
        state.PauseTiming();
        // Each stroke is drawn over an empty drawing.
        e.core->handle_line("new");
        e.view->repaint();
        tarnwick::Document engine(128.0, 0.0, 4096);
        state.ResumeTiming();
        const Clock::time_point engine_started = Clock::now();
        benchmark::DoNotOptimize(tarnwick::Document::add_stroke(&engine, samples, style.color,
                                                                style.brush, engine.active_layer));
        engine_us += micros_since(engine_started);
    }
    const double strokes = static_cast<double>(state.iterations());
    state.counters["host_us"] = host_us / strokes;
    state.counters["engine_us"] = engine_us / strokes;
    state.counters["host_x_engine"] = host_us / engine_us;
}
BENCHMARK(BM_StrokeCommand)->Iterations(30)->Unit(benchmark::kMillisecond);

}  // namespace
