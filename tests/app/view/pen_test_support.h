#pragma once

// Pen and mouse events for the canvas view's tests on Qt's offscreen platform:
// a pen of the test's own with its tip and eraser end, one tablet report sent
// as Qt would, mouse events, and a view over a drawing document with a clock
// of the test's own.

#include "app/view/drawmere_doc.h"
#include "app/view/drawmere_view.h"
#include "app/view/key_state.h"
#include "tests/app/view/drawmere_doc_test_support.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPointingDevice>
#include <QTabletEvent>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <vector>

namespace pen_testing {

using drawmere_doc_testing::CountingFrame;
using Clock = CDrawmereView::Clock;

inline constexpr QInputDevice::Capabilities full_pen_capabilities =
    QInputDevice::Capability::Position | QInputDevice::Capability::Pressure |
    QInputDevice::Capability::XTilt | QInputDevice::Capability::YTilt;

// One pen of the test's own: its tip and its eraser end are two pointers of
// one device id.
struct TestPen {
    explicit TestPen(qint64 id, QInputDevice::Capabilities capabilities = full_pen_capabilities)
        : tip("test pen", id, QInputDevice::DeviceType::Stylus, QPointingDevice::PointerType::Pen,
              capabilities, 1, 3),
          eraser("test pen eraser", id, QInputDevice::DeviceType::Stylus,
                 QPointingDevice::PointerType::Eraser, capabilities, 1, 3) {}
    QPointingDevice tip;
    QPointingDevice eraser;
};

struct PenReport {
    QEvent::Type type = QEvent::TabletMove;
    QPointF position;
    double pressure = 0.0;
    double tilt_x = 0.0;
    double tilt_y = 0.0;
    Qt::MouseButtons buttons;
    quint64 timestamp = 0;
    // What a press or release changed, as Qt reports it: the lowest button
    // whose state changed (the tip is the left button).
    Qt::MouseButton changed = Qt::LeftButton;
};

inline void send_pen(QWidget* view, const QPointingDevice& device, const PenReport& report) {
    Qt::MouseButton button = Qt::NoButton;
    if (report.type != QEvent::TabletMove) button = report.changed;
    QTabletEvent event(report.type, &device, report.position, view->mapToGlobal(report.position),
                       report.pressure, static_cast<float>(report.tilt_x),
                       static_cast<float>(report.tilt_y), 0.0f, 0.0, 0.0f, Qt::NoModifier, button,
                       report.buttons);
    event.setTimestamp(report.timestamp);
    QApplication::sendEvent(view, &event);
}

inline void send_mouse(QWidget* view, QEvent::Type type, QPointF position, Qt::MouseButton button,
                       Qt::MouseButtons buttons, quint64 timestamp) {
    QMouseEvent event(type, position, view->mapToGlobal(position), button, buttons, Qt::NoModifier);
    event.setTimestamp(timestamp);
    QApplication::sendEvent(view, &event);
}

// A press, move or release (given by its mouse event type) of the mouse's left
// button, or, with `pen`, of that pen's tip (pressure 0.8, none at the lift).
inline void send_pointer(QWidget* view, const QPointingDevice* pen, QEvent::Type type,
                         QPointF position, quint64 timestamp) {
    const bool release = type == QEvent::MouseButtonRelease;
    if (pen) {
        const QEvent::Type pen_type = type == QEvent::MouseButtonPress ? QEvent::TabletPress
                                      : release                        ? QEvent::TabletRelease
                                                                       : QEvent::TabletMove;
        send_pen(view, *pen,
                 {pen_type, position, release ? 0.0 : 0.8, 0, 0,
                  release ? Qt::NoButton : Qt::LeftButton, timestamp});
        return;
    }
    send_mouse(view, type, position, type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
               release ? Qt::NoButton : Qt::LeftButton, timestamp);
}

inline bool same_spans(const std::vector<tarnwick::StrokeSpan>& a,
                       const std::vector<tarnwick::StrokeSpan>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (!(a[i].p0 == b[i].p0) || !(a[i].p1 == b[i].p1) || a[i].r0 != b[i].r0 ||
            a[i].r1 != b[i].r1 || a[i].opacity != b[i].opacity ||
            a[i].angle_deg != b[i].angle_deg) {
            return false;
        }
    }
    return true;
}

class PenInputTest : public testing::Test {
protected:
    void SetUp() override {
        set_space_key_held(false);
        doc.set_frame(&frame);
        view = std::make_unique<CDrawmereView>();
        view->set_document(&doc);
        view->resize(320, 240);
        view->OnInitialUpdate();
        view->set_steady_clock([this] { return now; });
        view->show();
        QApplication::processEvents();
    }
    void TearDown() override {
        view.reset();
        doc.set_frame(nullptr);
    }

    // The world point at the centre of a client pixel, as the test works it out.
    tarnwick::Vec2 world_at(QPointF point) const {
        return tarnwick::client_to_world(doc.view, {point.x() + 0.5, point.y() + 0.5},
                                         view->width(), view->height());
    }

    // The document a single add_stroke of `samples` makes with the tools' brush.
    std::vector<tarnwick::StrokeSpan> expected_spans(
        const std::vector<tarnwick::PointerSample>& samples, const ToolSettings& tools) const {
        std::unique_ptr<tarnwick::Document> expected = make_window_engine_document();
        const tarnwick::BrushSettings brush = tools.make_brush_settings(doc.view.zoom, 1.0);
        const int32_t id = tarnwick::Document::add_stroke(expected.get(), samples, tools.color,
                                                          brush, expected->active_layer);
        EXPECT_GT(id, 0);
        return expected->strokes.empty() ? std::vector<tarnwick::StrokeSpan>{}
                                         : expected->strokes.front().spans;
    }

    Clock::time_point now = Clock::time_point{} + std::chrono::hours(1);
    CountingFrame frame;
    CDrawmereDoc doc;
    std::unique_ptr<CDrawmereView> view;
};

}  // namespace pen_testing
