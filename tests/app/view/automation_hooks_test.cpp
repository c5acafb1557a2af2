// The view's automation hooks: the host's numbers are checked (not finite
// refuses, huge ones are clamped), presses, moves and releases take the paths
// of the user's input with the source "agent", and wheel notches zoom about
// the given point.

#include "app/view/automation_hooks.h"
#include "app/view/drawmere_doc.h"
#include "app/view/drawmere_view.h"
#include "engine/canvas_view.h"
#include "tests/app/view/drawmere_doc_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan_value = std::numeric_limits<double>::quiet_NaN();

TEST(AgentNumbers, PointsPressuresAndWheelZooms) {
    struct PointCase {
        double x, y;
        std::optional<QPoint> expected;
    };
    const PointCase points[] = {
        {2.5, -2.5, QPoint(3, -3)},
        {0.49999999999999994, 10.4, QPoint(0, 10)},
        {1e300, -1e300, QPoint(1000000000, -1000000000)},
        {-3e9, 7.0, QPoint(-1000000000, 7)},
        {inf, 0.0, std::nullopt},
        {0.0, -inf, std::nullopt},
        {nan_value, 1.0, std::nullopt},
        {1.0, nan_value, std::nullopt},
    };
    for (const PointCase& c : points) {
        SCOPED_TRACE(std::to_string(c.x) + ", " + std::to_string(c.y));
        EXPECT_EQ(agent_client_point(c.x, c.y), c.expected);
    }

    EXPECT_EQ(agent_pressure(nan_value), 1.0);
    EXPECT_EQ(agent_pressure(1.7), 1.0);
    EXPECT_EQ(agent_pressure(-0.5), 0.0);
    EXPECT_EQ(agent_pressure(0.25), 0.25);

    EXPECT_DOUBLE_EQ(*agent_wheel_zoom(2.0, 2.0), 2.0 * 1.44);
    EXPECT_DOUBLE_EQ(*agent_wheel_zoom(2.0, -1.0), 2.0 / 1.2);
    EXPECT_DOUBLE_EQ(*agent_wheel_zoom(1.0, 0.5), std::sqrt(1.2));
    EXPECT_EQ(*agent_wheel_zoom(1.0, 1e6), tarnwick::kMaxViewZoom);
    EXPECT_EQ(*agent_wheel_zoom(1.0, -1e6), tarnwick::kMinViewZoom);
    EXPECT_FALSE(agent_wheel_zoom(1.0, nan_value).has_value());
    EXPECT_FALSE(agent_wheel_zoom(1.0, inf).has_value());

    // The script clock of automation strokes: 4 ms per client pixel, at least 1 ms.
    struct StepCase {
        QPoint from, to;
        double seconds;
    };
    const StepCase steps[] = {
        {{0, 0}, {3, 4}, 0.02},        {{10, 10}, {10, 11}, 0.004},
        {{-5, 7}, {-5, 7}, 0.001},     {{0, 0}, {0, 0}, 0.001},
        {{100, 200}, {100, 350}, 0.6}, {{-1000000000, 0}, {1000000000, 0}, 8e6},
    };
    for (const StepCase& c : steps) {
        SCOPED_TRACE(testing::Message()
                     << c.from.x() << "," << c.from.y() << " to " << c.to.x() << "," << c.to.y());
        EXPECT_DOUBLE_EQ(agent_step_seconds(c.from, c.to), c.seconds);
        EXPECT_EQ(agent_step_seconds(c.from, c.to), agent_step_seconds(c.to, c.from));
    }
}

