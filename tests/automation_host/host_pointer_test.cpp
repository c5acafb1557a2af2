// The pointer, stroke, wheel, key and perf commands on the real drawing view,
// on Qt's offscreen platform.

#include "tests/automation_host/host_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using agentdrive::JsonValue;
using host_testing::keys_of;

class HostPointerTest : public host_testing::HostFixture {};

TEST_F(HostPointerTest, PerfReportsTheFrameFiguresAlone) {
    CDrawmereView* view = host.active_view();
    view->statistics = FrameStatistics{};
    const JsonValue fresh = result("perf");
    EXPECT_EQ(keys_of(fresh).size(), 20u) << "no state keys";
    EXPECT_EQ(fresh.find("frames")->integer, 0);
    EXPECT_EQ(fresh.find("preview_downsample")->integer, 1);
    EXPECT_EQ(fresh.find("nav_preview_downsample")->integer, 1);
    view->statistics.frames = 3;
    view->statistics.rect_area_px = 480000;
    const JsonValue counted = result("perf");
    EXPECT_EQ(counted.find("frames")->integer, 3);
    EXPECT_EQ(counted.find("rect_area_px")->integer, 480000);
}

TEST_F(HostPointerTest, UndoPreviewIsReported) {
    CDrawmereView* view = host.active_view();
    view->undo_preview_label = "Undo Stroke";
    EXPECT_EQ(host.state_summary().find("undo_label")->text, "") << "no preview showing";
    view->undo_preview_active = true;
    const JsonValue summary = host.state_summary();
    EXPECT_TRUE(summary.find("undo_pending")->boolean);
    EXPECT_EQ(summary.find("undo_label")->text, "Undo Stroke");
    view->undo_preview_active = false;
}

}  // namespace
