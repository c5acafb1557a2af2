// Pen and mouse input of the canvas view, driven by synthesised Qt events on
// the offscreen platform: recorded pen streams reach the document exactly as
// their samples would, the eraser end erases, capture loss cancels, the
// stabiliser tick and the paint pacing follow the view's own clock.

#include "app/view/drawmere_view.h"

#include "app/view/drawmere_doc.h"
#include "app/view/pointer_input_rules.h"
#include "tests/app/view/drawmere_doc_test_support.h"
#include "tests/app/view/pen_test_support.h"

#include <QApplication>
#include <QFocusEvent>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointingDevice>
#include <QTabletEvent>

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using drawmere_doc_testing::capture_log;
using pen_testing::full_pen_capabilities;
using pen_testing::PenInputTest;
using pen_testing::PenReport;
using pen_testing::same_spans;
using pen_testing::send_mouse;
using pen_testing::send_pen;
using pen_testing::TestPen;

std::vector<PenReport> load_pen_stream(const std::string& name) {
    std::ifstream in(std::string(DRAWMERE_TEST_DATA_DIR) + "/pen/" + name);
    std::vector<PenReport> reports;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        fields.imbue(std::locale::classic());
        std::string kind;
        std::string buttons;
        double x = 0;
        double y = 0;
        PenReport report;
        fields >> kind >> x >> y >> report.pressure >> report.tilt_x >> report.tilt_y >> buttons >>
            report.timestamp;
        report.position = QPointF(x, y);
        report.type = kind == "press"     ? QEvent::TabletPress
                      : kind == "release" ? QEvent::TabletRelease
                                          : QEvent::TabletMove;
        if (buttons.find('L') != std::string::npos) report.buttons |= Qt::LeftButton;
        if (buttons.find('M') != std::string::npos) report.buttons |= Qt::MiddleButton;
        reports.push_back(report);
    }
    return reports;
}

