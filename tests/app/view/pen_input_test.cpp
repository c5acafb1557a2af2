// Pen and mouse input of the canvas view, driven by synthesised Qt events on
// the offscreen platform: recorded pen streams reach the document exactly as
// their samples would, the eraser end erases, capture loss cancels, the
// stabiliser tick and the paint pacing follow the view's own clock.

#include "app/view/drawmere_view.h"

#include "app/view/drawmere_doc.h"
#include "app/view/key_state.h"
#include "app/view/pointer_input_rules.h"
#include "app/view/shape_overlay.h"
#include "engine/shape_kinds.h"
#include "tests/app/view/drawmere_doc_test_support.h"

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
using drawmere_doc_testing::CountingFrame;
using Clock = CDrawmereView::Clock;

constexpr QInputDevice::Capabilities full_pen_capabilities =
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
};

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

void send_pen(QWidget* view, const QPointingDevice& device, const PenReport& report) {
    Qt::MouseButton button = Qt::NoButton;
    if (report.type != QEvent::TabletMove) button = Qt::LeftButton;
    QTabletEvent event(report.type, &device, report.position, view->mapToGlobal(report.position),
                       report.pressure, static_cast<float>(report.tilt_x),
                       static_cast<float>(report.tilt_y), 0.0f, 0.0, 0.0f, Qt::NoModifier, button,
                       report.buttons);
    event.setTimestamp(report.timestamp);
    QApplication::sendEvent(view, &event);
}

void send_mouse(QWidget* view, QEvent::Type type, QPointF position, Qt::MouseButton button,
                Qt::MouseButtons buttons, quint64 timestamp) {
    QMouseEvent event(type, position, view->mapToGlobal(position), button, buttons, Qt::NoModifier);
    event.setTimestamp(timestamp);
    QApplication::sendEvent(view, &event);
}

bool same_spans(const std::vector<tarnwick::StrokeSpan>& a,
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
class PenToolTest : public PenInputTest {
protected:
    void choose_tool(ToolKind tool) {
        doc.tool_settings.tool = tool;
        view->tool_changed(true);
    }
    void press(const QPointingDevice& device, QPointF at) {
        send_pen(view.get(), device, {QEvent::TabletPress, at, 0.7, 0, 0, Qt::LeftButton, stamp()});
    }
    void drag_to(const QPointingDevice& device, QPointF at) {
        send_pen(view.get(), device, {QEvent::TabletMove, at, 0.7, 0, 0, Qt::LeftButton, stamp()});
    }
    void hover(const QPointingDevice& device, QPointF at) {
        send_pen(view.get(), device, {QEvent::TabletMove, at, 0, 0, 0, Qt::NoButton, stamp()});
    }
    void lift(const QPointingDevice& device, QPointF at) {
        send_pen(view.get(), device, {QEvent::TabletRelease, at, 0, 0, 0, Qt::NoButton, stamp()});
    }
    // Press, four moves in contact and the lift.
    void pen_drag(const QPointingDevice& device, QPointF from, QPointF to) {
        press(device, from);
        for (int step = 1; step <= 4; ++step) drag_to(device, from + (to - from) * step / 4.0);
        lift(device, to);
    }
    quint64 stamp() { return next_stamp += 10; }
    std::vector<int32_t> shape_strokes() const {
        std::vector<int32_t> ids;
        for (const tarnwick::Stroke& stroke : doc.document->strokes) {
            if (stroke.shape_id != 0) ids.push_back(stroke.id);
        }
        return ids;
    }
    // The client position of a handle of a shape, rounded to a pixel.
    QPointF handle_at(int32_t id, const std::string& name) {
        ShapeOverlay overlay;
        EXPECT_TRUE(view->shape_overlay_geometry(id, overlay));
        for (const ShapeOverlayHandle& handle : overlay.handles) {
            if (handle.name == name)
                return {std::round(handle.position.x), std::round(handle.position.y)};
        }
        ADD_FAILURE() << "no handle " << name;
        return {};
    }
    quint64 next_stamp = 1000;
};

TEST_F(PenToolTest, APenDragMakesOneShapeAsOneHistoryEntry) {
    struct Case {
        const char* name;
        ToolKind tool;
        bool eraser_end;
        int32_t kind;
    };
    const Case cases[] = {
        {"arrow", ToolKind::arrow, false, tarnwick::arrow_shape_kind},
        {"rectangle", ToolKind::rect, false, tarnwick::rect_shape_kind},
        {"rectangle with the eraser end", ToolKind::rect, true, tarnwick::rect_shape_kind},
    };
    TestPen pen(71);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(doc.OnNewDocument());
        view->OnInitialUpdate();
        choose_tool(c.tool);
        pen_drag(c.eraser_end ? pen.eraser : pen.tip, {60, 60}, {220, 170});
        const std::vector<int32_t> shapes = shape_strokes();
        ASSERT_EQ(shapes.size(), 1u);
        EXPECT_EQ(doc.document->strokes.size(), 1u) << "no pen stroke besides";
        EXPECT_EQ(doc.document->journal.size(), 1u);
        EXPECT_EQ(tarnwick::Document::shape_for_stroke(doc.document.get(), shapes[0])->kind,
                  c.kind);
        EXPECT_EQ(view->selected_shape_id, shapes[0]);
        EXPECT_FALSE(view->shape_create);
        EXPECT_FALSE(view->live_stroke);
        EXPECT_EQ(view->pen_pointer_id, 0) << "the lift ended the drag";
        // The undo step takes the whole shape.
        view->undo_redo(false);
        EXPECT_FALSE(shape_stroke_present(doc.document.get(), shapes[0]));
    }
}

