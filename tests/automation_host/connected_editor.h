#pragma once

// The real program under Xvfb with its automation server, its welcome box
// closed as a user would, and a client connected over TCP.

#include "automation/json_value.h"
#include "tests/app/shell/tcp_client.h"
#include "tests/app/shell/xvfb_session.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

namespace xvfb_host_testing {

using namespace std::chrono_literals;
using agentdrive::JsonValue;
using xvfb_test::XvfbSession;

// The result of a reply that must succeed; Null otherwise (the test fails).
inline JsonValue result_of(const std::optional<std::string>& reply) {
    JsonValue parsed;
    if (!reply || !agentdrive::parse_json(*reply, &parsed)) {
        ADD_FAILURE() << "no reply, or not JSON: " << reply.value_or("(none)");
        return {};
    }
    const JsonValue* ok = parsed.find("ok");
    const JsonValue* result = parsed.find("result");
    if (!ok || !ok->boolean || !result) {
        ADD_FAILURE() << "failed: " << *reply;
        return {};
    }
    return *result;
}

// The program started with an automation server, its welcome box closed as a
// user would, and a client connected.
struct ConnectedEditor {
    std::filesystem::path out;
    std::string window;
    int client = -1;

    ~ConnectedEditor() {
        if (client >= 0) close(client);
    }

    // Fails the test (check HasFatalFailure) when the program does not come up.
    void start(XvfbSession& session) {
        const uint16_t port = tcp_test::free_port();
        out = session.folder() / "out";
        ASSERT_TRUE(
            session.start_program({"--listen", std::to_string(port), "--out", out.string()}));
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

    JsonValue result(const std::string& line) { return result_of(tcp_test::request(client, line)); }

    JsonValue reply(const std::string& line) {
        const std::optional<std::string> text = tcp_test::request(client, line);
        JsonValue parsed;
        EXPECT_TRUE(text && agentdrive::parse_json(*text, &parsed)) << text.value_or("(none)");
        return parsed;
    }
};

// Polls `outcome` of a request that went on behind a dialog until it is done;
// the outcome's JSON (its "reply" holds the request's own reply).
inline JsonValue outcome_when_done(ConnectedEditor& editor, const std::string& key) {
    JsonValue outcome;
    for (int attempt = 0; attempt < 250; ++attempt) {
        outcome = editor.result("outcome " + key);
        const JsonValue* state = outcome.find("state");
        if (!state || state->text == "done") break;
        std::this_thread::sleep_for(20ms);
    }
    return outcome;
}

}  // namespace xvfb_host_testing