TEST_F(PenInputTest, RecordedPenStreamsReachTheDocumentAsTheirSamples) {
    struct Case {
        const char* file;
        int32_t preset;  // the pencil follows pressure, the calligraphy pen tilt
    };
    const Case cases[] = {{"curve.txt", 0}, {"lift.txt", 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        ASSERT_TRUE(doc.OnNewDocument());
        doc.tool_settings.preset = c.preset;
        doc.tool_settings.stabiliser_mode = StabiliserMode::off;
        const std::vector<PenReport> reports = load_pen_stream(c.file);
        ASSERT_GT(reports.size(), 10u);
        TestPen pen(7);
        // What the view must feed: the press, the moves in contact, and the
        // release with pressure 0 and no tilt.
        std::vector<tarnwick::PointerSample> samples;
        const quint64 base = reports.front().timestamp;
        for (const PenReport& report : reports) {
            if (report.type == QEvent::TabletMove && !(report.buttons & Qt::LeftButton)) continue;
            const tarnwick::Vec2 world = world_at(report.position);
            tarnwick::PointerSample sample{world.x,
                                           world.y,
                                           (report.timestamp - base) / 1000.0,
                                           std::clamp(report.pressure, 0.0, 1.0),
                                           report.tilt_x / 90.0,
                                           std::clamp(report.tilt_y / 90.0, -1.0, 1.0)};
            if (report.type == QEvent::TabletRelease) {
                sample.pressure = 0.0;
                sample.tilt_x = sample.tilt_y = 0.0;
            }
            samples.push_back(sample);
        }
        for (const PenReport& report : reports) send_pen(view.get(), pen.tip, report);
        EXPECT_FALSE(view->live_stroke);
        const tarnwick::Document& document = *doc.document;
        ASSERT_EQ(document.strokes.size(), 1u);
        const std::vector<tarnwick::StrokeSpan> expected =
            expected_spans(samples, doc.tool_settings);
        EXPECT_TRUE(same_spans(document.strokes.front().spans, expected));
        // The comparison sees pressure or tilt: a release fed at full
        // pressure with its tilt would have made another stroke.
        samples.back().pressure = 1.0;
        samples.back().tilt_x = reports.back().tilt_x / 90.0;
        EXPECT_FALSE(same_spans(expected_spans(samples, doc.tool_settings), expected));
    }
}

TEST_F(PenInputTest, MouseStrokeTimesCountFromThePressEvent) {
    doc.tool_settings.stabiliser_mode = StabiliserMode::off;
    const QPointF points[] = {{40, 50}, {60, 58}, {85, 70}, {120, 66}, {150, 90}};
    const quint64 stamps[] = {9000, 9016, 9030, 9047, 9070};
    std::vector<tarnwick::PointerSample> samples;
    for (size_t i = 0; i < 5; ++i) {
        const tarnwick::Vec2 world = world_at(points[i]);
        samples.push_back({world.x, world.y, (stamps[i] - stamps[0]) / 1000.0, 1.0, 0.0, 0.0});
    }
    send_mouse(view.get(), QEvent::MouseButtonPress, points[0], Qt::LeftButton, Qt::LeftButton,
               stamps[0]);
    EXPECT_TRUE(view->holds_capture);
    for (size_t i = 1; i < 4; ++i) {
        // The steady clock plays no part in a mouse sample's time.
        now += std::chrono::milliseconds(100);
        send_mouse(view.get(), QEvent::MouseMove, points[i], Qt::NoButton, Qt::LeftButton,
                   stamps[i]);
    }
    send_mouse(view.get(), QEvent::MouseButtonRelease, points[4], Qt::LeftButton, Qt::NoButton,
               stamps[4]);
    EXPECT_FALSE(view->holds_capture);
    ASSERT_EQ(doc.document->strokes.size(), 1u);
    EXPECT_TRUE(same_spans(doc.document->strokes.front().spans,
                           expected_spans(samples, doc.tool_settings)));
}

// A tool key pressed in the middle of a mouse stroke changes the tool for the next press; the
// stroke goes on with every sample of its path. With the text tool chosen, moves went to the
// text tool instead, and the stroke jumped straight to the release point.
TEST_F(PenInputTest, AMouseStrokeKeepsEverySampleWhicheverToolKeyIsPressedDuringIt) {
    struct Case {
        const char* name;
        int key;
    };
    const Case cases[] = {{"T, the text tool", 'T'}, {"A, the arrow", 'A'},
                          {"R, the rectangle", 'R'}, {"E, the eraser", 'E'},
                          {"B, the pen", 'B'},       {"5, a preset", '5'}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(doc.OnNewDocument());
        view->OnInitialUpdate();
        doc.tool_settings.tool = ToolKind::pen;
        doc.tool_settings.stabiliser_mode = StabiliserMode::off;
        view->tool_changed(true);
        const ToolSettings tools = doc.tool_settings;
        // Right, then the key, then 200 px down and back up, as a user would.
        std::vector<QPointF> path;
        for (int step = 0; step <= 4; ++step) path.push_back({30.0 + 25 * step, 20});
        const size_t key_after = path.size();
        for (int step = 1; step <= 8; ++step) path.push_back({130, 20.0 + 25 * step});
        for (int step = 1; step <= 8; ++step) path.push_back({130.0 + 5 * step, 220.0 - 25 * step});
        std::vector<tarnwick::PointerSample> samples;
        for (size_t i = 0; i < path.size(); ++i) {
            const tarnwick::Vec2 world = world_at(path[i]);
            samples.push_back({world.x, world.y, 0.01 * static_cast<double>(i), 1.0, 0.0, 0.0});
        }
        const quint64 base = 5000;
        for (size_t i = 0; i < path.size(); ++i) {
            const quint64 stamp = base + 10 * i;
            if (i == 0) {
                send_mouse(view.get(), QEvent::MouseButtonPress, path[i], Qt::LeftButton,
                           Qt::LeftButton, stamp);
            } else if (i + 1 == path.size()) {
                send_mouse(view.get(), QEvent::MouseButtonRelease, path[i], Qt::LeftButton,
                           Qt::NoButton, stamp);
            } else {
                send_mouse(view.get(), QEvent::MouseMove, path[i], Qt::NoButton, Qt::LeftButton,
                           stamp);
            }
            if (i + 1 == key_after) {
                EXPECT_TRUE(view->handle_key(c.key, true, false, false, false));
                view->handle_key(c.key, false, false, false, false);
                EXPECT_TRUE(view->live_stroke);
            }
        }
        EXPECT_FALSE(view->live_stroke);
        ASSERT_EQ(doc.document->strokes.size(), 1u);
        EXPECT_TRUE(
            same_spans(doc.document->strokes.front().spans, expected_spans(samples, tools)));
    }
}

// The barrel button is read at the tip's press only: pressed and released while the pen
// touches, it neither ends the stroke nor drops any of it (Qt reports its change as a press
// and a release of the middle button, with the tip still down); held at the press, it pans
// until the tip is lifted; clicked while the pen hovers, it starts nothing.
TEST_F(PenInputTest, TheBarrelButtonCountsOnlyAtTheTipsPress) {
    doc.tool_settings.stabiliser_mode = StabiliserMode::off;
    const ToolSettings tools = doc.tool_settings;
    TestPen pen(12);
    const Qt::MouseButtons tip = Qt::LeftButton;
    const Qt::MouseButtons tip_and_barrel = Qt::LeftButton | Qt::MiddleButton;
    const std::vector<PenReport> stroke = {
        {QEvent::TabletPress, {40, 60}, 0.5, 0, 0, tip, 100},
        {QEvent::TabletMove, {60, 64}, 0.6, 0, 0, tip, 110},
        {QEvent::TabletPress, {75, 70}, 0.7, 0, 0, tip_and_barrel, 120, Qt::MiddleButton},
        {QEvent::TabletMove, {95, 80}, 0.7, 0, 0, tip_and_barrel, 130},
        {QEvent::TabletRelease, {110, 88}, 0.6, 0, 0, tip, 140, Qt::MiddleButton},
        {QEvent::TabletMove, {140, 96}, 0.5, 0, 0, tip, 150},
        {QEvent::TabletMove, {170, 100}, 0.4, 0, 0, tip, 160},
        {QEvent::TabletRelease, {180, 104}, 0, 0, 0, Qt::NoButton, 170},
    };
    std::vector<tarnwick::PointerSample> samples;
    for (const PenReport& report : stroke) {
        const tarnwick::Vec2 world = world_at(report.position);
        samples.push_back(
            {world.x, world.y, (report.timestamp - 100) / 1000.0, report.pressure, 0.0, 0.0});
    }
    for (size_t i = 0; i + 1 < stroke.size(); ++i) {
        send_pen(view.get(), pen.tip, stroke[i]);
        EXPECT_TRUE(view->live_stroke) << "after report " << i;
        EXPECT_FALSE(view->panning);
    }
    send_pen(view.get(), pen.tip, stroke.back());
    EXPECT_FALSE(view->live_stroke);
    ASSERT_EQ(doc.document->strokes.size(), 1u);
    EXPECT_TRUE(same_spans(doc.document->strokes.front().spans, expected_spans(samples, tools)));

    // Held as the tip touches: a pan, which letting the barrel go does not end.
    const tarnwick::CanvasView before = doc.view;
    send_pen(view.get(), pen.tip,
             {QEvent::TabletPress, {100, 100}, 0.5, 0, 0, tip_and_barrel, 300});
    EXPECT_TRUE(view->panning);
    send_pen(view.get(), pen.tip,
             {QEvent::TabletRelease, {110, 100}, 0.5, 0, 0, tip, 310, Qt::MiddleButton});
    EXPECT_TRUE(view->panning);
    send_pen(view.get(), pen.tip, {QEvent::TabletMove, {130, 100}, 0.5, 0, 0, tip, 320});
    send_pen(view.get(), pen.tip, {QEvent::TabletRelease, {130, 100}, 0, 0, 0, Qt::NoButton, 330});
    EXPECT_FALSE(view->panning);
    EXPECT_NE(doc.view.center_x, before.center_x) << "the pan moved the view";

    // Clicked in the air: nothing.
    send_pen(view.get(), pen.tip,
             {QEvent::TabletPress, {60, 60}, 0, 0, 0, Qt::MiddleButton, 400, Qt::MiddleButton});
    EXPECT_FALSE(view->panning || view->live_stroke);
    send_pen(view.get(), pen.tip,
             {QEvent::TabletRelease, {60, 60}, 0, 0, 0, Qt::NoButton, 410, Qt::MiddleButton});
    EXPECT_FALSE(view->panning || view->live_stroke);
    EXPECT_EQ(doc.document->strokes.size(), 1u);
}

// An automation stroke is built from samples on the script clock alone, with
// the time-based default stabiliser: the steady clock and the live-stroke
// tick add nothing, also when a pan that begins meanwhile ends the stroke.
TEST_F(PenInputTest, AutomationStrokeEndedByAPanKeepsTheScriptClock) {
    ASSERT_EQ(doc.tool_settings.stabiliser_mode, StabiliserMode::ema);
    const QPointF points[] = {{40, 50}, {60, 58}, {85, 70}};
    const double times[] = {
        0.0, 0.004 * std::sqrt(20.0 * 20.0 + 8.0 * 8.0),
        0.004 * std::sqrt(20.0 * 20.0 + 8.0 * 8.0) + 0.004 * std::sqrt(25.0 * 25.0 + 12.0 * 12.0)};
    std::vector<tarnwick::PointerSample> samples;
    for (size_t i = 0; i < 3; ++i) {
        const tarnwick::Vec2 world = world_at(points[i]);
        samples.push_back({world.x, world.y, times[i], 1.0, 0.0, 0.0});
    }
    // The pan ends the stroke where it was, 1 ms later on the script clock (a
    // last sample that adds nothing to the path).
    samples.push_back(samples.back());
    samples.back().t = times[2] + 0.001;

    ASSERT_TRUE(view->agent_pointer_down(points[0].x(), points[0].y(), 1.0, false));
    EXPECT_FALSE(view->window_timers().is_active(timer_live_stroke));
    for (size_t i = 1; i < 3; ++i) {
        now += std::chrono::milliseconds(700);
        view->live_stroke_tick();
        EXPECT_TRUE(view->agent_pointer_move(points[i].x(), points[i].y(), 1.0));
    }
    now += std::chrono::milliseconds(700);
    view->live_stroke_tick();
    ASSERT_EQ(doc.document->live_stroke.samples.size(), 3u);
    for (size_t i = 0; i < 3; ++i)
        EXPECT_NEAR(doc.document->live_stroke.samples[i].t, times[i], 1e-15);

    send_mouse(view.get(), QEvent::MouseButtonPress, {200, 200}, Qt::MiddleButton, Qt::MiddleButton,
               5000);
    EXPECT_TRUE(view->panning);
    EXPECT_FALSE(view->live_stroke);
    ASSERT_EQ(doc.document->strokes.size(), 1u);
    EXPECT_TRUE(same_spans(doc.document->strokes.front().spans,
                           expected_spans(samples, doc.tool_settings)));
    send_mouse(view.get(), QEvent::MouseButtonRelease, {200, 200}, Qt::MiddleButton, Qt::NoButton,
               5010);
}

TEST_F(PenInputTest, EraserEndErasesWithTheCrossedRing) {
    doc.tool_settings.size_px = 20;
    TestPen pen(9);
    PenReport press{QEvent::TabletPress, {100, 100}, 0.5, 0, 0, Qt::LeftButton, 1000};
    std::string log;
    const auto lines = capture_log([&] { send_pen(view.get(), pen.eraser, press); });
    EXPECT_NE(lines.out.find("PERF Stroke begin id=1 source=pen tool=eraser preset=1"),
              std::string::npos)
        << lines.out;
    ASSERT_TRUE(view->live_stroke);
    EXPECT_TRUE(view->pen_eraser);
    // The ring's cross is black three pixels right of its centre; the plain
    // ring leaves the paper there.
    const QImage crossed = view->grab().toImage();
    EXPECT_EQ(qGray(crossed.pixel(103, 100)), 0);
    PenReport release = press;
    release.type = QEvent::TabletRelease;
    release.buttons = Qt::NoButton;
    release.timestamp = 1040;
    const auto end_lines = capture_log([&] { send_pen(view.get(), pen.eraser, release); });
    EXPECT_NE(end_lines.out.find("source=pen spans="), std::string::npos) << end_lines.out;
    EXPECT_FALSE(view->pen_eraser);
    ASSERT_EQ(doc.document->strokes.size(), 1u);
    EXPECT_EQ(doc.document->strokes.front().erase, 1);
    EXPECT_EQ(doc.tool_settings.tool, ToolKind::pen);
    const QImage plain = view->grab().toImage();
    EXPECT_GT(qGray(plain.pixel(103, 100)), 200);
}

TEST_F(PenInputTest, PressureAndTiltReadings) {
    struct Case {
        const char* name;
        QInputDevice::Capabilities capabilities;
        double pressure;
        double tilt_x;
        double expected_pressure;
        double expected_tilt_x;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {"over full scale", full_pen_capabilities, 1.2, 30, 1.0, 30.0 / 90.0},
        {"NaN pressure", full_pen_capabilities, nan, -120, 1.0, -1.0},
        {"no pressure reported", QInputDevice::Capability::Position, 0.3, 45, 1.0, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(doc.OnNewDocument());
        TestPen pen(11, c.capabilities);
        send_pen(view.get(), pen.tip,
                 {QEvent::TabletPress, {50, 60}, c.pressure, c.tilt_x, 0, Qt::LeftButton, 500});
        send_pen(view.get(), pen.tip,
                 {QEvent::TabletMove, {70, 65}, c.pressure, c.tilt_x, 0, Qt::LeftButton, 505});
        const tarnwick::LiveStrokeState& live = doc.document->live_stroke;
        ASSERT_TRUE(live.active);
        ASSERT_EQ(live.samples.size(), 2u);
        for (const tarnwick::PointerSample& sample : live.samples) {
            EXPECT_EQ(sample.pressure, c.expected_pressure);
            EXPECT_EQ(sample.tilt_x, c.expected_tilt_x);
        }
        EXPECT_EQ(live.samples[1].t, 0.005);
        send_pen(view.get(), pen.tip,
                 {QEvent::TabletRelease, {70, 65}, 0, 0, 0, Qt::NoButton, 510});
    }
}

TEST_F(PenInputTest, PressesDuringAStrokeAreIgnored) {
    TestPen first(21);
    TestPen second(22);
    send_mouse(view.get(), QEvent::MouseButtonPress, {40, 40}, Qt::LeftButton, Qt::LeftButton, 100);
    send_pen(view.get(), first.tip, {QEvent::TabletPress, {90, 90}, 1, 0, 0, Qt::LeftButton, 110});
    EXPECT_EQ(view->stroke_source, InputSource::mouse);
    send_mouse(view.get(), QEvent::MouseButtonRelease, {60, 40}, Qt::LeftButton, Qt::NoButton, 130);
    send_pen(view.get(), first.tip, {QEvent::TabletPress, {90, 90}, 1, 0, 0, Qt::LeftButton, 140});
    send_pen(view.get(), second.tip, {QEvent::TabletPress, {20, 20}, 1, 0, 0, Qt::LeftButton, 150});
    send_mouse(view.get(), QEvent::MouseButtonPress, {30, 30}, Qt::LeftButton, Qt::LeftButton, 160);
    EXPECT_EQ(view->stroke_source, InputSource::pen);
    // The other pen's release does not end this pen's stroke.
    send_pen(view.get(), second.tip, {QEvent::TabletRelease, {20, 20}, 0, 0, 0, Qt::NoButton, 170});
    EXPECT_TRUE(view->live_stroke);
    send_pen(view.get(), first.tip, {QEvent::TabletRelease, {95, 90}, 0, 0, 0, Qt::NoButton, 180});
    EXPECT_FALSE(view->live_stroke);
    EXPECT_EQ(doc.document->strokes.size(), 2u);
}

TEST_F(PenInputTest, CaptureLossCancelsOnlyItsOwnSource) {
    // A focus-out (and the deactivation and blocking a modal box brings)
    // removes a mouse stroke; running the steps again changes nothing.
    send_mouse(view.get(), QEvent::MouseButtonPress, {40, 40}, Qt::LeftButton, Qt::LeftButton, 100);
    send_mouse(view.get(), QEvent::MouseMove, {80, 60}, Qt::NoButton, Qt::LeftButton, 120);
    ASSERT_TRUE(view->live_stroke);
    const auto lines = capture_log([&] {
        QFocusEvent focus_out(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
        QApplication::sendEvent(view.get(), &focus_out);
        QEvent deactivate(QEvent::WindowDeactivate);
        QApplication::sendEvent(view.get(), &deactivate);
        QEvent blocked(QEvent::WindowBlocked);
        QApplication::sendEvent(view.get(), &blocked);
    });
    EXPECT_EQ(lines.out, "[INFO] Live stroke cancelled (capture lost)\n");
    EXPECT_FALSE(view->live_stroke);
    EXPECT_TRUE(doc.document->strokes.empty());

    // A pen released and then out of range keeps its stroke; one that leaves
    // range while drawing loses it.
    TestPen pen(31);
    QTabletEvent leave(QEvent::TabletLeaveProximity, &pen.tip, QPointF(), QPointF(), 0, 0, 0, 0, 0,
                       0, Qt::NoModifier, Qt::NoButton, Qt::NoButton);
    send_pen(view.get(), pen.tip, {QEvent::TabletPress, {50, 50}, 1, 0, 0, Qt::LeftButton, 200});
    send_pen(view.get(), pen.tip, {QEvent::TabletMove, {70, 50}, 1, 0, 0, Qt::LeftButton, 210});
    send_pen(view.get(), pen.tip, {QEvent::TabletRelease, {80, 50}, 0, 0, 0, Qt::NoButton, 220});
    view->pen_left_proximity(leave);
    EXPECT_EQ(doc.document->strokes.size(), 1u);
    send_pen(view.get(), pen.tip, {QEvent::TabletPress, {50, 90}, 1, 0, 0, Qt::LeftButton, 300});
    send_pen(view.get(), pen.tip, {QEvent::TabletMove, {90, 90}, 1, 0, 0, Qt::LeftButton, 310});
    // The mouse's capture loss leaves the pen stroke alone.
    view->mouse_capture_lost();
    EXPECT_TRUE(view->live_stroke);
    const auto pen_lines = capture_log([&] { view->pen_left_proximity(leave); });
    EXPECT_EQ(pen_lines.out, "[INFO] Live stroke cancelled (pen capture lost)\n");
    EXPECT_FALSE(view->live_stroke);
    EXPECT_EQ(doc.document->strokes.size(), 1u);
}

// The focus leaving the view is a lost capture only when a popup or another
// window takes it (and with it the pointer). The focus moving on to another
// control of the window, as when the mouse clicks a pane while the pen draws,
// leaves a stroke of either device running to its release with every sample.
// Before, every focus-out removed the stroke being drawn.
TEST_F(PenInputTest, OnlyAFocusThatTakesThePointerEndsAStroke) {
    struct Case {
        Qt::FocusReason reason;
        bool ends;
    };
    const Case cases[] = {
        {Qt::MouseFocusReason, false},   {Qt::TabFocusReason, false},
        {Qt::BacktabFocusReason, false}, {Qt::ShortcutFocusReason, false},
        {Qt::OtherFocusReason, false},   {Qt::ActiveWindowFocusReason, true},
        {Qt::PopupFocusReason, true},    {Qt::MenuBarFocusReason, true},
    };
    TestPen pen(32);
    quint64 time = 100;
    for (const Case& c : cases) {
        for (const bool by_pen : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.reason << (by_pen ? " pen" : " mouse"));
            ASSERT_TRUE(doc.OnNewDocument());
            view->OnInitialUpdate();
            const auto sample = [&](QEvent::Type type, QPointF at) {
                pen_testing::send_pointer(view.get(), by_pen ? &pen.tip : nullptr, type, at,
                                          time += 10);
            };
            sample(QEvent::MouseButtonPress, {40, 40});
            sample(QEvent::MouseMove, {80, 60});
            ASSERT_TRUE(view->live_stroke);
            QFocusEvent focus_out(QEvent::FocusOut, c.reason);
            capture_log([&] { QApplication::sendEvent(view.get(), &focus_out); });
            EXPECT_EQ(view->live_stroke, !c.ends);
            sample(QEvent::MouseMove, {120, 90});
            sample(QEvent::MouseButtonRelease, {130, 95});
            EXPECT_FALSE(view->live_stroke);
            ASSERT_EQ(doc.document->strokes.size(), c.ends ? 0u : 1u);
            if (!c.ends) {
                EXPECT_EQ(view->stroke_updates, 2u) << "each move after the press is in it";
            }
        }
    }
}

TEST_F(PenInputTest, StabiliserTickRunsOnlyForTimedModes) {
    struct Case {
        StabiliserMode mode;
        double strength;
        bool ticks;
    };
    const Case cases[] = {
        {StabiliserMode::off, 0.5, false},    {StabiliserMode::string, 0.5, false},
        {StabiliserMode::average, 0.5, true}, {StabiliserMode::ema, 0.5, true},
        {StabiliserMode::inertia, 0.5, true}, {StabiliserMode::ema, 0.0, false},
    };
    TestPen pen(41);
    quint64 stamp = 1000;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "mode " << static_cast<int>(c.mode) << " strength " << c.strength);
        doc.tool_settings.stabiliser_mode = c.mode;
        doc.tool_settings.stabiliser = c.strength;
        send_pen(view.get(), pen.tip,
                 {QEvent::TabletPress, {50, 50}, 1, 0, 0, Qt::LeftButton, stamp});
        EXPECT_EQ(view->window_timers().is_active(timer_live_stroke), c.ticks);
        if (c.ticks) {
            // Resting before the first move keeps the tick.
            now += std::chrono::milliseconds(16);
            view->live_stroke_tick();
            EXPECT_TRUE(view->window_timers().is_active(timer_live_stroke));
            send_pen(view.get(), pen.tip,
                     {QEvent::TabletMove, {60, 52}, 1, 0, 0, Qt::LeftButton, stamp + 20});
            for (int tick = 0; tick < 4; ++tick) {
                now += std::chrono::milliseconds(16);
                view->live_stroke_tick();
            }
            const std::vector<tarnwick::PointerSample>& fed = doc.document->live_stroke.samples;
            ASSERT_EQ(fed.size(), 6u);
            for (size_t i = 1; i < fed.size(); ++i) EXPECT_GT(fed[i].t, fed[i - 1].t);
            EXPECT_DOUBLE_EQ(fed.back().t, 0.020 + 4 * 0.016);
        }
        send_pen(view.get(), pen.tip,
                 {QEvent::TabletRelease, {60, 52}, 0, 0, 0, Qt::NoButton, stamp + 200});
        EXPECT_FALSE(view->window_timers().is_active(timer_live_stroke));
        stamp += 1000;
    }
}

