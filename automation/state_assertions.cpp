// expect, wait state and check dump: assertions on the state snapshot and on
// the host's dump, and the path completion expect and wait state share.

#include <filesystem>
#include <span>
#include <string>
#include <system_error>
#include <vector>

#include "automation/agent_core.h"
#include "automation/c_number.h"
#include "automation/wait_clock.h"
#include "foundation/file_io.h"

namespace agentdrive {

namespace {

// Word `index` as a number when strtod's grammar reads all of it; `*number`
// is left alone otherwise.
bool whole_number(const std::vector<std::string>& words, size_t index, double* number) {
    // An empty word must be refused here: nothing would be consumed of a length of 0, and the test
    // below would take it for a number.
    if (index >= words.size() || words[index].empty()) return false;
    const CStrtodResult read = c_strtod(words[index]);
    // "5ms" is refused because only 1 of its 3 characters is read.
    if (read.consumed != words[index].size()) return false;
    *number = read.value;
    return true;
}

// The success result that expect and wait state share. Both pass the path as it was typed, not the
// completed one.
JsonValue path_and_value(const std::string& path, const JsonValue& value) {
    JsonValue result = JsonValue::object();
    result.set("path", path);
    result.set("value", value);
    return result;
}

// The last return stands for "le" and for any other text, so callers must check op first, as
// cmd_expect does.
bool compare(const std::string& op, double value, double threshold) {
    if (op == "gt") return value > threshold;
    if (op == "ge") return value >= threshold;
    if (op == "lt") return value < threshold;
    return value <= threshold;
}

}  // namespace

// With the command expect, the path zoom and two suggestions this gives "expect: no value at zoom
// (did you mean view.zoom, page.zoom?)".
std::string no_value_message(std::string_view command, std::string_view path,
                             const std::vector<std::string>& suggestions) {
    std::string message = std::string(command) + ": no value at " + std::string(path);
    if (!suggestions.empty()) {
        message += " (did you mean ";
        for (size_t i = 0; i < suggestions.size(); ++i) {
            if (i) message += ", ";
            message += suggestions[i];
        }
        message += "?)";
    }
    return message;
}

// Tries the path as given, then with one top-level member put before it. The result is a pointer
// and not a copy, so callers keep the snapshot in a local variable while they use it. A null
// result may come with suggestions, and so may a hit found by completion.
const JsonValue* AgentCore::resolve_state_path(const JsonValue& snapshot, std::string_view path,
                                               std::string* resolved_path,
                                               std::vector<std::string>* suggestions) const {
    if (resolved_path) resolved_path->assign(path);
    if (suggestions) suggestions->clear();
    if (const JsonValue* hit = snapshot.at_path(path)) return hit;

    // "items[0].name" splits into the head "items" and the tail "[0].name"; a path that starts
    // with a dot or bracket has an empty head and is not completed.
    const size_t split = path.find_first_of(".[");
    const std::string_view head = path.substr(0, split);
    const std::string_view tail = split == std::string_view::npos ? "" : path.substr(split);
    if (head.empty() || snapshot.kind != JsonKind::Object) return nullptr;
    // The path starts at a real member and misses further in: no guessing.
    if (snapshot.find(head)) return nullptr;

    std::vector<std::string> candidates;
    const JsonValue* last_member = snapshot.find("last");
    if (last_member && last_member->kind == JsonKind::Object && last_member->find(head)) {
        // Goes in first, since the choice below looks for "last." only at the front.
        candidates.push_back("last." + std::string(head));
    }
    for (size_t i = 0; i < snapshot.keys.size(); ++i) {
        const JsonValue& member = snapshot.items[i];
        if (snapshot.keys[i] == "last" || member.kind != JsonKind::Object) continue;
        if (member.find(head)) candidates.push_back(snapshot.keys[i] + "." + std::string(head));
    }
    if (suggestions) {
        for (const std::string& candidate : candidates) {
            // Each suggestion is known to hold the head, but its tail has not been tried.
            suggestions->push_back(candidate + std::string(tail));
        }
    }
    if (candidates.empty()) return nullptr;
    // "last" wins; otherwise only an unambiguous completion is taken.
    if (candidates.size() == 1 || candidates.front().starts_with("last.")) {
        const std::string completed = candidates.front() + std::string(tail);
        if (const JsonValue* hit = snapshot.at_path(completed)) {
            if (resolved_path) *resolved_path = completed;
            return hit;
        }
    }
    return nullptr;
}

// The second word is tried as an operator first and as an expected value only at the end, so a
// bare word such as len or exists is always read as the operator. Failed assertions answer
// "assert"; an operand of the wrong kind answers "usage".
Response AgentCore::cmd_expect(const Command& command) {
    // The raw words: expect's operators and numbers are never flags.
    const std::vector<std::string>& words = command.args;
    if (words.size() < 2) {
        return Response::error("usage", "usage: expect <json-path> <value|op ...> [tolerance]");
    }
    const std::string& path = words[0];
    const std::string& op = words[1];
    const JsonValue snapshot = state_snapshot();
    std::vector<std::string> suggestions;
    const JsonValue* value = resolve_state_path(snapshot, path, nullptr, &suggestions);

    // Handled before the null check, since missing succeeds only without a value. Completion
    // counts too: missing zoom fails when view.zoom is the only match.
    if (op == "exists" || op == "missing") {
        if (op == "exists" && !value) {
            return Response::error("assert", "expect " + path + ": missing (wanted exists)");
        }
        if (op == "missing" && value) {
            return Response::error("assert", "expect " + path + ": exists (wanted missing)");
        }
        JsonValue result = JsonValue::object();
        result.set("path", path);
        // Both mismatches have returned, so this is true for exists and false for missing.
        result.set("exists", value != nullptr);
        return Response::success(std::move(result));
    }
    if (!value) return Response::error("assert", no_value_message("expect", path, suggestions));

    double number = 0;
    const bool has_number = whole_number(words, 2, &number);
    if (op == "gt" || op == "ge" || op == "lt" || op == "le") {
        if (!has_number || value->kind != JsonKind::Number) {
            return Response::error(
                "usage", "usage: expect <path> " + op + " <number> (path must be numeric)");
        }
        if (compare(op, value->number, number)) {
            return Response::success(path_and_value(path, *value));
        }
        return Response::error("assert", "expect " + path + " " + op + " " +
                                             format_json_number(number) + ": got " +
                                             format_json_number(value->number));
    }
    if (op == "len") {
        if (!has_number || (value->kind != JsonKind::Array && value->kind != JsonKind::Object)) {
            return Response::error(
                "usage", "usage: expect <path> len <n> (path must be an array or object)");
        }
        const size_t count = value->size();
        // Compared as doubles, so len 2.5 can never match and ends as a failed assertion.
        if (static_cast<double>(count) == number) {
            JsonValue result = JsonValue::object();
            result.set("path", path);
            result.set("len", count);
            return Response::success(std::move(result));
        }
        return Response::error("assert", "expect " + path + " len " + format_json_number(number) +
                                             ": got " +
                                             format_json_number(static_cast<double>(count)));
    }

    const JsonValue expected = json_from_text(op);
    // A third word that is not wholly a number, such as 5ms, is passed over for 0.01; wait state
    // would read it as 5.
    const double tolerance = has_number ? number : 0.01;
    if (json_equal(*value, expected, tolerance)) {
        return Response::success(path_and_value(path, *value));
    }
    std::string message = "expect " + path + ": got " + value->dump() + ", want " + expected.dump();
    if (expected.kind == JsonKind::Number) {
        message += " (tol " + format_json_number(tolerance) + ")";
    }
    return Response::error("assert", std::move(message));
}

// Takes a fresh snapshot on each pass until the value matches, the time runs out or the core
// stops. The match is tested before the time, so a timeout of 0 still gets one full check.
Response AgentCore::cmd_wait_state(const Command& command) {
    // Positionals: "--timeout" and its value may stand anywhere.
    const std::vector<std::string> words = command.positionals();
    if (words.size() < 2) {
        return Response::error("usage",
                               "usage: wait state <json-path> <value> [tolerance] [--timeout ms]");
    }
    const std::string& path = words[0];
    const JsonValue expected = json_from_text(words[1]);
    // atof's reading: the number the word starts with, 0 without one.
    const double tolerance = words.size() > 2 ? c_strtod(words[2]).value : 0.01;
    const int32_t timeout = command.timeout_ms();
    const WaitClock clock;
    for (;;) {
        // Tested at the head of each pass, so a stop during the sleep ends the wait before another
        // snapshot is taken.
        if (stopping) return stopped_response("wait state");
        const JsonValue snapshot = state_snapshot();
        std::vector<std::string> suggestions;
        const JsonValue* value = resolve_state_path(snapshot, path, nullptr, &suggestions);
        if (value && json_equal(*value, expected, tolerance)) {
            JsonValue result = path_and_value(path, *value);
            result.set("waited_ms", clock.elapsed_ms());
            return Response::success(std::move(result));
        }
        const int64_t elapsed = clock.elapsed_ms();
        if (elapsed >= timeout) {
            const std::string after = " after " + std::to_string(timeout) + " ms";
            // A value that differs is shown as it is now; a missing one gives "missing", or the
            // suggestions when there are some.
            if (value || suggestions.empty()) {
                return Response::error("timeout", "wait state " + path + ": still " +
                                                      (value ? value->dump() : "missing") + after);
            }
            return Response::error("timeout",
                                   no_value_message("wait state", path, suggestions) + after);
        }
        pump_and_sleep(host, elapsed, 5);
    }
}

// Works in two modes: with update_golden set it writes the dump as the new golden file and
// compares nothing; otherwise it reads the file and compares. Both use the path from
// resolve_golden_path.
Response AgentCore::cmd_check_dump(const Command& command) {
    const char* usage = "usage: check dump <golden.json>";
    if (command.args.empty()) return Response::error("usage", usage);
    const std::filesystem::path path = resolve_golden_path(command.args[0]);
    if (path.empty()) return Response::error("usage", usage);
    const std::string shown = path.string();
    // The host's dump as it is: "last" belongs to the snapshot, not here.
    const JsonValue dump = host.dump();

    if (update_golden) {
        // A failure to create the folder is not reported here; it shows up as the failed write
        // below.
        std::error_code ignored;
        if (path.has_parent_path())
            std::filesystem::create_directories(path.parent_path(), ignored);
        const std::string text = dump.dump() + "\n";
        // The span only points into text, which must stay alive and unchanged until the write
        // returns.
        const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(text.data()),
                                             text.size());
        if (!tarnwick::write_file_atomically(shown, bytes)) {
            return Response::error("io", "check dump: cannot write " + shown);
        }
        JsonValue result = JsonValue::object();
        result.set("file", shown);
        result.set("updated", true);
        return Response::success(std::move(result));
    }

