/*
 * Sends each message to the console and then, through one shared FileLogger, to an optional log
 * file. Console lines carry no timestamp and are built without a lock. FileLogger::write takes the
 * mutex, checks that a file is open and hands over to write_line, which stamps the line with local
 * time. Lines reach the file only after open succeeds, and shutdown stops them until the next
 * open.
 */
#include "foundation/logging.h"

#include <cstdio>
#include <ctime>
#include <iostream>
#include <ostream>

namespace {

void write_console_line(std::ostream& console, std::string_view prefix, std::string_view message) {
    // One write per line keeps lines whole as far as the stream allows; the
    // console is not locked, so lines from two threads may still interleave.
    std::string line;
    line.reserve(prefix.size() + message.size() + 1);
    line.append(prefix).append(message).push_back('\n');
    console.write(line.data(), static_cast<std::streamsize>(line.size()));
    console.flush();
}

}  // namespace

void log_info(std::string_view message) {
    write_console_line(std::cout, "[INFO] ", message);
    FileLogger::instance().write("INFO", message);
}

void log_error(std::string_view message) {
    write_console_line(std::cerr, "[ERROR] ", message);
    FileLogger::instance().write("ERROR", message);
}

std::string format_log_timestamp() {
    return format_log_timestamp(std::chrono::system_clock::now());
}

std::string format_log_timestamp(std::chrono::system_clock::time_point when) {
    using namespace std::chrono;
    // floor, not a cast: before 1970 the milliseconds must stay in [0, 999].
    const auto whole_seconds = floor<seconds>(when);
    // Flooring makes this remainder non-negative: 1 ms before the epoch floors to -1 s and leaves
    // 999 ms.
    const auto milliseconds = duration_cast<std::chrono::milliseconds>(when - whole_seconds);
    const std::time_t seconds_since_epoch = system_clock::to_time_t(whole_seconds);
    std::tm local{};
    // localtime_r fills the caller's own struct, so threads formatting at once share no buffer.
    if (!localtime_r(&seconds_since_epoch, &local)) {
        return "0000-00-00 00:00:00.000";
    }
    char text[64];
    // tm_year counts from 1900 and tm_mon from 0, so 124 and 0 print as 2024-01.
    std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u.%03u",
                  static_cast<unsigned>(local.tm_year + 1900),
                  static_cast<unsigned>(local.tm_mon + 1), static_cast<unsigned>(local.tm_mday),
                  static_cast<unsigned>(local.tm_hour), static_cast<unsigned>(local.tm_min),
                  static_cast<unsigned>(local.tm_sec), static_cast<unsigned>(milliseconds.count()));
    return text;
}

FileLogger& FileLogger::instance() {
    static FileLogger* const logger = new FileLogger();
    return *logger;
}

bool FileLogger::open(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex);
    if (stream.is_open()) stream.close();
    stream.clear();
    stream.open(path, std::ios::binary | std::ios::out | std::ios::app);
    enabled = stream.is_open();
    return enabled;
}

void FileLogger::write(std::string_view level, std::string_view message) {
    std::lock_guard<std::mutex> lock(mutex);
    if (!enabled || !stream.is_open()) return;
    write_line(level, message);
}

void FileLogger::shutdown() {
    std::lock_guard<std::mutex> lock(mutex);
    if (!enabled) return;
    // Calls write_line directly because write would lock the mutex this thread already holds.
    write_line("INFO", "File logger shutdown");
    stream.close();
    enabled = false;
}

void FileLogger::write_line(std::string_view level, std::string_view message) {
    // Taken under the caller's lock, so stamps follow line order unless the system clock steps
    // back.
    const std::string timestamp = format_log_timestamp();
    std::string line;
    // The 6 covers the added characters: "[", "][", "] " and the newline.
    line.reserve(timestamp.size() + level.size() + message.size() + 6);
    line.append("[").append(timestamp).append("][").append(level).append("] ");
    line.append(message).append("\n");
    stream.write(line.data(), static_cast<std::streamsize>(line.size()));
    stream.flush();
}

bool FileLogger::is_enabled() const {
    std::lock_guard<std::mutex> lock(mutex);
    return enabled;
}
