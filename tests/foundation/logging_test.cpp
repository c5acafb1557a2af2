/*
 * Exercises the console log functions, the timestamp formatter and the process-wide `FileLogger`,
 * comparing exact console text and the lines left in scratch log files. The logger is shared by
 * all tests in the process, so the fixture shuts it down after each test that opens it, and the
 * console-only test first asserts that it is disabled. File contents are split into lines and
 * matched against a common timestamp pattern, since the time of writing is not known in advance.
 * Shutting down an open logger appends a line of its own, so whether a test reads the file before
 * or after that changes the expected count.
 */
#include "foundation/logging.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <iostream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "foundation/test_support.h"

namespace {

using foundation_test::ConsoleCapture;
using foundation_test::read_text;
using foundation_test::ScopedEnvironment;
using foundation_test::ScratchFolder;

// Sends file descriptors 1 and 2 to /dev/null for one scope, for tests that
// log from several threads at once (the console is not theirs to check).
class ConsoleSilenced {
public:
    ConsoleSilenced() {
        // Text still buffered here belongs to the real console; unflushed, it would end up in
        // /dev/null.
        std::cout.flush();
        std::cerr.flush();
        saved_out_ = dup(1);
        saved_err_ = dup(2);
        const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
        dup2(null, 1);
        dup2(null, 2);
        close(null);
    }
    ~ConsoleSilenced() {
        // Must come before the descriptors are restored, or output buffered during the scope would
        // appear on the real console.
        std::cout.flush();
        std::cerr.flush();
        dup2(saved_out_, 1);
        dup2(saved_err_, 2);
        close(saved_out_);
        close(saved_err_);
    }

private:
    int saved_out_;
    int saved_err_;
};

// Leaves the process-wide logger disabled whatever a test did.
class FileLoggerTest : public testing::Test {
protected:
    void TearDown() override { FileLogger::instance().shutdown(); }
    ScratchFolder folder;
};

TEST(Logging, ConsoleLines) {
    struct Case {
        const char* name;
        void (*log)(std::string_view);
        std::string message;
        std::string expected_out;
        std::string expected_err;
    };
    // The last case holds a zero byte, so both strings need explicit lengths; otherwise they would
    // end at that byte. The expected length is 8 for "[ERROR] ", 4 for the message and 1 for the
    // newline: 13.
    const Case cases[] = {
        {"info", log_info, "x", "[INFO] x\n", ""},
        {"error", log_error, "disk full", "", "[ERROR] disk full\n"},
        {"empty info", log_info, "", "[INFO] \n", ""},
        {"empty error", log_error, "", "", "[ERROR] \n"},
        {"newlines kept, prefix once", log_info, "a\nb\n", "[INFO] a\nb\n\n", ""},
        {"bytes unchanged", log_error, std::string("\xC3\xA4\0z", 4), "",
         std::string("[ERROR] \xC3\xA4\0z\n", 13)},
    };
    ASSERT_FALSE(FileLogger::instance().is_enabled());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ConsoleCapture console;
        c.log(c.message);
        EXPECT_EQ(console.out(), c.expected_out);
        EXPECT_EQ(console.err(), c.expected_err);
    }
}

