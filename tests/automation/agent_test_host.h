#pragma once

// The test host of the automation protocol: an IAgentHost with commands that
// sleep while pumping, render given pixels, throw and report a fixed state; a
// user-interface thread emulator that can be paused; and a fake modal-dialog
// probe. Shared by the core, executor and line server tests.

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "automation/agent_core.h"
#include "automation/agent_host.h"
#include "automation/modal_probe.h"
#include "automation/request_executor.h"

namespace agentdrive_test {

// Runs posted tasks one at a time on a thread of its own, as the editor's
// user-interface thread runs posted events. Tasks still queued at
// destruction are dropped unrun.
class UiThread {
public:
    UiThread();
    ~UiThread();
    UiThread(const UiThread&) = delete;
    UiThread& operator=(const UiThread&) = delete;

    void post(std::function<void()> task);
    agentdrive::RequestExecutor::Poster poster();
    // While paused, queued tasks wait (a user-interface thread blocked in
    // some long operation).
    void pause();
    void resume();
    // Runs the tasks queued now, on the calling thread: the nested message
    // loop of a handler that pumps.
    void pump();
    bool on_this_thread() const { return std::this_thread::get_id() == thread_.get_id(); }

private:
    void run();
    std::optional<std::function<void()>> take(bool wait);

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> tasks_;
    bool paused_ = false;
    bool stopping_ = false;
    std::thread thread_;
};

// A window system of dialogs in memory. Dialogs pushed on the stack are
// modal, the last one on top; `show` sets a fixed JSON description that the
// thread-safe calls report instead (the request executor's view). Every
// action is logged and can be made to fail.
class FakeProbe : public agentdrive::IModalProbe {
public:
    void show(agentdrive::JsonValue description);
    void hide();
    // Descriptions throw std::runtime_error("probe failed") while set.
    void fail_descriptions(bool fail);

    void push_dialog(agentdrive::DialogInfo dialog);
    // Closes a dialog (modal or kept shown); 0 closes the top one.
    void close_dialog(agentdrive::DialogHandle window = 0);
    // Leaves the top modal dialog shown without being modal any longer.
    void keep_top_shown_unmodal();
    // Names the accessibility scan reads from every dialog.
    void set_accessible_names(std::vector<std::string> texts, std::vector<std::string> buttons);
    // "key enter", "click 10 20", "press 6", "type 1001 text" in order.
    std::vector<std::string> actions();
    void fail_actions(bool fail);
    // Pixel (x, y) of a capture is x, y, x + y, 255 (low bytes) unless set.
    void fail_captures(bool fail);

    bool modal_present() override;
    std::optional<agentdrive::JsonValue> describe_modal() override;
    bool find_modal_dialog(agentdrive::DialogInfo* out) override;
    bool describe(agentdrive::DialogHandle window, agentdrive::DialogInfo* out) override;
    bool enrich(agentdrive::DialogInfo& dialog) override;
    bool is_live(agentdrive::DialogHandle window) override;
    bool post_key(const agentdrive::DialogInfo& dialog, agentdrive::DialogKey key) override;
    bool post_click(const agentdrive::DialogInfo& dialog, int64_t x, int64_t y) override;
    bool press_button(const agentdrive::DialogInfo& dialog,
                      const agentdrive::DialogControl& control) override;
    bool set_text(const agentdrive::DialogControl& control, std::string_view text) override;
    bool capture(const agentdrive::DialogInfo& dialog, std::vector<uint8_t>* rgba, int32_t* width,
                 int32_t* height) override;

private:
    const agentdrive::DialogInfo* find_window(agentdrive::DialogHandle window) const;
    bool act(const agentdrive::DialogInfo& dialog, std::string action);

