// The real program under Xvfb on a desktop of two monitors of scales 1 and
// 2, with the Output pane shown: the log's text has the size of the monitor
// the window is on, a layout closed on either monitor comes back there at its
// size, whichever monitor is the primary, and a window keeps its size in
// 96-dpi terms on every trip, within its monitor. On a small screen at scale
// 2 the panes give way and the window, frame included, stays on the screen.

#include "tests/automation_host/xvfb_desktop_support.h"
#include "tests/automation_host/xvfb_host_support.h"

#include <QImage>
#include <QRect>
#include <QSize>

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using namespace std::chrono_literals;
using namespace desktop_test;
using agentdrive::JsonValue;

// The height in pixels of the log's text: its tallest stroke (a bracket's, as the "[" that every
// logged line begins with), in the log view's dark area. 0 when there is no text.
int log_text_height(const QImage& window) {
    const QRect dark = log_view_area(window);
    int longest = 0;
    for (int x = dark.left(); x <= dark.right(); ++x) {
        int run = 0;
        for (int y = dark.top(); y <= dark.bottom(); ++y) {
            run = is_log_text(window.pixel(x, y)) ? run + 1 : 0;
            longest = std::max(longest, run);
        }
    }
    return longest;
}

// The log's text height once it has settled (the pane takes its font as the
// window takes its screen's scale).
int settled_log_text_height(XvfbSession& session, const std::string& window) {
    int last = -1;
    for (int look = 0; look < 20; ++look) {
        const int now = log_text_height(session.capture_window(window));
        if (now == last && now > 0) break;
        last = now;
        std::this_thread::sleep_for(100ms);
    }
    return last;
}

// Moves the window to (x, y) and waits until it rests at `size` (the program answers a
// move to another screen a moment later, and settles after that).
bool move_window(XvfbSession& session, const std::string& window, int x, QSize size, int y = 0) {
    if (!session.xdotool({"windowmove", "--sync", window, std::to_string(x), std::to_string(y)}))
        return false;
    const auto moved = wait_for_window_size(session, window, size.width(), size.height());
    if (!moved || moved->size() != size) return false;
    for (int look = 0; look < 6; ++look) {
        std::this_thread::sleep_for(80ms);
        const auto now = session.window_geometry(window);
        if (!now || now->size() != size) return false;
    }
    return true;
}

// The log's text has the size of the monitor the window is on: twice its
// size at scale 1 on the monitor of scale 2 beside a primary of scale 1,
// also when the program starts again there. Before, it kept the primary
// monitor's size (the 16-pixel lines of scale 1 where a lone screen of scale
// 2 gives 30).
TEST(XvfbMonitorLayout, TheLogTextHasTheSizeOfTheMonitorTheWindowIsOn) {
    if (!has_x_tools()) GTEST_SKIP() << "xrdb or xrandr is not installed";
    XvfbSession session(4200, 1800);
    if (!session.unavailable_reason().empty()) GTEST_SKIP() << session.unavailable_reason();
    int plain = 0;
    int doubled = 0;
    int64_t canvas = 0;
    {
        ConnectedEditor editor;
        start_on_monitors_of_scales_1_and_2(session, editor);
        if (HasFatalFailure()) return;
        ASSERT_TRUE(session.toggle_output_pane(editor.window));
        plain = settled_log_text_height(session, editor.window);
        ASSERT_GT(plain, 6);
        ASSERT_TRUE(move_window(session, editor.window, 1700, {2400, 1600}));
        doubled = settled_log_text_height(session, editor.window);
        EXPECT_GE(doubled, 2 * plain - 2);
        EXPECT_LE(doubled, 2 * plain + 2);
        canvas = canvas_height(editor);
        editor.result("exit");
        ASSERT_TRUE(session.wait_for_exit(30s));
    }
    ConnectedEditor again;
    again.start(session, {"DRAWMERE_DPI_SCALE=", "QT_SCREEN_SCALE_FACTORS=LEFT=1;RIGHT=2"});
    if (HasFatalFailure()) return;
    const auto window = wait_for_window_size(session, again.window, 2400, 1600);
    ASSERT_TRUE(window && window->x() >= 1600) << "the window comes back on the right monitor";
    EXPECT_EQ(settled_log_text_height(session, again.window), doubled);
    EXPECT_EQ(canvas_height(again), canvas) << "the Output pane came back at its height";
    again.result("exit");
    EXPECT_TRUE(session.wait_for_exit(30s));
}

