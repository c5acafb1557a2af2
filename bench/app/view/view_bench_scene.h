#pragma once

// The canvas view benchmarks' shared scene: a 1920 x 1080 offscreen view over
// 10,000 strokes and a few notes, refined to full quality, and the memcpy of
// one frame that the figures are measured against.

#include "app/view/drawmere_doc.h"
#include "app/view/drawmere_view.h"
#include "text/layout.h"
#include "text/text_engine.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace view_bench {

inline constexpr int frame_width = 1920;
inline constexpr int frame_height = 1080;
inline constexpr size_t frame_bytes = size_t{frame_width} * frame_height * 4;

inline QApplication& application() {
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

// Microseconds of one memcpy of the frame: the best of a few.
inline double memcpy_frame_us() {
    std::vector<uint8_t> from(frame_bytes, 0x5A), to(frame_bytes);
    double best = 1e300;
    for (int round = 0; round < 20; ++round) {
        const auto start = std::chrono::steady_clock::now();
        std::memcpy(to.data(), from.data(), frame_bytes);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
        const std::chrono::duration<double, std::micro> took =
            std::chrono::steady_clock::now() - start;
        best = std::min(best, took.count());
    }
    return best;
}

// 10,000 short wavy strokes spread over the frame (fixed, no randomness) and
// a few notes.
inline void fill_scene(CDrawmereDoc& doc) {
    tarnwick::Document* document = doc.document.get();
    for (int s = 0; s < 10000; ++s) {
        std::array<tarnwick::PointerSample, 8> samples;
        const double x0 = -frame_width / 2.0 + 20.0 + (s * 97) % (frame_width - 120);
        const double y0 = -frame_height / 2.0 + 20.0 + (s * 61) % (frame_height - 60);
        for (int i = 0; i < 8; ++i) {
            const double t = i / 7.0;
            samples[i] = {
                x0 + 80.0 * t, y0 + 10.0 * std::sin(t * 6.0 + s), 0.05 * t, 0.8, 0.0, 0.0};
        }
        tarnwick::BrushSettings brush = tarnwick::brush_preset(s % 4);
        brush.size = 3.0 + s % 4;
        tarnwick::Document::add_stroke(document, samples, {0.1, 0.2 + 0.00005 * s, 0.5}, brush,
                                       document->active_layer);
    }
    if (!doc.text_engine) return;
    for (int n = 0; n < 6; ++n) {
        tarnwick::text::NoteEntry entry;
        entry.layout = tarnwick::text::layout_text(
            *doc.text_engine, U"A note over the strokes, long enough to wrap once or twice.", 300,
            {"DejaVu Sans", 0, 0});
        entry.id = static_cast<uint64_t>(n + 1);
        entry.anchor_origin = document->world_origin;
        entry.anchor = {-800.0 + 280.0 * n, -400.0 + 130.0 * n};
        entry.size = 20.0;
        entry.argb = 0xFF24384Au;
        // Stored in the drawing too: the view brings the engine in line with it.
        document->put_text(tarnwick::text::make_text_note(entry));
        doc.text_engine->add_note(entry);
    }
}

struct Scene {
    Scene() {
        application();
        fill_scene(doc);
        view = std::make_unique<CDrawmereView>();
        view->set_document(&doc);
        view->resize(frame_width, frame_height);
        view->OnInitialUpdate();
        view->show();
        QApplication::processEvents();
        view->repaint();
        while (view->frame_cache.needs_refine) view->refine_tick();
    }
    ~Scene() {
        view->set_document(nullptr);
        view.reset();
    }
    CDrawmereDoc doc;
    std::unique_ptr<CDrawmereView> view;
};

inline Scene& scene() {
    static Scene* shared = new Scene();
    return *shared;
}

}  // namespace view_bench
