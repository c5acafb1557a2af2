#pragma once

// The wire forms of one automation request and its reply. A request line is
// a command line, or a JSON object with "cmd" (the command line), "id" (any
// value; absent or null means none) and "deadline_ms". A reply is one compact
// JSON object with the keys "ok", "id" (when there is one), "cmd", then
// "result" or "code" and "error".

#include <cstdint>
#include <string>
#include <string_view>

#include "automation/command.h"
#include "automation/json_value.h"

namespace agentdrive {

// The text without any of `blanks` at either end.
std::string_view trim_bytes(std::string_view text, std::string_view blanks);

// Blanks trimmed from request lines by the agent core: space, tab, line feed
// and carriage return.
std::string_view trim_request_blanks(std::string_view text);

// Reads a request line. `cmd` receives the trimmed command text and `id` the
// id (Null without one; also set when a JSON request fails for lack of a
// string "cmd"). `deadline_ms`, when given, receives "deadline_ms" truncated
// toward zero and clamped to the int32 range, or 0 when absent. On failure
// returns false with the reason in `error`.
bool parse_request(std::string_view line, std::string* cmd, JsonValue* id,
                   int32_t* deadline_ms = nullptr, std::string* error = nullptr);

// The reply text; `id` is included when given and not Null.
std::string format_reply(std::string_view cmd, const Response& response,
                         const JsonValue* id = nullptr);

// A stored reply with "replayed": true appended, when it reads as an Object;
// otherwise the stored text unchanged.
std::string mark_replayed(std::string_view stored);

// {"cmd": cmd, "id": id}: the line the user-interface thread runs, so the
// core always sees the id, also a generated one.
std::string make_canonical_request_line(std::string_view cmd, const JsonValue& id);

// A double of milliseconds truncated toward zero into the int32 range
// (infinities and values beyond the range clamp; NaN gives 0).
int32_t clamp_milliseconds(double milliseconds);

}  // namespace agentdrive
