#pragma once

// Bridges the server thread, which receives request lines, and the
// user-interface thread, where every command runs. Each request is
// registered in the request table (with a generated id when it has none),
// handed to the user-interface thread through a poster, and waited for in
// short slices up to its deadline. A modal dialog that comes up meanwhile is
// answered with its description; a deadline that passes is answered
// "abandoned" (never started, and now never will) or "pending" (still
// running). The outcome command is answered on the server thread.

#include <atomic>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <string_view>

#include "automation/agent_core.h"
#include "automation/json_value.h"

namespace agentdrive {

class RequestExecutor {
public:
    using Task = std::function<void()>;
    // Hands a task to the user-interface thread. A task that cannot be posted
    // is dropped unrun; the request is then answered at its deadline.
    using Poster = std::function<void(Task)>;

    struct Options {
        // Deadline of a request that names none (or one below 1).
        int32_t default_deadline_ms = 15000;
        std::string id_prefix = "auto-";
        // One wait slice; 0 or less waits the whole deadline at once.
        int32_t slice_ms = 100;
        uint64_t next_auto_id = 1;
    };

    // `core` must outlive the executor; tasks still queued when the executor
    // is destroyed do nothing when they run.
    RequestExecutor(AgentCore& core, Poster poster);
    RequestExecutor(AgentCore& core, Poster poster, Options options);
    ~RequestExecutor();
    RequestExecutor(const RequestExecutor&) = delete;
    RequestExecutor& operator=(const RequestExecutor&) = delete;

    // One request line to its reply text (empty: the server sends a bare
    // line feed). Server thread; one line at a time.
    std::string handle_line(std::string_view line);

    // Ends every wait within one slice with the deadline reply; set by the
    // server's stop before it joins its thread, since the user-interface
    // thread that stops the server cannot answer the wait.
    void begin_shutdown() { shutting_down_.store(true); }

    AgentCore& core;
    Poster poster;
    const int32_t default_deadline_ms;
    const std::string id_prefix;
    const int32_t slice_ms;
    std::atomic<uint64_t> next_auto_id;

private:
    // What a task reaches of the executor; it lives as long as the executor,
    // and tasks hold it weakly.
    struct Shared {
        AgentCore* core = nullptr;
    };

    // The run on the user-interface thread: the core handles the canonical
    // line and the reply fulfils the promise. Nothing escapes it.
    static void ui_task(const std::weak_ptr<Shared>& alive, const std::string& canonical_line,
                        const std::string& cmd, const JsonValue& id,
                        const std::shared_ptr<std::promise<std::string>>& reply);

    std::string wait_for_reply(std::future<std::string>& reply, std::string_view cmd,
                               const JsonValue& id, const std::string& key, bool registered,
                               int32_t deadline_ms);

    std::shared_ptr<Shared> shared_;
    std::atomic<bool> shutting_down_{false};
};

}  // namespace agentdrive
