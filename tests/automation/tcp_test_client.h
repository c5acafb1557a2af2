#pragma once

// A blocking TCP client for tests that talk to the automation server over
// 127.0.0.1, and the editor's side in miniature behind that server.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "agent_test_host.h"
#include "automation/agent_server.h"

namespace agentdrive_test {

using Clock = std::chrono::steady_clock;

// Every wait in these tests gives up after this long.
inline constexpr auto patience = std::chrono::seconds(10);

inline bool wait_until(const std::function<bool()>& condition) {
    const auto end = Clock::now() + patience;
    while (!condition()) {
        if (Clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// A blocking TCP client on 127.0.0.1 whose reads give up after `patience`.
class Client {
public:
    explicit Client(uint16_t port, int receive_buffer = 0) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (receive_buffer > 0) {
            ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
        }
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ =
            ::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    }
    ~Client() { close(); }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    bool connected() const { return connected_; }

    bool send(std::string_view bytes) {
        while (!bytes.empty()) {
            const ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (sent < 0 && errno == EINTR) continue;
            if (sent <= 0) return false;
            bytes.remove_prefix(static_cast<size_t>(sent));
        }
        return true;
    }

    // The next line without its line feed, or none at end of stream.
    std::optional<std::string> read_line() {
        for (;;) {
            const size_t feed = pending_.find('\n');
            if (feed != std::string::npos) {
                std::string line = pending_.substr(0, feed);
                pending_.erase(0, feed + 1);
                return line;
            }
            if (!receive()) return std::nullopt;
        }
    }

    // Everything up to the end of the stream; `eof` tells whether it came.
    std::string read_to_end(bool* eof) {
        while (receive()) {
        }
        *eof = eof_;
        std::string all = std::move(pending_);
        pending_.clear();
        return all;
    }

    void close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    bool receive() {
        pollfd poll_fd{fd_, POLLIN, 0};
        const int ready =
            ::poll(&poll_fd, 1,
                   static_cast<int>(
                       std::chrono::duration_cast<std::chrono::milliseconds>(patience).count()));
        if (ready <= 0) return false;
        char block[65536];
        const ssize_t received = ::recv(fd_, block, sizeof block, 0);
        if (received <= 0) {
            eof_ = received == 0 || errno == ECONNRESET;
            return false;
        }
        pending_.append(block, static_cast<size_t>(received));
        return true;
    }

    int fd_ = -1;
    bool connected_ = false;
    bool eof_ = false;
    std::string pending_;
};

// The editor's side in miniature: the server is destroyed first (its thread
// joined), then the user-interface thread, the core and the host.
struct AgentRig {
    FakeProbe probe;
    TestHost host{&ui, &probe};
    agentdrive::AgentCore core{host, &probe};
    UiThread ui;
    agentdrive::AgentServer server;

    AgentRig() {
        std::string error;
        EXPECT_TRUE(server.start(ui.poster(), core, 0, &error)) << error;
    }
    uint16_t port() const { return server.line_server.bound_port(); }
};

}  // namespace agentdrive_test