TEST(Logging, TimestampIsLocalTimeWithMilliseconds) {
    using namespace std::chrono;
    struct Case {
        const char* timezone;
        sys_time<milliseconds> when;
        const char* expected;
    };
    // One millisecond before the epoch must round down to second -1 plus 999 ms; truncating
    // towards zero would give second 0 and a negative fraction. In the last case 23:30 plus two
    // hours is 01:30, which also moves the day, month and year.
    const Case cases[] = {
        {"UTC0", sys_days{2024y / 2 / 29} + 13h + 5min + 9s + 42ms, "2024-02-29 13:05:09.042"},
        {"UTC0", sys_days{1970y / 1 / 1} + 0ms, "1970-01-01 00:00:00.000"},
        {"UTC0", sys_days{1970y / 1 / 1} - 1ms, "1969-12-31 23:59:59.999"},
        {"UTC0", sys_days{2025y / 12 / 31} + 23h + 59min + 59s + 999ms, "2025-12-31 23:59:59.999"},
        // POSIX: "XYZ-2" is two hours east of UTC.
        {"XYZ-2", sys_days{2025y / 12 / 31} + 23h + 30min, "2026-01-01 01:30:00.000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        ScopedEnvironment timezone("TZ", c.timezone);
        // The C library caches the zone, so a changed TZ is only sure to take effect after this
        // call.
        tzset();
        EXPECT_EQ(format_log_timestamp(c.when), c.expected);
    }
    // The last `ScopedEnvironment` is gone by now; this makes the C library reread TZ so the last
    // case's zone does not linger in later tests.
    tzset();
}

// Has no capture groups, which the thread test's numbered back-reference relies on, and no
// trailing space, because the level tag follows directly.
const char* const timestamp_pattern = R"(\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}\])";

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

TEST_F(FileLoggerTest, WritesBracketedLinesAfterTheConsoleWhileOpen) {
    const std::string path = folder.file("drawmere.log");
    ASSERT_TRUE(FileLogger::instance().open(path));
    EXPECT_TRUE(FileLogger::instance().is_enabled());
    {
        ConsoleCapture console;
        log_info("hello");
        log_error("");
        log_info("two\nlines");
        EXPECT_EQ(console.out(), "[INFO] hello\n[INFO] two\nlines\n");
        EXPECT_EQ(console.err(), "[ERROR] \n");
    }
    FileLogger::instance().shutdown();
    EXPECT_FALSE(FileLogger::instance().is_enabled());
    FileLogger::instance().shutdown();  // already shut: writes nothing more
    log_info("after shutdown");         // console only

    // Three messages give four lines, as "two\nlines" splits and its second half carries no
    // timestamp. The first shutdown adds the fifth; a sixth would mean that the repeated shutdown
    // or the later message reached the file.
    const std::vector<std::string> lines = lines_of(read_text(path));
    const std::string ts = timestamp_pattern;
    const std::regex expected[] = {
        std::regex(ts + R"(\[INFO\] hello)"),
        std::regex(ts + R"(\[ERROR\] )"),
        std::regex(ts + R"(\[INFO\] two)"),
        std::regex("lines"),
        std::regex(ts + R"(\[INFO\] File logger shutdown)"),
    };
    // Fatal on mismatch because the loop below indexes `expected` by the number of lines read.
    ASSERT_EQ(lines.size(), std::size(expected)) << read_text(path);
    for (size_t i = 0; i < lines.size(); ++i) {
        EXPECT_TRUE(std::regex_match(lines[i], expected[i])) << "line " << i << ": " << lines[i];
    }
}

TEST_F(FileLoggerTest, AppendsToAnExistingLog) {
    const std::string path = folder.file("existing.log");
    foundation_test::write_text(path, "earlier\n");
    ASSERT_TRUE(FileLogger::instance().open(path));
    FileLogger::instance().write("INFO", "later");
    // Read while the logger is still open, so `write` must have handed its line to the file by the
    // time it returns.
    const std::vector<std::string> lines = lines_of(read_text(path));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "earlier");
    EXPECT_TRUE(std::regex_match(lines[1],
                                 std::regex(std::string(timestamp_pattern) + R"(\[INFO\] later)")));
}

TEST_F(FileLoggerTest, FailedOpenLeavesLoggerDisabled) {
    EXPECT_FALSE(FileLogger::instance().open(folder.file("missing-folder/drawmere.log")));
    EXPECT_FALSE(FileLogger::instance().is_enabled());

    // A failed reopen also disables a logger that was writing elsewhere.
    const std::string path = folder.file("first.log");
    ASSERT_TRUE(FileLogger::instance().open(path));
    EXPECT_FALSE(FileLogger::instance().open(folder.file("missing-folder/second.log")));
    EXPECT_FALSE(FileLogger::instance().is_enabled());
    FileLogger::instance().write("INFO", "dropped");
    // Empty also means that the failed reopen left no "File logger shutdown" line in the first
    // file, unlike an explicit shutdown.
    EXPECT_EQ(read_text(path), "");
}

TEST_F(FileLoggerTest, LinesFromManyThreadsNeverInterleave) {
    const std::string path = folder.file("threads.log");
    ASSERT_TRUE(FileLogger::instance().open(path));
    constexpr int thread_count = 4;
    constexpr int lines_per_thread = 200;
    {
        // The inner scope ends after the joins, so the console is back before the checks below
        // report anything.
        ConsoleSilenced silenced;
        std::vector<std::thread> threads;
        for (int t = 0; t < thread_count; ++t) {
            threads.emplace_back([t] {
                // Each thread repeats its own letter, 'a' for 0 to 'd' for 3, so a fragment of
                // another thread's line shows up as a foreign letter.
                const std::string message =
                    "thread " + std::to_string(t) + " " + std::string(100, 'a' + t);
                for (int i = 0; i < lines_per_thread; ++i) {
                    if (i % 2) {
                        log_info(message);
                    } else {
                        log_error(message);
                    }
                }
            });
        }
        for (std::thread& thread : threads) thread.join();
    }
    const std::vector<std::string> lines = lines_of(read_text(path));
    ASSERT_EQ(lines.size(), static_cast<size_t>(thread_count * lines_per_thread));
    // Group 3 captures the first letter and `\3{99}` demands 99 more of the same, matching the 100
    // written. Adding a capture group earlier in the pattern would shift that number.
    const std::regex line_pattern(std::string(timestamp_pattern) +
                                  R"(\[(INFO|ERROR)\] thread (\d) ([a-d])\3{99})");
    for (const std::string& line : lines) {
        ASSERT_TRUE(std::regex_match(line, line_pattern)) << line;
    }
}

}  // namespace
