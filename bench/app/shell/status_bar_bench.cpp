// The status bars on the paths that change them often, in a 1200 x 800 main
// window (offscreen) with its real view and drawing:
// - one character typed into an edited note: the view's typing with the tool
//   pane's new count, the bars' layout that follows and the main bar's paint,
//   against the same typing with the drawing detached from the frame (no pane
//   changes: the floor);
// - one wheel notch's status update: the five texts at a new zoom, the
//   layout and the paint of both bars.
// "layout_requests" counts the widgets laid out again per step.

#include "app/shell/main_frame.h"
#include "app/view/command_ids.h"
#include "app/view/drawmere_doc.h"
#include "app/view/drawmere_view.h"
#include "bench/app/shell/bench_application.h"
#include "engine/text_note.h"
#include "text/text_note_controller.h"

#include <QApplication>
#include <QLabel>
#include <QStatusBar>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>

namespace {

// Counts the layout requests widgets receive: each one lays a widget's
// children out again, and those of a main window lay out the whole window.
class LayoutRequestCounter : public QObject {
public:
    LayoutRequestCounter() { QApplication::instance()->installEventFilter(this); }
    ~LayoutRequestCounter() override { QApplication::instance()->removeEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::LayoutRequest && watched->isWidgetType()) ++count;
        return false;
    }
    double count = 0;
};

double microseconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - since)
        .count();
}

// The main window over a drawing with one short note, which is being edited.
struct FrameScene {
    FrameScene() {
        shell_bench::application();
        setenv("DRAWMERE_DPI_SCALE", "1", 1);
        doc.tool_settings.tool = ToolKind::text;
        tarnwick::TextNote note;
        note.id = 1;
        note.text = U"A short note";
        note.font_family = "DejaVu Sans";
        note.wrap_width = 400;
        note.anchor = {-200, -100};
        note.size = 18;
        doc.document->put_text(note);
        frame = std::make_unique<CMainFrame>(&doc, std::vector<CommandTarget*>{});
        frame->create();
        view = new CDrawmereView();
        view->set_document(&doc);
        frame->set_view(view);
        doc.set_frame(frame.get());
        frame->resize(1200, 800);
        frame->show();
        view->OnInitialUpdate();
        QApplication::processEvents();
        view->ensure_text_controller();
        view->text_controller->begin_edit(1, {view->width() / 2.0 - 195, view->height() / 2.0 - 95},
                                          false, false);
        settle();
    }
    ~FrameScene() {
        doc.set_frame(nullptr);
        frame.reset();
    }
    // Lays out and paints what waits, as the event loop would.
    void settle() {
        QApplication::sendPostedEvents();
        frame->statusBar()->repaint();
    }

    CDrawmereDoc doc;
    std::unique_ptr<CMainFrame> frame;
    CDrawmereView* view = nullptr;
};

// One character typed per iteration, undone untimed so that the count goes
// up and down by one.
void type_with_status(benchmark::State& state, bool attached) {
    FrameScene scene;
    CDrawmereView& view = *scene.view;
    if (!attached) scene.doc.set_frame(nullptr);
    tarnwick::text::TextEditSession& session = *view.text_controller->session;
    double total_us = 0, typed_us = 0, layout_us = 0, requests = 0;
    for (auto _ : state) {
        state.PauseTiming();
        session.typing_sealed = 1;
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        view.type_char(u'W');
        typed_us += microseconds(start);
        const auto laid_out = std::chrono::steady_clock::now();
        {
            LayoutRequestCounter counter;
            QApplication::sendPostedEvents();
            requests += counter.count;
        }
        layout_us += microseconds(laid_out);
        scene.frame->statusBar()->repaint();
        total_us += microseconds(start);
        state.PauseTiming();
        session.undo();
        view.text_controller->refresh(true);
        scene.settle();
        state.ResumeTiming();
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["type_us"] = typed_us / n;
    state.counters["posted_events_us"] = layout_us / n;
    state.counters["with_bar_paint_us"] = total_us / n;
    state.counters["layout_requests"] = requests / n;
    const QLabel* tool = scene.frame->status_pane(ID_INDICATOR_TOOL);
    state.counters["tool_pane_px"] = tool->width();
}

void BM_TypeWithTheToolPaneFollowing(benchmark::State& state) {
    type_with_status(state, true);
}
BENCHMARK(BM_TypeWithTheToolPaneFollowing)->Unit(benchmark::kMicrosecond);

void BM_TypeWithoutAFrame(benchmark::State& state) {
    type_with_status(state, false);
}
BENCHMARK(BM_TypeWithoutAFrame)->Unit(benchmark::kMicrosecond);

// The status update of one wheel notch: zooms alternate between two values,
// so every pane but the tool's gets a new text each time.
void BM_StatusUpdateOfAZoomStep(benchmark::State& state) {
    FrameScene scene;
    CDrawmereView& view = *scene.view;
    scene.doc.tool_settings.tool = ToolKind::pen;
    int step = 0;
    double requests = 0;
    for (auto _ : state) {
        scene.doc.view.zoom = (step++ % 2 == 0) ? 1.2 : 1.44;
        view.update_status_bar();
        {
            LayoutRequestCounter counter;
            QApplication::sendPostedEvents();
            requests += counter.count;
        }
        scene.frame->statusBar()->repaint();
    }
    state.counters["layout_requests"] = requests / static_cast<double>(state.iterations());
}
BENCHMARK(BM_StatusUpdateOfAZoomStep)->Unit(benchmark::kMicrosecond);

}  // namespace
