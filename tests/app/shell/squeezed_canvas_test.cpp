// The canvas view in a main window too narrow for its panes: Qt's layout
// parks the view outside the window, and the view, its frame and the
// view-size pane follow it down to nothing and back, at every scale.

#include "app/shell/main_frame.h"
#include "app/shell/parked_central.h"
#include "app/view/command_ids.h"
#include "app/view/drawmere_doc.h"
#include "app/view/drawmere_view.h"
#include "app/view/shape_overlay.h"
#include "app/view/status_texts.h"
#include "engine/shape_kinds.h"
#include "tests/app/shell/dpi_scale.h"
#include "tests/app/view/pen_test_support.h"
#include "tests/app/view/text_note_test_support.h"
#include "text/text_note_controller.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QTabletEvent>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

std::string pane_text(CMainFrame& frame, int indicator) {
    QLabel* pane = frame.status_pane(indicator);
    return pane ? pane->text().toStdString() : std::string("<no pane>");
}

// A main window with a canvas view over a drawing, shown.
struct CanvasWindow {
    CanvasWindow() : frame(&doc, {}) {
        created = frame.create();
        view = new CDrawmereView();
        view->set_document(&doc);
        frame.set_view(view);
        doc.set_frame(&frame);
        view->OnInitialUpdate();
        frame.show();
        QApplication::processEvents();
    }
    ~CanvasWindow() { doc.set_frame(nullptr); }
    CanvasWindow(const CanvasWindow&) = delete;
    CanvasWindow& operator=(const CanvasWindow&) = delete;

    CDrawmereDoc doc;
    CMainFrame frame;
    CDrawmereView* view = nullptr;  // the frame's
    bool created = false;
};

TEST(SqueezedCanvas, TheViewSizeFollowsTheCanvasDownToNothingAndBack) {
    for (const char* scale : {"1", "2"}) {
        SCOPED_TRACE(scale);
        DpiScale dpi(scale);
        const int s = std::atoi(scale);
        CanvasWindow window;
        ASSERT_TRUE(window.created);
        CDrawmereDoc& doc = window.doc;
        CMainFrame& frame = window.frame;
        CDrawmereView* view = window.view;

        const int heights[] = {600 * s, 600 * s, 600 * s};
        const int widths[] = {800 * s, 240 * s, 800 * s};
        const bool squeezed[] = {false, true, false};
        for (int step = 0; step < 3; ++step) {
            SCOPED_TRACE(widths[step]);
            frame.resize(widths[step], heights[step]);
            QApplication::processEvents();
            // The Tools pane takes all of a narrow window: the view has nothing left.
            EXPECT_EQ(view->width() == 0, squeezed[step]) << view->width();
            EXPECT_FALSE(parked_outside_parent(*view));
            EXPECT_EQ(view->client_width, std::max(view->width(), 1));
            EXPECT_EQ(view->client_height, std::max(view->height(), 1));
            EXPECT_EQ(
                pane_text(frame, ID_INDICATOR_EXTENT),
                format_view_size_text(doc.view.zoom, view->client_width, view->client_height));
            // Nothing to render at no size; the frame comes back with the room.
            std::vector<uint8_t> pixels;
            int32_t width = 0;
            int32_t height = 0;
            EXPECT_EQ(view->render_to_buffer(&pixels, &width, &height), !squeezed[step]);
            if (!squeezed[step]) {
                EXPECT_EQ(width, view->width());
                EXPECT_EQ(height, view->height());
            }
        }
    }
}

