// Navigation of the canvas view on the offscreen platform: wheel zoom about
// the pointer, the zoom limits, pans by every means, origin moves that wait
// for the end of a drag and do not show, and eased animations timed by the
// view's own clock, whose end draws what a jump to the same view draws.

#include "app/view/drawmere_view.h"

#include "app/view/command_ids.h"
#include "app/view/drawmere_doc.h"
#include "app/view/key_state.h"
#include "app/view/navigation_rules.h"
#include "tests/app/view/drawmere_doc_test_support.h"
#include "tests/app/view/text_note_test_support.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPointingDevice>
#include <QTabletEvent>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using drawmere_doc_testing::capture_log;
using Clock = CDrawmereView::Clock;

class RecordingFrame : public FrameServices {
public:
    void post_tool_state(bool) override {}
    void set_status_pane(int id, const QString& text) override { panes[id] = text.toStdString(); }
    void refresh_title() override {}
    std::map<int, std::string> panes;
};

void send_wheel(QWidget* view, QPointF at, int delta) {
    QWheelEvent event(at, view->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(view, &event);
}

void send_mouse(QWidget* view, QEvent::Type type, QPointF position, Qt::MouseButton button,
                Qt::MouseButtons buttons) {
    QMouseEvent event(type, position, view->mapToGlobal(position), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(view, &event);
}

double relative_error(tarnwick::Vec2 a, tarnwick::Vec2 b) {
    const double scale = std::max({std::fabs(a.x), std::fabs(a.y), 1e-300});
    return std::max(std::fabs(a.x - b.x), std::fabs(a.y - b.y)) / scale;
}

class NavigationTest : public testing::Test {
protected:
    void SetUp() override {
        set_space_key_held(false);
        doc.set_frame(&frame);
        view = std::make_unique<CDrawmereView>();
        view->set_document(&doc);
        view->resize(800, 600);
        view->OnInitialUpdate();
        view->set_steady_clock([this] { return now; });
        view->show();
        QApplication::processEvents();
    }
    void TearDown() override {
        set_space_key_held(false);
        view.reset();
        doc.set_frame(nullptr);
    }

    // The world point under a client point (no half-pixel offset).
    tarnwick::Vec2 world_under(QPointF point) const {
        return tarnwick::client_to_world(doc.view, {point.x(), point.y()}, view->width(),
                                         view->height());
    }

    // A short stroke of `length` world units along x from `start`, brush `size` wide.
    int32_t add_small_stroke(tarnwick::Vec2 start, double length, double size) {
        std::vector<tarnwick::PointerSample> samples;
        for (int i = 0; i < 6; ++i) {
            samples.push_back({start.x + length * i / 5.0, start.y + (i % 2) * length * 0.2,
                               0.01 * i, 1.0, 0.0, 0.0});
        }
        tarnwick::BrushSettings brush = tarnwick::brush_preset(1);
        brush.size = size;
        return tarnwick::Document::add_stroke(doc.document.get(), samples, {0.1, 0.2, 0.6}, brush,
                                              doc.document->active_layer);
    }

    // The frame as the render command takes it: refined to full quality.
    std::vector<uint8_t> render_frame() {
        std::vector<uint8_t> bytes;
        int32_t width = 0;
        int32_t height = 0;
        EXPECT_TRUE(view->render_to_buffer(&bytes, &width, &height));
        return bytes;
    }

    Clock::time_point now = Clock::time_point{} + std::chrono::hours(1);
    RecordingFrame frame;
    CDrawmereDoc doc;
    std::unique_ptr<CDrawmereView> view;
};

TEST_F(NavigationTest, WheelZoomKeepsThePointUnderThePointer) {
    doc.view = {12.5, -40.0, 2.0, 30.0};
    const QPointF pointer(610.0, 95.0);
    const tarnwick::Vec2 before = world_under(pointer);
    send_wheel(view.get(), pointer, 120);
    EXPECT_DOUBLE_EQ(doc.view.zoom, 2.4);
    EXPECT_LT(relative_error(before, world_under(pointer)), 1e-9);
    // A finer wheel's fraction of a notch counts as it is.
    send_wheel(view.get(), pointer, -60);
    EXPECT_DOUBLE_EQ(doc.view.zoom, 2.4 * std::pow(1.2, -0.5));
    EXPECT_LT(relative_error(before, world_under(pointer)), 1e-9);
    // Outside the client area the wheel is not the view's.
    send_wheel(view.get(), QPointF(900, 100), 120);
    EXPECT_DOUBLE_EQ(doc.view.zoom, 2.4 * std::pow(1.2, -0.5));
    // The saved view follows, in 96-DPI terms, without a revision step.
    EXPECT_EQ(doc.document->stored_view.zoom, doc.view.zoom);
    EXPECT_EQ(doc.document->revision, 0u);
}

TEST_F(NavigationTest, ZoomLimits) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        tarnwick::CanvasView target;
        bool hold_origin;  // a drag holds the origin where it is
        double expected_zoom;
    };
    const double limit_at_1e9 = 1.0 / (1e9 * 256.0 * std::ldexp(1.0, -52));
    const Case cases[] = {
        {"largest zoom near the origin", {3.0, -2.0, 1e15, 0.0}, false, 1e12},
        {"precision at 1e9 while a drag holds the origin",
         {1e9, 0.0, 1e12, 0.0},
         true,
         limit_at_1e9},
        {"the world fills two thirds of 600 px", {0.0, 0.0, 1e-20, 0.0}, false, 2e-10},
        {"NaN zoom", {0.0, 0.0, nan, 0.0}, false, 1e12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        doc.view = {};
        view->panning = c.hold_origin;
        tarnwick::CanvasView target = c.target;
        view->move_view(target);
        view->panning = false;
        EXPECT_DOUBLE_EQ(doc.view.zoom, c.expected_zoom);
    }
    EXPECT_NEAR(limit_at_1e9, 17592.186, 0.001);
    // Without a drag the origin moves under the centre and allows the full zoom.
    tarnwick::CanvasView far{1e9, 0.0, 1e12, 0.0};
    capture_log([&] { view->move_view(far); });
    EXPECT_EQ(doc.view.zoom, 1e12);
    EXPECT_LT(std::fabs(doc.view.center_x), 1.0) << "the origin came to the centre";
}

TEST_F(NavigationTest, PansByMouseMiddleButtonSpaceAndPenBarrel) {
    doc.view = {100.0, 50.0, 4.0, 0.0};
    // Middle button.
    send_mouse(view.get(), QEvent::MouseButtonPress, {300, 300}, Qt::MiddleButton,
               Qt::MiddleButton);
    EXPECT_TRUE(view->panning);
    send_mouse(view.get(), QEvent::MouseMove, {340, 280}, Qt::NoButton, Qt::MiddleButton);
    send_mouse(view.get(), QEvent::MouseButtonRelease, {340, 280}, Qt::MiddleButton, Qt::NoButton);
    EXPECT_FALSE(view->panning);
    EXPECT_DOUBLE_EQ(doc.view.center_x, 100.0 - 40.0 / 4.0);
    EXPECT_DOUBLE_EQ(doc.view.center_y, 50.0 + 20.0 / 4.0);

    // Space and the left button.
    set_space_key_held(true);
    send_mouse(view.get(), QEvent::MouseButtonPress, {300, 300}, Qt::LeftButton, Qt::LeftButton);
    send_mouse(view.get(), QEvent::MouseMove, {260, 300}, Qt::NoButton, Qt::LeftButton);
    send_mouse(view.get(), QEvent::MouseButtonRelease, {260, 300}, Qt::LeftButton, Qt::NoButton);
    set_space_key_held(false);
    EXPECT_DOUBLE_EQ(doc.view.center_x, 100.0);
    EXPECT_TRUE(doc.document->strokes.empty());

    // The pen's barrel button, at a rotation: the grabbed point follows the pen.
    doc.view.rotation_deg = 45.0;
    QPointingDevice pen(
        "barrel pen", 5, QInputDevice::DeviceType::Stylus, QPointingDevice::PointerType::Pen,
        QInputDevice::Capability::Position | QInputDevice::Capability::Pressure, 1, 3);
    auto send_pen = [&](QEvent::Type type, QPointF at, Qt::MouseButtons buttons) {
        QTabletEvent event(type, &pen, at, view->mapToGlobal(at), 0.5, 0, 0, 0, 0, 0,
                           Qt::NoModifier,
                           type == QEvent::TabletMove ? Qt::NoButton : Qt::LeftButton, buttons);
        QApplication::sendEvent(view.get(), &event);
    };
    const tarnwick::Vec2 grabbed = world_under({200, 200});
    send_pen(QEvent::TabletPress, {200, 200}, Qt::LeftButton | Qt::RightButton);
    EXPECT_TRUE(view->panning);
    send_pen(QEvent::TabletMove, {260.5, 170.25}, Qt::LeftButton | Qt::RightButton);
    EXPECT_LT(relative_error(grabbed, world_under({260.5, 170.25})), 1e-12);
    send_pen(QEvent::TabletRelease, {260.5, 170.25}, Qt::NoButton);
    EXPECT_FALSE(view->panning);
    EXPECT_TRUE(doc.document->strokes.empty());

    // Space pressed while the mouse draws does not stop the stroke.
    send_mouse(view.get(), QEvent::MouseButtonPress, {100, 100}, Qt::LeftButton, Qt::LeftButton);
    set_space_key_held(true);
    send_mouse(view.get(), QEvent::MouseMove, {150, 120}, Qt::NoButton, Qt::LeftButton);
    EXPECT_TRUE(view->live_stroke);
    send_mouse(view.get(), QEvent::MouseButtonRelease, {150, 120}, Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(doc.document->strokes.size(), 1u);
}

TEST_F(NavigationTest, TheOriginMovesWhenThePanEndsAndTheFrameDoesNotJump) {
    // Far from the origin and zoomed in so far that precision runs out.
    const tarnwick::Vec2 place{3.0e7, -1.0e7};
    const double zoom = 2.0e5;
    ASSERT_GT(add_small_stroke({place.x - 0.0008, place.y}, 0.0016, 0.0002), 0);
    doc.SetModifiedFlag(false);
    ASSERT_FALSE(doc.IsModified());
    const tarnwick::Vec2 first_point = doc.document->strokes.front().spans.front().p0;

    doc.view = {place.x, place.y, zoom, 0.0};
    view->begin_pan({400, 300});
    view->pan_to({403, 300});
    EXPECT_EQ(doc.document->world_origin.x, 0.0) << "no origin move while panning";
    view->repaint();
    // Both frames at full detail: a busy machine draws approximate frames
    // first, and refinement waits for the pan to end.
    std::vector<uint8_t> before;
    int32_t width = 0;
    int32_t height = 0;
    ASSERT_TRUE(view->render_to_buffer(&before, &width, &height));
    const tarnwick::CanvasView view_before = doc.view;

    const auto lines = capture_log([&] { view->end_pan(); });
    EXPECT_NE(lines.out.find("PERF Frame shift dx="), std::string::npos) << lines.out;
    const tarnwick::Vec2 moved = doc.document->strokes.front().spans.front().p0;
    const tarnwick::Vec2 offset{moved.x - first_point.x, moved.y - first_point.y};
    EXPECT_NE(offset.x, 0.0);
    EXPECT_DOUBLE_EQ(doc.view.center_x, view_before.center_x + offset.x);
    EXPECT_DOUBLE_EQ(doc.view.center_y, view_before.center_y + offset.y);
    EXPECT_FALSE(doc.IsModified()) << "moving the origin keeps a saved drawing clean";

    std::vector<uint8_t> after;
    ASSERT_TRUE(view->render_to_buffer(&after, &width, &height));
    ASSERT_EQ(after.size(), before.size());
    int largest = 0;
    for (size_t i = 0; i < after.size(); ++i) {
        largest = std::max(largest, std::abs(int(after[i]) - int(before[i])));
    }
    RecordProperty("largest_byte_difference", largest);
    EXPECT_LE(largest, 2) << "largest byte difference across the origin move";

    // A second pan here finds the origin where it suits: no further move.
    const auto again = capture_log([&] {
        view->begin_pan({400, 300});
        view->pan_to({390, 300});
        view->end_pan();
    });
    EXPECT_EQ(again.out.find("PERF Frame shift"), std::string::npos);
}

// A note dragged with the text tool holds the origin as a pan does: a zoom during the drag
// leaves it where it is, and it moves when the button goes up.
TEST_F(NavigationTest, TheOriginWaitsForATextDragToEnd) {
    const tarnwick::Vec2 place{3.0e7, -1.0e7};
    doc.tool_settings.tool = ToolKind::text;
    view->tool_changed(true);
    doc.view = {place.x, place.y, 2.0e5, 0.0};
    send_mouse(view.get(), QEvent::MouseButtonPress, {200, 200}, Qt::LeftButton, Qt::LeftButton);
    ASSERT_TRUE(view->text_controller);
    ASSERT_NE(view->text_controller->drag_mode, tarnwick::text::TextDragMode::none);
    tarnwick::CanvasView closer = doc.view;
    closer.zoom *= 1.2;
    ASSERT_EQ(doc.document->world_origin.x, 0.0);
    ASSERT_TRUE(doc.document->needs_origin_shift(closer.center_x, closer.center_y, closer.zoom));
    view->move_view(closer, QPointF(200, 200));
    EXPECT_EQ(doc.document->world_origin.x, 0.0) << "no origin move during the drag";
    send_mouse(view.get(), QEvent::MouseMove, {260, 200}, Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(doc.document->world_origin.x, 0.0);
    const auto lines = capture_log([&] {
        send_mouse(view.get(), QEvent::MouseButtonRelease, {260, 200}, Qt::LeftButton,
                   Qt::NoButton);
    });
    EXPECT_EQ(view->text_controller->drag_mode, tarnwick::text::TextDragMode::none);
    EXPECT_NE(doc.document->world_origin.x, 0.0) << "moved at the release";
    EXPECT_NE(lines.out.find("PERF Frame shift dx="), std::string::npos) << lines.out;
}

TEST_F(NavigationTest, AnAnimationEndsOnTheSameContentAcrossAnOriginMove) {
    const tarnwick::Vec2 place{4.0e7, 2.0e7};
    ASSERT_GT(add_small_stroke(place, 0.001, 0.0002), 0);
    const tarnwick::Vec2 first_point = doc.document->strokes.front().spans.front().p0;
    const tarnwick::CanvasView target{place.x, place.y, 1.0e5, 0.0};
    capture_log([&] {
        view->animate_view_to(target, std::nullopt, 240);
        for (int step = 1; step <= 16 && view->animating; ++step) {
            now += std::chrono::milliseconds(16);
            view->animation_tick();
        }
    });
    EXPECT_FALSE(view->animating);
    const tarnwick::Vec2 moved = doc.document->strokes.front().spans.front().p0;
    ASSERT_NE(moved.x, first_point.x) << "the origin moved on the way";
    EXPECT_DOUBLE_EQ(doc.view.center_x, place.x + (moved.x - first_point.x));
    EXPECT_DOUBLE_EQ(doc.view.center_y, place.y + (moved.y - first_point.y));
    EXPECT_EQ(doc.view.zoom, 1.0e5);
}

TEST_F(NavigationTest, AnimationEasesWithTheViewsClock) {
    const tarnwick::CanvasView from{0.0, 0.0, 1.0, 0.0};
    const tarnwick::CanvasView to{100.0, 50.0, 8.0, 60.0};
    doc.view = from;
    view->animate_view_to(to, std::nullopt, 200);
    EXPECT_TRUE(view->window_timers().is_active(timer_view_animation));
    EXPECT_EQ(doc.view.zoom, 1.0) << "the first tick runs at once";
    struct Step {
        int at_ms;
        double eased;
    };
    for (const Step step : {Step{50, 0.15625}, Step{100, 0.5}}) {
        SCOPED_TRACE(step.at_ms);
        now = view->anim_start + std::chrono::milliseconds(step.at_ms);
        view->animation_tick();
        EXPECT_DOUBLE_EQ(smoothstep(step.at_ms / 200.0), step.eased);
        EXPECT_DOUBLE_EQ(doc.view.zoom, std::pow(8.0, step.eased));
        EXPECT_DOUBLE_EQ(doc.view.center_x, 100.0 * step.eased);
        EXPECT_DOUBLE_EQ(doc.view.rotation_deg, 60.0 * step.eased);
    }
    now = view->anim_start + std::chrono::milliseconds(200);
    view->animation_tick();
    EXPECT_FALSE(view->animating);
    EXPECT_FALSE(view->window_timers().is_active(timer_view_animation));
    EXPECT_EQ(doc.view, to);

    // With an anchor, the anchored world point stays under it at every step.
    const QPointF anchor(150, 420);
    const tarnwick::Vec2 anchored = world_under(anchor);
    view->animate_view_to({-30.0, 10.0, 0.5, 0.0}, anchor, 240);
    for (int step = 1; view->animating && step < 30; ++step) {
        now += std::chrono::milliseconds(16);
        view->animation_tick();
        if (view->animating) {
            EXPECT_LT(relative_error(anchored, world_under(anchor)), 1e-9);
        }
    }

    // Under 2 pixels and 2 % it jumps without the timer.
    const tarnwick::CanvasView near{doc.view.center_x + 1.5 / doc.view.zoom, doc.view.center_y,
                                    doc.view.zoom * 1.015, 0.0};
    view->animate_view_to(near, std::nullopt, 200);
    EXPECT_FALSE(view->animating);
    EXPECT_FALSE(view->window_timers().is_active(timer_view_animation));
    EXPECT_EQ(doc.view, near);
}

// Notes of 2.8 pixels at B lie between the two thresholds of their outlines:
// they keep the outlines a settled frame at A gave them. The steps of a fly
// from A to B are drawn at whatever zooms the clock gives, here as previews,
// as on a slow machine; neither may change the kept levels, so every fly ends
// on the bytes and levels of a jump from A to B.
TEST_F(NavigationTest, AFlyEndsOnTheBytesOfAJumpWhateverTheTimesOfItsSteps) {
    for (uint64_t id = 1; id <= 12; ++id) {
        const tarnwick::Vec2 world{-330.0 + 160.0 * static_cast<double>((id - 1) % 4),
                                   -200.0 + 130.0 * static_cast<double>((id - 1) / 4)};
        view_testing::add_note(doc, id, U"small words between the thresholds", world, 2.8);
    }
    const tarnwick::CanvasView a{0.0, 0.0, 2.0, 0.0};
    const tarnwick::CanvasView b{40.0, 20.0, 1.0, 0.0};
    constexpr double slow_us_per_px = 1e6;  // every step a preview
    const auto go_to = [this](tarnwick::CanvasView target) {
        view->us_per_px = 0.0;
        view->move_view(target);
    };
    std::vector<uint8_t> jumped;
    std::vector<int32_t> jumped_levels;
    capture_log([&] {
        go_to(a);
        render_frame();
        go_to(b);
        jumped = render_frame();
        jumped_levels = doc.text_engine->detail_levels();
    });
    ASSERT_EQ(jumped_levels, std::vector<int32_t>(12, 0)) << "the notes kept their outlines";

    // Milliseconds after the start at which steps are drawn; the last tick,
    // at 240 ms, ends the fly.
    const std::vector<std::vector<int>> schedules = {
        {16, 32, 48, 64, 80, 96, 112, 128, 144, 160, 176, 192, 208, 224},
        {5, 200},
        {120},
        {1, 2, 3, 230, 239},
        {},
    };
    for (const std::vector<int>& schedule : schedules) {
        SCOPED_TRACE(testing::Message() << schedule.size() << " steps");
        std::vector<uint8_t> flown;
        capture_log([&] {
            go_to(a);
            render_frame();
            view->us_per_px = slow_us_per_px;
            view->animate_view_to(b, std::nullopt, 240);
            for (const int at : schedule) {
                view->us_per_px = slow_us_per_px;
                now = view->anim_start + std::chrono::milliseconds(at);
                view->animation_tick();
                ASSERT_TRUE(view->animating);
            }
            view->us_per_px = 0.0;
            now = view->anim_start + std::chrono::milliseconds(240);
            view->animation_tick();
            ASSERT_FALSE(view->animating);
            flown = render_frame();
        });
        EXPECT_EQ(doc.view, b);
        EXPECT_EQ(doc.text_engine->detail_levels(), jumped_levels);
        EXPECT_TRUE(flown == jumped) << "the fly's steps left traces in its end";
    }
}

// A view the script passes through without a render still counts: zoomed in
// from 2 to 3.5 pixels the notes take outlines, and back at 2.8 pixels,
// inside the band, they keep them. A frame served by reprojection draws no
// note at full size and a preview keeps nothing, so the levels are kept as
// the view settles, on a quiet machine and on a slow one alike.
TEST_F(NavigationTest, AViewPassedThroughKeepsItsLevelsAsARenderedOneWould) {
    for (uint64_t id = 1; id <= 8; ++id) {
        const tarnwick::Vec2 world{-300.0 + 80.0 * static_cast<double>(id), -60.0};
        view_testing::add_note(doc, id, U"small words between the thresholds", world, 1.0);
    }
    const std::vector<double> zooms = {2.0, 3.5, 2.8};
    // Every view rendered.
    std::vector<uint8_t> rendered;
    capture_log([&] {
        for (const double zoom : zooms) {
            tarnwick::CanvasView target{0.0, 0.0, zoom, 0.0};
            view->us_per_px = 0.0;
            view->move_view(target);
            rendered = render_frame();
        }
    });
    const std::vector<int32_t> levels = doc.text_engine->detail_levels();
    ASSERT_EQ(levels, std::vector<int32_t>(8, 0)) << "outlines from 3.5 pixels on";
    for (const double us_per_px : {0.0, 1e6}) {
        SCOPED_TRACE(us_per_px > 0 ? "previews" : "full-size paints");
        std::vector<uint8_t> passed;
        capture_log([&] {
            tarnwick::CanvasView start{0.0, 0.0, zooms.front(), 0.0};
            view->us_per_px = 0.0;
            view->move_view(start);
            render_frame();
            ASSERT_EQ(doc.text_engine->detail_levels(), std::vector<int32_t>(8, 1));
            for (size_t k = 1; k < zooms.size(); ++k) {
                tarnwick::CanvasView target{0.0, 0.0, zooms[k], 0.0};
                view->us_per_px = us_per_px;
                view->move_view(target);
            }
            view->us_per_px = 0.0;
            passed = render_frame();
        });
        EXPECT_EQ(doc.text_engine->detail_levels(), levels);
        EXPECT_TRUE(passed == rendered);
    }
}

// Deep in, far from the world origin, the origin follows the view, at the steps of a fly too:
// no step is held at the zoom precision allows around the old origin. Where the fly lands it
// is as a jump from where it began: the same origin, view and bytes, whichever steps the clock
// gave it.
TEST_F(NavigationTest, AFlyMovesTheWorldOriginOnTheWayAndLandsAsAJump) {
    constexpr double zoom = 1e8;
    const tarnwick::CanvasView a{0.0, 0.0, zoom, 0.0};
    // On the rim of a stroke 3e6 world units out, where 1e8 needs a moved origin. A step at
    // 239 ms comes so near that the landing alone would not move the origin again.
    const tarnwick::CanvasView b{3e6 + 15.0, 3.0, zoom, 0.0};
    ASSERT_LT(view_zoom_max(1.5e6, 0.0), zoom);
    const auto start = [&] {
        ASSERT_TRUE(doc.OnNewDocument());
        view->OnInitialUpdate();
        add_small_stroke({3e6, 0.0}, 30.0, 6.0);
        tarnwick::CanvasView target = a;
        view->move_view(target);
        ASSERT_EQ(doc.document->world_origin.x, 0.0);
        doc.SetModifiedFlag(false);
    };
    std::vector<uint8_t> jumped;
    tarnwick::Vec2 jumped_origin;
    tarnwick::CanvasView jumped_view;
    capture_log([&] {
        start();
        tarnwick::CanvasView target = b;
        view->move_view(target);
        jumped = render_frame();
        jumped_origin = doc.document->world_origin;
        jumped_view = doc.view;
    });
    ASSERT_NE(jumped_origin.x, 0.0) << "the jump moved the origin";

    for (const std::vector<int>& schedule :
         std::vector<std::vector<int>>{{}, {120}, {16, 48, 96, 144, 192, 224}, {239}}) {
        SCOPED_TRACE(testing::Message() << schedule.size() << " steps");
        std::vector<uint8_t> flown;
        capture_log([&] {
            start();
            view->animate_view_to(b, std::nullopt, 240);
            for (const int at : schedule) {
                now = view->anim_start + std::chrono::milliseconds(at);
                view->animation_tick();
                ASSERT_TRUE(view->animating);
                EXPECT_EQ(doc.view.zoom, zoom) << "at " << at << " ms";
                if (at >= 96) {
                    EXPECT_NE(doc.document->world_origin.x, 0.0) << "at " << at << " ms";
                    EXPECT_EQ(view->anim_to.center_x - b.center_x, doc.document->world_origin.x)
                        << "the landing moved with the origin";
                }
            }
            now = view->anim_start + std::chrono::milliseconds(240);
            view->animation_tick();
            ASSERT_FALSE(view->animating);
            flown = render_frame();
        });
        EXPECT_EQ(doc.document->world_origin.x, jumped_origin.x);
        EXPECT_EQ(doc.document->world_origin.y, jumped_origin.y);
        EXPECT_EQ(doc.view, jumped_view);
        EXPECT_FALSE(doc.IsModified());
        EXPECT_TRUE(flown == jumped) << "the fly's steps left traces in its end";
    }
}

TEST_F(NavigationTest, ANewDrawingStopsAFlyToTheOneItReplaces) {
    doc.view = {0.0, 0.0, 1.0, 0.0};
    view->animate_view_to({5000.0, 4000.0, 2.0, 0.0}, std::nullopt, 240);
    now += std::chrono::milliseconds(50);
    view->animation_tick();
    ASSERT_TRUE(view->animating);
    // New, as the document cycle runs it.
    ASSERT_TRUE(doc.OnNewDocument());
    view->OnInitialUpdate();
    EXPECT_FALSE(view->animating);
    EXPECT_FALSE(view->window_timers().is_active(timer_view_animation));

    const tarnwick::CanvasView chosen{10.0, 20.0, 1.0, 0.0};
    doc.view = chosen;
    now += std::chrono::milliseconds(500);
    view->animation_tick();
    EXPECT_EQ(doc.view, chosen);
}

TEST_F(NavigationTest, ViewCommands) {
    doc.view = {10.0, 20.0, 3.0, 25.0};
    EXPECT_TRUE(view->has_command(ID_VIEW_FIT));
    CommandState state;
    view->update_command_state(ID_VIEW_FIT, state);
    EXPECT_FALSE(state.enabled) << "nothing to fit";
    view->on_command(ID_VIEW_FIT);
    EXPECT_EQ(doc.view, (tarnwick::CanvasView{10.0, 20.0, 1.0, 0.0}));

    doc.view = {10.0, 20.0, 3.0, 25.0};
    view->on_command(ID_VIEW_ZOOM_IN);
    EXPECT_DOUBLE_EQ(doc.view.zoom, 4.5);
    view->on_command(ID_VIEW_ZOOM_OUT);
    EXPECT_DOUBLE_EQ(doc.view.zoom, 3.0);
    view->on_command(ID_VIEW_RESET);
    EXPECT_EQ(doc.view.zoom, 1.0);
    EXPECT_EQ(doc.view.rotation_deg, 0.0);

    ASSERT_GT(add_small_stroke({-200.0, 40.0}, 300.0, 6.0), 0);
    doc.view.rotation_deg = 70.0;
    state = CommandState{};
    view->update_command_state(ID_VIEW_FIT, state);
    EXPECT_TRUE(state.enabled);
    view->on_command(ID_VIEW_FIT);
    const tarnwick::WorldRect bounds = doc.document->content_bounds();
    EXPECT_DOUBLE_EQ(doc.view.center_x, (bounds.min_x + bounds.max_x) / 2);
    EXPECT_DOUBLE_EQ(doc.view.center_y, (bounds.min_y + bounds.max_y) / 2);
    EXPECT_DOUBLE_EQ(doc.view.zoom, 0.92 * 800.0 / (bounds.max_x - bounds.min_x));
    EXPECT_EQ(doc.view.rotation_deg, 0.0);
}

// 100 % is the zoom of the DPI scale, whichever way the user asks for it.
TEST_F(NavigationTest, ResetViewAndFitOnAnEmptyDrawingShowOneHundredPercentAtEveryScale) {
    for (const char* scale : {"2", "1.5"}) {
        SCOPED_TRACE(scale);
        const DpiScale dpi(scale);
        const double s = std::atof(scale);
        view->resize(640 + static_cast<int>(s * 10), 480);
        ASSERT_EQ(doc.zoom_dpi_scale, s);
        for (const int command : {ID_VIEW_RESET, ID_VIEW_FIT}) {
            doc.view = {10.0, 20.0, 3.0, 25.0};
            view->on_command(command);
            EXPECT_EQ(doc.view, (tarnwick::CanvasView{10.0, 20.0, s, 0.0})) << command;
            EXPECT_EQ(frame.panes[ID_INDICATOR_ZOOM], "Zoom 100.0%") << command;
            EXPECT_EQ(doc.document->stored_view.zoom, 1.0) << command;
        }
    }
    view->resize(800, 600);
}

TEST_F(NavigationTest, StatusPanesFollowTheWheel) {
    const QPointF pointer(400, 300);
    for (int notch = 0; notch < 3; ++notch) send_wheel(view.get(), pointer, 120);
    EXPECT_EQ(frame.panes[ID_INDICATOR_ZOOM], "Zoom 172.8%");
    EXPECT_EQ(frame.panes[ID_INDICATOR_TOOL], "Paintbrush  6 px  100%");
    EXPECT_EQ(frame.panes[ID_INDICATOR_EXTENT],
              "view 463 \u00d7 347 trillion pixels (122 \u00d7 91.9 million km)");
}

TEST_F(NavigationTest, NoPrecisionWarningWhereAnOriginMoveWouldHelp) {
    // The centre 1e9 from the origin, near the precision limit, held there by
    // a drag: moving the origin would help, so no warning.
    view->panning = true;
    tarnwick::CanvasView target{1e9, 0.0, 5000.0, 0.0};
    view->move_view(target);
    view->panning = false;
    EXPECT_EQ(frame.panes[ID_INDICATOR_ZOOM], "Zoom 500000%");
}

TEST_F(NavigationTest, DoubledDpiDoublesTheZoom) {
    doc.view = {0.0, 0.0, 1.0, 0.0};
    ASSERT_EQ(doc.zoom_dpi_scale, 1.0);
    const DpiScale dpi("2");
    view->resize(640, 480);
    EXPECT_EQ(doc.view.zoom, 2.0);
    // The user still sees 100 %, and a save stores zoom 1.
    EXPECT_EQ(frame.panes[ID_INDICATOR_ZOOM], "Zoom 100.0%");
    send_wheel(view.get(), {100, 100}, 120);
    EXPECT_EQ(frame.panes[ID_INDICATOR_ZOOM], "Zoom 120.0%");
    EXPECT_DOUBLE_EQ(doc.document->stored_view.zoom, 1.2);
}

}  // namespace
