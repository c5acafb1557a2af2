#pragma once

// Cuts a byte stream into request lines, with no socket in sight: bytes go
// in, and lines (without their line feed and one final carriage return) or a
// refusal of an over-long line come out. The line server drives it for each
// connection; tests and fuzzing drive it directly.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace agentdrive {

class LineFramer {
public:
    struct Event {
        enum class Kind { line, too_long };
        Kind kind = Kind::line;
        // The line, for Kind::line.
        std::string line;
        // For Kind::too_long: the refused line's length counting a final
        // carriage return, or the length of a buffer that holds no line feed.
        uint64_t length = 0;
    };

    // Lines longer than `max_line` bytes (before the carriage return is
    // removed) are refused.
    explicit LineFramer(uint64_t max_line) : max_line_(max_line) {}

    void append(std::string_view bytes);
    // The next line or refusal, or none until more bytes arrive. After a
    // refusal nothing more comes out until `reset`.
    std::optional<Event> next();
    // Forgets everything: a new connection starts with an empty buffer.
    void reset();
    // Bytes held that no event has taken yet.
    size_t buffered() const { return buffer_.size() - start_; }

private:
    uint64_t max_line_;
    std::string buffer_;
    // Bytes before start_ were already handed out; they are dropped lazily
    // so that taking lines from the front costs no copying of the rest.
    size_t start_ = 0;
    // Bytes from start_ up to here hold no line feed.
    size_t scanned_ = 0;
    bool refused_ = false;
};

}  // namespace agentdrive
