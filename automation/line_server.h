#pragma once

// The automation protocol's TCP line server: listens on 127.0.0.1, serves one
// client at a time on a thread of its own, cuts the incoming bytes into
// lines, hands each line to a handler and sends the handler's reply followed
// by a line feed. A second client gets a fixed "busy" line; a line over the
// limit gets a fixed "too_long" line and the connection is closed.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace agentdrive {

class LineServer {
public:
    struct Options {
        // The longest accepted line in bytes, without its line feed.
        uint64_t max_line = 1048576;
        // How long one wait for socket activity lasts; bounds how late a
        // stop is noticed.
        int32_t select_ms = 250;
        // The send time-out of every accepted socket: a client that stops
        // reading blocks the server at most this long, then is closed.
        int32_t send_timeout_ms = 5000;
    };

    struct Reply {
        // Sent followed by a line feed (an empty text as a bare line feed).
        std::string text;
        // Close the connection after sending it.
        bool close = false;
    };

    // Takes one line (without line feed and final carriage return). Runs on
    // the server thread, one line at a time.
    using Handler = std::function<Reply(const std::string& line)>;

    LineServer();
    // Stops the server first.
    ~LineServer();
    LineServer(const LineServer&) = delete;
    LineServer& operator=(const LineServer&) = delete;

    // Listens on 127.0.0.1 at `port` (0 lets the system choose) and starts
    // the server thread. On failure `error` says why ("already running", the
    // bind message with the errno, ...) and the handler is dropped.
    bool start(uint16_t port, Handler handler, std::string* error, Options options);
    bool start(uint16_t port, Handler handler, std::string* error = nullptr);

    // Stops the thread and closes both sockets. `before_join` runs once the
    // listening socket is shut down and before the thread is waited for: the
    // place to cut short a handler that waits for the thread calling stop. A
    // reply the thread holds by then is still sent, if the client takes it
    // within two seconds; no further line is taken.
    void stop(const std::function<void()>& before_join = {});

    bool running() const;
    bool connected() const;
    // The port actually bound by the last successful start.
    uint16_t bound_port() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

// The fixed refusal of a second client, line feed included (73 bytes).
inline constexpr std::string_view busy_line =
    "{\"ok\":false,\"code\":\"busy\",\"error\":\"another client holds the connection\"}\n";
// The refusal of an over-long line, sent followed by a line feed.
std::string too_long_reply(uint64_t max_line, uint64_t length);

}  // namespace agentdrive
