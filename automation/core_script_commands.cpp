// The core's control and script commands: help, echo, require, quit, exit,
// fail, status, wait idle and file remove.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>
#include <system_error>
#include <vector>

#include "automation/agent_core.h"
#include "automation/c_number.h"
#include "automation/wait_clock.h"

namespace agentdrive {

namespace {

// fail inside fail is allowed this deep. Each level runs a whole command line
// on the user-interface thread's stack, so a line of a million "fail" words
// must not recurse a million times.
constexpr int max_fail_nesting = 8;

// Tells which words would not survive being split again if written bare: an empty word would
// vanish, a blank would cut the word in two, and a leading quote or # would be taken for syntax. A
// quote or backslash further inside a word does not count, so C:\out stays as it is.
bool needs_quotes(const std::string& word) {
    if (word.empty() || word.front() == '"' || word.front() == '#') return true;
    return std::any_of(word.begin(), word.end(), is_c_blank);
}

// Shorthand for replies with a single field. The value is taken by value and moved in, so callers
// can pass a temporary string, number or boolean.
JsonValue object_with(std::string_view key, JsonValue value) {
    JsonValue object = JsonValue::object();
    object.set(key, std::move(value));
    return object;
}

}  // namespace

// Turns split words back into one command line, so that cmd_fail can pass it to execute. The words
// echo, a b and x become echo "a b" x. An empty list gives an empty line.
std::string join_command_words(const std::vector<std::string>& words) {
    std::string line;
    for (size_t i = 0; i < words.size(); ++i) {
        if (i) line += ' ';
        const std::string& word = words[i];
        // Bare words are copied untouched. Escaping is applied only inside quotes, so a backslash
        // in a bare word must not be doubled here.
        if (!needs_quotes(word)) {
            line += word;
            continue;
        }
        line += '"';
        for (const char c : word) {
            // Inside quotes both characters need a backslash in front: an unescaped quote would
            // end the word early, and a lone backslash would be read together with the character
            // after it.
            if (c == '"' || c == '\\') line += '\\';
            line += c;
        }
        line += '"';
    }
    return line;
}

// Without words, lists every spec with the host's name and protocol version. With words, returns
// the bare spec of one command, not wrapped in a commands array.
Response AgentCore::cmd_help(const Command& command) {
    const std::vector<std::string>& words = command.args;
    const std::vector<CommandRegistry::Entry>& entries = registry.entries();
    if (words.empty()) {
        // Sorts pointers instead of specs, which leaves the registry's own order alone and avoids
        // copying the specs. The pointers refer to registry entries, so nothing may be registered
        // while they are in use.
        std::vector<const CommandSpec*> specs;
        specs.reserve(entries.size());
        for (const CommandRegistry::Entry& entry : entries) specs.push_back(&entry.spec);
        // Names are unique in the registry; std::string orders by unsigned
        // bytes, as memcmp does.
        std::sort(specs.begin(), specs.end(),
                  [](const CommandSpec* a, const CommandSpec* b) { return a->name < b->name; });
        JsonValue commands = JsonValue::array();
        for (const CommandSpec* spec : specs) commands.push_back(spec->to_json());
        JsonValue result = JsonValue::object();
        result.set("host", host.host_name());
        result.set("protocol", host.protocol_version());
        result.set("commands", std::move(commands));
        return Response::success(std::move(result));
    }
    // Names compare exactly here, unlike the lookup that runs commands.
    const std::string key = words.size() >= 2 ? words[0] + " " + words[1] : words[0];
    // A linear search that returns a pointer into the registry, or null when no name matches.
    const auto named = [&entries](const std::string& name) -> const CommandSpec* {
        for (const CommandRegistry::Entry& entry : entries) {
            if (entry.spec.name == name) return &entry.spec;
        }
        return nullptr;
    };
    const CommandSpec* spec = named(key);
    // The two-word name is tried first so that dialog click is not answered with dialog. If it is
    // unknown, the first word decides: help echo hello looks for "echo hello" and then describes
    // echo.
    if (!spec && words.size() >= 2) spec = named(words[0]);
    if (!spec) return Response::error("unknown_command", "unknown command: " + key);
    return Response::success(spec->to_json());
}

// Joins the words with one space each, so runs of blanks survive only inside a quoted word. No
// words give an empty text, not an error.
Response AgentCore::cmd_echo(const Command& command) {
    std::string text;
    for (size_t i = 0; i < command.args.size(); ++i) {
        if (i) text += ' ';
        text += command.args[i];
    }
    return Response::success(object_with("text", std::move(text)));
}

Response AgentCore::cmd_require(const Command& command) {
    if (command.args.empty()) return Response::error("usage", "usage: require <capability>");
    const std::string& name = command.args[0];
    if (!host.has_capability(name)) {
        return Response::error("unavailable", "require: host lacks capability " + name);
    }
    return Response::success(object_with("capability", name));
}

// Only raises a flag; the reply is still returned, and the connection closes after it. Unlike
// cmd_exit it leaves stopping alone.
Response AgentCore::cmd_quit() {
    close_after_reply = true;
    return Response::success(object_with("quit", true));
}

// Checks the code before asking the host, and changes the core's own state only once the host has
// agreed. A bad code or a refusal therefore leaves the session running.
Response AgentCore::cmd_exit(const Command& command) {
    int32_t code = 0;
    if (!command.args.empty()) {
        const std::string& word = command.args[0];
        const CStrtodResult read = c_strtod(word);
        // The word must be a number from end to end: 3x stops after one of two characters and is
        // refused. The empty word needs its own test, since zero characters consumed would equal
        // its size. The finite test rejects inf and nan, which strtod accepts.
        if (word.empty() || read.consumed != word.size() || !std::isfinite(read.value)) {
            return Response::error("usage", "usage: exit [code]");
        }
        // Codes outside the int32 range have no exit status to become.
        const double whole = std::trunc(read.value);
        // Compared after truncation, so 3.9 becomes 3 and 2147483647.5 still fits. Doubles hold
        // both int32 limits exactly, and the test must come before the cast, which is undefined
        // for values out of range.
        if (whole < std::numeric_limits<int32_t>::min() ||
            whole > std::numeric_limits<int32_t>::max()) {
            return Response::error("usage", "usage: exit [code]");
        }
        code = static_cast<int32_t>(whole);
    }
    // A negative code wraps as unsigned, so -1 reaches the host as 4294967295, while the reply
    // shows the signed value.
    if (!host.terminate(static_cast<uint32_t>(code))) {
        return Response::error("unavailable", "exit: this host cannot terminate on request");
    }
    // Set only after the host has accepted. The stopping flag also ends the polling loops, which
    // test it at the start of each round.
    close_after_reply = true;
    stopping = true;
    JsonValue result = JsonValue::object();
    result.set("exit", true);
    result.set("code", code);
    return Response::success(std::move(result));
}

// Runs the rest of the line as a command of its own and turns the result round: an inner error is
// a success that reports its code and message, an inner success is an assert error.
Response AgentCore::cmd_fail(const Command& command) {
    const std::vector<std::string>& words = command.args;
    if (words.empty()) return Response::error("usage", "usage: fail <command...>");
    // The levels this fail would start: itself plus every fail word that
    // leads its inner line, on top of the fails already running.
    int nesting = fail_depth_ + 1;
    // Counts in lower case because running a command ignores case, so FAIL nests as well. For fail
    // fail fail x the arguments start with two fails, giving 1 + 2 = 3 levels. Eight are allowed
    // and a ninth is refused before anything runs. The early break keeps a very long line cheap.
    for (const std::string& word : words) {
        if (ascii_lower(word) != "fail") break;
        if (++nesting > max_fail_nesting) break;
    }
    if (nesting > max_fail_nesting) return Response::error("usage", "fail: nested too deeply");

    const std::string line = join_command_words(words);
    // The inner command may replace last while it runs. The copy lets the script see last as it
    // was, whichever way the inner command ends.
    JsonValue saved_last = last;
    Response inner;
    ++fail_depth_;
    try {
        inner = execute(line);
    } catch (...) {
        // An exception must undo both changes before it travels on; otherwise the depth would stay
        // too high and later fail commands would hit the nesting limit early.
        --fail_depth_;
        last = std::move(saved_last);
        throw;
    }
    --fail_depth_;
    last = std::move(saved_last);
    if (inner.ok) {
        return Response::error("assert", "fail: '" + line + "' succeeded but was expected to fail");
    }
    JsonValue result = JsonValue::object();
    result.set("command", line);
    result.set("code", std::move(inner.code));
    result.set("error", std::move(inner.message));
    return Response::success(std::move(result));
}

// Starts with the host's name, merges in the host's own fields if it reports an object, then lets
// a modal dialog override busy.
Response AgentCore::cmd_status() {
    JsonValue result = object_with("host", host.host_name());
    JsonValue status = host.status();
    if (status.kind == JsonKind::Object) {
        for (size_t i = 0; i < status.keys.size(); ++i) {
            result.set(status.keys[i], std::move(status.items[i]));
        }
    }
    // Clients can rely on busy being present, even when the host reports no status object.
    if (!result.find("busy")) result.set("busy", false);
    if (probe_ && probe_->modal_present()) {
        // The dialog can close between the two probe calls. If it can no longer be described, busy
        // keeps the host's value and no modal field is added.
        if (std::optional<JsonValue> dialog = probe_->describe_modal()) {
            result.set("busy", true);
            result.set("modal", std::move(*dialog));
        }
    }
    return Response::success(std::move(result));
}

// Polls until the host is not busy and no modal dialog is up. A dialog counts as busy, so waiting
// with one open runs into the timeout unless it closes.
Response AgentCore::cmd_wait_idle(const Command& command) {
    const int32_t timeout = command.timeout_ms();
    const WaitClock clock;
    for (;;) {
        if (stopping) return stopped_response("wait idle");
        const JsonValue status = host.status();
        const JsonValue* busy = status.find("busy");
        // Without a boolean there is nothing to wait for, and guessing idle would let a script run
        // ahead of the host. The field is tested on every round.
        if (!busy || busy->kind != JsonKind::Bool) {
            return Response::error("state", "wait idle: host status has no boolean 'busy' field");
        }
        const bool modal = probe_ && probe_->modal_present();
        const int64_t elapsed = clock.elapsed_ms();
        // Success is tested before the timeout, so even a timeout of 0 gets one real look at the
        // host.
        if (!busy->boolean && !modal) return Response::success(object_with("waited_ms", elapsed));
        if (elapsed >= timeout) {
            return Response::error(
                "timeout", "wait idle: host still busy after " + std::to_string(timeout) + " ms");
        }
        // Commands run on the user-interface thread, so the host needs this chance to work between
        // two polls; without it the state being waited for might not change.
        pump_and_sleep(host, elapsed, 5);
    }
}

// Succeeds whether or not there was a file, and tells the two cases apart in removed. Only a
// directory, an unusable path or a failed deletion is an error.
Response AgentCore::cmd_file_remove(const Command& command) {
    const char* usage = "usage: file remove <file>";
    if (command.args.empty()) return Response::error("usage", usage);
    const std::filesystem::path path = resolve_out_path(command.args[0]);
    if (path.empty()) return Response::error("usage", usage);
    const std::string shown = path.string();

    JsonValue not_removed = JsonValue::object();
    not_removed.set("removed", false);
    not_removed.set("path", shown);
    std::error_code error;
    // Follows links: a link to a folder is refused like the folder.
    const std::filesystem::file_status status = std::filesystem::status(path, error);
    // A status that cannot be read is treated like a missing file. A link whose target is gone
    // also ends here and stays in place, since the status is that of the target.
    if (error || !std::filesystem::exists(status)) return Response::success(not_removed);
    // This test is needed because std::filesystem::remove would delete an empty directory. For a
    // link to a file, remove deletes the link and leaves the target.
    if (std::filesystem::is_directory(status)) {
        return Response::error("usage", "file remove: refusing to remove a directory: " + shown);
    }
    const bool removed = std::filesystem::remove(path, error);
    if (error) return Response::error("io", "file remove: could not remove " + shown);
    // The file can disappear between the status check and the removal; remove then returns false
    // without an error, which is reported as nothing removed.
    if (!removed) return Response::success(not_removed);
    JsonValue result = JsonValue::object();
    result.set("removed", true);
    result.set("path", shown);
    return Response::success(std::move(result));
}

}  // namespace agentdrive
