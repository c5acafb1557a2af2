// Round trips of automation requests over TCP to the real program, its window
// shown on an Xvfb screen, beside a floor measured in the same run: a tiny
// loopback echo server on a thread of this benchmark that answers each line
// with itself, through the same client code.
// - `echo x`, `status` and a short `stroke` (two points, 6 steps), one
//   request at a time: median and 95th percentile in milliseconds;
// - `pair`: two `echo x` requests in one packet, both replies awaited (a
//   reply that waits for an acknowledgement shows here);
// - 1,000 `status` requests written at once, replies read as they come:
//   requests a second.
// Without Xvfb and xdotool (or without the built program) every benchmark
// skips itself with the reason.

#include "tests/app/shell/tcp_client.h"
#include "tests/app/shell/xvfb_session.h"

#include <benchmark/benchmark.h>

#include <netinet/tcp.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

double millis_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void no_delay(int fd) {
    const int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

// A client socket with a receive buffer: lines are cut from blocks, not read
// byte by byte, so the client costs the same for the program and the floor.
class LineClient {
public:
    explicit LineClient(int fd) : fd_(fd) {
        if (fd_ >= 0) no_delay(fd_);
    }
    ~LineClient() {
        if (fd_ >= 0) close(fd_);
    }
    LineClient(const LineClient&) = delete;
    LineClient& operator=(const LineClient&) = delete;

    bool connected() const { return fd_ >= 0; }

    bool send_text(const std::string& text) {
        size_t sent = 0;
        while (sent < text.size()) {
            const ssize_t n = send(fd_, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) return false;
            sent += static_cast<size_t>(n);
        }
        return true;
    }

    // The next line without its line feed; nothing when the connection ends.
    std::optional<std::string> read_line() {
        for (;;) {
            const size_t end = buffer_.find('\n', start_);
            if (end != std::string::npos) {
                std::string line = buffer_.substr(start_, end - start_);
                start_ = end + 1;
                if (start_ == buffer_.size()) {
                    buffer_.clear();
                    start_ = 0;
                }
                return line;
            }
            char block[65536];
            const ssize_t got = recv(fd_, block, sizeof block, 0);
            if (got <= 0) return std::nullopt;
            buffer_.append(block, static_cast<size_t>(got));
        }
    }

    std::optional<std::string> request(const std::string& line) {
        if (!send_text(line + "\n")) return std::nullopt;
        return read_line();
    }

private:
    int fd_;
    std::string buffer_;
    size_t start_ = 0;
};

// Answers every line of its one client with the same line.
class EchoServer {
public:
    EchoServer() {
        listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
            listen(listener_, 1) != 0 ||
            getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
            return;
        }
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~EchoServer() {
        if (listener_ >= 0) shutdown(listener_, SHUT_RDWR);
        const int client = client_.load();
        if (client >= 0) shutdown(client, SHUT_RDWR);
        if (thread_.joinable()) thread_.join();
        if (listener_ >= 0) close(listener_);
    }
    uint16_t port() const { return port_; }

private:
    void serve() {
        const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) return;
        client_ = client;
        no_delay(client);
        std::string pending;
        char block[65536];
        for (;;) {
            const ssize_t got = recv(client, block, sizeof block, 0);
            if (got <= 0) break;
            pending.append(block, static_cast<size_t>(got));
            // Every complete line goes back as one send, as the program's replies do.
            size_t start = 0;
            for (size_t end; (end = pending.find('\n', start)) != std::string::npos;
                 start = end + 1) {
                const std::string line = pending.substr(start, end - start + 1);
                if (send(client, line.data(), line.size(), MSG_NOSIGNAL) !=
                    static_cast<ssize_t>(line.size()))
                    break;
            }
            pending.erase(0, start);
        }
        close(client);
    }

    int listener_ = -1;
    std::atomic<int> client_{-1};
    uint16_t port_ = 0;
    std::thread thread_;
};

// The program on its own Xvfb screen with its automation server, the welcome
// box answered as a user would, one client connected; and the echo floor.
struct LiveEditor {
    LiveEditor() {
        if (!session.unavailable_reason().empty()) {
            problem = session.unavailable_reason();
            return;
        }
        const uint16_t port = tcp_test::free_port();
        const std::string out = (session.folder() / "out").string();
        if (!session.start_program({"--listen", std::to_string(port), "--out", out})) {
            problem = "the program did not start";
            return;
        }
        const auto box = session.find_window("^Lumenfold - proof of concept$", 30s);
        if (!box || !session.focus_and_type(*box, {"Return"}) ||
            !session.wait_for_log("agentdrive: listening", 15s)) {
            problem = "the program did not come up: " + session.program_errors();
            return;
        }
        program = std::make_unique<LineClient>(tcp_test::connect_local(port));
        floor = std::make_unique<LineClient>(tcp_test::connect_local(echo.port()));
        if (!program->connected() || !floor->connected()) problem = "no connection";
    }

    xvfb_test::XvfbSession session;
    EchoServer echo;
    std::unique_ptr<LineClient> program;
    std::unique_ptr<LineClient> floor;
    std::string problem;
};

LiveEditor& live_editor() {
    // Destroyed at exit, which ends the program and its X server.
    static LiveEditor editor;
    return editor;
}

