// The frame's tooltips in a real X server (Xvfb) with a window manager, as a
// new user meets them: resting the mouse on the first information pane shows
// its long tip as a balloon, a paragraph no wider than 200 pixels at 96 DPI
// (400 at a scale of 2) and its margins, in a window cut to its shape; a
// click on the balloon goes through it to what lies beneath.

#include "tests/app/shell/xvfb_session.h"

#include <QImage>
#include <QRect>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/types.h>

#include <cmath>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;
using xvfb_test::XvfbSession;

std::optional<std::string> start_and_close_welcome_box(XvfbSession& session,
                                                       const std::string& scale) {
    if (!session.start_program({}, {"DRAWMERE_DPI_SCALE=" + scale})) return std::nullopt;
    const auto box = session.find_window("^Lumenfold - proof of concept$", 10s);
    if (!box || !session.focus_and_type(*box, {"Return"})) return std::nullopt;
    if (!session.wait_for_log("Startup initialized", 5s)) return std::nullopt;
    return session.find_window("^Untitled - Lumenfold$", 5s);
}

// Where the pointer is on the screen.
std::optional<QPoint> pointer_location(XvfbSession& session) {
    const auto location = session.xdotool({"getmouselocation", "--shell"});
    if (!location) return std::nullopt;
    std::optional<int> x, y;
    std::istringstream lines(*location);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("X=", 0) == 0) x = std::atoi(line.c_str() + 2);
        if (line.rfind("Y=", 0) == 0) y = std::atoi(line.c_str() + 2);
    }
    if (!x || !y) return std::nullopt;
    return QPoint(*x, *y);
}

QRgb rgb_at(const QImage& image, QPoint point) {
    return image.pixel(point) & 0xFFFFFFu;
}

TEST(XvfbLook, TheFirstInformationPanesTipIsABalloonAsWideAs200PixelsTimesTheScaleAtMost) {
    struct Case {
        const char* scale;
        int screen_width;
        int screen_height;
    };
    for (const Case& c : {Case{"1", 1280, 1024}, Case{"2", 2560, 1900}}) {
        SCOPED_TRACE(c.scale);
        const double scale = std::atof(c.scale);
        XvfbSession session(c.screen_width, c.screen_height);
        if (!session.unavailable_reason().empty()) GTEST_SKIP() << session.unavailable_reason();
        if (!session.start_window_manager()) GTEST_SKIP() << "openbox is not installed";
        const auto window = start_and_close_welcome_box(session, c.scale);
        ASSERT_TRUE(window) << session.program_errors();
        ASSERT_TRUE(session.wait_for_visible_windows(1, 5s));
        const auto frame = session.window_geometry(*window);
        ASSERT_TRUE(frame);
        const QImage before = session.screen();

        // The information bar lies above the main bar, 28 pixels (at 96 DPI)
        // above the window's bottom; its first pane at its left.
        const int x = static_cast<int>(100 * scale);
        const int y = frame->height() - static_cast<int>(std::lround(28 * scale));
        ASSERT_TRUE(session.pointer_to(*window, x, y));
        ASSERT_TRUE(session.pointer_to(*window, x + 1, y));
        ASSERT_TRUE(session.wait_for_visible_windows(2, 10s)) << "no tip on the pane";
        std::optional<QRect> tip;
        for (const std::string& id : session.visible_windows()) {
            if (id != *window) tip = session.window_geometry(id);
        }
        ASSERT_TRUE(tip);
        const int margins = 2 * static_cast<int>(std::lround(6 * scale));
        EXPECT_LE(tip->width(), std::lround(200 * scale) + margins);
        EXPECT_GE(tip->width(), std::lround(150 * scale)) << "a paragraph, not a column";
        EXPECT_GE(tip->height(), std::lround(60 * scale)) << "several lines";
        // Its pointer's tip at the foot of the mouse's arrow, 16 pixels (at
        // 96 DPI) below the point, or, where the screen ends below, just
        // above the point.
        const auto point = pointer_location(session);
        ASSERT_TRUE(point);
        const int point_y = point->y();
        EXPECT_TRUE(tip->top() == point_y + std::lround(16 * scale) ||
                    tip->bottom() == point_y - std::lround(2 * scale))
            << tip->top() << " .. " << tip->bottom() << " for " << point_y;

        std::this_thread::sleep_for(200ms);
        const QImage shown = session.screen(XvfbSession::PointerPlace::where_it_is);
        ASSERT_FALSE(shown.isNull());
        // The window's corners show what lies beneath; most of it does not.
        for (const QPoint corner :
             {tip->topLeft(), tip->topRight(), tip->bottomLeft(), tip->bottomRight()})
            EXPECT_EQ(rgb_at(shown, corner), rgb_at(before, corner))
                << corner.x() << ", " << corner.y();
        int covered = 0;
        for (int row = tip->top(); row <= tip->bottom(); ++row) {
            for (int column = tip->left(); column <= tip->right(); ++column)
                covered += rgb_at(shown, {column, row}) != rgb_at(before, {column, row});
        }
        EXPECT_GT(covered, tip->width() * tip->height() / 3);
    }
}

