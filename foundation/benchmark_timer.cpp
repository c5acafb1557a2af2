/*
 * Keeps running timers in one process-wide table guarded by a mutex, and logs the elapsed time
 * when one ends. The public calls reject empty names and read the clock, then hand both to the
 * clock-explicit forms, which do the table work. Starting stores the spelling and time under a
 * folded key; ending finds that key, removes the entry and reports with the stored spelling. A
 * second end without a new start therefore fails.
 */
#include "foundation/benchmark_timer.h"

#include <charconv>
#include <mutex>
#include <string>
#include <unordered_map>

#include "foundation/benchmark_timer_internal.h"
#include "foundation/logging.h"

namespace {

using benchmark_timer_internal::Clock;

struct RunningTimer {
    std::string name;  // as given to the start call
    Clock::time_point start;
};

struct BenchmarkRegistry {
    std::mutex mutex;
    // Keyed by the name with ASCII A-Z folded to a-z.
    std::unordered_map<std::string, RunningTimer> timers;

    BenchmarkRegistry() : timers(8) { timers.max_load_factor(1.0f); }
};

// Never destroyed: timers may be ended from static destructors at exit.
BenchmarkRegistry& registry() {
    // Initialisation of a local static is thread-safe, so first calls from several threads still
    // get one registry.
    static BenchmarkRegistry* const instance = new BenchmarkRegistry();
    return *instance;
}

// Bytes outside A-Z stay as they are, so non-ASCII letters that differ in case make different
// keys.
std::string timer_key(std::string_view name) {
    std::string key(name);
    for (char& c : key) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return key;
}

}  // namespace

namespace benchmark_timer_internal {

std::string format_milliseconds(double milliseconds) {
    char text[64];
    // to_chars ignores the locale, so the decimal separator is a point. A value too long for the
    // buffer gives "?".
    const auto result =
        std::to_chars(text, text + sizeof text, milliseconds, std::chars_format::fixed, 3);
    if (result.ec != std::errc{}) return "?";
    return std::string(text, result.ptr);
}

void start_at(std::string_view name, Clock::time_point now) {
    BenchmarkRegistry& timers = registry();
    std::lock_guard<std::mutex> lock(timers.mutex);
    // Replaces the spelling and the start time together, so a restart discards the earlier run.
    timers.timers.insert_or_assign(timer_key(name), RunningTimer{std::string(name), now});
}

bool end_at(std::string_view name, Clock::time_point now) {
    BenchmarkRegistry& timers = registry();
    std::string started_name;
    Clock::time_point start;
    {
        std::lock_guard<std::mutex> lock(timers.mutex);
        const auto found = timers.timers.find(timer_key(name));
        if (found == timers.timers.end()) {
            // Logged under the registry lock; logging never touches the registry.
            log_error("Benchmark '" + std::string(name) + "' was not started");
            return false;
        }
        // Name and start must be taken out before the erase destroys the entry; the log call below
        // then runs without holding the lock.
        started_name = std::move(found->second.name);
        start = found->second.start;
        timers.timers.erase(found);
    }
    // Counting whole nanoseconds first keeps the fraction: 1234567 ns becomes 1.234567 and is
    // logged as 1.235 ms.
    const double elapsed_ms =
        static_cast<double>(
            std::chrono::duration_cast<std::chrono::nanoseconds>(now - start).count()) /
        1e6;
    log_info("Benchmark [" + started_name + "] elapsed: " + format_milliseconds(elapsed_ms) +
             " ms");
    return true;
}

}  // namespace benchmark_timer_internal

void benchmark_start(std::string_view name) {
    if (name.empty()) {
        log_error("Benchmark start called with empty name");
        return;
    }
    // The clock is read before the lock so waiting for it is not timed.
    benchmark_timer_internal::start_at(name, Clock::now());
}

bool benchmark_end(std::string_view name) {
    if (name.empty()) {
        log_error("Benchmark end called with empty name");
        return false;
    }
    // The clock is read as an argument, before end_at takes the lock, so waiting there does not
    // lengthen the result.
    return benchmark_timer_internal::end_at(name, Clock::now());
}
