#pragma once

// The real program in a real X server (Xvfb), started with its automation
// server and talked to over TCP as a client would.

#include "automation/json_value.h"
#include "tests/app/shell/tcp_client.h"
#include "tests/app/shell/xvfb_session.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

namespace host_testing {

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
    void start(xvfb_test::XvfbSession& session) {
        const uint16_t port = tcp_test::free_port();
        out = session.folder() / "out";
        ASSERT_TRUE(
            session.start_program({"--listen", std::to_string(port), "--out", out.string()}));
        const auto box =
            session.find_window("^Lumenfold - proof of concept$", std::chrono::seconds(30));
        ASSERT_TRUE(box) << session.program_errors();
        const auto main_window =
            session.find_window("^Untitled - Lumenfold$", std::chrono::seconds(15));
        ASSERT_TRUE(main_window);
        window = *main_window;
        ASSERT_TRUE(session.focus_and_type(*box, {"Return"}));
        ASSERT_TRUE(session.wait_for_log("agentdrive: listening", std::chrono::seconds(15)))
            << session.program_errors();
        client = tcp_test::connect_local(port);
        ASSERT_GE(client, 0);
    }

    agentdrive::JsonValue result(const std::string& line) {
        return result_of(tcp_test::request(client, line));
    }

    agentdrive::JsonValue reply(const std::string& line) {
        const std::optional<std::string> text = tcp_test::request(client, line);
        agentdrive::JsonValue parsed;
        EXPECT_TRUE(text && agentdrive::parse_json(*text, &parsed)) << text.value_or("(none)");
        return parsed;
    }
};

}  // namespace host_testing