// A click made on a balloon belongs to what lies beneath it, as a tip takes
// no click: moved onto the balloon and clicked at once, before the balloon
// has gone, the mouse draws a dot on the canvas under it.
TEST(XvfbLook, AClickOnABalloonReachesWhatLiesBeneath) {
    // Short enough that the first pane's tip opens above the pane, over the canvas.
    XvfbSession session(1280, 880);
    if (!session.unavailable_reason().empty()) GTEST_SKIP() << session.unavailable_reason();
    if (!session.start_window_manager()) GTEST_SKIP() << "openbox is not installed";
    const auto window = start_and_close_welcome_box(session, "1");
    ASSERT_TRUE(window) << session.program_errors();
    ASSERT_TRUE(session.wait_for_visible_windows(1, 5s));
    const auto frame = session.window_geometry(*window);
    ASSERT_TRUE(frame);
    const QImage before = session.screen();

    ASSERT_TRUE(session.pointer_to(*window, 100, frame->height() - 28));
    ASSERT_TRUE(session.pointer_to(*window, 101, frame->height() - 28));
    ASSERT_TRUE(session.wait_for_visible_windows(2, 10s)) << "no tip on the pane";
    std::optional<QRect> tip;
    for (const std::string& id : session.visible_windows()) {
        if (id != *window) tip = session.window_geometry(id);
    }
    ASSERT_TRUE(tip);
    const auto point = pointer_location(session);
    ASSERT_TRUE(point);
    ASSERT_LT(tip->bottom(), point->y()) << "the tip lies above the pane";
    const QPoint target = tip->center();
    ASSERT_TRUE(frame->contains(target));
    // Moved and clicked in one go, as a quick hand does, and before the
    // program has seen the move (it is held meanwhile): the server hands the
    // click to whichever window lies under the mouse then, the balloon's
    // included.
    const auto pid_text = session.xdotool({"getwindowpid", *window});
    ASSERT_TRUE(pid_text);
    const pid_t program = static_cast<pid_t>(std::atoi(pid_text->c_str()));
    ASSERT_GT(program, 0);
    ASSERT_EQ(kill(program, SIGSTOP), 0);
    const bool clicked = session
                             .xdotool({"mousemove", std::to_string(target.x()),
                                       std::to_string(target.y()), "click", "1"})
                             .has_value();
    ASSERT_EQ(kill(program, SIGCONT), 0);
    ASSERT_TRUE(clicked);
    std::this_thread::sleep_for(500ms);
    const QImage after = session.screen();
    ASSERT_FALSE(after.isNull());
    const QRect around(target - QPoint(5, 5), QSize(11, 11));
    int dot = 0;
    for (int row = around.top(); row <= around.bottom(); ++row) {
        for (int column = around.left(); column <= around.right(); ++column) {
            EXPECT_GT(qGray(before.pixel(column, row)), 200) << "the canvas was blank there";
            dot += qGray(after.pixel(column, row)) < 100;
        }
    }
    EXPECT_GT(dot, 4) << "the click drew no dot at " << target.x() << ", " << target.y();
}

}  // namespace