double percentile(std::vector<double> samples, double fraction) {
    if (samples.empty()) return 0.0;
    std::sort(samples.begin(), samples.end());
    const size_t index = static_cast<size_t>(fraction * static_cast<double>(samples.size() - 1));
    return samples[index];
}

// Two-point strokes of 6 steps on a grid of places, so that strokes do not
// pile up on one spot.
std::string short_stroke(int64_t index) {
    const int64_t column = index % 20;
    const int64_t row = (index / 20) % 16;
    const int64_t x = 60 + 32 * column;
    const int64_t y = 60 + 28 * row;
    return "stroke " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(x + 24) +
           " " + std::to_string(y + 16) + " --steps 6";
}

enum class Request { echo, status, stroke, pair };

constexpr const char* request_names[] = {"echo", "status", "stroke", "pair"};

// Sends one request (or the pair) and waits for all its replies; the milliseconds it took,
// or a negative number when the connection failed or the program refused the request.
double round_trip(LineClient& client, const std::string& text, int replies, bool program) {
    const Clock::time_point started = Clock::now();
    if (!client.send_text(text)) return -1.0;
    for (int reply = 0; reply < replies; ++reply) {
        const std::optional<std::string> line = client.read_line();
        if (!line || (program && line->rfind("{\"ok\":true", 0) != 0)) return -1.0;
    }
    return millis_since(started);
}

// One request per iteration, each beside the same text through the echo floor.
void BM_RoundTrip(benchmark::State& state) {
    LiveEditor& e = live_editor();
    if (!e.problem.empty()) {
        state.SkipWithError(("skipped: " + e.problem).c_str());
        return;
    }
    const auto kind = static_cast<Request>(state.range(0));
    state.SetLabel(request_names[state.range(0)]);
    std::vector<double> program_ms;
    std::vector<double> floor_ms;
    int64_t strokes = 0;
    for (auto _ : state) {
        std::string text;
        int replies = 1;
        switch (kind) {
            case Request::echo:
                text = "echo x\n";
                break;
            case Request::status:
                text = "status\n";
                break;
            case Request::stroke:
                text = short_stroke(strokes++) + "\n";
                break;
            case Request::pair:
                text = "echo x\necho x\n";
                replies = 2;
                break;
        }
        const double took = round_trip(*e.program, text, replies, true);
        const double floor = round_trip(*e.floor, text, replies, false);
        if (took < 0.0 || floor < 0.0) {
            state.SkipWithError("a request failed");
            return;
        }
        program_ms.push_back(took);
        floor_ms.push_back(floor);
    }
    if (kind == Request::stroke) {
        // The next run starts from an empty drawing again.
        if (round_trip(*e.program, "new\n", 1, true) < 0.0) state.SkipWithError("new failed");
    }
    state.counters["median_ms"] = percentile(program_ms, 0.5);
    state.counters["p95_ms"] = percentile(program_ms, 0.95);
    state.counters["floor_median_ms"] = percentile(floor_ms, 0.5);
    state.counters["floor_p95_ms"] = percentile(floor_ms, 0.95);
}
BENCHMARK(BM_RoundTrip)
    ->ArgName("request")
    ->Arg(static_cast<int>(Request::echo))
    ->Arg(static_cast<int>(Request::status))
    ->Arg(static_cast<int>(Request::pair))
    ->Iterations(400)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_RoundTrip)
    ->ArgName("request")
    ->Arg(static_cast<int>(Request::stroke))
    ->Iterations(300)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

constexpr int pipelined_requests = 1000;

// Per iteration: 1,000 `status` lines written at once by a writer thread
// while the replies are read, then the same through the floor.
void BM_PipelinedStatus(benchmark::State& state) {
    LiveEditor& e = live_editor();
    if (!e.problem.empty()) {
        state.SkipWithError(("skipped: " + e.problem).c_str());
        return;
    }
    std::string burst;
    for (int i = 0; i < pipelined_requests; ++i) burst += "status\n";
    const auto run = [&](LineClient& client, bool program) -> double {
        const Clock::time_point started = Clock::now();
        std::atomic<bool> sent{true};
        std::thread writer([&] { sent = client.send_text(burst); });
        bool ok = true;
        for (int i = 0; i < pipelined_requests && ok; ++i) {
            const std::optional<std::string> line = client.read_line();
            ok = line && (!program || line->rfind("{\"ok\":true", 0) == 0);
        }
        writer.join();
        return ok && sent ? millis_since(started) : -1.0;
    };
    std::vector<double> program_rates;
    std::vector<double> floor_rates;
    for (auto _ : state) {
        const double took = run(*e.program, true);
        const double floor = run(*e.floor, false);
        if (took <= 0.0 || floor <= 0.0) {
            state.SkipWithError("a request failed");
            return;
        }
        program_rates.push_back(pipelined_requests * 1000.0 / took);
        floor_rates.push_back(pipelined_requests * 1000.0 / floor);
    }
    state.counters["requests_per_s"] = percentile(program_rates, 0.5);
    state.counters["floor_requests_per_s"] = percentile(floor_rates, 0.5);
}
BENCHMARK(BM_PipelinedStatus)->Iterations(9)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