    std::string text;
    if (!read_whole_file(path, &text)) {
        return Response::error(
            "io", "check dump: cannot read " + shown + " (run with --update-golden to create it)");
    }
    JsonValue golden;
    std::string error;
    if (!parse_json(text, &golden, &error)) {
        return Response::error("io", "check dump: golden is not valid JSON: " + error);
    }
    // Much tighter than the default of 0.01 in expect, so that only tiny differences between
    // numbers are let through.
    constexpr double tolerance = 1e-9;
    if (json_equal(dump, golden, tolerance)) {
        JsonValue result = JsonValue::object();
        result.set("file", shown);
        result.set("matches", true);
        return Response::success(std::move(result));
    }
    // Stays when the dump is not an object, or when each of its members has its equal in the
    // golden, for example because the golden holds one more member.
    std::string key = "(structure)";
    if (dump.kind == JsonKind::Object) {
        for (size_t i = 0; i < dump.keys.size(); ++i) {
            const JsonValue* wanted = golden.find(dump.keys[i]);
            if (!wanted || !json_equal(dump.items[i], *wanted, tolerance)) {
                key = dump.keys[i];
                break;
            }
        }
    }
    return Response::error("assert",
                           "check dump: differs from " + path.filename().string() + " at " + key);
}

}  // namespace agentdrive
