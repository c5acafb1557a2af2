#pragma once

// The real program under Xvfb with its automation server, for the host's
// end-to-end tests: started, its welcome box closed as a user would, and a
// client connected.

#include "app/shell/frame_look.h"
#include "automation/json_value.h"
#include "tests/app/shell/tcp_client.h"
#include "tests/app/shell/xvfb_session.h"

#include <QImage>
#include <QPalette>
#include <QRect>
#include <QStyle>
#include <QStyleFactory>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace host_test {

using namespace std::chrono_literals;

// The result of a reply that must succeed; Null otherwise (the test fails).
inline agentdrive::JsonValue result_of(const std::optional<std::string>& reply) {
    agentdrive::JsonValue parsed;
    if (!reply || !agentdrive::parse_json(*reply, &parsed)) {
        ADD_FAILURE() << "no reply, or not JSON: " << reply.value_or("(none)");
        return {};
    }
    const agentdrive::JsonValue* ok = parsed.find("ok");
    const agentdrive::JsonValue* result = parsed.find("result");
    if (!ok || !ok->boolean || !result) {
        ADD_FAILURE() << "failed: " << *reply;
        return {};
    }
    return *result;
}

// The text at `path` of a JSON value, or "" when it is missing.
inline std::string text_at(const agentdrive::JsonValue& value, std::string_view path) {
    const agentdrive::JsonValue* found = value.at_path(path);
    return found ? found->text : std::string();
}

// Runs xdotool with each of the commands in turn; false at the first that fails.
inline bool run_xdotool(xvfb_test::XvfbSession& session,
                        const std::vector<std::vector<std::string>>& commands) {
    for (const auto& command : commands) {
        if (!session.xdotool(command)) return false;
    }
    return true;
}

struct ConnectedEditor {
    std::filesystem::path out;
    std::string window;
    int client = -1;

    ~ConnectedEditor() {
        if (client >= 0) close(client);
    }

    // Fails the test (check HasFatalFailure) when the program does not come up.
    // `environment` entries ("NAME=value") go to the program's environment.
    void start(xvfb_test::XvfbSession& session, const std::vector<std::string>& environment = {}) {
        const uint16_t port = tcp_test::free_port();
        out = session.folder() / "out";
        ASSERT_TRUE(session.start_program({"--listen", std::to_string(port), "--out", out.string()},
                                          environment));
        const auto box = session.find_window("^Lumenfold - proof of concept$", 30s);
        ASSERT_TRUE(box) << session.program_errors();
        const auto main_window = session.find_window("^Untitled - Lumenfold$", 15s);
        ASSERT_TRUE(main_window);
        window = *main_window;
        ASSERT_TRUE(session.focus_and_type(*box, {"Return"}));
        ASSERT_TRUE(session.wait_for_log("agentdrive: listening", 15s)) << session.program_errors();
        client = tcp_test::connect_local(port);
        ASSERT_GE(client, 0);
    }

    // The result of a request that must succeed.
    agentdrive::JsonValue result(const std::string& line) {
        return result_of(tcp_test::request(client, line));
    }

    // The whole reply, whatever it says.
    agentdrive::JsonValue reply(const std::string& line) {
        const std::optional<std::string> text = tcp_test::request(client, line);
        agentdrive::JsonValue parsed;
        EXPECT_TRUE(text && agentdrive::parse_json(*text, &parsed)) << text.value_or("(none)");
        return parsed;
    }

    // Sends `line` until `done` holds for its result (a few seconds at most);
    // the last result.
    agentdrive::JsonValue poll(const std::string& line,
                               const std::function<bool(const agentdrive::JsonValue&)>& done) {
        agentdrive::JsonValue last;
        const auto until = std::chrono::steady_clock::now() + 20s;
        while (std::chrono::steady_clock::now() < until) {
            last = result(line);
            if (done(last)) break;
            std::this_thread::sleep_for(20ms);
        }
        return last;
    }

    // The title of the modal dialog as status sees it; status reads a dialog
    // without counting as reading it, so the read-first guard stays shut.
    agentdrive::JsonValue wait_for_modal_titled(const std::string& title) {
        return poll("status", [&](const agentdrive::JsonValue& status) {
            return text_at(status, "modal.title") == title;
        });
    }

    // The outcome of a request once it is no longer running.
    agentdrive::JsonValue finished_outcome(const std::string& key) {
        return poll("outcome " + key, [](const agentdrive::JsonValue& outcome) {
            const agentdrive::JsonValue* state = outcome.find("state");
            return !state || state->text == "done";
        });
    }
};

// The window's rectangle on the screen with the frame the window manager
// drew around it (its title bar and borders), from the window's place
// among the root's and the frame's extents the manager gives it.
inline std::optional<QRect> framed_geometry(xvfb_test::XvfbSession& session,
                                            const std::string& window) {
    const std::optional<QRect> client = session.window_geometry(window);
    const auto extents =
        session.run_client({"/usr/bin/xprop", "-id", window, "_NET_FRAME_EXTENTS"});
    if (!client || !extents) return std::nullopt;
    // "_NET_FRAME_EXTENTS(CARDINAL) = left, right, top, bottom"
    const size_t equals = extents->find('=');
    if (equals == std::string::npos) return std::nullopt;
    std::istringstream numbers(extents->substr(equals + 1));
    int left = 0, right = 0, top = 0, bottom = 0;
    char comma = 0;
    if (!(numbers >> left >> comma >> right >> comma >> top >> comma >> bottom))
        return std::nullopt;
    return client->adjusted(-left, -top, right, bottom);
}

// The colours of the frame's look as the program has them under Xvfb, where
// no desktop gives it a palette: the style's own.
inline FrameLookColours program_look_colours() {
    const std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
    return frame_look_colours(fusion->standardPalette());
}

// The line along the top of each status bar.
inline QRgb status_bar_line() {
    return program_look_colours().bar_line.rgb();
}

// A status pane's edge on the screen: the frame's look draws an etched
// separator between two panes, light at a pane's left edge and dark at its
// right edge, columns of one colour taller than anything in the text.
struct PaneEdge {
    int x = 0;
    bool left = false;  // the light left edge, else the dark right edge
};

// The pane edges found in rows `top` to `bottom` of a window's picture, left
// to right: columns with at least `least_run` pixels of a frame colour in a row.
inline std::vector<PaneEdge> pane_edges(const QImage& window, int top, int bottom, int least_run) {
    const std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
    const QRgb light = fusion->standardPalette().color(QPalette::Active, QPalette::Light).rgb();
    const QRgb dark = status_bar_line();
    std::vector<PaneEdge> edges;
    for (int x = 0; x < window.width(); ++x) {
        int dark_run = 0, light_run = 0, longest_dark = 0, longest_light = 0;
        for (int y = std::max(top, 0); y <= std::min(bottom, window.height() - 1); ++y) {
            const QRgb pixel = window.pixel(x, y) | 0xff000000u;
            dark_run = pixel == dark ? dark_run + 1 : 0;
            light_run = pixel == light ? light_run + 1 : 0;
            longest_dark = std::max(longest_dark, dark_run);
            longest_light = std::max(longest_light, light_run);
        }
        if (longest_light >= least_run) edges.push_back({x, true});
        if (longest_dark >= least_run) edges.push_back({x, false});
    }
    return edges;
}

}  // namespace host_test
