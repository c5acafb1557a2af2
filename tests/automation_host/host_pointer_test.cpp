// The pointer, stroke, wheel, key and perf commands on the real drawing view,
// on Qt's offscreen platform.

#include "tests/automation_host/host_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using agentdrive::JsonValue;
using host_testing::keys_of;

// GoogleTest builds a new object for each test, so a tool, zoom or open press left by one test
// does not reach the next.
class HostPointerTest : public host_testing::HostFixture {};

TEST_F(HostPointerTest, PerfReportsTheFrameFiguresAlone) {
    CDrawmereView* view = host.active_view();
    // The window may already have painted during SetUp, so the figures are reset to give the first
    // request known values.
    view->statistics = FrameStatistics{};
    const JsonValue fresh = result("perf");
    EXPECT_EQ(keys_of(fresh).size(), 20u) << "no state keys";
    EXPECT_EQ(fresh.find("frames")->integer, 0);
    EXPECT_EQ(fresh.find("preview_downsample")->integer, 1);
    EXPECT_EQ(fresh.find("nav_preview_downsample")->integer, 1);
    // The fields are written directly to show that perf reads the view's present figures and not a
    // copy from the request before.
    view->statistics.frames = 3;
    view->statistics.rect_area_px = 480000;
    const JsonValue counted = result("perf");
    EXPECT_EQ(counted.find("frames")->integer, 3);
    EXPECT_EQ(counted.find("rect_area_px")->integer, 480000);
}

TEST_F(HostPointerTest, UndoPreviewIsReported) {
    CDrawmereView* view = host.active_view();
    view->undo_preview_label = "Undo Stroke";
    // A label alone is not reported; the active flag decides whether it counts.
    EXPECT_EQ(host.state_summary().find("undo_label")->text, "") << "no preview showing";
    view->undo_preview_active = true;
    const JsonValue summary = host.state_summary();
    EXPECT_TRUE(summary.find("undo_pending")->boolean);
    EXPECT_EQ(summary.find("undo_label")->text, "Undo Stroke");
    // The flag was set by hand with no preview behind it, so it is cleared by hand before TearDown
    // closes the window.
    view->undo_preview_active = false;
}

TEST_F(HostPointerTest, StrokeDrawsAndCtrlZTakesItBack) {
    // Six numbers are three x y pairs, hence the three points in the reply. The stroke is pressed,
    // moved and released within this one request.
    const JsonValue drawn = result("stroke 100 100 300 200 500 120");
    EXPECT_TRUE(drawn.find("did")->boolean);
    EXPECT_EQ(drawn.find("points")->integer, 3);
    EXPECT_EQ(drawn.find("strokes")->integer, 1);
    EXPECT_FALSE(drawn.find("live_stroke")->boolean);
    EXPECT_FALSE(drawn.find("pointer_active")->boolean);
    const JsonValue undone = result("key z ctrl");
    EXPECT_TRUE(undone.find("handled")->boolean);
    // The count is already back to 0 in the reply to the key itself, with no undo left pending.
    EXPECT_EQ(undone.find("strokes")->integer, 0);
    EXPECT_FALSE(undone.find("undo_pending")->boolean);
}

TEST_F(HostPointerTest, PressMoveAndReleaseOneByOne) {
    // The press stays open between requests, so the later lines depend on this one.
    EXPECT_TRUE(result("pointer down 100 100 0.5").find("did")->boolean);
    const JsonValue moving = result("pointer move 200 150");
    EXPECT_TRUE(moving.find("did")->boolean);
    EXPECT_TRUE(moving.find("live_stroke")->boolean);
    EXPECT_TRUE(moving.find("pointer_active")->boolean);
    EXPECT_EQ(error_of("pointer drag 0 0 10 10"),
              "state pointer drag: could not press (pointer already active?)");
    // The refused drag must not disturb the open press: its release still yields exactly one
    // stroke.
    const JsonValue released = result("pointer up 250 150");
    EXPECT_TRUE(released.find("did")->boolean);
    EXPECT_EQ(released.find("strokes")->integer, 1);
    EXPECT_FALSE(released.find("pointer_active")->boolean);
    // Coordinates that are no finite number press nothing.
    EXPECT_EQ(error_of("pointer down inf 10").substr(0, 6), "usage ");
    // Huge ones are clamped by the view, not converted out of range.
    result("pointer down 1e300 -1e300");
    EXPECT_FALSE(result("pointer up").find("live_stroke")->boolean);
}

