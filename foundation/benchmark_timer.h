#pragma once

// Named wall-clock timers for phases of the program. A timer is started under
// a name in one place and ended under the same name, in any ASCII letter case,
// possibly much later elsewhere; the end logs
// "Benchmark [<name as started>] elapsed: <ms with 3 decimals> ms".

#include <string_view>

// Starts the timer, or restarts it (new start time, new spelling of the name)
// when it is already running. An empty name is logged as an error.
void benchmark_start(std::string_view name);

// Ends the timer and logs its duration; returns false, logging an error, when
// no timer of that name is running or the name is empty.
bool benchmark_end(std::string_view name);