// With the monitor of scale 2 the primary, a layout closed on the monitor of
// scale 1 beside it comes back at its size: the Output pane at its height
// (the canvas as high as it was), the floating Tools pane at its size, and
// the log's text at scale 1, half its size on the primary. Before, the
// log's text kept the primary's size, and the window was made on the primary and
// its layout came back within the least sizes of scale 2: the Output pane
// 228 pixels high instead of 119, the Tools pane 440 wide instead of 260.
TEST(XvfbMonitorLayout, ALayoutClosedBesideAPrimaryOfScale2ComesBackAtItsSize) {
    if (!has_x_tools()) GTEST_SKIP() << "xrdb or xrandr is not installed";
    XvfbSession session(4200, 1800);
    if (!session.unavailable_reason().empty()) GTEST_SKIP() << session.unavailable_reason();
    ASSERT_TRUE(session.run_client(
        {"/usr/bin/xrandr", "--setmonitor", "LEFT", "2600/650x1800/450+0+0", "none"}));
    ASSERT_TRUE(session.run_client(
        {"/usr/bin/xrandr", "--setmonitor", "RIGHT", "1600/400x1800/450+2600+0", "none"}));
    set_xft_dpi(session, 0);
    if (HasFatalFailure()) return;
    const std::vector<std::string> environment{"DRAWMERE_DPI_SCALE=",
                                               "QT_SCREEN_SCALE_FACTORS=LEFT=2;RIGHT=1"};
    struct Reading {
        int64_t canvas = 0;
        std::optional<QRect> tools;
        int log_text = 0;
    };
    const auto read = [&](ConnectedEditor& editor) {
        Reading reading;
        reading.canvas = canvas_height(editor);
        if (const auto tools = session.find_window("^Tools$", 5s))
            reading.tools = session.window_geometry(*tools);
        reading.log_text = settled_log_text_height(session, editor.window);
        return reading;
    };
    Reading closed;
    {
        ConnectedEditor editor;
        editor.start(session, environment);
        if (HasFatalFailure()) return;
        // Shown on the primary, then taken to the monitor of scale 1.
        ASSERT_TRUE(session.toggle_output_pane(editor.window));
        const int doubled = settled_log_text_height(session, editor.window);
        ASSERT_GT(doubled, 12);
        ASSERT_TRUE(move_window(session, editor.window, 2700, {1200, 800}));
        const int plain = settled_log_text_height(session, editor.window);
        EXPECT_GE(2 * plain, doubled - 2);
        EXPECT_LE(2 * plain, doubled + 2);
        // The Tools pane's float button.
        ASSERT_TRUE(session.pointer_to(editor.window, 1175, 70, 1));
        closed = read(editor);
        ASSERT_TRUE(closed.tools) << "the Tools pane floats";
        EXPECT_EQ(closed.tools->width(), 260);
        EXPECT_GE(closed.tools->x(), 2600) << "on the right monitor";
        editor.result("exit");
        ASSERT_TRUE(session.wait_for_exit(30s));
    }
    ConnectedEditor again;
    again.start(session, environment);
    if (HasFatalFailure()) return;
    const auto window = wait_for_window_size(session, again.window, 1200, 800);
    ASSERT_TRUE(window && window->width() == 1200 && window->x() >= 2600) << "on the right monitor";
    const Reading opened = read(again);
    EXPECT_EQ(opened.canvas, closed.canvas);
    ASSERT_TRUE(opened.tools);
    EXPECT_EQ(opened.tools->size(), closed.tools->size());
    EXPECT_EQ(opened.log_text, closed.log_text);
    again.result("exit");
    EXPECT_TRUE(session.wait_for_exit(30s));
}

// Where the window rests: the same framed rectangle in four looks a little
// apart; nothing when it does not rest.
std::optional<QRect> resting_frame(XvfbSession& session, const std::string& window) {
    std::optional<QRect> last;
    for (int look = 0; look < 40; ++look) {
        std::this_thread::sleep_for(100ms);
        const std::optional<QRect> now = framed_geometry(session, window);
        if (now && last && *now == *last) return now;
        last = now;
    }
    return std::nullopt;
}

// Whether the window manager has the window maximised.
bool is_maximised(XvfbSession& session, const std::string& window) {
    const auto state = session.run_client({"/usr/bin/xprop", "-id", window, "_NET_WM_STATE"});
    return state && state->find("MAXIMIZED_VERT") != std::string::npos;
}

// Maximises the window, or restores it, by a double click on its title bar, as a user does;
// false when it does not come to that state.
bool set_maximised(XvfbSession& session, const std::string& window, bool maximised) {
    if (is_maximised(session, window) == maximised) return true;
    const std::optional<QRect> frame = framed_geometry(session, window);
    if (!frame) return false;
    // A maximised window has a title bar of its own height, and no border above it.
    if (!session.xdotool({"mousemove", std::to_string(frame->center().x()),
                          std::to_string(frame->top() + 8), "click", "--repeat", "2", "--delay",
                          "80", "1"}))
        return false;
    for (int look = 0; look < 50; ++look) {
        if (is_maximised(session, window) == maximised) return true;
        std::this_thread::sleep_for(100ms);
    }
    return false;
}

