// The canvas view on Qt's offscreen platform: what the screen shows is the
// frame with alpha forced opaque, after every kind of update; refinement ends
// in the bytes of one full render; timers, failures and performance lines.

#include "app/view/drawmere_view.h"

#include "app/view/dpi_provider.h"
#include "app/view/drawmere_doc.h"
#include "render/band_workers.h"
#include "tests/app/view/drawmere_doc_test_support.h"
#include "tests/app/view/text_note_test_support.h"
#include "text/text_engine.h"
#include "text/text_note_controller.h"

#include <QApplication>
#include <QImage>
#include <QMouseEvent>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using drawmere_doc_testing::add_test_stroke;
using drawmere_doc_testing::capture_log;
using drawmere_doc_testing::CountingFrame;
using drawmere_doc_testing::LogLines;

constexpr int view_width = 320;
constexpr int view_height = 200;

size_t count_of(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

using view_testing::add_note;

// A few strokes across the middle of the view and a note well inside the
// full-detail range.
void fill_drawing(CDrawmereDoc& doc) {
    for (int index = 0; index < 6; ++index) {
        ASSERT_GT(add_test_stroke(doc.document.get(), -60.0 + 22.0 * index), 0);
    }
    add_note(doc, 1, U"Sharp text", {-140, -90}, 28);
}

// The frame as the screen must show it: B, G, R bytes with alpha 0xFF.
QImage frame_as_screen(const CDrawmereView& view) {
    const tarnwick::FrameCache& cache = view.frame_cache;
    QImage image(cache.width, cache.height, QImage::Format_RGB32);
    for (int y = 0; y < cache.height; ++y) {
        for (int x = 0; x < cache.width; ++x) {
            const uint8_t* p = &cache.front[(static_cast<size_t>(y) * cache.width + x) * 4];
            image.setPixel(x, y, qRgb(p[2], p[1], p[0]));
        }
    }
    return image;
}

// grab() paints once more; the frame is unchanged by then, so the picture
// must equal the frame exactly.
void expect_screen_is_frame(CDrawmereView& view, const char* what) {
    SCOPED_TRACE(what);
    const QImage expected = frame_as_screen(view);
    const QImage shown = view.grab().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(shown.size(), expected.size());
    int differing = 0;
    for (int y = 0; y < shown.height(); ++y) {
        for (int x = 0; x < shown.width(); ++x) {
            if (shown.pixel(x, y) != expected.pixel(x, y)) ++differing;
        }
    }
    EXPECT_EQ(differing, 0);
}

class ViewTest : public testing::Test {
protected:
    void SetUp() override {
        doc.set_frame(&frame);
        view = new CDrawmereView();
        view->set_document(&doc);
        view->resize(view_width, view_height);
        view->OnInitialUpdate();
    }
    void TearDown() override {
        delete view;
        doc.set_frame(nullptr);
    }

    // Shows the view; its first paint comes with it. The log lines it wrote.
    LogLines show_view() {
        return capture_log([this] {
            view->show();
            QApplication::processEvents();
        });
    }

    // Paints the whole view now; the log lines it wrote.
    LogLines paint() {
        return capture_log([this] { view->repaint(); });
    }

    void refine_to_end() {
        for (int step = 0; step < 1000 && view->frame_cache.needs_refine; ++step) {
            view->refine_tick();
        }
        ASSERT_FALSE(view->frame_cache.needs_refine);
    }

    CountingFrame frame;
    CDrawmereDoc doc;
    CDrawmereView* view = nullptr;
};

TEST_F(ViewTest, TheScreenIsTheFrameAfterEveryKindOfUpdate) {
    fill_drawing(doc);

    const LogLines first = show_view();
    EXPECT_EQ(view->statistics.frames, 1u);
    EXPECT_TRUE(view->statistics.full_redraw);
    EXPECT_EQ(view->frame_generation, doc.generation);
    EXPECT_EQ(count_of(first.out, "PERF Frame full=1"), 1u) << first.out;
    expect_screen_is_frame(*view, "full");

    // A new stroke repaints only its rectangle.
    ASSERT_GT(add_test_stroke(doc.document.get(), 70.0), 0);
    paint();
    EXPECT_FALSE(view->statistics.full_redraw);
    EXPECT_FALSE(view->statistics.reprojected);
    EXPECT_GE(view->statistics.rects, 1u);
    EXPECT_LT(view->statistics.rect_area_px, uint64_t{view_width} * view_height / 2);
    expect_screen_is_frame(*view, "dirty rectangle");

    // A pan reprojects the old frame and leaves it for refinement.
    doc.view.center_x += 40.0;
    paint();
    EXPECT_TRUE(view->statistics.reprojected);
    EXPECT_TRUE(view->frame_cache.needs_refine);
    EXPECT_TRUE(view->refine_armed);
    EXPECT_TRUE(view->window_timers().is_active(timer_refine));
    expect_screen_is_frame(*view, "reprojected");

    const uint64_t frames_before = view->statistics.frames;
    const LogLines refined = capture_log([this] { refine_to_end(); });
    EXPECT_EQ(count_of(refined.out, "PERF Refine tiles="), 1u) << refined.out;
    EXPECT_GE(view->statistics.refine_ticks, 1u);
    EXPECT_GE(view->statistics.refine_tiles, 1u);
    // Each step shows its tiles at once.
    EXPECT_GE(view->statistics.frames, frames_before + view->statistics.refine_ticks);
    EXPECT_FALSE(view->refine_armed);
    expect_screen_is_frame(*view, "refined");
}

TEST_F(ViewTest, RefinementEndsInTheBytesOfOneFullRender) {
    fill_drawing(doc);
    show_view();
    // A zoom out by two leaves too many holes: a reduced frame when the cost
    // estimate says a full one would not fit the budget.
    view->us_per_px = 1.0;
    doc.view.zoom = 0.5;
    paint();
    EXPECT_TRUE(view->statistics.full_redraw);
    EXPECT_GT(view->statistics.preview_downsample, 1);
    EXPECT_TRUE(view->frame_cache.needs_refine);
    // Keep the estimate high so the pass is cut into several tiles.
    view->us_per_px = 10.0;
    const LogLines refined = capture_log([this] { refine_to_end(); });
    EXPECT_EQ(count_of(refined.out, "PERF Refine tiles="), 1u);
    EXPECT_EQ(view->statistics.refine_tile_px, 128);
    EXPECT_EQ(view->statistics.refine_tiles, 6u);  // 3 x 2 tiles of 128 over 320 x 200

    tarnwick::FrameCache reference;
    reference.fast_render = view->frame_cache.fast_render;
    reference.resize(view_width, view_height);
    const tarnwick::FrameUpdateResult full =
        reference.complete_frame(doc.document.get(), tarnwick::sanitize_canvas_view(doc.view),
                                 doc.paper, view_render_options(RenderPurpose::paint));
    ASSERT_TRUE(full.ok);
    EXPECT_TRUE(reference.front == view->frame_cache.front);
    expect_screen_is_frame(*view, "refined after a reduced frame");
}

// While a shape is dragged the preview factor follows the last full frame's
// cost, and the estimate may have settled on previews whose time was spread
// over the full-resolution area: the preview still takes a worker per 2,048
// of its pixels, as many as the machine has, and its bytes are the full
// frame's at that factor.
TEST_F(ViewTest, ADragPreviewOfACostlyFrameTakesEveryWorker) {
    constexpr int wide = 1024;
    constexpr int high = 640;
    view->resize(wide, high);
    fill_drawing(doc);
    show_view();
    view->shape_create = true;
    view->interaction_cost_us = 100000;
    view->us_per_px = 100000.0 / 16.0 / (wide * high);
    doc.document->full_invalidation = true;
    ++doc.document->revision;
    paint();
    view->shape_create = false;
    EXPECT_TRUE(view->statistics.full_redraw);
    ASSERT_EQ(view->statistics.preview_downsample, 4);
    // 256 x 160 preview pixels: 20 shares of 2,048 over 40 tiles of 32.
    EXPECT_EQ(view->statistics.threads,
              static_cast<uint64_t>(std::min(tarnwick::hardware_threads(), 20)));

    tarnwick::FrameCache reference;
    reference.fast_render = view->frame_cache.fast_render;
    reference.resize(wide, high);
    tarnwick::FrameUpdateResult result;
    ASSERT_TRUE(reference.render_downsampled(
        doc.document.get(), tarnwick::sanitize_canvas_view(doc.view), doc.paper,
        view_render_options(RenderPurpose::paint), 4, &result));
    EXPECT_TRUE(reference.front == view->frame_cache.front);
}

TEST_F(ViewTest, ANewGenerationDropsTheFrameAtAnUnchangedSizeAndView) {
    fill_drawing(doc);
    show_view();
    paint();
    EXPECT_FALSE(view->statistics.full_redraw) << "nothing changed";
    EXPECT_EQ(view->statistics.rects, 0u);
    doc.generation += 1;
    paint();
    EXPECT_TRUE(view->statistics.full_redraw);
    EXPECT_EQ(view->frame_generation, doc.generation);
}

TEST_F(ViewTest, AFailedUpdateShowsNothingNew) {
    fill_drawing(doc);
    show_view();
    const QImage before = view->frame_display().image().copy();
    const uint64_t blits = view->frame_display().blit_count();
    const uint64_t frames = view->statistics.frames;
    const auto last_paint = view->last_paint;
    // A drawing the renderer refuses: the frame update fails.
    std::unique_ptr<tarnwick::Document> kept = std::move(doc.document);
    doc.generation += 1;
    const LogLines failed = paint();
    doc.document = std::move(kept);
    EXPECT_NE(failed.err.find("[ERROR] Frame cache update failed"), std::string::npos)
        << failed.err;
    EXPECT_EQ(view->frame_display().blit_count(), blits);
    EXPECT_TRUE(view->frame_display().image() == before);
    EXPECT_EQ(view->statistics.frames, frames);
    EXPECT_EQ(view->last_paint, last_paint);
    // The next paint tries again.
    paint();
    EXPECT_TRUE(view->statistics.full_redraw);
    EXPECT_GT(view->frame_display().blit_count(), blits);
}

TEST_F(ViewTest, PerfFrameLinesOnlyForFramesThatMatter) {
    fill_drawing(doc);
    EXPECT_EQ(count_of(show_view().out, "PERF Frame"), 1u) << "the first frame is full";
    // Long after that line, a small idle update writes none ...
    // (unless the machine is so busy that it took 20 ms: that frame matters).
    view->last_perf_frame -= std::chrono::seconds(1);
    ASSERT_GT(add_test_stroke(doc.document.get(), 80.0), 0);
    const LogLines idle = paint();
    const size_t idle_lines = view->statistics.elapsed_us >= 20000 ? 1u : 0u;
    EXPECT_EQ(count_of(idle.out, "PERF Frame"), idle_lines) << idle.out;
    // ... while a live stroke does, at most every 250 ms.
    view->last_perf_frame -= std::chrono::seconds(1);
    view->live_stroke = true;
    ASSERT_GT(add_test_stroke(doc.document.get(), 85.0), 0);
    const LogLines live = paint();
    EXPECT_EQ(count_of(live.out, "PERF Frame full=0"), 1u) << live.out;
    EXPECT_NE(live.out.find(" strokes=8 "), std::string::npos) << live.out;
    ASSERT_GT(add_test_stroke(doc.document.get(), 90.0), 0);
    EXPECT_EQ(count_of(paint().out, "PERF Frame"), 0u) << "within 250 ms of the last line";
    view->live_stroke = false;
}

TEST_F(ViewTest, RefinementWaitsForInteractionsAndAFailedPlanStopsIt) {
    fill_drawing(doc);
    show_view();
    doc.view.center_y += 25.0;
    paint();
    ASSERT_TRUE(view->frame_cache.needs_refine);
    for (bool CDrawmereView::*busy : {&CDrawmereView::live_stroke, &CDrawmereView::panning,
                                      &CDrawmereView::handle_drag, &CDrawmereView::shape_create}) {
        view->*busy = true;
        view->refine_tick();
        EXPECT_TRUE(view->refine_armed);
        EXPECT_TRUE(view->window_timers().is_active(timer_refine));
        EXPECT_EQ(view->frame_cache.refine_cursor, 0u) << "nothing refined while busy";
        EXPECT_TRUE(view->frame_cache.needs_refine);
        view->*busy = false;
    }
    // The view moved since the approximate frame: the pass is planned but its
    // step refused, and the next paint starts over.
    doc.view.center_y += 1.0;
    const LogLines refused = capture_log([this] { view->refine_tick(); });
    EXPECT_NE(refused.out.find("PERF Refine step refused (view, paper or options moved); the "
                               "next frame update resyncs"),
              std::string::npos)
        << refused.out;
    EXPECT_FALSE(view->refine_armed);
    EXPECT_FALSE(view->window_timers().is_active(timer_refine));
    paint();
    EXPECT_TRUE(view->statistics.reprojected);
    EXPECT_TRUE(view->refine_armed);
    // Without a frame that needs refining, a tick does nothing and arms nothing.
    view->reset_frame_cache();
    view->refine_tick();
    EXPECT_FALSE(view->refine_armed);
    EXPECT_FALSE(view->window_timers().is_active(timer_refine));
}

// A note dragged by its top edge is an interaction like any other: refinement waits while it
// runs, with its timer kept, and finishes the frame once the note is let go. Before, a refine
// pass ran with the button held.
TEST_F(ViewTest, RefinementWaitsForANoteDragAndFinishesAfterIt) {
    fill_drawing(doc);
    doc.tool_settings.tool = ToolKind::text;
    view_testing::add_note(doc, 2, U"A note to drag about\nand a second line", {-120, 20}, 10);
    show_view();
    view->OnUpdate();
    view->tool_changed(true);
    paint();
    refine_to_end();
    view->ensure_text_controller();
    ASSERT_TRUE(view->text_controller);
    tarnwick::text::TextNoteController& controller = *view->text_controller;
    const auto client_of = [this](tarnwick::Vec2 local) {
        const tarnwick::Vec2 p = tarnwick::text::note_local_to_client(
            *doc.text_engine->find_note(2), local, doc.view, doc.document->world_origin,
            view->client_width, view->client_height);
        return QPointF(std::round(p.x), std::round(p.y));
    };
    controller.begin_edit(2, {client_of({0, 5}).x(), client_of({0, 5}).y()}, false, false);
    const QPointF top = client_of({120, -6});
    ASSERT_EQ(controller.grip_at({top.x(), top.y()}), 3);
    const auto mouse = [this](QEvent::Type type, QPointF at) {
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        const Qt::MouseButtons buttons =
            type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(Qt::LeftButton);
        QMouseEvent event(type, at, view->mapToGlobal(at), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(view, &event);
    };
    mouse(QEvent::MouseButtonPress, top);
    mouse(QEvent::MouseMove, top + QPointF(12, 8));
    ASSERT_EQ(controller.drag_mode, tarnwick::text::TextDragMode::move);
    EXPECT_TRUE(view->is_busy());

    // The view moves under the drag (as its edge scrolling does): an approximate frame.
    doc.view.center_y += 25.0;
    paint();
    ASSERT_TRUE(view->frame_cache.needs_refine);
    const uint64_t ticks = view->statistics.refine_ticks;
    for (int tick = 0; tick < 3; ++tick) {
        view->refine_tick();
        EXPECT_TRUE(view->refine_armed);
        EXPECT_TRUE(view->window_timers().is_active(timer_refine));
        EXPECT_EQ(view->frame_cache.refine_cursor, 0u) << "nothing refined while the note is held";
        EXPECT_TRUE(view->frame_cache.needs_refine);
    }
    EXPECT_EQ(view->statistics.refine_ticks, ticks);

    mouse(QEvent::MouseButtonRelease, top + QPointF(12, 8));
    EXPECT_FALSE(view->is_busy());
    EXPECT_TRUE(view->refine_armed) << "the timer that waited goes on";
    refine_to_end();
}

TEST_F(ViewTest, BrushRingFromTwelvePixelsAndNeverWithShapeOrTextTools) {
    fill_drawing(doc);
    struct Case {
        const char* name;
        ToolKind tool;
        double size;
        bool ring;
    };
    const Case cases[] = {
        {"pen 12", ToolKind::pen, 12.0, true},         {"pen 11.99", ToolKind::pen, 11.99, false},
        {"eraser 30", ToolKind::eraser, 30.0, true},   {"arrow 30", ToolKind::arrow, 30.0, false},
        {"rectangle 30", ToolKind::rect, 30.0, false}, {"text 30", ToolKind::text, 30.0, false},
    };
    const QPoint at(200, 100);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        doc.tool_settings.tool = c.tool;
        doc.tool_settings.size_px = c.size;
        view->cursor_pos = at;
        view->cursor_in_view = true;
        view->update_cursor();
        const QImage shown = view->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QImage frame = frame_as_screen(*view);
        const int radius = brush_ring_radius(1.0, c.size);
        // The top of the black circle and the white one just outside it.
        const QRgb top = shown.pixel(at.x(), at.y() - radius);
        const QRgb outside = shown.pixel(at.x(), at.y() - radius - 1);
        if (c.ring) {
            EXPECT_EQ(top, qRgb(0, 0, 0));
            EXPECT_EQ(outside, qRgb(255, 255, 255));
            EXPECT_EQ(view->cursor().shape(), Qt::BlankCursor);
        } else {
            EXPECT_EQ(top, frame.pixel(at.x(), at.y() - radius));
            EXPECT_EQ(outside, frame.pixel(at.x(), at.y() - radius - 1));
            EXPECT_EQ(view->cursor().shape(), Qt::CrossCursor);
        }
    }
    view->cursor_in_view = false;
}

TEST_F(ViewTest, TimersAndTheCallbackAfterInitialUpdate) {
    show_view();
    EXPECT_TRUE(view->window_timers().is_active(timer_caret_blink));
    EXPECT_FALSE(view->window_timers().is_active(timer_refine));
    ASSERT_TRUE(view->frame_cache.fast_render);
    // A second initial update (after New or Open) keeps one callback and drops the frame.
    paint();
    ASSERT_TRUE(view->frame_cache.valid);
    view->OnInitialUpdate();
    EXPECT_FALSE(view->frame_cache.valid);
    EXPECT_EQ(view->frame_cache.revision, 0u);
    EXPECT_EQ(view->frame_generation, 0u);
    ASSERT_TRUE(view->frame_cache.fast_render);
}

TEST_F(ViewTest, NoDocumentPaintsNothing) {
    view->set_document(nullptr);
    show_view();
    view->repaint();
    EXPECT_EQ(view->statistics.frames, 0u);
    EXPECT_EQ(view->frame_display().blit_count(), 0u);
    view->refine_tick();
    EXPECT_FALSE(view->refine_armed);
    view->update_cursor();
    EXPECT_EQ(view->cursor().shape(), Qt::CrossCursor);
    view->set_document(&doc);
}

TEST_F(ViewTest, AScreenOfTwiceTheDpiDoublesTheZoomKeepingCentreAndRotation) {
    show_view();
    EXPECT_EQ(doc.zoom_dpi_scale, 1.0);
    doc.view = {12.5, -7.0, 0.75, 30.0};
    const auto resize_at_scale = [this](const char* scale, int width) {
        setenv("DRAWMERE_DPI_SCALE", scale, 1);
        reset_dpi_override_cache();
        view->resize(width, view_height);
        QApplication::processEvents();
    };
    resize_at_scale("1", view_width + 10);  // same scale: the view stays
    EXPECT_EQ(doc.view.zoom, 0.75);
    resize_at_scale("2", view_width);
    EXPECT_EQ(doc.zoom_dpi_scale, 2.0);
    EXPECT_EQ(doc.view.zoom, 1.5);
    EXPECT_EQ(doc.view.center_x, 12.5);
    EXPECT_EQ(doc.view.center_y, -7.0);
    EXPECT_EQ(doc.view.rotation_deg, 30.0);
    resize_at_scale("1", view_width + 10);
    EXPECT_EQ(doc.view.zoom, 0.75);
    EXPECT_EQ(view->client_width, view_width + 10);
    EXPECT_EQ(view->client_height, view_height);
    setenv("DRAWMERE_DPI_SCALE", "1", 1);
    reset_dpi_override_cache();
}

}  // namespace
