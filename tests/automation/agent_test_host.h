#pragma once

// The test host of the automation protocol: an IAgentHost with commands that
// sleep while pumping, render given pixels, throw and report a fixed state; a
// user-interface thread emulator that can be paused; and a fake modal-dialog
// probe. Shared by the core, executor and line server tests.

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

class FakeProbe : public agentdrive::IModalProbe {
public:
    void show(agentdrive::JsonValue description);
    void hide();
    // Descriptions throw std::runtime_error("probe failed") while set.
    void fail_descriptions(bool fail);
    bool modal_present() override;
    std::optional<agentdrive::JsonValue> describe_modal() override;

private:
    std::mutex mutex_;
    std::optional<agentdrive::JsonValue> dialog_;
    bool fail_ = false;
};

// Commands: status; echo [text...]; sleep <ms> and wait sleep <ms> (pump
// every 2 ms); render
// <file> <w> <h> <byte> (note_rendered of w x h pixels of that byte); throw
// [std|other]; keep (keeps last); check png <file> <md5>; needs view (lacks
// the capability); modal <ms> (shows the fake dialog while it sleeps, until
// the time is up or the dialog is hidden);
// reenter (handles `reentry_line` nested and keeps its reply); quit (asks
// for the connection to be closed after the reply); hold (pumps until
// `release_holds` or ten seconds).
class TestHost : public agentdrive::IAgentHost {
public:
    explicit TestHost(UiThread* ui = nullptr, FakeProbe* probe = nullptr)
        : ui_(ui), probe_(probe) {}

    void register_commands(agentdrive::AgentCore& core) override;
    agentdrive::JsonValue dump() override;
    std::string host_name() override { return "test host"; }
    bool has_capability(std::string_view name) override { return name == "canvas"; }
    std::string protocol_version() override { return "1"; }
    agentdrive::JsonValue status() override;
    void pump(int32_t waited_ms) override;
    bool terminate(uint32_t) override { return false; }
    bool write_png(const std::string&, const uint8_t*, int32_t, int32_t) override { return false; }

    // Number of runs of each command name.
    int runs(const std::string& name);

    // Lets every running and later hold command finish.
    void release_holds() { holds_released_ = true; }

    std::string reentry_line;
    std::string reentry_reply;

private:
    void count_run(const std::string& name);

    UiThread* ui_;
    FakeProbe* probe_;
    std::mutex mutex_;
    std::map<std::string, int> runs_;
    std::atomic<bool> holds_released_{false};
};

}  // namespace agentdrive_test
