#pragma once

// Clock-explicit forms of the benchmark timers, for deterministic tests.

#include <chrono>
#include <string>
#include <string_view>

namespace benchmark_timer_internal {

using Clock = std::chrono::steady_clock;

void start_at(std::string_view name, Clock::time_point now);
bool end_at(std::string_view name, Clock::time_point now);

// Milliseconds in fixed notation with three decimals, "C" locale.
std::string format_milliseconds(double milliseconds);

}  // namespace benchmark_timer_internal
