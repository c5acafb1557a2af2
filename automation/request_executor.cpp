/*
 * Carries one request line from the server thread to the user-interface thread and back.
 * handle_line parses the line, registers its id in core.requests and posts a task, then
 * wait_for_reply blocks on a future whose promise ui_task fulfils. The two sides share that
 * promise, the request table and a weakly held Shared, so a queued task may outlast both the call
 * and the executor. The table's abandon settles whether a late request counts as withdrawn, so
 * registration must come before posting.
 */
#include "automation/request_executor.h"

#include <chrono>
#include <exception>

#include "automation/command.h"
#include "automation/request_line.h"

namespace agentdrive {

namespace {

// The executor trims spaces, tabs and carriage returns (a line feed never
// reaches it: the line server cuts lines at it).
std::string_view trim_executor_blanks(std::string_view text) {
    return trim_bytes(text, " \t\r");
}

// Matches the bare word or the word and a space: "outcome 7" is answered on the server thread,
// while "outcomes" is posted like other commands.
bool is_outcome_command(std::string_view cmd) {
    return cmd == "outcome" || (cmd.size() > 8 && cmd.substr(0, 8) == "outcome ");
}

// Prefix tests, so "wait state" and "dialog" with arguments both count. wait_for_reply then never
// cuts these commands short because a dialog is up.
bool is_waiting_command(std::string_view cmd) {
    return cmd.substr(0, 6) == "dialog" || cmd.substr(0, 4) == "wait";
}

constexpr int max_generated_id_attempts = 10000;

}  // namespace

RequestExecutor::RequestExecutor(AgentCore& core_, Poster poster_)
    : RequestExecutor(core_, std::move(poster_), Options{}) {}

RequestExecutor::RequestExecutor(AgentCore& core_, Poster poster_, Options options)
    : core(core_),
      poster(std::move(poster_)),
      default_deadline_ms(options.default_deadline_ms),
      id_prefix(std::move(options.id_prefix)),
      slice_ms(options.slice_ms),
      next_auto_id(options.next_auto_id),
      shared_(std::make_shared<Shared>(Shared{&core_})) {}

RequestExecutor::~RequestExecutor() = default;

void RequestExecutor::ui_task(const std::weak_ptr<Shared>& alive, const std::string& canonical_line,
                              const std::string& cmd, const JsonValue& id,
                              const std::shared_ptr<std::promise<std::string>>& reply) {
    const std::shared_ptr<Shared> shared = alive.lock();
    if (!shared) return;
    std::string text;
    try {
        text = shared->core->handle_line(canonical_line);
    } catch (...) {
        // An exception outside the handler (copying, formatting, probing)
        // must not cross the event loop and leave the record running.
        std::string message = "unknown exception";
        try {
            // Rethrowing the current exception lets typed handlers read its message here; one not
            // derived from std::exception keeps the default text.
            throw;
        } catch (const std::exception& error) {
            message = std::string("exception: ") + error.what();
        } catch (...) {
        }
        try {
            text = format_reply(cmd, Response::error("exception", std::move(message)), &id);
            // The record ends final: done when it ran, abandoned when the
            // exception came before the claim.
            const std::string key = id.dump();
            // Each call checks the state under the table's lock, so at most one takes effect and a
            // record that is already final keeps its reply.
            shared->core->requests.complete(key, text);
            shared->core->requests.abandon(key, text);
        } catch (...) {
            // Building the error reply can throw as well; an empty text still releases the waiting
            // thread.
            text.clear();
        }
    }
    try {
        reply->set_value(std::move(text));
    } catch (...) {
        // Already satisfied: nothing more to hand over.
    }
}

std::string RequestExecutor::handle_line(std::string_view line) {
    const std::string_view trimmed = trim_executor_blanks(line);
    if (trimmed.empty() || trimmed.front() == '#') return {};

    std::string cmd;
    JsonValue id;
    int32_t requested_deadline = 0;
    std::string error;
    if (!parse_request(trimmed, &cmd, &id, &requested_deadline, &error)) {
        // cmd is still empty after a failed parse, so the trimmed line is echoed in its place.
        return format_reply(trimmed, Response::error("usage", std::move(error)));
    }
    const int32_t deadline_ms = requested_deadline >= 1 ? requested_deadline : default_deadline_ms;

    if (is_outcome_command(cmd)) {
        std::vector<std::string> words = tokenize_command_line(cmd);
        if (!words.empty()) words.erase(words.begin());
        return format_reply(cmd, core.outcome(words), &id);
    }

    std::string key;
    bool registered = false;
    if (id.kind != JsonKind::Null) {
        key = id.dump();
        // False for an id already in the table, which keeps this call's timeout from withdrawing
        // the earlier request's record.
        registered = core.requests.accept(key, id, cmd);
    } else {
        // Skips ids that are already in the table: if "auto-1" is taken, the next pass tries
        // "auto-2".
        for (int attempt = 0; attempt < max_generated_id_attempts && !registered; ++attempt) {
            id = JsonValue(id_prefix + std::to_string(next_auto_id.fetch_add(1)));
            key = id.dump();
            registered = core.requests.accept(key, id, cmd);
        }
    }

    // This local pointer keeps the promise alive during the wait. If the poster drops the task,
    // the future just stays unready until the deadline instead of failing with a broken promise.
    auto promise = std::make_shared<std::promise<std::string>>();
    std::future<std::string> reply = promise->get_future();
    std::weak_ptr<Shared> alive = shared_;
    // Everything is captured by value, since this call may return before the task runs.
    poster([alive, line = make_canonical_request_line(cmd, id), cmd, id, promise] {
        ui_task(alive, line, cmd, id, promise);
    });
    return wait_for_reply(reply, cmd, id, key, registered, deadline_ms);
}

std::string RequestExecutor::wait_for_reply(std::future<std::string>& reply, std::string_view cmd,
                                            const JsonValue& id, const std::string& key,
                                            bool registered, int32_t deadline_ms) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    const bool waiting_command = is_waiting_command(cmd);
    const int64_t slice = slice_ms > 0 ? slice_ms : deadline_ms;
    IModalProbe* probe = core.modal_probe();

