// The text tool at 1920 x 1080, each beside a paint with nothing changed in
// the same run (the floor):
// - one character typed into a short note and into a note of 2,000,000
//   characters: the controller's on_char, the patch of its damaged rectangle
//   into the cached frame and the paint that follows, with the view's own
//   figures text_edit_us, text_repaint_us and text_rect_area_px;
// - one drag step (a move of a 500-character note, a resize of a
//   20,000-character one): the pointer move, the patch and the paint.

#include "app/view/drawmere_doc.h"
#include "app/view/drawmere_view.h"
#include "bench/app/view/view_bench_scene.h"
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

using view_bench::application;
using view_bench::frame_height;
using view_bench::frame_width;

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
    explicit TypingScene(size_t length, double wrap = 900, double size = 18) {
        application();
        doc.tool_settings.tool = ToolKind::text;
        tarnwick::TextNote note;
        note.id = 1;
        note.text = long_text(length);
        note.font_family = "DejaVu Sans";
        note.wrap_width = wrap;
        note.anchor = {-900, -500};
        note.size = size;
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

// A note of `length` characters, `wrap` units wide, edited, and a drag of one
// of its grips: each iteration moves the pointer by 20 pixels and paints.
// "live_steps" counts the steps that re-laid the note out before the
// slow-step rule switched to the frame preview (all of them when it never did).
void drag_and_paint(benchmark::State& state, size_t length, double wrap, double size, bool resize) {
    TypingScene scene(length, wrap, size);
    CDrawmereView& view = *scene.view;
    tarnwick::text::TextNoteController& c = *view.text_controller;
    const tarnwick::text::NoteEntry& entry = c.session->working;
    const tarnwick::Vec2 grip = tarnwick::text::note_local_to_client(
        entry, {resize ? entry.layout->wrap_width + 6 : 200.0, -6}, scene.doc.view,
        scene.doc.document->world_origin, view.client_width, view.client_height);
    view.text_pointer_press(QPoint(static_cast<int>(grip.x), static_cast<int>(grip.y)), false,
                            false, false);
    state.counters["drag_mode"] = static_cast<double>(c.drag_mode);
    state.counters["live_at_start"] = c.live_preview;
    double total_us = 0, floor_us = 0, live_steps = 0, full_frames = 0;
    int step = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto start = std::chrono::steady_clock::now();
        view.repaint();
        floor_us += microseconds(start);
        full_frames += view.statistics.full_redraw ? 1 : 0;
        const int dx = (step++ % 2 == 0) ? 20 : 0;
        if (c.live_preview) live_steps += 1;
        state.ResumeTiming();
        start = std::chrono::steady_clock::now();
        view.text_pointer_move(QPoint(static_cast<int>(grip.x) + dx, static_cast<int>(grip.y)));
        view.repaint();
        total_us += microseconds(start);
    }
    view.text_pointer_release();
    const double n = static_cast<double>(state.iterations());
    state.counters["drag_step_paint_us"] = total_us / n;
    state.counters["no_change_paint_us"] = floor_us / n;
    state.counters["live_steps"] = live_steps;
    state.counters["full_floor_frames"] = full_frames;
}

void BM_MoveDragStepOf500Characters(benchmark::State& state) {
    drag_and_paint(state, 500, 300, 12, false);
}
BENCHMARK(BM_MoveDragStepOf500Characters)->Unit(benchmark::kMicrosecond);

void BM_ResizeDragStepOf20000Characters(benchmark::State& state) {
    drag_and_paint(state, 20000, 900, 18, true);
}
BENCHMARK(BM_ResizeDragStepOf20000Characters)->Unit(benchmark::kMicrosecond)->Iterations(40);

}  // namespace