    std::mutex mutex_;
    std::optional<agentdrive::JsonValue> dialog_;
    bool fail_ = false;
    std::vector<agentdrive::DialogInfo> modal_;
    std::vector<agentdrive::DialogInfo> shown_;
    std::vector<std::string> accessible_texts_;
    std::vector<std::string> accessible_buttons_;
    std::vector<std::string> actions_;
    bool fail_actions_ = false;
    bool fail_captures_ = false;
};

// Host commands: sleep <ms> and wait sleep <ms> (pump every 2 ms); render
// <file> <w> <h> <byte> [x y w h r g b a]... [--no-pixels] (note_rendered of
// w x h R,G,B,A pixels of that byte with the given rectangles painted over,
// hashed as MD5; --no-pixels records the hash alone); throw
// [std|other]; keep (keeps last); needs view (lacks the capability); modal
// <ms> (shows the fake dialog while it sleeps, until the time is up or the
// dialog is hidden); reenter (handles `reentry_line` nested and keeps its
// reply); hold (pumps until `release_holds` or ten seconds). The core's own
// commands (echo, status, quit ...) run unchanged; every command's runs are
// counted.
//
// The dump is
//   {"host":"test host","revision":3,
//    "doc":{"strokes":3,"layers":["ink","sketch"],"modified":false,"text":[]},
//    "last":"host's own","tool":{"tool":"pen","size":4},
//    "view":{"zoom":1.005,"animating":false,"size":[800,600]}}
// until a test replaces it; the status is {"busy":false}.
class TestHost : public agentdrive::IAgentHost {
public:
    explicit TestHost(UiThread* ui = nullptr, FakeProbe* probe = nullptr);

    void register_commands(agentdrive::AgentCore& core) override;
    agentdrive::JsonValue dump() override;
    std::string host_name() override { return "test host"; }
    bool has_capability(std::string_view name) override { return name == "canvas"; }
    std::string protocol_version() override { return "1"; }
    agentdrive::JsonValue status() override;
    void pump(int32_t waited_ms) override;
    bool terminate(uint32_t exit_code) override;
    // Records the picture and succeeds while `png_writer_works` is set;
    // otherwise the core falls back on its own writer.
    bool write_png(const std::string& path, const uint8_t* rgba, int32_t width,
                   int32_t height) override;

    // Number of runs of each command name.
    int runs(const std::string& name);

    // Lets every running and later hold command finish.
    void release_holds() { holds_released_ = true; }

    // Replaces one member of the dump (appending it when new), or the status.
    void set_dump_member(const std::string& key, agentdrive::JsonValue value);
    void set_status(agentdrive::JsonValue status);
    // Runs `action` inside the pump call that brings the count to `pumps`.
    void after_pumps(int pumps, std::function<void()> action);
    // Pump calls so far and the waited_ms each was handed.
    std::vector<int32_t> pump_log();

    // terminate succeeds when set, and records the code (-1: never called).
    std::atomic<bool> can_terminate{false};
    std::atomic<int64_t> terminated_code{-1};

    std::atomic<bool> png_writer_works{false};
    struct WrittenPng {
        std::string path;
        int32_t width = 0;
        int32_t height = 0;
        std::vector<uint8_t> rgba;
    };
    std::vector<WrittenPng> written_pngs();

    std::string reentry_line;
    std::string reentry_reply;

private:
    void count_run(const std::string& name);

    UiThread* ui_;
    FakeProbe* probe_;
    std::mutex mutex_;
    std::map<std::string, int> runs_;
    agentdrive::JsonValue dump_;
    agentdrive::JsonValue status_;
    std::vector<int32_t> pump_log_;
    std::vector<std::pair<int, std::function<void()>>> pump_actions_;
    std::vector<WrittenPng> written_pngs_;
    std::atomic<bool> holds_released_{false};
};

// One request line and the exact reply the core must give.
struct Exchange {
    std::string request;
    std::string reply;
};

// Hands each request to the core in turn and compares the reply bytes.
inline void run_exchanges(agentdrive::AgentCore& core, const std::vector<Exchange>& exchanges) {
    for (const Exchange& e : exchanges) {
        SCOPED_TRACE(e.request);
        EXPECT_EQ(core.handle_line(e.request), e.reply);
    }
}

}  // namespace agentdrive_test
