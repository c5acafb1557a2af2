/*
 * Builds command descriptions and renders them as a usage line and a JSON schema. The ArgSpec
 * factories fill in one argument each, and the chained CommandSpec builders collect them in args,
 * whose order both usage and to_json follow. Nothing here checks a description for consistency,
 * and both renderings are computed anew on each call, so later changes to the fields show up in
 * them.
 */
#include "automation/command_spec.h"

namespace agentdrive {

const char* arg_type_name(ArgType type) {
    switch (type) {
        case ArgType::number:
            return "number";
        case ArgType::integer:
            return "integer";
        case ArgType::string:
            return "string";
        case ArgType::enumeration:
            return "enum";
        case ArgType::flag:
            return "flag";
        case ArgType::id:
            return "id";
        case ArgType::file:
            return "file";
        case ArgType::rest:
            return "rest";
    }
    // Reached only by a value outside the enumerators, such as one cast from an integer. The
    // switch has no default label, so compilers can warn when a new enumerator is not handled.
    return "?";
}

const char* command_kind_name(CommandKind kind) {
    switch (kind) {
        case CommandKind::read:
            return "read";
        case CommandKind::mutate:
            return "mutate";
        case CommandKind::render:
            return "render";
        case CommandKind::control:
            return "control";
    }
    return "?";
}

namespace {

// Bounds, enum words and value_count keep their defaults here; callers that need them set them on
// the returned spec.
ArgSpec make_arg(std::string name, ArgType type, std::string help, bool required,
                 std::string default_value) {
    ArgSpec spec;
    spec.name = std::move(name);
    spec.type = type;
    spec.help = std::move(help);
    spec.required = required;
    spec.default_value = std::move(default_value);
    return spec;
}

JsonValue string_array(const std::vector<std::string>& words) {
    JsonValue array = JsonValue::array();
    for (const std::string& word : words) array.push_back(word);
    return array;
}

}  // namespace

ArgSpec ArgSpec::number(std::string name, std::string help, bool required,
                        std::string default_value) {
    return make_arg(std::move(name), ArgType::number, std::move(help), required,
                    std::move(default_value));
}

ArgSpec ArgSpec::integer(std::string name, std::string help, bool required,
                         std::string default_value) {
    return make_arg(std::move(name), ArgType::integer, std::move(help), required,
                    std::move(default_value));
}

ArgSpec ArgSpec::string(std::string name, std::string help, bool required,
                        std::string default_value) {
    return make_arg(std::move(name), ArgType::string, std::move(help), required,
                    std::move(default_value));
}

ArgSpec ArgSpec::enumeration(std::string name, std::vector<std::string> values, std::string help,
                             bool required, std::string default_value) {
    ArgSpec spec = make_arg(std::move(name), ArgType::enumeration, std::move(help), required,
                            std::move(default_value));
    spec.values = std::move(values);
    return spec;
}

ArgSpec ArgSpec::flag(std::string name, std::string help, int32_t value_count) {
    // A flag is never required and has no default; its name must carry any leading dashes, since
    // none are added.
    ArgSpec spec = make_arg(std::move(name), ArgType::flag, std::move(help), false, {});
    spec.value_count = value_count;
    return spec;
}

ArgSpec ArgSpec::file(std::string name, std::string help) {
    // A file argument made here is always required; one that may be left out needs its required
    // field cleared afterwards.
    return make_arg(std::move(name), ArgType::file, std::move(help), true, {});
}

ArgSpec ArgSpec::rest(std::string name, std::string help) {
    return make_arg(std::move(name), ArgType::rest, std::move(help), false, {});
}

JsonValue ArgSpec::to_json() const {
    JsonValue schema = JsonValue::object();
    schema.set("name", name);
    schema.set("type", arg_type_name(type));
    schema.set("required", required);
    if (!default_value.empty()) schema.set("default", default_value);
    if (!values.empty()) schema.set("values", string_array(values));
    // The bounds have their own presence flags because 0 is a valid limit and could not also mean
    // "none".
    if (has_min) schema.set("min", min);
    if (has_max) schema.set("max", max);
    if (type == ArgType::flag) schema.set("value_count", value_count);
    schema.set("help", help);
    return schema;
}

CommandSpec::CommandSpec(std::string name, std::string summary, CommandKind kind)
    : name(std::move(name)), summary(std::move(summary)), kind(kind) {}

CommandSpec& CommandSpec::arg(ArgSpec spec) {
    // Appends, so the order of the calls is the typing order of the positional arguments. The
    // returned reference is to this same spec; a chain begun on a temporary must be copied or
    // moved out before the statement ends.
    args.push_back(std::move(spec));
    return *this;
}

CommandSpec& CommandSpec::require(std::string capability) {
    capabilities.push_back(std::move(capability));
    return *this;
}

CommandSpec& CommandSpec::set_results(std::vector<std::string> names) {
    // Replaces the whole list, unlike arg and require, which add to theirs.
    results = std::move(names);
    return *this;
}

CommandSpec& CommandSpec::set_example(std::string text) {
    example = std::move(text);
    return *this;
}

namespace {

// Gives the label without brackets, which usage adds. An enum shows its words instead of its name,
// so values "shown" and "gone" give shown|gone.
std::string usage_label(const ArgSpec& arg) {
    std::string label;
    switch (arg.type) {
        case ArgType::enumeration:
            for (size_t i = 0; i < arg.values.size(); ++i) {
                if (i) label += '|';
                label += arg.values[i];
            }
            return label;
        case ArgType::flag:
            label = arg.name;
            // Counts from 1, so "--size" with value_count 2 becomes "--size v1 v2"; a count of 0
            // or less adds nothing.
            for (int32_t i = 1; i <= arg.value_count; ++i) label += " v" + std::to_string(i);
            return label;
        case ArgType::rest:
            return arg.name + "...";
        default:
            return arg.name;
    }
}

}  // namespace

std::string CommandSpec::usage() const {
    std::string line = name;
    for (const ArgSpec& arg : args) {
        const std::string label = usage_label(arg);
        line += ' ';
        // Flags are tested first because required is true in a default ArgSpec, and a flag filled
        // in by hand would otherwise appear in angle brackets.
        if (arg.type == ArgType::flag) {
            line += "[" + label + "]";
        } else if (arg.required) {
            // Being required wins over having a default: the default is then left out of the usage
            // line, though the schema still carries it.
            line += "<" + label + ">";
        } else if (!arg.default_value.empty()) {
            line += "[" + label + "=" + arg.default_value + "]";
        } else {
            line += "[" + label + "]";
        }
    }
    return line;
}

JsonValue CommandSpec::to_json() const {
    JsonValue schema = JsonValue::object();
    schema.set("name", name);
    schema.set("usage", usage());
    schema.set("summary", summary);
    schema.set("kind", command_kind_name(kind));
    schema.set("may_block", may_block);
    schema.set("keeps_last", keeps_last);
    JsonValue arg_schemas = JsonValue::array();
    for (const ArgSpec& arg : args) arg_schemas.push_back(arg.to_json());
    schema.set("args", std::move(arg_schemas));
    // Both lists are written even when empty, so readers of the schema find these keys in every
    // command; only the example is left out when there is none.
    schema.set("requires", string_array(capabilities));
    schema.set("results", string_array(results));
    if (!example.empty()) schema.set("example", example);
    return schema;
}

}  // namespace agentdrive