    while (!shutting_down_.load()) {
        const int64_t elapsed =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
        const int64_t left = static_cast<int64_t>(deadline_ms) - elapsed;
        if (left <= 0) break;
        // The last wait is shortened to what is left: a deadline of 250 with slices of 100 waits
        // about 100, 100 and 50 ms.
        if (reply.wait_for(std::chrono::milliseconds(std::min(slice, left))) ==
            std::future_status::ready) {
            return reply.get();
        }
        if (waiting_command || !probe || !probe->modal_present()) continue;

        // A dialog is up: one more full slice for the command to finish.
        if (reply.wait_for(std::chrono::milliseconds(slice)) == std::future_status::ready) {
            return reply.get();
        }
        std::optional<JsonValue> dialog = probe->describe_modal();
        if (!dialog) continue;
        // The request itself goes on: its record is untouched, and "outcome" gives the key to poll
        // with.
        JsonValue answer = JsonValue::object();
        answer.set("ok", true);
        answer.set("id", id);
        answer.set("cmd", cmd);
        answer.set("state", "dialog");
        answer.set("modal", std::move(*dialog));
        JsonValue result = JsonValue::object();
        result.set("waiting", "dialog");
        result.set("outcome", key);
        answer.set("result", std::move(result));
        return answer.dump();
    }

    // Shutdown and deadline both end here. The reply is built first because abandon stores it in
    // the same step that changes the state; false means the request had already left the accepted
    // state.
    if (registered) {
        const std::string abandoned = format_reply(
            cmd,
            Response::error("abandoned", "request " + key + " did not start within " +
                                             std::to_string(deadline_ms) + " ms and was withdrawn"),
            &id);
        if (core.requests.abandon(key, abandoned)) return abandoned;
    }
    return format_reply(cmd,
                        Response::error("pending", "request " + key +
                                                       " started and is still running; poll: "
                                                       "outcome " +
                                                       key),
                        &id);
}

}  // namespace agentdrive