// Stands in for the stroke, pan, shape and navigation parts of the view and
// records what the hooks asked of them.
class AutomationHooksTest : public testing::Test {
protected:
    void SetUp() override {
        doc.set_frame(&frame);
        view.set_document(&doc);
        view.resize(200, 120);
        view.OnInitialUpdate();
        ViewOperations& operations = view.operations;
        operations.begin_stroke = [this](QPointF point, double pressure, double tilt_x,
                                         double tilt_y, bool eraser, InputSource source) {
            calls.push_back("begin_stroke");
            begin_point = point;
            begin_pressure = pressure;
            EXPECT_EQ(tilt_x, 0.0);
            EXPECT_EQ(tilt_y, 0.0);
            EXPECT_FALSE(eraser);
            EXPECT_EQ(source, InputSource::agent);
            if (stroke_begins) {
                view.live_stroke = true;
                last = point;
            }
            return stroke_begins;
        };
        operations.extend_stroke = [this](const tarnwick::PointerSample& sample) {
            calls.push_back("extend");
            samples.push_back(sample);
        };
        operations.end_stroke = [this](const tarnwick::PointerSample& sample) {
            calls.push_back("end");
            samples.push_back(sample);
            view.live_stroke = false;
        };
        operations.begin_pan = [this](QPointF point, InputSource source) {
            calls.push_back("begin_pan");
            EXPECT_EQ(source, InputSource::agent);
            view.panning = true;
            last = point;
        };
        operations.pan_to = [this](QPointF point) {
            calls.push_back("pan_to");
            last = point;
        };
        operations.end_pan = [this] {
            calls.push_back("end_pan");
            view.panning = false;
        };
        // World x is the client x times 10, world y the client y times -10.
        operations.client_to_world = [](QPointF point) {
            return tarnwick::Vec2{point.x() * 10.0, point.y() * -10.0};
        };
        operations.last_point = [this] { return last; };
        operations.set_last_point = [this](QPointF point) { last = point; };
        operations.repaint_soon = [this] { calls.push_back("repaint_soon"); };
        operations.shape_press = [this](QPoint) {
            calls.push_back("shape_press");
            return shape_takes;
        };
        operations.shape_move = [this](QPoint) {
            calls.push_back("shape_move");
            return shape_takes;
        };
        operations.shape_release = [this](QPoint) {
            calls.push_back("shape_release");
            return shape_takes;
        };
        operations.text_pointer_press = [this](QPoint point, bool, bool) {
            calls.push_back("text_press");
            last = point;
            return true;
        };
        operations.move_view = [this](tarnwick::CanvasView& target, std::optional<QPointF> anchor) {
            calls.push_back("move_view");
            moved_to = target;
            moved_anchor = anchor;
        };
    }
    void TearDown() override {
        view.set_document(nullptr);
        doc.set_frame(nullptr);
    }

    drawmere_doc_testing::CountingFrame frame;
    CDrawmereDoc doc;
    CDrawmereView view;
    std::vector<std::string> calls;
    std::vector<tarnwick::PointerSample> samples;
    QPointF begin_point;
    double begin_pressure = -1.0;
    QPointF last;
    bool stroke_begins = true;
    bool shape_takes = false;
    tarnwick::CanvasView moved_to;
    std::optional<QPointF> moved_anchor;
};

TEST_F(AutomationHooksTest, CoordinatesThatAreNotFiniteRefuseEveryOperation) {
    for (const double bad : {inf, -inf, nan_value}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(view.agent_pointer_down(bad, 10.0, 1.0, false));
        EXPECT_FALSE(view.agent_pointer_down(10.0, bad, 1.0, true));
        EXPECT_FALSE(view.agent_pointer_move(bad, 10.0, 1.0));
        EXPECT_FALSE(view.agent_pointer_up(10.0, bad, true));
        view.agent_wheel(bad, 10.0, 1.0);
    }
    EXPECT_TRUE(calls.empty());
    EXPECT_FALSE(view.cursor_in_view);

    // A huge one is clamped, also where the brush ring is invalidated.
    EXPECT_TRUE(view.agent_pointer_down(1e300, -1e300, 0.5, false));
    EXPECT_EQ(begin_point, QPointF(1e9, -1e9));
    EXPECT_EQ(view.cursor_pos, QPoint(1000000000, -1000000000));
    EXPECT_TRUE(view.cursor_in_view);
}

TEST_F(AutomationHooksTest, AStrokeFromDownToUpWithoutCoordinates) {
    view.focus_point = QPoint(5, 6);
    view.focus_point_valid = true;
    EXPECT_FALSE(view.agent_pointer_move(20.0, 20.0, 1.0)) << "no down before it";
    EXPECT_TRUE(calls.empty());

    ASSERT_TRUE(view.agent_pointer_down(10.4, 20.6, nan_value, false));
    EXPECT_EQ(begin_point, QPointF(10, 21));
    EXPECT_EQ(begin_pressure, 1.0);
    EXPECT_EQ(view.stroke_source, InputSource::agent);

    EXPECT_TRUE(view.agent_pointer_move(30.0, 40.0, 1.5));
    EXPECT_TRUE(view.agent_pointer_move(31.0, 41.0, 0.5));
    EXPECT_EQ(view.focus_point, QPoint(5, 6)) << "automation moves leave the refine focus";
    EXPECT_EQ(view.cursor_pos, QPoint(31, 41));

    EXPECT_TRUE(view.agent_pointer_up(0.0, 0.0, false));
    ASSERT_EQ(samples.size(), 3u);
    EXPECT_EQ(samples[0].x, 300.0);
    EXPECT_EQ(samples[0].y, -400.0);
    EXPECT_EQ(samples[0].pressure, 1.0);
    EXPECT_EQ(samples[1].pressure, 0.5);
    // Times on the script clock from the press at (10, 21): the distance in
    // client pixels at 4 ms each, and 1 ms for the release where the pen is.
    const double first = agent_step_seconds(QPoint(10, 21), QPoint(30, 40));
    const double second = first + agent_step_seconds(QPoint(30, 40), QPoint(31, 41));
    EXPECT_EQ(samples[0].t, first);
    EXPECT_EQ(samples[1].t, second);
    EXPECT_EQ(samples[2].t, second + 0.001);

    // The release ends at the last point reached, with pressure 0, after the
    // shape tools declined it.
    EXPECT_EQ(samples[2].x, 310.0);
    EXPECT_EQ(samples[2].y, -410.0);
    EXPECT_EQ(samples[2].pressure, 0.0);
    EXPECT_EQ(calls, (std::vector<std::string>{"begin_stroke", "extend", "repaint_soon", "extend",
                                               "repaint_soon", "shape_release", "end"}));

    // The next stroke starts its clock at 0 again, whatever the last one reached.
    ASSERT_TRUE(view.agent_pointer_down(100.0, 100.0, 1.0, false));
    EXPECT_TRUE(view.agent_pointer_up(103.0, 104.0, true));
    EXPECT_DOUBLE_EQ(samples.back().t, 0.02);

    // A release with nothing running is refused, and so is one of a mouse stroke.
    EXPECT_FALSE(view.agent_pointer_up(1.0, 1.0, true));
    view.live_stroke = true;
    view.stroke_source = InputSource::mouse;
    EXPECT_FALSE(view.agent_pointer_up(1.0, 1.0, true));
    EXPECT_FALSE(view.agent_pointer_move(1.0, 1.0, 1.0));
    view.live_stroke = false;
}