TEST_F(PenInputTest, StrokePaintsAtOnceAtMostEvery16Milliseconds) {
    TestPen pen(51);
    const uint64_t frames_before = view->statistics.frames;
    send_pen(view.get(), pen.tip, {QEvent::TabletPress, {20, 20}, 1, 0, 0, Qt::LeftButton, 0});
    // The first dab shows at once.
    EXPECT_EQ(view->statistics.frames, frames_before + 1);
    for (int step = 1; step <= 32; ++step) {
        now += std::chrono::milliseconds(2);
        send_pen(view.get(), pen.tip,
                 {QEvent::TabletMove,
                  {20.0 + 4 * step, 20.0 + step},
                  1,
                  0,
                  0,
                  Qt::LeftButton,
                  static_cast<quint64>(2 * step)});
    }
    // 64 ms of samples 2 ms apart: painted at 16, 32, 48 and 64 ms only.
    EXPECT_EQ(view->statistics.frames, frames_before + 5);
    EXPECT_EQ(view->stroke_updates, 32u);
    send_pen(view.get(), pen.tip, {QEvent::TabletRelease, {148, 52}, 0, 0, 0, Qt::NoButton, 66});
}

TEST_F(PenInputTest, MouseDoubleClickWithThePenMakesTwoStrokes) {
    // As X delivers one: press, release, double click, release.
    const QPointF at(100, 100);
    send_mouse(view.get(), QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton, 10);
    send_mouse(view.get(), QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton, 60);
    send_mouse(view.get(), QEvent::MouseButtonDblClick, at, Qt::LeftButton, Qt::LeftButton, 150);
    send_mouse(view.get(), QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton, 200);
    EXPECT_FALSE(view->live_stroke);
    EXPECT_EQ(doc.document->strokes.size(), 2u);
}