// At 800 x 600 and Xft.dpi 192 the Output pane and the Tools pane together
// ask for more height than the screen has: they give way, and the window,
// its title bar and both status bars stay on the screen, shown, maximised
// and after a restart alike. Before, showing the Output pane made the window
// 689 pixels high, its status bars off the screen, and a restart kept it so.
TEST(XvfbMonitorLayout, OnASmallScreenAtScale2ThePanesGiveWayAndTheWindowStaysOnIt) {
    if (!has_x_tools() || !has_frame_tools())
        GTEST_SKIP() << "xrdb, xrandr, xwininfo or xprop is not installed";
    XvfbSession session(800, 600);
    if (!session.unavailable_reason().empty()) GTEST_SKIP() << session.unavailable_reason();
    if (!session.start_window_manager()) GTEST_SKIP() << "no window manager (openbox)";
    set_xft_dpi(session, 192);
    if (HasFatalFailure()) return;
    const QRect screen(0, 0, 800, 600);
    const auto on_screen = [&](ConnectedEditor& editor, const char* when) {
        SCOPED_TRACE(when);
        const std::optional<QRect> frame = resting_frame(session, editor.window);
        ASSERT_TRUE(frame) << "the window rests";
        EXPECT_TRUE(screen.contains(*frame))
            << frame->x() << "," << frame->y() << " " << frame->width() << "x" << frame->height();
        EXPECT_GT(settled_log_text_height(session, editor.window), 0) << "the log is shown";
    };
    {
        ConnectedEditor editor;
        editor.start(session, {"DRAWMERE_DPI_SCALE="});
        if (HasFatalFailure()) return;
        ASSERT_TRUE(session.toggle_output_pane(editor.window));
        on_screen(editor, "with the Output pane shown");
        editor.result("exit");
        ASSERT_TRUE(session.wait_for_exit(30s));
    }
    ConnectedEditor again;
    again.start(session, {"DRAWMERE_DPI_SCALE="});
    if (HasFatalFailure()) return;
    on_screen(again, "after a restart");
    ASSERT_TRUE(set_maximised(session, again.window, true));
    on_screen(again, "maximised");
    again.result("exit");
    EXPECT_TRUE(session.wait_for_exit(30s));
}

// A window whose height in 96-dpi terms is below its least height at scale 2
// is made as high as that there and comes back at its own size: 1000 x 400
// on every trip, where the first trip back made it 1000 x 420.
TEST(XvfbMonitorLayout, AWindowComesBackFromAMonitorOfScale2AtItsOwnSize) {
    if (!has_x_tools()) GTEST_SKIP() << "xrdb or xrandr is not installed";
    XvfbSession session(4200, 1800);
    if (!session.unavailable_reason().empty()) GTEST_SKIP() << session.unavailable_reason();
    ConnectedEditor editor;
    start_on_monitors_of_scales_1_and_2(session, editor);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(session.xdotool({"windowsize", "--sync", editor.window, "1000", "400"}));
    const auto start = wait_for_window_size(session, editor.window, 1000, 400);
    ASSERT_TRUE(start && start->width() == 1000 && start->height() == 400);
    for (int trip = 1; trip <= 2; ++trip) {
        SCOPED_TRACE("trip " + std::to_string(trip));
        ASSERT_TRUE(move_window(session, editor.window, 1700, {2000, 800}));
        EXPECT_TRUE(move_window(session, editor.window, 0, {1000, 400}));
    }
    editor.result("exit");
    EXPECT_TRUE(session.wait_for_exit(30s));
}

