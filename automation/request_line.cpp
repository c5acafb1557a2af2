/*
 * Turns request lines into a command, an id and a deadline, and replies into compact JSON.
 * parse_request and format_reply are the two ends of one exchange; make_canonical_request_line
 * writes a form that parse_request reads back, with the id in it. mark_replayed parses a stored
 * reply again to add to it.
 */
#include "automation/request_line.h"

#include <cmath>
#include <limits>

namespace agentdrive {

std::string_view trim_bytes(std::string_view text, std::string_view blanks) {
    const size_t first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    const size_t last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

std::string_view trim_request_blanks(std::string_view text) {
    return trim_bytes(text, " \t\n\r");
}

int32_t clamp_milliseconds(double milliseconds) {
    if (std::isnan(milliseconds)) return 0;
    // The range is checked before the cast because converting an out-of-range double to int32_t is
    // undefined; 1e12 gives 2147483647 and -0.9 gives 0.
    if (milliseconds >= static_cast<double>(std::numeric_limits<int32_t>::max())) {
        return std::numeric_limits<int32_t>::max();
    }
    if (milliseconds <= static_cast<double>(std::numeric_limits<int32_t>::min())) {
        return std::numeric_limits<int32_t>::min();
    }
    return static_cast<int32_t>(milliseconds);
}

bool parse_request(std::string_view line, std::string* cmd, JsonValue* id, int32_t* deadline_ms,
                   std::string* error) {
    const std::string_view trimmed = trim_request_blanks(line);
    *id = JsonValue();
    if (deadline_ms) *deadline_ms = 0;
    // Only a leading brace selects JSON; anything else, an empty line included, succeeds as a
    // plain command with no id and a deadline of 0.
    if (trimmed.empty() || trimmed.front() != '{') {
        cmd->assign(trimmed);
        return true;
    }
    JsonValue request;
    std::string reader_error;
    if (!parse_json(trimmed, &request, &reader_error)) {
        if (error) *error = "request is not valid JSON: " + reader_error;
        return false;
    }
    // Read before "cmd" is checked, so that a caller can still name the id of a request that fails
    // there.
    if (const JsonValue* given = request.find("id")) *id = *given;
    const JsonValue* command = request.find("cmd");
    if (!command || command->kind != JsonKind::String) {
        if (error) *error = "request needs a string \"cmd\"";
        return false;
    }
    if (deadline_ms) {
        const JsonValue* deadline = request.find("deadline_ms");
        if (deadline && deadline->kind == JsonKind::Number) {
            *deadline_ms = clamp_milliseconds(deadline->number);
        }
    }
    // Blanks at the ends of the string go too, so a "cmd" of " wait " gives the same text as a
    // plain wait line.
    cmd->assign(trim_request_blanks(command->text));
    return true;
}

std::string format_reply(std::string_view cmd, const Response& response, const JsonValue* id) {
    JsonValue reply = JsonValue::object();
    reply.set("ok", response.ok);
    if (id && id->kind != JsonKind::Null) reply.set("id", *id);
    reply.set("cmd", cmd);
    if (response.ok) {
        reply.set("result", response.result);
    } else {
        reply.set("code", response.code.empty() ? std::string("error") : response.code);
        reply.set("error", response.message);
    }
    return reply.dump();
}

std::string mark_replayed(std::string_view stored) {
    JsonValue reply;
    if (!parse_json(stored, &reply) || reply.kind != JsonKind::Object) return std::string(stored);
    reply.set("replayed", true);
    return reply.dump();
}

std::string make_canonical_request_line(std::string_view cmd, const JsonValue& id) {
    JsonValue line = JsonValue::object();
    line.set("cmd", cmd);
    line.set("id", id);
    return line.dump();
}

}  // namespace agentdrive