TEST_F(PenInputTest, AStrokeTheDocumentEndedItselfStillClearsTheViewsFlags) {
    // Saving ends the document's live stroke before the release comes.
    send_mouse(view.get(), QEvent::MouseButtonPress, {40, 40}, Qt::LeftButton, Qt::LeftButton, 100);
    send_mouse(view.get(), QEvent::MouseMove, {90, 60}, Qt::NoButton, Qt::LeftButton, 120);
    tarnwick::Document::end_live_stroke(doc.document.get());
    const auto lines = capture_log([&] {
        send_mouse(view.get(), QEvent::MouseButtonRelease, {95, 60}, Qt::LeftButton, Qt::NoButton,
                   130);
    });
    EXPECT_NE(lines.out.find("source=mouse spans=0 added_objects=1 total_objects=1"),
              std::string::npos)
        << lines.out;
    EXPECT_FALSE(view->live_stroke);
    EXPECT_EQ(view->stroke_source, InputSource::none);
    EXPECT_FALSE(view->holds_capture);
    EXPECT_FALSE(view->window_timers().is_active(timer_live_stroke));
    // The same for a cancel.
    send_mouse(view.get(), QEvent::MouseButtonPress, {40, 80}, Qt::LeftButton, Qt::LeftButton, 200);
    tarnwick::Document::end_live_stroke(doc.document.get());
    capture_log([&] { view->cancel_stroke("Escape"); });
    EXPECT_FALSE(view->live_stroke);
    EXPECT_EQ(doc.document->strokes.size(), 2u);
}

