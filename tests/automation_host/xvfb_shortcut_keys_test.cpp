// The canvas view's tool shortcuts typed into the real program in a real X
// server (Xvfb), read back through the automation's dump: digits choose the
// brush presets (9 the build-up brush), letters the tools, [ ] { } step the
// size and opacity.

#include "automation/json_value.h"
#include "tests/app/shell/tcp_client.h"
#include "tests/app/shell/xvfb_session.h"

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

}  // namespace