// A window that fills a primary monitor of scale 2 and 1600 x 1200 with the
// Output pane shown keeps its size in 96-dpi terms on every trip to a
// monitor of scale 1 and back, its frame no higher than the monitor. Before,
// the panes' least heights at scale 2 made it 1328 pixels high there, its
// status bar off the monitor, and 664 on the other.
TEST(XvfbMonitorLayout, AWindowFillingASmallMonitorOfScale2KeepsWithinItOnEveryTrip) {
    if (!has_x_tools() || !has_frame_tools())
        GTEST_SKIP() << "xrdb, xrandr, xwininfo or xprop is not installed";
    XvfbSession session(3200, 1200);
    if (!session.unavailable_reason().empty()) GTEST_SKIP() << session.unavailable_reason();
    if (!session.start_window_manager()) GTEST_SKIP() << "no window manager (openbox)";
    ASSERT_TRUE(session.run_client(
        {"/usr/bin/xrandr", "--setmonitor", "PRIMARY", "1600/400x1200/300+0+0", "none"}));
    ASSERT_TRUE(session.run_client(
        {"/usr/bin/xrandr", "--setmonitor", "OTHER", "1600/400x1200/300+1600+0", "none"}));
    set_xft_dpi(session, 0);
    if (HasFatalFailure()) return;
    ConnectedEditor editor;
    editor.start(session, {"DRAWMERE_DPI_SCALE=", "QT_SCREEN_SCALE_FACTORS=PRIMARY=2;OTHER=1"});
    if (HasFatalFailure()) return;
    ASSERT_TRUE(session.toggle_output_pane(editor.window));
    const std::optional<QRect> filled = resting_frame(session, editor.window);
    ASSERT_TRUE(filled);
    EXPECT_LE(filled->height(), 1200);
    const auto client = session.window_geometry(editor.window);
    ASSERT_TRUE(client);
    const QSize doubled = client->size();
    const QSize plain((doubled.width() + 1) / 2, (doubled.height() + 1) / 2);
    for (int trip = 1; trip <= 2; ++trip) {
        SCOPED_TRACE("trip " + std::to_string(trip));
        for (const auto& [x, size] : {std::pair{1700, plain}, std::pair{10, doubled}}) {
            ASSERT_TRUE(
                session.xdotool({"windowmove", "--sync", editor.window, std::to_string(x), "20"}));
            const auto moved =
                wait_for_window_size(session, editor.window, size.width(), size.height());
            ASSERT_TRUE(moved);
            EXPECT_EQ(moved->size(), size);
            const std::optional<QRect> frame = resting_frame(session, editor.window);
            ASSERT_TRUE(frame);
            EXPECT_LE(frame->height(), 1200) << "the status bar on the monitor";
        }
    }
    editor.result("exit");
    EXPECT_TRUE(session.wait_for_exit(30s));
}

// A window closed maximised on a monitor of scale 2 beside a primary of scale 1 comes back
// maximised there, and restored it has the size it had before it was maximised, 1200 x 800 in
// 96-dpi terms, on every restart. Before, the screen that the saved geometry put the window on
// made it take that screen's scale once more as it came back: restored, it was 4800 x 3200, far
// past its monitor.
TEST(XvfbMonitorLayout, AWindowClosedMaximisedOnAMonitorOfScale2IsRestoredAtItsSize) {
    if (!has_x_tools() || !has_frame_tools())
        GTEST_SKIP() << "xrdb, xrandr, xwininfo or xprop is not installed";
    XvfbSession session(4200, 1800);
    if (!session.unavailable_reason().empty()) GTEST_SKIP() << session.unavailable_reason();
    if (!session.start_window_manager()) GTEST_SKIP() << "no window manager (openbox)";
    const std::vector<std::string> environment{"DRAWMERE_DPI_SCALE=",
                                               "QT_SCREEN_SCALE_FACTORS=LEFT=1;RIGHT=2"};
    const QRect right_monitor(1600, 0, 2600, 1800);
    {
        ConnectedEditor editor;
        start_on_monitors_of_scales_1_and_2(session, editor);
        if (HasFatalFailure()) return;
        // Its title bar on the monitor, where the double click that maximises it goes.
        ASSERT_TRUE(move_window(session, editor.window, 1700, {2400, 1600}, 100));
        ASSERT_TRUE(set_maximised(session, editor.window, true));
        editor.result("exit");
        ASSERT_TRUE(session.wait_for_exit(30s));
    }
    for (int start = 1; start <= 2; ++start) {
        SCOPED_TRACE("start " + std::to_string(start));
        ConnectedEditor editor;
        editor.start(session, environment);
        if (HasFatalFailure()) return;
        const std::optional<QRect> maximised = resting_frame(session, editor.window);
        ASSERT_TRUE(maximised);
        EXPECT_TRUE(is_maximised(session, editor.window));
        EXPECT_TRUE(right_monitor.contains(*maximised)) << "maximised on the right monitor";
        ASSERT_TRUE(set_maximised(session, editor.window, false));
        const auto restored = wait_for_window_size(session, editor.window, 2400, 1600);
        ASSERT_TRUE(restored);
        EXPECT_EQ(restored->size(), QSize(2400, 1600));
        ASSERT_TRUE(set_maximised(session, editor.window, true));
        editor.result("exit");
        ASSERT_TRUE(session.wait_for_exit(30s));
    }
}

}  // namespace
