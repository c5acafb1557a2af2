// The program as a new user meets it, in a real X server (Xvfb).

#include "tests/app/shell/tcp_client.h"
#include "tests/app/shell/xvfb_session.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using xvfb_test::matches_hash;
using xvfb_test::XvfbSession;

// File > Exit by keyboard, the x typed only once the menu is open.
bool choose_file_exit(XvfbSession& session, const std::string& window) {
    return session.wait_for_visible_windows(1, 15s) && session.focus_and_type(window, {"alt+f"}) &&
           session.wait_for_visible_windows(2, 15s) && session.type_keys({"x"});
}

// Pictures of the main window (1200 x 800 at a DPI scale of 1, DejaVu fonts). Without a
// window manager a window has no frame, so the welcome box is centred on the window exactly,
// and no window is active until it is given the focus: the window starts with every pane
// caption inactive; once it has had the focus, the Tools pane holds it and its caption is
// the active one (the Output pane's while the log has it).
constexpr const char* welcome_box_hash = "d76c59c7599a067f30db431c708f5e38";
constexpr const char* started_window_hash = "baba093c830d60820456d0e317ab8635";
constexpr const char* output_shown_hash = "518ad4a9ab2f53f1806d8fac77155b5a";
constexpr const char* tools_active_hash = "7a6e5b034e9178e1ae790862729bfcd2";

TEST(XvfbStart, WelcomeBoxThenTheWindowThenAPortOutOfRangeThenExit) {
    XvfbSession session;
    if (!session.unavailable_reason().empty()) GTEST_SKIP() << session.unavailable_reason();
    ASSERT_TRUE(session.start_program({"--listen", "70000"}));

    const auto box = session.find_window("^Lumenfold - proof of concept$", 30s);
    ASSERT_TRUE(box) << session.program_errors();
    const auto window = session.find_window("^Untitled - Lumenfold$", 15s);
    ASSERT_TRUE(window);
    // The box covers the window, and nothing after it has run yet.
    EXPECT_TRUE(matches_hash(session.capture_window(*window), "welcome-box", welcome_box_hash));
    EXPECT_EQ(session.program_output().find("Startup initialized"), std::string::npos);
    EXPECT_EQ(session.program_errors().find("agentdrive"), std::string::npos);

    ASSERT_TRUE(session.focus_and_type(*box, {"Return"}));
    ASSERT_TRUE(session.wait_for_log("could not listen on port 70000", 15s));
    EXPECT_NE(session.program_output().find("[INFO] Startup initialized (build "),
              std::string::npos);
    EXPECT_NE(session.program_errors().find("[ERROR] agentdrive: port 70000 is out of range\n"
                                            "[ERROR] agentdrive: could not listen on port 70000\n"),
              std::string::npos)
        << session.program_errors();
    EXPECT_TRUE(session.program_running()) << "the program runs on without automation";
    EXPECT_TRUE(matches_hash(session.capture_window(*window), "started", started_window_hash));

    ASSERT_TRUE(session.toggle_output_pane(*window));
    // The log shows the build time: cleared (its context menu's second
    // entry), the picture is the same on every build.
    ASSERT_TRUE(session.choose_log_menu_entry(*window, 2));
    ASSERT_TRUE(session.wait_for_visible_windows(1, 5s));
    EXPECT_TRUE(matches_hash(session.capture_window(*window), "output-shown", output_shown_hash));
    ASSERT_TRUE(session.toggle_output_pane(*window));
    EXPECT_TRUE(
        matches_hash(session.capture_window(*window), "output-hidden-again", tools_active_hash));

    // File > Exit: the unmodified drawing closes without a question.
    ASSERT_TRUE(choose_file_exit(session, *window));
    const auto status = session.wait_for_exit(30s);
    ASSERT_TRUE(status) << "still running";
    EXPECT_EQ(*status, 0);
    EXPECT_NE(session.program_output().find("[INFO] Application exiting"), std::string::npos);
}

TEST(XvfbStart, TheServerListensOnlyOnceTheWelcomeBoxIsClosedAndExitEndsTheProgram) {
    XvfbSession session;
    if (!session.unavailable_reason().empty()) GTEST_SKIP() << session.unavailable_reason();
    const uint16_t port = tcp_test::free_port();
    const std::string out = (session.folder() / "out").string();
    ASSERT_TRUE(session.start_program({"--listen", std::to_string(port), "--out", out}));

    const auto box = session.find_window("^Lumenfold - proof of concept$", 30s);
    ASSERT_TRUE(box) << session.program_errors();
    const auto window = session.find_window("^Untitled - Lumenfold$", 15s);
    ASSERT_TRUE(window);
    EXPECT_EQ(tcp_test::connect_local(port), -1) << "nothing listens while the box is up";

    ASSERT_TRUE(session.focus_and_type(*box, {"Return"}));
    ASSERT_TRUE(session.wait_for_log(
        "[INFO] agentdrive: listening on 127.0.0.1:" + std::to_string(port) + "\n", 15s))
        << session.program_output() << session.program_errors();
    const int client = tcp_test::connect_local(port);
    ASSERT_GE(client, 0);
    EXPECT_EQ(tcp_test::request(client, "echo hi"),
              R"({"ok":true,"id":"auto-1","cmd":"echo hi","result":{"text":"hi"}})");
    EXPECT_EQ(tcp_test::request(client, "status"),
              R"({"ok":true,"id":"auto-2","cmd":"status","result":{"host":"drawmere",)"
              R"("busy":false,"pointer_active":false}})");
    EXPECT_EQ(tcp_test::request(client, "exit 3"),
              R"({"ok":true,"id":"auto-3","cmd":"exit 3","result":{"exit":true,"code":3}})");
    EXPECT_TRUE(session.wait_for_log("[INFO] agentdrive: exit requested, code 3\n", 15s));
    close(client);
    const auto status = session.wait_for_exit(30s);
    ASSERT_TRUE(status) << "still running";
    EXPECT_EQ(*status, 0) << "an exit code is only logged";
    EXPECT_NE(session.program_output().find("[INFO] Application exiting"), std::string::npos);
    EXPECT_EQ(tcp_test::connect_local(port), -1);
}

TEST(XvfbStart, ADrawingThatCannotBeOpenedEndsTheProgramWithStatus1) {
    XvfbSession session;
    if (!session.unavailable_reason().empty()) GTEST_SKIP() << session.unavailable_reason();
    const std::string missing = (session.folder() / "missing.dmr").string();
    ASSERT_TRUE(session.start_program({missing}));
    const auto box = session.find_window("^Drawmere$", 30s);
    ASSERT_TRUE(box) << session.program_errors();
    EXPECT_NE(session.program_errors().find("[ERROR] Open failed: " + missing), std::string::npos);
    // The window never showed, and neither did the welcome box.
    EXPECT_FALSE(session.find_window("Lumenfold", 0ms));
    ASSERT_TRUE(session.focus_and_type(*box, {"Return"}));
    const auto status = session.wait_for_exit(30s);
    ASSERT_TRUE(status) << "still running";
    EXPECT_EQ(*status, 1);
}

}  // namespace
