#pragma once

// What the core's waiting commands share: elapsed time on a monotonic clock,
// the pump-and-sleep step between polls, and the answer they give once the
// application has accepted an exit.

#include <chrono>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <thread>

#include "automation/agent_host.h"
#include "automation/command.h"

namespace agentdrive {

class WaitClock {
public:
    WaitClock() : start_(std::chrono::steady_clock::now()) {}

    // Whole milliseconds since construction.
    int64_t elapsed_ms() const {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now() - start_)
            .count();
    }

private:
    std::chrono::steady_clock::time_point start_;
};

// Lets the host run its pending work, handing it the time waited so far, then
// sleeps `sleep_ms` before the next poll.
inline void pump_and_sleep(IAgentHost& host, int64_t elapsed_ms, int sleep_ms) {
    const int64_t limit = std::numeric_limits<int32_t>::max();
    host.pump(static_cast<int32_t>(elapsed_ms < limit ? elapsed_ms : limit));
    std::this_thread::sleep_for(std::chrono::milliseconds(sleep_ms));
}

// The answer of a wait that finds the application exiting: the exit was
// accepted (possibly inside this wait's own pump), so waiting on would only
// hold the closing program up to the wait's time-out.
inline Response stopped_response(std::string_view command) {
    return Response::error("state", std::string(command) + ": stopped, the application is exiting");
}

}  // namespace agentdrive
