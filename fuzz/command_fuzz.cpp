// A request line as the automation core takes it: the request reader (a command line or a JSON
// object with "cmd", "id" and "deadline_ms"), the tokenizer, the registry lookup and the
// argument validation, then the reply and canonical-line writers. Oracles: quoting the words
// gives a line that tokenizes to the same words; the lookup consumes 0, 1 or 2 words and finds
// an entry exactly when it consumes some; a command that passes validation has every declared
// flag's values; the canonical line reads back as the same command and id; every reply is one
// line of JSON.
//
// The registry holds a fixed table of specs that covers every argument type, bounds, enum
// words, flags of 0 to 4 values and two-word names.

#include <string>
#include <string_view>
#include <vector>

#include "automation/argument_validation.h"
#include "automation/command.h"
#include "automation/command_registry.h"
#include "automation/command_spec.h"
#include "automation/json_value.h"
#include "automation/request_line.h"
#include "fuzz/fuzz_target.h"

namespace {

using namespace agentdrive;

CommandRegistry make_registry() {
    const CommandHandler none = [](const Command&) { return Response::success(JsonValue()); };
    CommandRegistry registry;
    registry.add(CommandSpec("echo", "echo", CommandKind::read).arg(ArgSpec::rest("text", "any")),
                 none);
    ArgSpec pressure = ArgSpec::number("pressure", "pen pressure", false, "1");
    pressure.has_min = true;
    pressure.min = 0;
    pressure.has_max = true;
    pressure.max = 1;
    registry.add(CommandSpec("pointer", "pointer", CommandKind::mutate)
                     .arg(ArgSpec::enumeration("phase", {"down", "move", "up"}, "phase", true))
                     .arg(ArgSpec::number("x", "x", true))
                     .arg(ArgSpec::number("y", "y", true))
                     .arg(std::move(pressure))
                     .arg(ArgSpec::flag("--tilt", "tilt", 2))
                     .arg(ArgSpec::flag("middle", "middle button", 0))
                     .require("pointer"),
                 none);
    registry.add(CommandSpec("wait state", "wait", CommandKind::control)
                     .arg(ArgSpec::string("path", "path", true))
                     .arg(ArgSpec::flag("--timeout", "ms", 1))
                     .arg(ArgSpec::rest("value", "expected")),
                 none);
    registry.add(CommandSpec("wait", "wait", CommandKind::control)
                     .arg(ArgSpec::integer("ms", "milliseconds", true)),
                 none);
    registry.add(CommandSpec("check png", "check", CommandKind::read)
                     .arg(ArgSpec::file("file", "png"))
                     .arg(ArgSpec::string("md5", "hash", true))
                     .arg(ArgSpec::flag("--rect", "rectangle", 4)),
                 none);
    registry.add(CommandSpec("view", "view", CommandKind::mutate)
                     .arg(ArgSpec::integer("zoom", "zoom", false, "1"))
                     .arg(ArgSpec::enumeration("mode", {"fit", "reset"}, "mode", false, "fit"))
                     .arg(ArgSpec::flag("--animate", "animate", 0)),
                 none);
    return registry;
}

const CommandRegistry& registry() {
    // Built once and never changed, so nothing carries over from one input to the next.
    static const CommandRegistry instance = make_registry();
    return instance;
}

void check_reply(std::string_view cmd, const Response& response, const JsonValue* id) {
    using drawmere_fuzz::require;
    const std::string reply = format_reply(cmd, response, id);
    require(reply.find('\n') == std::string::npos && reply.find('\r') == std::string::npos,
            "a reply is one line");
    JsonValue parsed;
    require(parse_json(reply, &parsed) && parsed.kind == JsonKind::Object,
            "a reply is a JSON object");
}

}  // namespace

DRAWMERE_FUZZ_TARGET(command) {
    using drawmere_fuzz::require;
    const std::string_view line(reinterpret_cast<const char*>(data), size);

    std::string cmd;
    JsonValue id;
    int32_t deadline_ms = 0;
    std::string error;
    if (!parse_request(line, &cmd, &id, &deadline_ms, &error)) {
        require(!error.empty(), "a refused request says why");
        check_reply("", Response::error("bad_request", error), &id);
        return 0;
    }

    std::string canonical_cmd;
    JsonValue canonical_id;
    require(parse_request(make_canonical_request_line(cmd, id), &canonical_cmd, &canonical_id),
            "the canonical request line reads back");
    require(canonical_cmd == cmd && canonical_id.dump() == id.dump(),
            "the canonical request line keeps the command and the id");

    const std::vector<std::string> words = tokenize_command_line(cmd);
    require(tokenize_command_line(quote_command_words(words)) == words,
            "quoted words tokenize back to the same words");

    int consumed = -1;
    const CommandRegistry::Entry* entry = registry().find(words, &consumed);
    require(consumed >= 0 && consumed <= 2 && static_cast<size_t>(consumed) <= words.size(),
            "the lookup consumes at most two of the words there are");
    require((entry != nullptr) == (consumed > 0), "an entry is found exactly when words match");
    if (!entry) {
        check_reply(cmd, Response::error("unknown_command", "unknown command"), &id);
        return 0;
    }

    Command command;
    command.line = cmd;
    command.name = entry->spec.name;
    command.args.assign(words.begin() + consumed, words.end());
    command.spec = &entry->spec;
    if (const auto message = validate_arguments(entry->spec, command)) {
        require(!message->empty(), "a validation failure says why");
        check_reply(
            cmd, Response::error("usage", *message + " (usage: " + entry->spec.usage() + ")"), &id);
        return 0;
    }
    for (const ArgSpec& arg : entry->spec.args) {
        if (arg.type != ArgType::flag || arg.value_count <= 0 || !command.has(arg.name)) continue;
        require(command.option(arg.name).has_value(), "a validated flag has its values");
    }
    require(command.timeout_ms() > 0, "a timeout is positive");
    JsonValue result = JsonValue::object();
    result.set("positionals", static_cast<long long>(command.positionals().size()));
    const Modifiers modifiers = command.modifiers();
    result.set("shift", modifiers.shift);
    for (size_t i = 0; i < command.args.size(); ++i) {
        if (const auto number = command.number(i)) result.set("n", *number);
    }
    check_reply(cmd, Response::success(std::move(result)), &id);
    return 0;
}
