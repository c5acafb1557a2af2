/*
 * Takes a request line through parsing, the id check, command lookup, validation and the handler,
 * and turns the result into reply text. handle_line is the outer layer: it deals with ids and
 * modal dialogs and calls execute, which knows only commands and their results. A request with an
 * id is claimed in the request table first, so a repeated id gets an answer from the table and not
 * a second run. A handler may lead back into the core while it runs, so state that outlives a
 * command is written after its handler returns. Rendered pixels, their hashes and the last result
 * are kept for later commands.
 */
#include "automation/agent_core.h"

#include <exception>
#include <system_error>

#include "automation/argument_validation.h"
#include "automation/request_line.h"
#include "foundation/file_io.h"

namespace agentdrive {

namespace {

std::filesystem::path resolve_against(const std::filesystem::path& folder, std::string_view file) {
    if (file.find('\0') != std::string_view::npos) return {};
    std::filesystem::path path{std::string(file)};
    if (path.is_absolute()) return path;
    return folder / path;
}

// substr stops at the end of the text, so a text shorter than a prefix compares unequal and
// nothing is read past it. Letters are matched, not whole words: "waiting" starts with "wait".
bool starts_with_any(std::string_view text, std::initializer_list<std::string_view> prefixes) {
    for (const std::string_view prefix : prefixes) {
        if (text.substr(0, prefix.size()) == prefix) return true;
    }
    return false;
}

std::filesystem::path current_folder() {
    // The error_code overload reports a failure without throwing, so a working folder that cannot
    // be read does not stop the core from being built.
    std::error_code error;
    std::filesystem::path folder = std::filesystem::current_path(error);
    return error ? std::filesystem::path(".") : folder;
}

}  // namespace

// Members are built in the order of their declaration, so out_dir is ready when golden_dir copies
// it. The host gets the core only in the body, once the registry and the other members exist.
AgentCore::AgentCore(IAgentHost& host_, IModalProbe* probe)
    : host(host_), out_dir(current_folder()), golden_dir(out_dir), probe_(probe) {
    register_core_commands();
    host.register_commands(*this);
}

std::filesystem::path AgentCore::resolve_out_path(std::string_view file) const {
    return resolve_against(out_dir, file);
}

std::filesystem::path AgentCore::resolve_golden_path(std::string_view file) const {
    return resolve_against(golden_dir, file);
}

void AgentCore::note_rendered(const std::string& key, const std::string& md5, const uint8_t* pixels,
                              int32_t width, int32_t height) {
    if (pixels && width > 0 && height > 0) {
        // The factors are widened before they are multiplied: 30000 x 30000 x 4 is 3,600,000,000,
        // more than an int32_t holds. The caller's buffer must have this many bytes.
        const size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(height) * 4;
        RenderRecord record;
        record.width = width;
        record.height = height;
        record.pixels.assign(pixels, pixels + bytes);
        // Rendering a key again gives it a new number too, so it counts as the newest and is the
        // last to be dropped.
        record.sequence = ++render_sequence;
        renders[key] = std::move(record);

        uint64_t kept = 0;
        for (const auto& [name, kept_record] : renders) kept += kept_record.pixels.size();
        // Drops the render with the lowest sequence until the rest fit. At the default budget of
        // 268,435,456 bytes, four renders of 4096 x 4096 (67,108,864 bytes each) fit exactly and a
        // fifth pushes out the oldest. The size test lets a single render larger than the budget
        // stay.
        while (kept > pixel_budget && renders.size() > 1) {
            auto oldest = renders.begin();
            for (auto it = renders.begin(); it != renders.end(); ++it) {
                if (it->second.sequence < oldest->second.sequence) oldest = it;
            }
            kept -= oldest->second.pixels.size();
            renders.erase(oldest);
        }
    } else {
        // Without usable pixels the older picture goes, or the key would pair its new hash with
        // pixels of an earlier render.
        renders.erase(key);
    }
    // The hash is recorded in both cases and eviction leaves it alone, so a key can have a hash
    // here and no entry in renders.
    render_hashes[key] = md5;
}

JsonValue AgentCore::state_snapshot() {
    JsonValue snapshot = JsonValue::object();
    snapshot.set("last", last);
    JsonValue dump = host.dump();
    // keys and items run in parallel, one item for each key. A dump of another kind adds nothing,
    // and the snapshot then holds last alone.
    if (dump.kind == JsonKind::Object) {
        for (size_t i = 0; i < dump.keys.size(); ++i) {
            if (dump.keys[i] == "last") continue;
            snapshot.set(dump.keys[i], std::move(dump.items[i]));
        }
    }
    return snapshot;
}

Response AgentCore::execute(std::string_view line) {
    const std::string_view trimmed = trim_request_blanks(line);
    const std::vector<std::string> words = tokenize_command_line(trimmed);
    // A line without words succeeds before any lookup and leaves last as it was.
    if (words.empty()) return Response::success(JsonValue::object());

    int consumed = 0;
    const CommandRegistry::Entry* entry = registry.find(words, &consumed);
    if (!entry) {
        return Response::error("unknown_command", "unknown command: " + words[0] + " (try: help)");
    }
    const CommandSpec& spec = entry->spec;
    for (const std::string& capability : spec.capabilities) {
        if (!host.has_capability(capability)) {
            return Response::error("unavailable",
                                   spec.name + ": host lacks capability " + capability);
        }
    }
    Command command;
    command.line.assign(trimmed);
    command.name = spec.name;
    // consumed is the number of leading words that name the command: when "check dump" is found
    // with 2, the line "check dump a.json" leaves "a.json" as the one argument.
    command.args.assign(words.begin() + consumed, words.end());
    command.spec = &spec;
    if (const auto message = validate_arguments(spec, command)) {
        return Response::error("usage",
                               spec.name + ": " + *message + " (usage: " + spec.usage() + ")");
    }

    // The handler may replace its own registry entry (a nested request can
    // register commands), so keep the handler alive for the call.
    const CommandHandler handler = entry->handler;
    // Copied before the call for the same reason: spec refers into the registry entry, and this
    // function does not read it again once the handler has run.
    const bool keeps_last = spec.keeps_last;
    Response response;
    try {
        response = handler(command);
    } catch (const std::exception& error) {
        return Response::error("exception", std::string("exception: ") + error.what());
    } catch (...) {
        return Response::error("exception", "unknown exception");
    }
    // Set after the handler returns, so the result of an outer command replaces what nested ones
    // left. An error or an exception keeps the earlier value.
    if (response.ok && !keeps_last) last = response.result;
    return response;
}

std::string AgentCore::add_modal_description(std::string_view cmd, std::string reply) {
    if (modal_note_for(cmd, probe_) != "modal") return reply;
    JsonValue value;
    if (!parse_json(reply, &value) || value.kind != JsonKind::Object) return reply;
    // probe_ is not null here, since modal_note_for gives "modal" only with a probe. The dialog
    // may be gone since that test, so a missing description leaves the reply as it was.
    std::optional<JsonValue> dialog = probe_->describe_modal();
    if (!dialog) return reply;
    value.set("modal", std::move(*dialog));
    return value.dump();
}

std::string AgentCore::handle_line(std::string_view line) {
    const std::string_view trimmed = trim_request_blanks(line);
    if (trimmed.empty() || trimmed.front() == '#') return {};

    std::string cmd;
    JsonValue id;
    std::string error;
    if (!parse_request(trimmed, &cmd, &id, nullptr, &error)) {
        return format_reply(trimmed, Response::error("usage", std::move(error)));
    }
    // A request whose id is null never enters the table: sent twice, it runs twice, and outcome
    // cannot find it.
    if (id.kind == JsonKind::Null) {
        return add_modal_description(cmd, format_reply(cmd, execute(cmd)));
    }

    // The id's JSON text is the key, so the number 7 and the string "7" are different ids. outcome
    // must build its key the same way.
    const std::string key = id.dump();
    std::string stored;
    switch (requests.claim(key, id, cmd, &stored)) {
        case ClaimResult::run: {
            // The id is claimed before the command runs, so the same request arriving nested
            // meanwhile is answered "pending". The modal description is added before complete, so
            // a replay carries it as well.
            std::string reply = add_modal_description(cmd, format_reply(cmd, execute(cmd), &id));
            requests.complete(key, reply);
            return reply;
        }
        case ClaimResult::running:
            return format_reply(cmd,
                                Response::error("pending", "request " + key +
                                                               " is still executing; poll: "
                                                               "outcome " +
                                                               key),
                                &id);
        case ClaimResult::done:
            return mark_replayed(stored);
        case ClaimResult::abandoned:
            if (!stored.empty()) return stored;
            return format_reply(
                cmd,
                Response::error("abandoned", "request " + key + " was abandoned before it ran"),
                &id);
        case ClaimResult::conflict:
            return format_reply(
                cmd, Response::error("id_conflict", "id already used for a different command"));
    }
    // Each case above returns; this gives the function a value should claim yield something else.
    return format_reply(cmd, Response::error("error", "unreachable"), &id);
}

Response AgentCore::outcome(const std::vector<std::string>& words) {
    if (words.empty()) {
        JsonValue recent = JsonValue::array();
        for (const RequestRecord& record : requests.recent()) {
            JsonValue entry = JsonValue::object();
            entry.set("id", record.id);
            entry.set("state", request_state_name(record.state));
            entry.set("cmd", record.cmd);
            recent.push_back(std::move(entry));
        }
        JsonValue result = JsonValue::object();
        result.set("recent", std::move(recent));
        return Response::success(std::move(result));
    }
    // The word becomes a JSON value and then text again, to match the form of the key under which
    // handle_line claimed the request.
    const std::string key = json_from_text(words[0]).dump();
    const std::optional<RequestRecord> record = requests.lookup(key);
    if (!record) return Response::error("not_found", "outcome: no request with id " + key);
    JsonValue result = JsonValue::object();
    result.set("id", record->id);
    result.set("state", request_state_name(record->state));
    result.set("cmd", record->cmd);
    JsonValue reply;
    // Without a recorded reply, or with one that is not JSON, the member is left out and state
    // alone tells how the request stands.
    if (!record->reply.empty() && parse_json(record->reply, &reply)) {
        result.set("reply", std::move(reply));
    }
    return Response::success(std::move(result));
}

std::string modal_note_for(std::string_view cmd, IModalProbe* probe) {
    // Tested first, so the probe is not asked at all for these commands.
    if (starts_with_any(cmd, {"dialog", "wait", "status", "outcome", "help"})) return {};
    if (probe && probe->modal_present()) return "modal";
    return {};
}

bool read_whole_file(const std::filesystem::path& path, std::string* text) {
    std::vector<uint8_t> bytes;
    // On failure text keeps its former contents; it is replaced only after the whole file has been
    // read.
    if (!tarnwick::read_file_bytes(path.string(), &bytes)) return false;
    text->assign(bytes.begin(), bytes.end());
    return true;
}

}  // namespace agentdrive
