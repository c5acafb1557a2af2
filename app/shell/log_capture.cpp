/*
 * Swaps the buffers of std::cout and std::cerr for forwarding ones that also gather the text for
 * the Output pane. A write goes to the previous buffer first and then to append, which adds it to
 * one pending string and posts a notice if none is outstanding; take_pending_log_text empties the
 * string and lets the next append post again. A mutex guards the shared text, but install, detach
 * and restore change the shared pointers without one, so they must not run at the same time.
 */
#include "app/shell/log_capture.h"

#include "app/view/private_messages.h"

#include <iostream>
#include <memory>

namespace {

// The process-wide capture. Constructed on the first install; its destructor
// (at process exit) restores the streams when nobody did.
struct LogCaptureState {
    ~LogCaptureState() { restore(); }

    void restore() {
        // out_buffer also marks the capture as installed, so the destructor's call after
        // restore_log_streams changes nothing.
        if (!out_buffer) return;
        std::cout.flush();
        std::cerr.flush();
        // The streams leave the capture's buffers before those are freed, or the next write would
        // use a dead buffer.
        std::cout.rdbuf(previous_out);
        std::cerr.rdbuf(previous_err);
        out_buffer.reset();
        err_buffer.reset();
        relay.reset();
        std::lock_guard lock(pending_mutex);
        pending.clear();
        post_outstanding = false;
    }

    std::mutex pending_mutex;
    std::string pending;
    // A notice was posted and the pane has not taken the text since.
    bool post_outstanding = false;
    std::unique_ptr<COutputLogStreamBuf> out_buffer;
    std::unique_ptr<COutputLogStreamBuf> err_buffer;
    std::streambuf* previous_out = nullptr;
    std::streambuf* previous_err = nullptr;
    // Outlives every attached pane, so a writer never posts to a deleted window.
    std::unique_ptr<MessageRelay> relay;
};

LogCaptureState& capture_state() {
    static LogCaptureState state;
    return state;
}

void drop_pending(LogCaptureState& state) {
    std::lock_guard lock(state.pending_mutex);
    state.pending.clear();
    state.post_outstanding = false;
}

}  // namespace

void COutputLogStreamBuf::set_target(QObject* new_target) {
    std::lock_guard lock(target_mutex);
    target = new_target;
}

COutputLogStreamBuf::int_type COutputLogStreamBuf::overflow(int_type character) {
    if (traits_type::eq_int_type(character, traits_type::eof())) return character;
    const char byte = traits_type::to_char_type(character);
    if (previous) previous->sputc(byte);
    append(&byte, 1);
    return character;
}

std::streamsize COutputLogStreamBuf::xsputn(const char* bytes, std::streamsize count) {
    if (!bytes || count <= 0) return count;
    if (previous) previous->sputn(bytes, count);
    append(bytes, count);
    return count;
}

int COutputLogStreamBuf::sync() {
    return previous ? previous->pubsync() : 0;
}

void COutputLogStreamBuf::append(const char* bytes, std::streamsize count) {
    QObject* receiver = nullptr;
    {
        std::lock_guard lock(target_mutex);
        receiver = target;
    }
    // Without a pane nothing collects: the text went to the previous buffer.
    if (!receiver) return;
    LogCaptureState& state = capture_state();
    bool notify = false;
    {
        std::lock_guard lock(state.pending_mutex);
        state.pending.append(bytes, static_cast<size_t>(count));
        // Three writes before the text is taken make one notice: the first finds the flag false
        // and posts, the others only append.
        notify = !state.post_outstanding;
        state.post_outstanding = true;
    }
    if (notify) post_private_message(receiver, WM_LOG_TEXT_PENDING, 0, 0);
}

void install_log_capture(PrivateMessageHandler* pane) {
    LogCaptureState& state = capture_state();
    // Wrapping twice would make the old capture buffer, freed by the assignment below, the new
    // one's previous buffer.
    if (!state.out_buffer) {
        state.relay = std::make_unique<MessageRelay>();
        state.previous_out = std::cout.rdbuf();
        state.previous_err = std::cerr.rdbuf();
        state.out_buffer = std::make_unique<COutputLogStreamBuf>(state.previous_out);
        state.err_buffer = std::make_unique<COutputLogStreamBuf>(state.previous_err);
        std::cout.flush();
        std::cerr.flush();
        std::cout.rdbuf(state.out_buffer.get());
        std::cerr.rdbuf(state.err_buffer.get());
    }
    // This also clears the flag of a notice an earlier pane left unanswered, which would keep the
    // new pane from being told.
    drop_pending(state);
    state.relay->set_handler(pane);
    state.out_buffer->set_target(state.relay.get());
    state.err_buffer->set_target(state.relay.get());
}

void detach_log_capture(PrivateMessageHandler* pane) {
    LogCaptureState& state = capture_state();
    // A pane destroyed after another was attached leaves the newer one in place.
    if (!state.relay || state.relay->current_handler() != pane) return;
    state.out_buffer->set_target(nullptr);
    state.err_buffer->set_target(nullptr);
    state.relay->set_handler(nullptr);
    drop_pending(state);
}

void restore_log_streams() {
    capture_state().restore();
}

bool log_capture_installed() {
    return capture_state().out_buffer != nullptr;
}

size_t complete_utf8_length(const std::string& text) {
    // Look back at most three bytes for the start of the last sequence.
    const size_t size = text.size();
    // For "abc" followed by E2 82, two bytes of a three-byte sequence, back = 1 is a continuation,
    // back = 2 finds E2 with needed = 3, and 5 - 2 = 3 is returned. A lead four bytes back needs
    // no look, since its sequence is whole by then.
    for (size_t back = 1; back <= 3 && back <= size; ++back) {
        const auto byte = static_cast<unsigned char>(text[size - back]);
        if ((byte & 0xC0) == 0x80) continue;  // a continuation byte
        size_t needed = 1;
        if ((byte & 0xE0) == 0xC0) {
            needed = 2;
        } else if ((byte & 0xF0) == 0xE0) {
            needed = 3;
        } else if ((byte & 0xF8) == 0xF0) {
            needed = 4;
        }
        return back < needed ? size - back : size;
    }
    return size;
}

std::string take_pending_log_text() {
    LogCaptureState& state = capture_state();
    std::lock_guard lock(state.pending_mutex);
    // Cleared under the lock that guards the take, so text appended later posts a new notice.
    state.post_outstanding = false;
    const size_t complete = complete_utf8_length(state.pending);
    std::string taken = state.pending.substr(0, complete);
    state.pending.erase(0, complete);
    return taken;
}
