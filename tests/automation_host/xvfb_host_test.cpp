// The automation host of the real program, in a real X server (Xvfb), talked
// to over TCP as a client would.

#include "automation/json_value.h"
#include "tests/app/shell/tcp_client.h"
#include "tests/app/shell/xvfb_session.h"
#include "tests/automation_host/connected_editor.h"

#include <QImage>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;
using agentdrive::JsonValue;
using host_testing::ConnectedEditor;
using host_testing::result_of;
using xvfb_test::XvfbSession;

TEST(XvfbHost, StatusDumpRenderNewAndExitOverTcp) {
    XvfbSession session;
    if (!session.unavailable_reason().empty()) GTEST_SKIP() << session.unavailable_reason();
    ConnectedEditor editor;
    editor.start(session);
    if (HasFatalFailure()) return;
    const std::filesystem::path& out = editor.out;
    const int client = editor.client;

    EXPECT_EQ(tcp_test::request(client, "status"),
              R"({"ok":true,"id":"auto-1","cmd":"status","result":{"host":"drawmere",)"
              R"("busy":false,"pointer_active":false}})");

    const JsonValue dump = result_of(tcp_test::request(client, "dump"));
    ASSERT_NE(dump.at_path("doc.strokes"), nullptr) << dump.dump();
    EXPECT_EQ(dump.at_path("doc.strokes")->integer, 0);
    EXPECT_EQ(dump.at_path("doc.path")->text, "");
    EXPECT_EQ(dump.at_path("tool.dpi")->number, 1.0);
    const int64_t width = dump.at_path("view.width")->integer;
    const int64_t height = dump.at_path("view.height")->integer;
    EXPECT_GT(width, 100);
    EXPECT_GT(height, 100);

    // Two renders of an unchanged view give one hash, and the file is the frame.
    const JsonValue first = result_of(tcp_test::request(client, "render a.png"));
    const JsonValue second = result_of(tcp_test::request(client, "render shots/b.png"));
    ASSERT_NE(first.find("hash"), nullptr);
    ASSERT_NE(second.find("hash"), nullptr);
    EXPECT_EQ(first.find("hash")->text, second.find("hash")->text);
    EXPECT_EQ(first.find("frame_width")->integer, width);
    EXPECT_EQ(first.find("frame_height")->integer, height);
    EXPECT_EQ(first.find("png")->text, (out / "a.png").string());
    const QImage picture(QString::fromStdString((out / "shots" / "b.png").string()));
    EXPECT_EQ(picture.width(), width);
    EXPECT_EQ(picture.height(), height);
    const std::string check = "check png a.png " + first.find("hash")->text;
    EXPECT_EQ(tcp_test::request(client, check)->find(R"("ok":true)"), 1u);

    // New asks nothing: the window stays the only one, and the reply is the new drawing's state.
    const JsonValue fresh = result_of(tcp_test::request(client, "new"));
    ASSERT_NE(fresh.find("revision"), nullptr) << fresh.dump();
    EXPECT_EQ(fresh.find("strokes")->integer, 0);
    EXPECT_FALSE(fresh.find("modified")->boolean);
    EXPECT_TRUE(session.wait_for_visible_windows(1, 5s));

    EXPECT_EQ(tcp_test::request(client, "buildinfo")->find(R"("result":{"build":")"),
              std::string(R"({"ok":true,"id":"auto-7","cmd":"buildinfo",)").size());

    EXPECT_EQ(tcp_test::request(client, "exit 3"),
              R"({"ok":true,"id":"auto-8","cmd":"exit 3","result":{"exit":true,"code":3}})");
    EXPECT_TRUE(session.wait_for_log("[INFO] agentdrive: exit requested, code 3\n", 15s));
    close(editor.client);
    editor.client = -1;
    const auto status = session.wait_for_exit(30s);
    ASSERT_TRUE(status) << "still running";
    EXPECT_EQ(*status, 0) << "the code is only logged";
}

// The palette follows the tool and brush commands, and the brush editor runs
// inside its request while the client is told about the dialog.
TEST(XvfbHost, ToolAndBrushCommands) {
    XvfbSession session;
    if (!session.unavailable_reason().empty()) GTEST_SKIP() << session.unavailable_reason();
    ConnectedEditor editor;
    editor.start(session);
    if (HasFatalFailure()) return;

    EXPECT_EQ(editor.result("tool eraser").find("tool")->text, "eraser");
    EXPECT_EQ(editor.result("brush size 40").find("size_px")->number, 40);
    editor.result("brush color 1 0 0");
    const JsonValue dump = editor.result("dump");
    ASSERT_NE(dump.at_path("tool.color"), nullptr) << dump.dump();
    EXPECT_EQ(dump.at_path("tool.color")->dump(), "[1,0,0]");
    EXPECT_EQ(dump.at_path("tool.tool")->text, "eraser");

    const JsonValue waiting = editor.reply("brush edit");
    ASSERT_NE(waiting.find("state"), nullptr) << waiting.dump();
    EXPECT_EQ(waiting.find("state")->text, "dialog");
    ASSERT_NE(waiting.at_path("result.outcome"), nullptr) << waiting.dump();
    const std::string key = waiting.at_path("result.outcome")->text;
    editor.result("dialog");
    editor.result("dialog click Cancel");
    JsonValue outcome;
    for (int attempt = 0; attempt < 100; ++attempt) {
        outcome = editor.result("outcome " + key);
        const JsonValue* state = outcome.find("state");
        if (!state || state->text == "done") break;
        std::this_thread::sleep_for(20ms);
    }
    const JsonValue* saved = outcome.at_path("reply.result.saved");
    ASSERT_NE(saved, nullptr) << outcome.dump();
    EXPECT_FALSE(saved->boolean);
    EXPECT_EQ(outcome.at_path("reply.result.tool")->text, "eraser");

    editor.result("exit");
    EXPECT_TRUE(session.wait_for_exit(30s));
}

// A stroke drawn over TCP shows in the render, Ctrl+Z takes it back, and the
// wheel zooms about its point.
TEST(XvfbHost, StrokeUndoAndWheel) {
    XvfbSession session;
    if (!session.unavailable_reason().empty()) GTEST_SKIP() << session.unavailable_reason();
    ConnectedEditor editor;
    editor.start(session);
    if (HasFatalFailure()) return;

    const JsonValue blank = editor.result("render blank.png");
    const JsonValue drawn = editor.result("stroke 100 100 300 200 500 120");
    ASSERT_NE(drawn.find("strokes"), nullptr) << drawn.dump();
    EXPECT_EQ(drawn.find("strokes")->integer, 1);
    EXPECT_EQ(drawn.find("points")->integer, 3);
    const JsonValue after = editor.result("render stroke.png");
    ASSERT_NE(after.find("hash"), nullptr);
    EXPECT_NE(after.find("hash")->text, blank.find("hash")->text);

    const JsonValue undone = editor.result("key z ctrl");
    ASSERT_NE(undone.find("strokes"), nullptr) << undone.dump();
    EXPECT_EQ(undone.find("strokes")->integer, 0);
    EXPECT_FALSE(undone.find("undo_pending")->boolean);

    const JsonValue zoomed = editor.result("wheel 400 300 2");
    ASSERT_NE(zoomed.find("zoom"), nullptr) << zoomed.dump();
    EXPECT_NEAR(zoomed.find("zoom")->number, 1.44, 1e-9);

    editor.result("exit");
    EXPECT_TRUE(session.wait_for_exit(30s));
}

}  // namespace
