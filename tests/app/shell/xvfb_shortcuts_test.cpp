// The canvas view's shortcuts in a real X server (Xvfb), as a new user tries
// them: E and B switch the tool (the toolbar shows which), a right-click, the
// menu key and Shift+F10 open the view's menu, and C opens the colour dialog,
// which Escape closes again.

#include "tests/app/shell/xvfb_session.h"

#include <QImage>
#include <QPoint>
#include <QRect>

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using namespace std::chrono_literals;
using xvfb_test::rgb_md5;
using xvfb_test::XvfbSession;

std::optional<std::string> start_and_close_welcome_box(XvfbSession& session) {
    if (!session.start_program({})) return std::nullopt;
    const auto box = session.find_window("^Lumenfold - proof of concept$", 10s);
    if (!box || !session.focus_and_type(*box, {"Return"})) return std::nullopt;
    if (!session.wait_for_log("Startup initialized", 5s)) return std::nullopt;
    return session.find_window("^Untitled - Lumenfold$", 5s);
}

// The smallest rectangle holding every pixel that differs between two screens.
QRect changed_area(const QImage& before, const QImage& after) {
    QRect area;
    for (int y = 0; y < before.height(); ++y) {
        for (int x = 0; x < before.width(); ++x) {
            if ((before.pixel(x, y) & 0xFFFFFFu) != (after.pixel(x, y) & 0xFFFFFFu))
                area |= QRect(x, y, 1, 1);
        }
    }
    return area;
}

TEST(XvfbShortcuts, ToolKeysViewMenuAndColourDialog) {
    XvfbSession session;
    if (!session.unavailable_reason().empty()) GTEST_SKIP() << session.unavailable_reason();
    const auto window = start_and_close_welcome_box(session);
    ASSERT_TRUE(window) << session.program_errors();
    ASSERT_TRUE(session.wait_for_visible_windows(1, 5s));
    // The canvas takes the focus as the user starts with it, by a click (the
    // right button's menu, closed at once): the panes' captions show whether
    // they hold the focus, and none does from here on.
    ASSERT_TRUE(session.pointer_to(*window, 300, 250, 3));
    ASSERT_TRUE(session.wait_for_visible_windows(2, 5s));
    ASSERT_TRUE(session.type_keys({"Escape"}));
    ASSERT_TRUE(session.wait_for_visible_windows(1, 5s));
    const std::string started = rgb_md5(session.capture_window(*window));

    // E checks the eraser on the toolbar, B the pen again.
    ASSERT_TRUE(session.focus_and_type(*window, {"e"}));
    const std::string eraser = rgb_md5(session.capture_window(*window));
    EXPECT_NE(eraser, started);
    ASSERT_TRUE(session.focus_and_type(*window, {"b"}));
    EXPECT_EQ(rgb_md5(session.capture_window(*window)), started);

    // A right-click on the canvas opens the menu at the pointer, as a window
    // of its own; Escape closes it.
    const auto geometry = session.window_geometry(*window);
    ASSERT_TRUE(geometry);
    const QPoint origin = geometry->topLeft();
    const QImage before = session.screen();
    ASSERT_TRUE(session.pointer_to(*window, 300, 250, 3));
    ASSERT_TRUE(session.wait_for_visible_windows(2, 5s)) << "no menu after the right-click";
    const QRect menu = changed_area(before, session.screen());
    EXPECT_NEAR(menu.left(), origin.x() + 300, 4);
    EXPECT_NEAR(menu.top(), origin.y() + 250, 4);
    EXPECT_GT(menu.height(), 150) << "eleven items";
    ASSERT_TRUE(session.type_keys({"Escape"}));
    ASSERT_TRUE(session.wait_for_visible_windows(1, 5s));

    // The menu key and Shift+F10 open it too.
    ASSERT_TRUE(session.focus_and_type(*window, {"Menu"}));
    EXPECT_TRUE(session.wait_for_visible_windows(2, 5s)) << "no menu on the menu key";
    ASSERT_TRUE(session.type_keys({"Escape"}));
    ASSERT_TRUE(session.wait_for_visible_windows(1, 5s));
    ASSERT_TRUE(session.focus_and_type(*window, {"shift+F10"}));
    EXPECT_TRUE(session.wait_for_visible_windows(2, 5s)) << "no menu on Shift+F10";
    ASSERT_TRUE(session.type_keys({"Escape"}));
    ASSERT_TRUE(session.wait_for_visible_windows(1, 5s));

    // C opens the colour dialog; Escape closes it and nothing changed.
    ASSERT_TRUE(session.focus_and_type(*window, {"c"}));
    const auto dialog = session.find_window("^Select Colou?r$", 5s);
    ASSERT_TRUE(dialog) << "no colour dialog";
    ASSERT_TRUE(session.focus_and_type(*dialog, {"Escape"}));
    ASSERT_TRUE(session.wait_for_visible_windows(1, 5s));
    EXPECT_EQ(rgb_md5(session.capture_window(*window)), started);
}

}  // namespace
