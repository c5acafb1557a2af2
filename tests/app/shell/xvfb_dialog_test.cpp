// The program's modal dialogs driven over the automation protocol in a real
// X server: a client reads the Save As dialog, captures it, types a path
// into it and saves, answers what follows, and ends the program while a
// dialog is up.

#include "tests/app/shell/tcp_client.h"
#include "tests/app/shell/xvfb_session.h"

#include "automation/json_value.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;
using agentdrive::JsonValue;
using xvfb_test::XvfbSession;

JsonValue ask(int client, const std::string& line) {
    JsonValue reply;
    const std::optional<std::string> text = tcp_test::request(client, line);
    EXPECT_TRUE(text) << "no reply to " << line;
    if (text) {
        EXPECT_TRUE(agentdrive::parse_json(*text, &reply)) << *text;
    }
    return reply;
}

bool succeeded(const JsonValue& reply) {
    const JsonValue* ok = reply.find("ok");
    return ok && ok->kind == agentdrive::JsonKind::Bool && ok->boolean;
}

const JsonValue& result_of(const JsonValue& reply) {
    static const JsonValue none;
    const JsonValue* result = reply.find("result");
    return result ? *result : none;
}

// File > Save As by keyboard, once the main window is the only one shown.
bool open_save_as(XvfbSession& session, const std::string& window) {
    return session.wait_for_visible_windows(1, 5s) && session.focus_and_type(window, {"alt+f"}) &&
           session.wait_for_visible_windows(2, 5s) && session.type_keys({"a"});
}

// Polls status (which reads the dialog without counting as reading it)
// until it reports a modal dialog.
bool status_sees_dialog(int client) {
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < until) {
        if (result_of(ask(client, "status")).find("modal")) return true;
        std::this_thread::sleep_for(50ms);
    }
    return false;
}

TEST(XvfbDialogs, SaveAsIsReadCapturedTypedAndSavedThenExitEndsADialog) {
    XvfbSession session;
    if (!session.unavailable_reason().empty()) GTEST_SKIP() << session.unavailable_reason();
    const uint16_t port = tcp_test::free_port();
    const std::filesystem::path out = session.folder() / "out";
    ASSERT_TRUE(session.start_program({"--listen", std::to_string(port), "--out", out.string()}));
    const auto box = session.find_window("^Lumenfold - proof of concept$", 10s);
    ASSERT_TRUE(box) << session.program_errors();
    const auto window = session.find_window("^Untitled - Lumenfold$", 5s);
    ASSERT_TRUE(window);
    ASSERT_TRUE(session.focus_and_type(*box, {"Return"}));
    ASSERT_TRUE(session.wait_for_log("agentdrive: listening on 127.0.0.1:", 5s));
    const int client = tcp_test::connect_local(port);
    ASSERT_GE(client, 0);

    EXPECT_EQ(result_of(ask(client, "dialog")).dump(), R"({"present":false})");
    ASSERT_TRUE(open_save_as(session, *window));
    ASSERT_TRUE(status_sees_dialog(client)) << session.program_errors();

    // Seen by status, but not read: acting is refused.
    const JsonValue refused = ask(client, "dialog click Cancel");
    ASSERT_NE(refused.find("error"), nullptr) << refused.dump();
    EXPECT_EQ(refused.find("code")->text, "state");
    EXPECT_EQ(refused.find("error")->text,
              "dialog: read it first (run `dialog`); acting on an unread dialog is refused");

    const JsonValue seen = result_of(ask(client, "dialog"));
    EXPECT_EQ(seen.find("title")->text, "Save As");
    EXPECT_EQ(seen.find("class")->text, "QFileDialog");

    // A capture of the dialog, known to check png under its word.
    const JsonValue capture = result_of(ask(client, "dialog capture save-as.png"));
    ASSERT_NE(capture.find("hash"), nullptr) << capture.dump();
    EXPECT_EQ(capture.find("width")->number, seen.find("width")->number);
    EXPECT_EQ(capture.find("height")->number, seen.find("height")->number);
    EXPECT_TRUE(std::filesystem::exists(out / "save-as.png"));
    EXPECT_TRUE(succeeded(ask(client, "check png save-as.png " + capture.find("hash")->text)));

    const std::string path = (session.folder() / "drawing.dmr").string();
    EXPECT_EQ(result_of(ask(client, "dialog type \"" + path + "\"")).dump(),
              R"({"typed":")" + path + R"(","id":0})");
    const JsonValue saved = result_of(ask(client, "dialog click save"));
    EXPECT_EQ(saved.find("id")->dump(), "1") << saved.dump();
    EXPECT_EQ(saved.find("how")->text, "command");
    EXPECT_TRUE(succeeded(ask(client, "wait dialog gone --timeout 5000")));

    // The save runs once the file dialog's loop has returned: the drawing is
    // written, and no box says otherwise.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!std::filesystem::exists(path) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_TRUE(std::filesystem::exists(path)) << session.program_errors();
    EXPECT_EQ(result_of(ask(client, "dialog")).dump(), R"({"present":false})");
    EXPECT_EQ(session.program_errors().find("Save failed"), std::string::npos);

    // With Save As up again, exit ends the dialog and the program.
    ASSERT_TRUE(open_save_as(session, *window));
    ASSERT_TRUE(succeeded(ask(client, "wait dialog --timeout 10000")));
    EXPECT_TRUE(succeeded(ask(client, "exit 0")));
    close(client);
    const auto status = session.wait_for_exit(10s);
    ASSERT_TRUE(status) << "still running with a dialog up";
    EXPECT_EQ(*status, 0);
    EXPECT_NE(session.program_output().find("[INFO] Application exiting"), std::string::npos);
}

}  // namespace
