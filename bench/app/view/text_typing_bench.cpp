// One character typed into a note at 1920 x 1080: the controller's on_char,
// the patch of its damaged rectangle into the cached frame and the paint that
// follows, for a note of 2,000,000 characters and for a short one, beside a
// paint with nothing changed in the same run (the floor). The counters give
// the view's own figures: text_edit_us, text_repaint_us and text_rect_area_px.

#include "app/view/drawmere_doc.h"
#include "app/view/drawmere_view.h"
#include "engine/text_note.h"
#include "text/layout.h"
#include "text/text_engine.h"
#include "text/text_note_controller.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

constexpr int frame_width = 1920;
constexpr int frame_height = 1080;

QApplication& application() {
    static int argc = 1;
    static char name[] = "app_view_bench";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        // Another benchmark file of this executable may have made it first.
        if (auto* existing = qobject_cast<QApplication*>(QCoreApplication::instance())) {
            return existing;
        }
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        setenv("QT_ENABLE_HIGHDPI_SCALING", "0", 1);
        setenv("DRAWMERE_DPI_SCALE", "1", 1);
        return new QApplication(argc, argv);
    }();
    return *app;
}

// Paragraphs of 199 letters and a line break, to `length` characters.
std::u32string long_text(size_t length) {
    std::u32string text;
    text.reserve(length);
    const std::u32string words = U"typing into a long note ";
    while (text.size() < length) {
        text.push_back((text.size() + 1) % 200 == 0 ? U'\n' : words[text.size() % words.size()]);
    }
    return text;
}

// A view editing one note whose top-left corner lies near the top-left of the
// window, its caret at the start of its first line.
struct TypingScene {
    explicit TypingScene(size_t length) {
        application();
        doc.tool_settings.tool = ToolKind::text;
        tarnwick::TextNote note;
        note.id = 1;
        note.text = long_text(length);
        note.font_family = "DejaVu Sans";
        note.wrap_width = 900;
        note.anchor = {-900, -500};
        note.size = 18;
        doc.document->put_text(note);
        view = std::make_unique<CDrawmereView>();
        view->set_document(&doc);
        view->resize(frame_width, frame_height);
        view->OnInitialUpdate();
        view->show();
        QApplication::processEvents();
        view->repaint();
        while (view->frame_cache.needs_refine) view->refine_tick();
        view->ensure_text_controller();
        tarnwick::text::TextNoteController& c = *view->text_controller;
        c.begin_edit(1, {frame_width / 2.0 - 895, frame_height / 2.0 - 495}, false, false);
        view->repaint();
        while (view->frame_cache.needs_refine) view->refine_tick();
    }
    ~TypingScene() {
        view->set_document(nullptr);
        view.reset();
    }
    CDrawmereDoc doc;
    std::unique_ptr<CDrawmereView> view;
};

double microseconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - since)
        .count();
}

// One character typed and painted per iteration, undone untimed so that the
// note keeps its length.
void type_and_paint(benchmark::State& state, size_t length) {
    TypingScene scene(length);
    CDrawmereView& view = *scene.view;
    tarnwick::text::TextEditSession& session = *view.text_controller->session;
    double total_us = 0, floor_us = 0, edit_us = 0, repaint_us = 0, area_px = 0;
    for (auto _ : state) {
        state.PauseTiming();
        session.typing_sealed = 1;  // each character its own undo step
        auto start = std::chrono::steady_clock::now();
        view.repaint();
        floor_us += microseconds(start);
        state.ResumeTiming();
        start = std::chrono::steady_clock::now();
        view.type_char(u'W');
        view.repaint();
        total_us += microseconds(start);
        state.PauseTiming();
        edit_us += static_cast<double>(view.statistics.text_edit_us);
        repaint_us += static_cast<double>(view.statistics.text_repaint_us);
        area_px += static_cast<double>(view.statistics.text_rect_area_px);
        session.undo();
        view.text_controller->refresh(true);
        view.repaint();
        state.ResumeTiming();
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["type_paint_us"] = total_us / n;
    state.counters["no_change_paint_us"] = floor_us / n;
    state.counters["text_edit_us"] = edit_us / n;
    state.counters["text_repaint_us"] = repaint_us / n;
    state.counters["text_rect_area_px"] = area_px / n;
}

void BM_TypeIntoShortNote(benchmark::State& state) {
    type_and_paint(state, 60);
}
BENCHMARK(BM_TypeIntoShortNote)->Unit(benchmark::kMicrosecond);

void BM_TypeIntoNoteOfTwoMillionCharacters(benchmark::State& state) {
    // One below the limit, so that the typed character is taken.
    type_and_paint(state, tarnwick::text::max_note_characters - 1);
}
BENCHMARK(BM_TypeIntoNoteOfTwoMillionCharacters)->Unit(benchmark::kMicrosecond)->Iterations(50);

}  // namespace
