/*
 * Checks named timers that report the time between a start and an end on the console. Most tests
 * pass the time points in themselves, which makes the printed durations exact, while the last ones
 * go through the public calls and the real clock. Running timers are kept between calls under a
 * name that ignores ASCII case, so a test that starts one also ends it.
 */
#include "foundation/benchmark_timer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <string>

#include "foundation/benchmark_timer_internal.h"
#include "foundation/test_support.h"

namespace {

using namespace std::chrono_literals;
using benchmark_timer_internal::Clock;
using benchmark_timer_internal::end_at;
using benchmark_timer_internal::format_milliseconds;
using benchmark_timer_internal::start_at;
using foundation_test::ConsoleCapture;

// An arbitrary fixed origin, so every duration below is exact.
const Clock::time_point t0 = Clock::time_point(1000h);

TEST(BenchmarkTimer, EndMatchesNameInAnyCaseAndEndsTheTimer) {
    start_at("Load", t0);
    {
        ConsoleCapture console;
        // 12345678 ns is 12.345678 ms, rounded to 12.346. The line prints the spelling given at
        // the start, not the one given here.
        EXPECT_TRUE(end_at("LOAD", t0 + 12345678ns));
        EXPECT_EQ(console.out(), "[INFO] Benchmark [Load] elapsed: 12.346 ms\n");
        EXPECT_EQ(console.err(), "");
    }
    {
        ConsoleCapture console;
        // The first end removed the timer, so a second one fails, and the error quotes the
        // caller's own spelling.
        EXPECT_FALSE(end_at("LOAD", t0 + 20ms));
        EXPECT_EQ(console.out(), "");
        EXPECT_EQ(console.err(), "[ERROR] Benchmark 'LOAD' was not started\n");
    }
}

TEST(BenchmarkTimer, RestartKeepsSecondStartAndSpelling) {
    start_at("Save.Phase", t0);
    start_at("SAVE.phase", t0 + 5ms);
    ConsoleCapture console;
    // Counted from the second start: 17.5 - 5 = 12.5 ms.
    EXPECT_TRUE(end_at("save.PHASE", t0 + 17500us));
    EXPECT_EQ(console.out(), "[INFO] Benchmark [SAVE.phase] elapsed: 12.500 ms\n");
}

TEST(BenchmarkTimer, OnlyAsciiLettersFoldCase) {
    start_at("\xC3\x84pfel-7", t0);  // "Äpfel-7": the non-ASCII letter is kept as bytes
    ConsoleCapture console;
    // The two letters differ in their second byte, 0x84 against 0xA4, and bytes outside ASCII are
    // not folded, so this name is unknown and the timer keeps running.
    EXPECT_FALSE(end_at("\xC3\xA4PFEL-7", t0 + 1ms));
    EXPECT_TRUE(end_at("\xC3\x84PFEL-7", t0 + 1ms));
    EXPECT_EQ(console.out(), "[INFO] Benchmark [\xC3\x84pfel-7] elapsed: 1.000 ms\n");
}

TEST(BenchmarkTimer, TimersAreIndependent) {
    start_at("a", t0);
    start_at("b", t0 + 1ms);
    ConsoleCapture console;
    EXPECT_TRUE(end_at("b", t0 + 3ms));
    EXPECT_TRUE(end_at("a", t0 + 4ms));
    EXPECT_EQ(console.out(),
              "[INFO] Benchmark [b] elapsed: 2.000 ms\n[INFO] Benchmark [a] elapsed: 4.000 ms\n");
}

TEST(BenchmarkTimer, MillisecondsInFixedNotation) {
    struct Case {
        double milliseconds;
        const char* expected;
    };
    const Case cases[] = {
        {0.0, "0.000"},       {0.000499, "0.000"},  // under half a microsecond
        {0.001, "0.001"},     {12.3456, "12.346"},
        {1234.5, "1234.500"}, {86400000.0, "86400000.000"},  // a day: no exponent notation
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(format_milliseconds(c.milliseconds), c.expected);
    }
}

TEST(BenchmarkTimer, EmptyNamesAreErrors) {
    ConsoleCapture console;
    benchmark_start("");
    EXPECT_FALSE(benchmark_end(""));
    EXPECT_EQ(console.out(), "");
    EXPECT_EQ(console.err(),
              "[ERROR] Benchmark start called with empty name\n"
              "[ERROR] Benchmark end called with empty name\n");
}

TEST(BenchmarkTimer, MeasuresWithTheSteadyClock) {
    benchmark_start("Startup.InitToViewLoaded");
    ConsoleCapture console;
    EXPECT_TRUE(benchmark_end("startup.inittoviewloaded"));
    // The real duration is not known in advance, so only the form of the line is checked.
    EXPECT_TRUE(std::regex_match(
        console.out(),
        std::regex(R"(\[INFO\] Benchmark \[Startup\.InitToViewLoaded\] elapsed: \d+\.\d{3} ms\n)")))
        << console.out();
    EXPECT_FALSE(benchmark_end("Startup.InitToViewLoaded"));
}

}  // namespace
