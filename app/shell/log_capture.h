#pragma once

// Captures standard output and standard error for the Output pane. Every
// character written to either stream, from any thread, still goes on to the
// stream's previous buffer (a terminal, a pipe, a test's capture) and, while a
// pane is attached, is appended to one pending text; the first append after
// the pane last took the text posts WM_LOG_TEXT_PENDING to a relay that lives
// as long as the capture, and the relay hands it to the attached pane on the
// user-interface thread.
//
// Life: the first pane's creation installs the capture; a pane's destruction
// only detaches it (another thread may be writing at that moment); the
// streams get their buffers back in restore_log_streams(), once no other
// thread can write (after the automation server's join), or at process exit.

#include <mutex>
#include <streambuf>
#include <string>

class PrivateMessageHandler;
class QObject;

// The stream buffer of one captured stream. It has no put area, so every
// character reaches overflow or xsputn.
class COutputLogStreamBuf : public std::streambuf {
public:
    explicit COutputLogStreamBuf(std::streambuf* previous) : previous(previous) {}

    // The receiver of the pending-text notice; null stops collecting.
    void set_target(QObject* target);

protected:
    int_type overflow(int_type character) override;
    std::streamsize xsputn(const char* bytes, std::streamsize count) override;
    int sync() override;

private:
    void append(const char* bytes, std::streamsize count);

    QObject* target = nullptr;
    std::mutex target_mutex;
    // Where everything written still goes.
    std::streambuf* previous;
};

// Installs the capture on the first call (standard output and standard error
// both) and attaches `pane` as the receiver of captured text; text pending
// from before is dropped, so the pane sees only what is written from now on.
void install_log_capture(PrivateMessageHandler* pane);
// Detaches `pane` when it is the attached one; the streams stay captured
// (they only forward) until restore_log_streams().
void detach_log_capture(PrivateMessageHandler* pane);
// Gives both streams their previous buffers back and frees the capture. Only
// when no other thread can write to the streams.
void restore_log_streams();
bool log_capture_installed();

// Takes the pending text, leaving an incomplete UTF-8 sequence at its end
// pending for the next take.
std::string take_pending_log_text();

// The length of the longest prefix of `text` that does not end inside a UTF-8
// sequence (bytes that can never start or continue a sequence count as whole).
size_t complete_utf8_length(const std::string& text);
