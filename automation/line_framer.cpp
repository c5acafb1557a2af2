/*
 * Bytes collect in one buffer; start_ marks the first byte not handed out and scanned_ where the
 * search for a line feed resumes, so start_ never passes scanned_. After each append, call next
 * until it returns nothing.
 */
#include "automation/line_framer.h"

namespace agentdrive {

void LineFramer::append(std::string_view bytes) {
    if (refused_) return;
    // Drop what was handed out before the buffer grows again.
    if (start_ > 0 && start_ * 2 >= buffer_.size()) {
        // Waiting until half the buffer is spent means no erase moves more bytes than it drops.
        buffer_.erase(0, start_);
        scanned_ -= start_;
        start_ = 0;
    }
    buffer_.append(bytes);
}

std::optional<LineFramer::Event> LineFramer::next() {
    if (refused_) return std::nullopt;
    const size_t feed = buffer_.find('\n', scanned_);
    if (feed == std::string::npos) {
        scanned_ = buffer_.size();
        // Without this test, input with no line feed would grow the buffer without limit.
        if (buffered() > max_line_) {
            refused_ = true;
            return Event{Event::Kind::too_long, {}, buffered()};
        }
        return std::nullopt;
    }
    const size_t length = feed - start_;
    if (length > max_line_) {
        refused_ = true;
        return Event{Event::Kind::too_long, {}, length};
    }
    Event event;
    event.line.assign(buffer_, start_, length);
    if (!event.line.empty() && event.line.back() == '\r') event.line.pop_back();
    start_ = feed + 1;
    scanned_ = start_;
    return event;
}

void LineFramer::reset() {
    buffer_.clear();
    start_ = 0;
    scanned_ = 0;
    refused_ = false;
}

}  // namespace agentdrive