TEST_F(HostPointerTest, ShapeAndTextToolsBeginNoStroke) {
    for (const char* tool : {"tool rect", "tool arrow", "tool text"}) {
        SCOPED_TRACE(tool);
        result(tool);
        EXPECT_EQ(error_of("stroke 10 10 50 50"),
                  "state stroke: could not press (pointer already active?)");
        EXPECT_EQ(error_of("pointer drag 10 10 50 50"),
                  "state pointer drag: could not press (pointer already active?)");
        // The release and Escape bring the view back to rest before the next tool is chosen.
        result("pointer up");
        result("key escape");
    }
    EXPECT_EQ(doc->document->stroke_count(), 0u);
}

// A refused stroke or drag leaves no press of the shape or text tool open behind it: a later
// move and release make no shape and no note.
TEST_F(HostPointerTest, ARefusedStrokeLeavesNoToolPressOpen) {
    for (const char* tool : {"tool rect", "tool arrow", "tool text"}) {
        for (const char* refused : {"stroke 10 10 50 50", "pointer drag 10 10 50 50"}) {
            SCOPED_TRACE(std::string(tool) + ", " + refused);
            // Every successful reply carries the state, so the revision can be taken from the tool
            // command, before the refused request runs.
            const int64_t revision = result(tool).find("revision")->integer;
            EXPECT_EQ(error_of(refused).substr(0, 6), "state ");
            const JsonValue after = result("pointer move 120 90");
            EXPECT_FALSE(after.find("pointer_active")->boolean);
            EXPECT_FALSE(after.find("text_editing")->boolean);
            const JsonValue released = result("pointer up 120 90");
            // An unchanged revision also rules out a shape that was made and then removed again.
            EXPECT_EQ(released.find("revision")->integer, revision);
            EXPECT_TRUE(doc->document->shapes.empty());
            EXPECT_EQ(released.find("text_notes")->integer, 0);
        }
    }
}

TEST_F(HostPointerTest, WheelZoomsAboutThePointAndMiddleDragPans) {
    const JsonValue zoomed = result("wheel 400 300 2");
    // Two wheel steps multiply the zoom by 1.2 each: 1.2 * 1.2 = 1.44.
    EXPECT_NEAR(zoomed.find("zoom")->number, 1.44, 1e-12);
    result("wheel 100 100 0");
    EXPECT_NEAR(doc->view.zoom, 1.44, 1e-12);
    const double x = doc->view.center_x;
    const double y = doc->view.center_y;
    // The drag covers 72 pixels each way (372 - 300 and 300 - 228). At zoom 1.44 that moves the
    // centre by 72 / 1.44 = 50 drawing units; the absolute values leave the direction open.
    const JsonValue panned = result("pointer drag 300 300 372 228 middle");
    EXPECT_EQ(panned.find("strokes")->integer, 0);
    EXPECT_NEAR(std::abs(doc->view.center_x - x), 72 / 1.44, 1e-6);
    EXPECT_NEAR(std::abs(doc->view.center_y - y), 72 / 1.44, 1e-6);
    EXPECT_FALSE(host.active_view()->panning);
}

TEST_F(HostPointerTest, SpaceLeavesNoPanBehind) {
    // One key request must cover the release as well as the press, or the view would stay in pan
    // mode for the next pointer command.
    const JsonValue reply = result("key space");
    EXPECT_TRUE(reply.find("handled")->boolean);
    EXPECT_FALSE(host.active_view()->space_pan);
    EXPECT_EQ(error_of("key foo"), "not_found key: unknown key 'foo'");
}

// InitInstance is not called, so there is no window and hence no view for the commands to act on.
TEST(HostPointerWithoutView, AnswersNoActiveView) {
    ScriptedPresenter presenter;
    CDrawmereApp app{host_testing::drawing_parts()};
    AgentHost host(app);
    agentdrive::AgentCore core(host);
    // Each line is well formed, so the answer comes from the check for a view and not from the
    // argument parser.
    for (const char* line : {"perf", "pointer down 1 2", "pointer up", "stroke 0 0 1 1",
                             "wheel 1 1 1", "key z", "pointer drag 0 0 1 1"}) {
        SCOPED_TRACE(line);
        const JsonValue reply = host_testing::parse(core.handle_line(line));
        EXPECT_EQ(reply.find("code")->text, "state");
        EXPECT_EQ(reply.find("error")->text, "no active view");
    }
}

}  // namespace