TEST_F(PenInputTest, TheRingFollowsAHoveringPenAndLeavesWithIt) {
    TestPen pen(61);
    send_pen(view.get(), pen.tip, {QEvent::TabletMove, {123.6, 77.2}, 0, 0, 0, Qt::NoButton, 10});
    EXPECT_TRUE(view->cursor_in_view);
    EXPECT_EQ(view->cursor_pos, QPoint(124, 77));
    EXPECT_TRUE(doc.document->strokes.empty());
    QTabletEvent leave(QEvent::TabletLeaveProximity, &pen.tip, QPointF(), QPointF(), 0, 0, 0, 0, 0,
                       0, Qt::NoModifier, Qt::NoButton, Qt::NoButton);
    view->pen_left_proximity(leave);
    EXPECT_FALSE(view->cursor_in_view);
    // The pointer leaving the window mid-stroke keeps the ring with the stroke.
    send_mouse(view.get(), QEvent::MouseMove, {40, 40}, Qt::NoButton, Qt::NoButton, 90);
    send_mouse(view.get(), QEvent::MouseButtonPress, {40, 40}, Qt::LeftButton, Qt::LeftButton, 100);
    QEvent leave_window(QEvent::Leave);
    QApplication::sendEvent(view.get(), &leave_window);
    EXPECT_TRUE(view->cursor_in_view);
    send_mouse(view.get(), QEvent::MouseButtonRelease, {40, 40}, Qt::LeftButton, Qt::NoButton, 120);
    QApplication::sendEvent(view.get(), &leave_window);
    EXPECT_FALSE(view->cursor_in_view);
}

// The pen with the shape and text tools: what the mouse does there, a pen does too.
TEST(PointerInputRules, SampleTimesAndPointerKeys) {
    EXPECT_EQ(seconds_since_press(1250, 1000), 0.25);
    EXPECT_EQ(seconds_since_press(999, 1000), 0.0);
    // Timestamps that wrapped around still give the true difference.
    EXPECT_EQ(seconds_since_press(4, std::numeric_limits<uint64_t>::max() - 5), 0.01);
    EXPECT_NE(pen_pointer_key(3, 4), pen_pointer_key(3, 8));
    EXPECT_NE(pen_pointer_key(0, 0), 0);
}

}  // namespace
