// The toolbar, the panes, the log and the About box as a new user meets them,
// in a real X server (Xvfb).

#include "tests/app/shell/xvfb_session.h"

#include <QImage>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace {

using namespace std::chrono_literals;
using xvfb_test::matches_hash;
using xvfb_test::XvfbSession;

// The window at a DPI scale of 1 once the welcome box is gone, and without
// the Tools pane; the About box.
constexpr const char* started_window_hash = "baba093c830d60820456d0e317ab8635";
constexpr const char* tools_hidden_hash = "8412a9ded57a5cfd3394bbdaf683e163";
constexpr const char* about_box_hash = "18718e30f29db45a1b795770e9252d7c";

// Centres of application toolbar buttons in the window at a DPI scale of 1:
// the strip lies under the menu bar, its buttons are 40 wide from x = 8.
constexpr int toolbar_button_y = 40;
constexpr int save_button_x = 112;
constexpr int tools_panel_button_x = 442;

std::optional<std::string> start_and_close_welcome_box(
    XvfbSession& session, const std::vector<std::string>& environment = {}) {
    if (!session.start_program({}, environment)) return std::nullopt;
    const auto box = session.find_window("^Lumenfold - proof of concept$", 10s);
    if (!box || !session.focus_and_type(*box, {"Return"})) return std::nullopt;
    if (!session.wait_for_log("Startup initialized", 5s)) return std::nullopt;
    return session.find_window("^Untitled - Lumenfold$", 5s);
}

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The left part of the main status bar's message pane (the window's lowest
// row of panes) at a DPI scale of 1: with the menus closed, and with
// "Show or hide Output" and "Show or hide Panel B" in it.
constexpr const char* message_pane_blank_hash = "6a39b8473fe88b166979da640b90d2d6";
constexpr const char* message_pane_output_hash = "4600918d064ad0aafd38832762cfda49";
constexpr const char* message_pane_panel_b_hash = "99771d5ce2a3e547695a041cf36ac802";

QImage message_pane(const QImage& window) {
    return window.copy(0, window.height() - 20, 400, 20);
}

// The menu bar's fly-by prompts as a user meets them with the keyboard:
// highlighting Output in View > Toolbars and Docking Windows shows "Show or
// hide Output" in the main status bar's message pane, Panel B its own prompt,
// and the pane is as it was once the menus close.
TEST(XvfbPanes, AHighlightedPaneCommandShowsItsPromptInTheStatusBar) {
    XvfbSession session;
    if (!session.unavailable_reason().empty()) GTEST_SKIP() << session.unavailable_reason();
    const auto window = start_and_close_welcome_box(session);
    ASSERT_TRUE(window) << session.program_errors();
    ASSERT_TRUE(session.wait_for_visible_windows(1, 5s));
    EXPECT_TRUE(matches_hash(message_pane(session.capture_window(*window)), "message-blank",
                             message_pane_blank_hash));

    // The submenu opens with its first entry, Toolbar, chosen; Output is the fourth.
    ASSERT_TRUE(session.focus_and_type(*window, {"alt+v"}));
    ASSERT_TRUE(session.wait_for_visible_windows(2, 5s));
    ASSERT_TRUE(session.type_keys({"t"}));
    ASSERT_TRUE(session.wait_for_visible_windows(3, 5s));
    ASSERT_TRUE(session.type_keys({"Down", "Down", "Down"}));
    EXPECT_TRUE(matches_hash(message_pane(session.capture_window(*window)), "message-output",
                             message_pane_output_hash));
    ASSERT_TRUE(session.type_keys({"Up"}));
    EXPECT_TRUE(matches_hash(message_pane(session.capture_window(*window)), "message-panel-b",
                             message_pane_panel_b_hash));

    ASSERT_TRUE(session.type_keys({"Escape", "Escape"}));
    ASSERT_TRUE(session.wait_for_visible_windows(1, 5s));
    EXPECT_TRUE(matches_hash(message_pane(session.capture_window(*window)), "message-closed",
                             message_pane_blank_hash));
}

