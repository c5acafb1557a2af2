// The canvas view's tool shortcuts typed into the real program in a real X
// server (Xvfb), read back through the automation's dump: digits choose the
// brush presets (9 the build-up brush), letters the tools, [ ] { } step the
// size and opacity; and after a brush is picked from the Tools pane's list
// with the mouse, Ctrl+Z and Ctrl+Y still undo and redo while digits stay
// with the list.

#include "automation/json_value.h"
#include "tests/app/shell/tcp_client.h"
#include "tests/app/shell/xvfb_session.h"
#include "tests/automation_host/xvfb_host_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;
using agentdrive::JsonValue;
using xvfb_test::XvfbSession;

// The dump's tool section, or Null when the request failed.
JsonValue tool_state(int client) {
    const std::optional<std::string> reply = tcp_test::request(client, "dump");
    JsonValue parsed;
    if (!reply || !agentdrive::parse_json(*reply, &parsed)) return {};
    const JsonValue* tool = parsed.at_path("result.tool");
    return tool ? *tool : JsonValue{};
}

// Keys travel through the X server, the dump through the socket: poll until
// the key has been seen.
template <typename Ready>
JsonValue wait_for_tool_state(int client, Ready ready) {
    JsonValue tool;
    const auto end = std::chrono::steady_clock::now() + 5s;
    do {
        tool = tool_state(client);
        if (tool.find("tool") && ready(tool)) return tool;
        std::this_thread::sleep_for(20ms);
    } while (std::chrono::steady_clock::now() < end);
    return tool;
}

TEST(XvfbShortcutKeys, PresetsToolsSizeAndOpacityFromTheKeyboard) {
    XvfbSession session;
    if (!session.unavailable_reason().empty()) GTEST_SKIP() << session.unavailable_reason();
    const uint16_t port = tcp_test::free_port();
    ASSERT_TRUE(session.start_program(
        {"--listen", std::to_string(port), "--out", (session.folder() / "out").string()}));
    const auto box = session.find_window("^Lumenfold - proof of concept$", 30s);
    ASSERT_TRUE(box) << session.program_errors();
    const auto window = session.find_window("^Untitled - Lumenfold$", 15s);
    ASSERT_TRUE(window);
    ASSERT_TRUE(session.focus_and_type(*box, {"Return"}));
    ASSERT_TRUE(session.wait_for_log("agentdrive: listening", 15s)) << session.program_errors();
    ASSERT_TRUE(session.wait_for_visible_windows(1, 5s));
    const int client = tcp_test::connect_local(port);
    ASSERT_GE(client, 0);

    struct Step {
        const char* key;  // xdotool's name
        const char* tool;
        const char* preset;
    };
    const Step steps[] = {
        {"9", "pen", "buildup"},      {"5", "pen", "calligraphy"}, {"e", "eraser", "calligraphy"},
        {"1", "pen", "pencil"},       {"a", "arrow", "pencil"},    {"r", "rect", "pencil"},
        {"t", "text", "pencil"},      {"b", "pen", "pencil"},      {"3", "pen", "marker"},
        {"shift+1", "pen", "pencil"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.key);
        ASSERT_TRUE(session.focus_and_type(*window, {step.key}));
        const JsonValue tool = wait_for_tool_state(client, [&](const JsonValue& state) {
            return state.find("tool")->text == step.tool && state.find("preset") &&
                   state.find("preset")->text == step.preset;
        });
        ASSERT_NE(tool.find("tool"), nullptr);
        EXPECT_EQ(tool.find("tool")->text, step.tool);
        EXPECT_EQ(tool.find("preset")->text, step.preset);
    }

    // ] and [ step the size, } and { the opacity.
    const double size = tool_state(client).find("size_px")->number;
    ASSERT_TRUE(session.focus_and_type(*window, {"bracketright"}));
    const double up = std::max(size + 1.0, size * 1.12);
    JsonValue tool = wait_for_tool_state(
        client, [&](const JsonValue& state) { return state.find("size_px")->number != size; });
    EXPECT_DOUBLE_EQ(tool.find("size_px")->number, up);
    ASSERT_TRUE(session.focus_and_type(*window, {"bracketleft"}));
    tool = wait_for_tool_state(
        client, [&](const JsonValue& state) { return state.find("size_px")->number != up; });
    EXPECT_DOUBLE_EQ(tool.find("size_px")->number, std::min(up - 1.0, up * 0.8928571428571428));

    const double opacity = tool.find("opacity")->number;
    ASSERT_GT(opacity, 0.1);
    ASSERT_TRUE(session.focus_and_type(*window, {"shift+bracketleft"}));
    tool = wait_for_tool_state(
        client, [&](const JsonValue& state) { return state.find("opacity")->number < opacity; });
    EXPECT_NEAR(tool.find("opacity")->number, opacity - 0.05, 1e-12);
    ASSERT_TRUE(session.focus_and_type(*window, {"shift+bracketright"}));
    tool = wait_for_tool_state(client, [&](const JsonValue& state) {
        return state.find("opacity")->number > opacity - 0.04;
    });
    EXPECT_NEAR(tool.find("opacity")->number, opacity, 1e-12);
    close(client);
}

