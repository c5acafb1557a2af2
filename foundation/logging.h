#pragma once

// The program's one logging convention. Every line goes to the console first
// ("[INFO] " + message on standard output, "[ERROR] " + message on standard
// error, each flushed) and then to the file logger, which writes it only while
// a log file is open. Callers compose the message in a string stream; logging
// never reports failure and never fails the operation that logs.

#include <chrono>
#include <fstream>
#include <mutex>
#include <string>
#include <string_view>

void log_info(std::string_view message);
void log_error(std::string_view message);

// Local time as "YYYY-MM-DD hh:mm:ss.mmm".
std::string format_log_timestamp();
std::string format_log_timestamp(std::chrono::system_clock::time_point when);

// The process-wide log file writer. Lines in the file read
// "[<timestamp>][<level>] <message>". It starts disabled; as shipped, nothing
// in the program opens a file, so only the console form of each line exists.
class FileLogger {
public:
    // Constructed on the first call (thread-safe) and never destroyed, so that
    // objects logging from their own static destructors still find it.
    static FileLogger& instance();

    FileLogger(const FileLogger&) = delete;
    FileLogger& operator=(const FileLogger&) = delete;

    // Opens `path` for appending and enables the logger; a file that was open
    // before is closed first. Returns false, leaving the logger disabled, when
    // the file cannot be opened.
    bool open(const std::string& path);

    // Writes one line and flushes it, while enabled and open; else nothing.
    void write(std::string_view level, std::string_view message);

    // Writes the closing "File logger shutdown" line, closes the file and
    // disables the logger. Does nothing when the logger is not enabled.
    void shutdown();

    bool is_enabled() const;

private:
    FileLogger() = default;
    // "[timestamp][level] message" and a newline, flushed; the caller holds the mutex.
    void write_line(std::string_view level, std::string_view message);

    // Serialises every use, so file lines never interleave.
    mutable std::mutex mutex;
    // Raw bytes; nothing is converted.
    std::ofstream stream;
    bool enabled = false;
};
