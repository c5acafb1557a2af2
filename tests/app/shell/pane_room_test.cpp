#include "app/shell/pane_room.h"

#include "app/shell/main_frame.h"
#include "app/view/command_ids.h"
#include "app/view/window_placement.h"
#include "tests/app/shell/dpi_scale.h"
#include "tests/app/shell/shell_test_support.h"

#include <QApplication>
#include <QDockWidget>
#include <QScreen>
#include <QSettings>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>

namespace {

// The window's least extent as Qt makes it of fixed parts and panes: panes
// stacked along the extent add up, panes side by side count by the largest.
TEST(PaneShareWithin, TheLargestShareWhoseLeastExtentFitsTheRoom) {
    const auto pixels = [](double extent) { return static_cast<int>(std::ceil(extent)); };
    const auto stacked = [&](double share) {
        return 100 + pixels(300 * share) + pixels(100 * share);
    };
    const auto side_by_side = [&](double share) { return 100 + std::max(80, pixels(400 * share)); };
    struct Case {
        const char* name;
        std::function<int(double)> least_at;
        int room;
        double share;
    };
    const Case cases[] = {
        {"room for all", stacked, 600, 1.0},
        {"exactly room for all", stacked, 500, 1.0},
        {"half the panes' room", stacked, 300, 0.5},
        {"no room for any pane", stacked, 100, 0.0},
        {"less room than the fixed parts", stacked, 60, 0.0},
        {"beside a part that keeps its size", side_by_side, 300, 0.5},
        // Below the part beside them the panes' share makes no difference: none fits.
        {"less than the part beside them", side_by_side, 150, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const double share = pane_share_within(c.room, c.least_at);
        EXPECT_NEAR(share, c.share, 1.0 / 1024);
        EXPECT_LE(share, c.share);
        if (share > 0) {
            EXPECT_LE(c.least_at(share), c.room);
        }
    }
}

// At a large scale on a small screen the panes' least sizes make the window
// larger than the screen: the panes give way so that the window and its
// least size stay within the screen's available area with the frame, and
// where a pane is hidden again the others have their least sizes back as far
// as they fit.
TEST(PaneRoom, PanesGiveWayWhereTheyDoNotFitTheScreen) {
    DpiScale scale("4");
    FakeDocument document;
    CMainFrame frame(&document, {});
    ASSERT_TRUE(frame.create());
    // As at start-up: the first window at its first size within the screen.
    QSettings profile(QString(), QSettings::IniFormat);
    frame.restore_layout(profile);
    frame.show();
    QApplication::processEvents();
    QDockWidget* tools = frame.pane(ID_VIEW_RIGHT_PANEL);
    // 220 x 120 at 96 dpi.
    const QSize tools_least(880, 480);
    const auto room = [&frame] { return room_on_screen(frame); };
    const auto fits = [&](const char* when) {
        SCOPED_TRACE(when);
        const QSize least = frame.minimumSize();
        EXPECT_LE(least.width(), room().width());
        EXPECT_LE(least.height(), room().height());
        EXPECT_LE(frame.width(), room().width());
        EXPECT_LE(frame.height(), room().height());
    };
    // Wider than the screen, not higher: the width gives way alone.
    ASSERT_GT(tools_least.width(), room().width());
    fits("the Tools pane alone");
    EXPECT_LT(tools->minimumWidth(), tools_least.width());
    EXPECT_EQ(tools->minimumHeight(), tools_least.height());

    const QPoint top_left = frame.geometry().topLeft();
    frame.router().execute(ID_VIEW_OUTPUT);
    QApplication::processEvents();
    QDockWidget* output = frame.pane(ID_VIEW_OUTPUT);
    ASSERT_TRUE(output->isVisible());
    fits("with the Output pane");
    EXPECT_EQ(frame.geometry().topLeft(), top_left) << "the window did not move";
    EXPECT_LT(tools->minimumHeight(), tools_least.height());
    EXPECT_GT(tools->minimumHeight(), 1) << "as much as there is room for";

    frame.router().execute(ID_VIEW_OUTPUT);
    QApplication::processEvents();
    fits("the Output pane hidden again");
    EXPECT_EQ(tools->minimumHeight(), tools_least.height());

    // Floating, a pane has its own least size whole.
    tools->setFloating(true);
    QApplication::processEvents();
    EXPECT_EQ(tools->minimumSize(), tools_least);
    tools->setFloating(false);
    QApplication::processEvents();
    fits("docked again");
}

// A pane shown in a window that has the room for it on its screen but not below it makes the
// window grow past the screen's bottom edge: the window goes back within the screen, moved by
// the least that keeps its frame there.
TEST(PaneRoom, AWindowThatAPaneMadeGrowPastTheScreensEdgeGoesBackWithinIt) {
    DpiScale scale("3");
    FakeDocument document;
    CMainFrame frame(&document, {});
    ASSERT_TRUE(frame.create());
    frame.show();
    QApplication::processEvents();
    frame.setGeometry(60, 150, 700, frame.minimumHeight());
    QApplication::processEvents();
    const QRect area = frame.screen()->availableGeometry();
    ASSERT_TRUE(area.contains(frame.frameGeometry()));
    const QRect before = frame.geometry();

    frame.router().execute(ID_VIEW_OUTPUT);
    QApplication::processEvents();
    ASSERT_TRUE(frame.pane(ID_VIEW_OUTPUT)->isVisible());
    EXPECT_GT(frame.height(), before.height()) << "as high as its least size with the pane";
    EXPECT_TRUE(area.contains(frame.frameGeometry()))
        << frame.frameGeometry().y() << " + " << frame.frameGeometry().height();
    EXPECT_EQ(frame.geometry().x(), before.x()) << "moved up, not sideways";
    EXPECT_EQ(frame.frameGeometry().bottom(), area.bottom()) << "by the least";
}

}  // namespace