// Points of the Tools pane in the 1200 x 800 window at a DPI scale of 1: the
// Brush list, its Marker item while the list is open (Paintbrush, the
// current item, lies under the pointer then), and the stabiliser-mode list.
constexpr int brush_list_x = 1062;
constexpr int brush_list_y = 161;
constexpr int marker_item_x = 1000;
constexpr int marker_item_y = 187;
constexpr int stabiliser_list_y = 596;
// A point of the canvas.
constexpr int canvas_x = 400;
constexpr int canvas_y = 400;

TEST(XvfbShortcutKeys, EditKeysUndoAndRedoWhileAToolsPaneListHasTheFocus) {
    XvfbSession session;
    if (!session.unavailable_reason().empty()) GTEST_SKIP() << session.unavailable_reason();
    host_test::ConnectedEditor editor;
    editor.start(session);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(session.wait_for_visible_windows(1, 5s));
    editor.result("stroke 100 100 300 200 500 120");
    ASSERT_EQ(editor.result("stroke 100 300 300 400 500 320").find("strokes")->integer, 2);
    const auto strokes_become = [&](int64_t count) {
        const JsonValue state = editor.poll("tool", [&](const JsonValue& result) {
            return result.find("strokes") && result.find("strokes")->integer == count;
        });
        return state.find("strokes") ? state.find("strokes")->integer : -1;
    };

    // Open the Brush list, pick Marker, and leave the pointer over the canvas.
    ASSERT_TRUE(session.pointer_to(editor.window, brush_list_x, brush_list_y, 1));
    ASSERT_TRUE(session.wait_for_visible_windows(2, 5s)) << "the Brush list did not open";
    ASSERT_TRUE(session.pointer_to(editor.window, marker_item_x, marker_item_y, 1));
    ASSERT_TRUE(session.wait_for_visible_windows(1, 5s));
    ASSERT_TRUE(session.pointer_to(editor.window, canvas_x, canvas_y));
    EXPECT_EQ(host_test::text_at(editor.poll("tool",
                                             [](const JsonValue& result) {
                                                 return host_test::text_at(result, "preset") ==
                                                        "marker";
                                             }),
                                 "preset"),
              "marker");

    ASSERT_TRUE(session.type_keys({"ctrl+z"}));
    EXPECT_EQ(strokes_become(1), 1) << "Ctrl+Z with the Brush list focused undid nothing";
    ASSERT_TRUE(session.type_keys({"ctrl+y"}));
    EXPECT_EQ(strokes_become(2), 2);
    // A digit is the list's type-ahead, not the view's preset key.
    ASSERT_TRUE(session.type_keys({"9"}));
    ASSERT_TRUE(session.type_keys({"ctrl+z"}));
    EXPECT_EQ(strokes_become(1), 1);
    EXPECT_EQ(host_test::text_at(editor.result("tool"), "preset"), "marker");

    // The stabiliser-mode list, opened and closed again with Escape.
    ASSERT_TRUE(session.pointer_to(editor.window, brush_list_x, stabiliser_list_y, 1));
    ASSERT_TRUE(session.wait_for_visible_windows(2, 5s)) << "the stabiliser list did not open";
    ASSERT_TRUE(session.type_keys({"Escape"}));
    ASSERT_TRUE(session.wait_for_visible_windows(1, 5s));
    ASSERT_TRUE(session.pointer_to(editor.window, canvas_x, canvas_y));
    ASSERT_TRUE(session.type_keys({"ctrl+z"}));
    EXPECT_EQ(strokes_become(0), 0) << "Ctrl+Z with the stabiliser list focused undid nothing";
}

}  // namespace
