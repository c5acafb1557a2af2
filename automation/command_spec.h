#pragma once

// The declarative description of an automation command: its arguments with
// types, flags with value counts, required host capabilities and result
// names. Help shows the usage line and the JSON schema built from it, and the
// agent core validates arguments against it.

#include <cstdint>
#include <string>
#include <vector>

#include "automation/json_value.h"

namespace agentdrive {

enum class ArgType : int32_t {
    number = 0,
    integer = 1,
    string = 2,
    enumeration = 3,
    flag = 4,
    id = 5,
    file = 6,
    rest = 7,
};

// "number", "integer", "string", "enum", "flag", "id", "file", "rest"; "?"
// for any other value.
const char* arg_type_name(ArgType type);

struct ArgSpec {
    // For a flag, the word exactly as typed: "--timeout" or a bare "middle".
    std::string name;
    ArgType type = ArgType::string;
    bool required = true;
    // Shown in the usage line and the schema; empty means none. Always a
    // string in the schema, also for numbers ("0.01").
    std::string default_value;
    // The allowed words of an enum, in order.
    std::vector<std::string> values;
    std::string help;
    double min = 0;
    bool has_min = false;
    double max = 0;
    bool has_max = false;
    // For a flag: how many words follow it.
    int32_t value_count = 0;

    static ArgSpec number(std::string name, std::string help, bool required,
                          std::string default_value = {});
    static ArgSpec integer(std::string name, std::string help, bool required,
                           std::string default_value = {});
    static ArgSpec string(std::string name, std::string help, bool required,
                          std::string default_value = {});
    static ArgSpec enumeration(std::string name, std::vector<std::string> values, std::string help,
                               bool required, std::string default_value = {});
    static ArgSpec flag(std::string name, std::string help, int32_t value_count);
    static ArgSpec file(std::string name, std::string help);
    static ArgSpec rest(std::string name, std::string help);

    // {"name","type","required","default"?,"values"?,"min"?,"max"?,
    //  "value_count" (flags only),"help"}
    JsonValue to_json() const;
};

enum class CommandKind : int32_t {
    read = 0,
    mutate = 1,
    render = 2,
    control = 3,
};

// "read", "mutate", "render", "control"; "?" for any other value.
const char* command_kind_name(CommandKind kind);

struct CommandSpec {
    // One lower-case word, or two separated by one blank ("wait state").
    std::string name;
    std::string summary;
    CommandKind kind = CommandKind::read;
    // Positional arguments in typing order, flags anywhere among them.
    std::vector<ArgSpec> args;
    // Host capabilities the command needs (schema key "requires").
    std::vector<std::string> capabilities;
    // Names of the result object's members, for documentation.
    std::vector<std::string> results;
    std::string example;
    // The command polls the host before it answers.
    bool may_block = false;
    // A successful run leaves the core's last result unchanged.
    bool keeps_last = false;

    CommandSpec(std::string name, std::string summary, CommandKind kind);

    // Builders; each returns the spec so that calls chain.
    CommandSpec& arg(ArgSpec spec);
    CommandSpec& require(std::string capability);
    CommandSpec& set_results(std::vector<std::string> names);
    CommandSpec& set_example(std::string text);

    // "check png <file> <md5>", "[--timeout v1]", "[text...]", "[shown|gone=shown]".
    std::string usage() const;
    JsonValue to_json() const;
};

}  // namespace agentdrive