TEST_F(AutomationHooksTest, PansShapesAndToolsThatTakeThePressTheirOwnWay) {
    // With the arrow tool the press is the tool's and the answer false.
    doc.tool_settings.tool = ToolKind::arrow;
    stroke_begins = false;
    EXPECT_FALSE(view.agent_pointer_down(10.0, 10.0, 1.0, false));
    shape_takes = true;
    EXPECT_TRUE(view.agent_pointer_move(12.0, 12.0, 1.0));
    EXPECT_TRUE(view.agent_pointer_up(12.0, 12.0, true));
    EXPECT_EQ(calls, (std::vector<std::string>{"shape_press", "shape_move", "shape_release"}));
    calls.clear();

    // So with the text tool: the press goes to the text tool at the rounded point.
    doc.tool_settings.tool = ToolKind::text;
    shape_takes = false;
    EXPECT_FALSE(view.agent_pointer_down(20.6, 30.4, 1.0, false));
    EXPECT_EQ(calls, std::vector<std::string>{"text_press"});
    EXPECT_EQ(last, QPointF(21, 30));
    calls.clear();
    doc.tool_settings.tool = ToolKind::arrow;

    // A pan: begin, move, end at the last point.
    EXPECT_TRUE(view.agent_pointer_down(50.0, 50.0, 1.0, true));
    EXPECT_TRUE(view.agent_pointer_move(60.0, 55.0, 1.0));
    EXPECT_TRUE(view.agent_pointer_up(0.0, 0.0, false));
    EXPECT_EQ(calls, (std::vector<std::string>{"begin_pan", "pan_to", "end_pan"}));
    EXPECT_EQ(last, QPointF(60, 55));
    calls.clear();

    // No pan while a stroke runs.
    view.live_stroke = true;
    EXPECT_FALSE(view.agent_pointer_down(50.0, 50.0, 1.0, true));
    EXPECT_TRUE(calls.empty());
    view.live_stroke = false;
}

TEST_F(AutomationHooksTest, WheelNotchesZoomAboutThePoint) {
    doc.view.zoom = 2.0;
    doc.view.center_x = 7.0;
    doc.view.rotation_deg = 0.5;
    view.agent_wheel(30.4, 500.0, 2.0);  // outside the client area too
    ASSERT_EQ(calls, std::vector<std::string>{"move_view"});
    EXPECT_DOUBLE_EQ(moved_to.zoom, 2.0 * 1.44);
    EXPECT_EQ(moved_to.center_x, 7.0);
    EXPECT_EQ(moved_to.rotation_deg, 0.5);
    EXPECT_EQ(moved_anchor, QPointF(30, 500));
    EXPECT_EQ(view.focus_point, QPoint(30, 500));
    EXPECT_TRUE(view.focus_point_valid);

    view.agent_wheel(1.0, 1.0, -1.0);
    EXPECT_DOUBLE_EQ(moved_to.zoom, 2.0 / 1.2);
    calls.clear();
    view.agent_wheel(1.0, 1.0, nan_value);
    view.set_document(nullptr);
    view.agent_wheel(1.0, 1.0, 1.0);
    EXPECT_TRUE(calls.empty());
}

}  // namespace