TEST_F(PenToolTest, APenHoverHighlightsAHandleAndAPenDragOnItResizesUntilTheLift) {
    TestPen pen(72);
    choose_tool(ToolKind::rect);
    pen_drag(pen.tip, {60, 60}, {220, 170});
    const int32_t rect = shape_strokes().at(0);
    ASSERT_EQ(view->selected_shape_id, rect);
    const tarnwick::Shape before = *tarnwick::Document::shape_for_stroke(doc.document.get(), rect);
    const uint64_t entries = doc.document->journal.size();

    // Hovering over the right edge's handle highlights it; away, nothing is.
    const QPointF east = handle_at(rect, "e");
    hover(pen.tip, east);
    EXPECT_EQ(view->hover_handle, "e");
    hover(pen.tip, {300, 20});
    EXPECT_EQ(view->hover_handle, "");

    // Twice, so that a later drag works as the first did.
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        const QPointF from = handle_at(rect, "e");
        const double hw =
            tarnwick::Document::shape_for_stroke(doc.document.get(), rect)->scalars.at("hw");
        press(pen.tip, from);
        EXPECT_TRUE(view->handle_drag);
        EXPECT_EQ(view->drag_handle, "e");
        drag_to(pen.tip, from + QPointF(10, 0));
        drag_to(pen.tip, from + QPointF(20, 0));
        lift(pen.tip, from + QPointF(20, 0));
        EXPECT_FALSE(view->handle_drag);
        EXPECT_EQ(view->pen_pointer_id, 0);
        EXPECT_EQ(doc.document->journal.size(), entries + round);
        const tarnwick::Shape now = *tarnwick::Document::shape_for_stroke(doc.document.get(), rect);
        // The edge comes under the pen's pixel, within the half pixel the handle's
        // drawn place was rounded by.
        EXPECT_NEAR(now.scalars.at("hw"), hw + 10, 0.75) << "the right edge went 20 px right";
        // Hovering after the lift moves nothing.
        hover(pen.tip, from + QPointF(60, 30));
        EXPECT_TRUE(tarnwick::shapes_equal(
            now, *tarnwick::Document::shape_for_stroke(doc.document.get(), rect)));
    }
    EXPECT_FALSE(tarnwick::shapes_equal(
        before, *tarnwick::Document::shape_for_stroke(doc.document.get(), rect)));

    // A pen that leaves range in the middle of a drag ends it as a lost mouse grab does: the
    // rectangle springs back and no entry is added.
    const tarnwick::Shape kept = *tarnwick::Document::shape_for_stroke(doc.document.get(), rect);
    const QPointF from = handle_at(rect, "e");
    press(pen.tip, from);
    drag_to(pen.tip, from + QPointF(30, 0));
    ASSERT_TRUE(view->handle_drag);
    QTabletEvent leave(QEvent::TabletLeaveProximity, &pen.tip, QPointF(), QPointF(), 0, 0, 0, 0, 0,
                       0, Qt::NoModifier, Qt::NoButton, Qt::NoButton);
    view->pen_left_proximity(leave);
    EXPECT_FALSE(view->handle_drag);
    EXPECT_TRUE(tarnwick::shapes_equal(
        kept, *tarnwick::Document::shape_for_stroke(doc.document.get(), rect)));
    EXPECT_EQ(doc.document->journal.size(), entries + 2);
}

TEST_F(PenToolTest, APenTapWithTheTextToolStartsANoteThatTakesTypedCharacters) {
    TestPen pen(73);
    choose_tool(ToolKind::text);
    QApplication::setActiveWindow(view.get());
    view->clearFocus();
    ASSERT_FALSE(view->hasFocus());
    press(pen.tip, {80, 90});
    EXPECT_TRUE(view->hasFocus()) << "the keys go where the pen tapped";
    ASSERT_TRUE(view->text_controller);
    EXPECT_NE(view->text_controller->drag_mode, tarnwick::text::TextDragMode::none);
    EXPECT_TRUE(view->window_timers().is_active(timer_text_drag));
    lift(pen.tip, {80, 90});
    EXPECT_EQ(view->text_controller->drag_mode, tarnwick::text::TextDragMode::none);
    EXPECT_FALSE(view->window_timers().is_active(timer_text_drag));
    EXPECT_EQ(view->pen_pointer_id, 0);
    ASSERT_TRUE(view->text_controller->session);
    for (const char* key : {"H", "i"}) {
        QKeyEvent typed(QEvent::KeyPress, key[0] == 'H' ? Qt::Key_H : Qt::Key_I,
                        key[0] == 'H' ? Qt::ShiftModifier : Qt::NoModifier,
                        QString::fromLatin1(key));
        QApplication::sendEvent(view.get(), &typed);
    }
    EXPECT_EQ(view->text_controller->session->buffer.text(), U"Hi");
}

TEST(PointerInputRules, SampleTimesAndPointerKeys) {
    EXPECT_EQ(seconds_since_press(1250, 1000), 0.25);
    EXPECT_EQ(seconds_since_press(999, 1000), 0.0);
    // Timestamps that wrapped around still give the true difference.
    EXPECT_EQ(seconds_since_press(4, std::numeric_limits<uint64_t>::max() - 5), 0.01);
    EXPECT_NE(pen_pointer_key(3, 4), pen_pointer_key(3, 8));
    EXPECT_NE(pen_pointer_key(0, 0), 0);
}

}  // namespace