// While the panes leave the canvas no room, the pointer is over nothing the
// drawing shows: the moves of a drag the mouse or the pen began add nothing
// to it, and its release there adds no last sample. What was drawn stays, and
// the drag goes on once the canvas has room again. Before, the view parked
// outside the window mapped the pointer to places hundreds of pixels away: a
// stroke went off the canvas and back, and a handle let go there left its
// corner far away.
TEST(SqueezedCanvas, APointerOverNoCanvasAddsNothingToADrag) {
    enum class Kind { mouse_stroke, pen_stroke, handle_drag };
    struct Case {
        const char* name;
        Kind kind;
        bool released_squeezed;
    };
    const Case cases[] = {
        {"a mouse stroke", Kind::mouse_stroke, false},
        {"a mouse stroke let go over no canvas", Kind::mouse_stroke, true},
        {"a pen stroke", Kind::pen_stroke, false},
        {"a pen stroke lifted over no canvas", Kind::pen_stroke, true},
        {"a corner drag", Kind::handle_drag, false},
        {"a corner drag let go over no canvas", Kind::handle_drag, true},
    };
    pen_testing::TestPen pen(41);
    for (const char* scale : {"1", "2"}) {
        DpiScale dpi(scale);
        const int s = std::atoi(scale);
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << " at scale " << scale);
            CanvasWindow window;
            ASSERT_TRUE(window.created);
            CDrawmereDoc& doc = window.doc;
            CMainFrame& frame = window.frame;
            CDrawmereView* view = window.view;
            frame.resize(800 * s, 600 * s);
            QApplication::processEvents();
            ASSERT_GT(view->width(), 130 * s);
            const QSize room = frame.size();
            doc.tool_settings.tool = c.kind == Kind::handle_drag ? ToolKind::rect : ToolKind::pen;
            view->tool_changed(true);
            // What the canvas shows, in world units, with the line's width to
            // spare; the canvas may come back at another size and show more.
            tarnwick::WorldRect seen{1e300, 1e300, -1e300, -1e300};
            const auto add_seen = [&] {
                const tarnwick::Vec2 low = view->client_to_world(QPointF(-8 * s, -8 * s));
                const tarnwick::Vec2 high =
                    view->client_to_world(QPointF(view->width() + 8 * s, view->height() + 8 * s));
                seen = {std::min(seen.min_x, low.x), std::min(seen.min_y, low.y),
                        std::max(seen.max_x, high.x), std::max(seen.max_y, high.y)};
            };
            add_seen();

            // Points of the window, as Qt gives them to the view that holds the grab.
            const auto local = [&](int x, int y) {
                return QPointF(view->mapFromGlobal(frame.mapToGlobal(QPoint(x * s, y * s))));
            };
            quint64 time = 100;
            const auto send = [&](QEvent::Type type, QPointF at) {
                pen_testing::send_pointer(view, c.kind == Kind::pen_stroke ? &pen.tip : nullptr,
                                          type, at, time += 10);
            };
            int32_t shape = 0;
            QPointF start = local(40, 100);
            if (c.kind == Kind::handle_drag) {
                shape = view->create_shape(tarnwick::rect_shape_kind, QPoint(20 * s, 20 * s),
                                           QPoint(90 * s, 110 * s));
                ASSERT_GT(shape, 0);
                ShapeOverlay overlay;
                ASSERT_TRUE(view->shape_overlay_geometry(shape, overlay));
                for (const ShapeOverlayHandle& handle : overlay.handles) {
                    if (handle.name == "se") start = QPointF(handle.position.x, handle.position.y);
                }
            }
            send(QEvent::MouseButtonPress, start);
            send(QEvent::MouseMove, start + QPointF(20 * s, 10 * s));
            ASSERT_TRUE(view->is_busy());
            frame.resize(240 * s, 600 * s);
            QApplication::processEvents();
            ASSERT_EQ(view->width(), 0);
            send(QEvent::MouseMove, local(90, 140));
            send(QEvent::MouseMove, local(110, 160));
            if (c.released_squeezed) {
                send(QEvent::MouseButtonRelease, local(110, 160));
                frame.resize(room);
                QApplication::processEvents();
            } else {
                frame.resize(room);
                QApplication::processEvents();
                send(QEvent::MouseMove, local(120, 170));
                send(QEvent::MouseButtonRelease, local(120, 170));
            }
            EXPECT_FALSE(view->is_busy());
            ASSERT_GT(view->width(), 130 * s);
            add_seen();
            ASSERT_EQ(doc.document->strokes.size(), 1u);
            const tarnwick::Stroke& stroke = doc.document->strokes.front();
            EXPECT_GE(stroke.bounds.min_x, seen.min_x);
            EXPECT_GE(stroke.bounds.min_y, seen.min_y);
            EXPECT_LE(stroke.bounds.max_x, seen.max_x);
            EXPECT_LE(stroke.bounds.max_y, seen.max_y);
        }
    }
}

// A note dragged by its top edge while the canvas has no room: the drag's
// timer scrolls nothing (there is no edge to scroll at), and the note ends
// where the moves over the canvas put it. Before, the timer took the pointer
// for one far beyond the 1-pixel client and scrolled the hidden view away at
// full speed.
TEST(SqueezedCanvas, ANoteDragOverNoCanvasScrollsNothing) {
    CanvasWindow window;
    ASSERT_TRUE(window.created);
    CDrawmereDoc& doc = window.doc;
    CMainFrame& frame = window.frame;
    CDrawmereView* view = window.view;
    frame.resize(800, 600);
    QApplication::processEvents();
    const QSize room = frame.size();
    doc.tool_settings.tool = ToolKind::text;
    view->tool_changed(true);
    view_testing::add_note(doc, 1, U"A note to drag about", {-150, -120}, 10);
    view->OnUpdate();
    view->ensure_text_controller();
    ASSERT_TRUE(view->text_controller);
    tarnwick::text::TextNoteController& controller = *view->text_controller;
    const auto client_of = [&](tarnwick::Vec2 local) {
        const tarnwick::Vec2 p = tarnwick::text::note_local_to_client(
            *doc.text_engine->find_note(1), local, doc.view, doc.document->world_origin,
            view->client_width, view->client_height);
        return QPointF(std::round(p.x), std::round(p.y));
    };
    controller.begin_edit(1, {client_of({0, 5}).x(), client_of({0, 5}).y()}, false, false);
    const QPointF top = client_of({120, -6});
    ASSERT_EQ(controller.grip_at({top.x(), top.y()}), 3);
    double clock = 1000.0;
    view->text_clock_ms = [&clock] { return clock; };
    const auto mouse = [&](QEvent::Type type, QPointF at) {
        pen_testing::send_mouse(view, type, at,
                                type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                                type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton,
                                static_cast<quint64>(clock));
    };
    mouse(QEvent::MouseButtonPress, top);
    mouse(QEvent::MouseMove, top + QPointF(12, 8));
    ASSERT_EQ(controller.drag_mode, tarnwick::text::TextDragMode::move);
    const tarnwick::CanvasView before = doc.view;

    frame.resize(240, 600);
    QApplication::processEvents();
    ASSERT_EQ(view->width(), 0);
    for (int tick = 0; tick < 5; ++tick) {
        clock += 100.0;
        view->text_drag_tick();
    }
    EXPECT_EQ(doc.view.center_x, before.center_x);
    EXPECT_EQ(doc.view.center_y, before.center_y);
    frame.resize(room);
    QApplication::processEvents();
    const QPointF last = QPointF(view->mapFromGlobal(frame.mapToGlobal(QPoint(60, 60))));
    mouse(QEvent::MouseMove, last);
    mouse(QEvent::MouseButtonRelease, last);
    EXPECT_EQ(controller.drag_mode, tarnwick::text::TextDragMode::none);
    EXPECT_EQ(doc.view.center_x, before.center_x);
    EXPECT_EQ(doc.view.center_y, before.center_y);
}

}  // namespace