TEST(XvfbPanes, TooltipToolsPanelAboutBoxAndSavingTheLog) {
    XvfbSession session;
    if (!session.unavailable_reason().empty()) GTEST_SKIP() << session.unavailable_reason();
    const auto window = start_and_close_welcome_box(session);
    ASSERT_TRUE(window) << session.program_errors();
    ASSERT_TRUE(session.wait_for_visible_windows(1, 5s));

    // Resting on Save brings up its tip; moving off takes it away.
    ASSERT_TRUE(session.pointer_to(*window, save_button_x, toolbar_button_y));
    ASSERT_TRUE(session.pointer_to(*window, save_button_x + 1, toolbar_button_y + 1));
    EXPECT_TRUE(session.wait_for_visible_windows(2, 5s)) << "no tooltip over Save";
    ASSERT_TRUE(session.pointer_to(*window, 600, 400));
    EXPECT_TRUE(session.wait_for_visible_windows(1, 5s));

    // "Tools panel" hides the Tools pane and shows it again.
    ASSERT_TRUE(session.pointer_to(*window, tools_panel_button_x, toolbar_button_y, 1));
    EXPECT_TRUE(matches_hash(session.capture_window(*window), "tools-hidden", tools_hidden_hash));
    ASSERT_TRUE(session.pointer_to(*window, tools_panel_button_x, toolbar_button_y, 1));
    EXPECT_TRUE(matches_hash(session.capture_window(*window), "tools-shown", started_window_hash));

    // Help > About opens the box; Return is its OK.
    ASSERT_TRUE(session.focus_and_type(*window, {"alt+h"}));
    ASSERT_TRUE(session.wait_for_visible_windows(2, 5s));
    ASSERT_TRUE(session.type_keys({"Return"}));
    const auto about = session.find_window("^About Drawmere$", 5s);
    ASSERT_TRUE(about);
    EXPECT_TRUE(matches_hash(session.capture_window(*about), "about-box", about_box_hash));
    ASSERT_TRUE(session.focus_and_type(*about, {"Return"}));
    ASSERT_TRUE(session.wait_for_visible_windows(1, 5s));

    // View > Toolbars and Docking Windows > Output, then the log's Save Log....
    ASSERT_TRUE(session.toggle_output_pane(*window));
    ASSERT_TRUE(session.choose_log_menu_entry(*window, 3));
    const auto dialog = session.find_window("^Save Log$", 5s);
    ASSERT_TRUE(dialog);
    const std::filesystem::path saved = session.folder() / "saved-log.txt";
    ASSERT_TRUE(session.focus_and_type(*dialog, {"ctrl+a"}));
    ASSERT_TRUE(session.xdotool({"type", "--delay", "10", saved.string()}));
    ASSERT_TRUE(session.type_keys({"Return"}));
    ASSERT_TRUE(session.wait_for_log("[INFO] Saved log to " + saved.string() + "\n", 5s))
        << session.program_output() << session.program_errors();
    const std::string text = read_file(saved);
    // The document's first New, then the view's first update, which ends the
    // start-up timer (its first frame's PERF line may follow), before the start-up line.
    EXPECT_EQ(text.rfind("\xEF\xBB\xBF[INFO] Log window ready\r\n[INFO] New document\r\n"
                         "[INFO] Benchmark [Startup.InitToViewLoaded] elapsed: ",
                         0),
              0u)
        << text;
    EXPECT_NE(text.find("\r\n[INFO] Startup initialized (build "), std::string::npos) << text;

    // File > Exit.
    ASSERT_TRUE(session.wait_for_visible_windows(1, 5s));
    ASSERT_TRUE(session.focus_and_type(*window, {"alt+f"}));
    ASSERT_TRUE(session.wait_for_visible_windows(2, 5s));
    ASSERT_TRUE(session.type_keys({"x"}));
    const auto status = session.wait_for_exit(10s);
    ASSERT_TRUE(status) << "still running";
    EXPECT_EQ(*status, 0);
    // After the panes went, the last lines still reach the console.
    EXPECT_NE(session.program_output().find("[INFO] Application exiting\n"), std::string::npos);
}

// The application toolbar at a DPI scale of 1 and 1.5: found by its
// background colour right of the buttons, it is 40 (60) pixels high with its
// bottom line of 1 (2), and looks the same on every run.
TEST(XvfbPanes, TheToolbarScalesWithTheDpi) {
    struct Case {
        const char* scale;
        int strip_height;
        int bottom_line;
        const char* hash;
    };
    const Case cases[] = {{"1", 40, 1, "7c1a855e3707a3c92251683adf8f6f92"},
                          {"1.5", 60, 2, "979f45c95beb2c843b67169327ac8185"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scale);
        XvfbSession session(1920, 1280);
        if (!session.unavailable_reason().empty()) GTEST_SKIP() << session.unavailable_reason();
        const auto window =
            start_and_close_welcome_box(session, {std::string("DRAWMERE_DPI_SCALE=") + c.scale});
        ASSERT_TRUE(window) << session.program_errors();
        const QImage picture = session.capture_window(*window);
        ASSERT_FALSE(picture.isNull());
        const int column = 1000;
        int top = 0;
        while (top < picture.height() && picture.pixelColor(column, top) != QColor(243, 244, 246))
            ++top;
        int bottom = top;
        while (bottom < picture.height() &&
               picture.pixelColor(column, bottom) == QColor(243, 244, 246))
            ++bottom;
        EXPECT_EQ(bottom - top, c.strip_height - c.bottom_line);
        for (int line = 0; line < c.bottom_line; ++line)
            EXPECT_EQ(picture.pixelColor(column, bottom + line), QColor(205, 210, 217));
        EXPECT_TRUE(matches_hash(picture.copy(0, top, picture.width(), c.strip_height),
                                 std::string("toolbar-") + c.scale, c.hash));
    }
}

}  // namespace
