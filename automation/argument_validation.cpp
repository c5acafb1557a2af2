/*
 * Checks a command's words against its spec and gives the first problem as a message, or nothing
 * when they pass. Flags come first, each needing enough words after it; then flags and their
 * values are set aside, and the words left are matched in order with the positional arguments.
 * Nothing is converted or filled in, so the handler reads the words itself.
 */
#include "automation/argument_validation.h"

#include <cmath>
#include <vector>

#include "automation/c_number.h"

namespace agentdrive {

namespace {

std::optional<std::string> check_flag_values(const CommandSpec& spec, const Command& command) {
    for (const ArgSpec& flag : spec.args) {
        if (flag.type != ArgType::flag) continue;
        for (size_t i = 0; i < command.args.size(); ++i) {
            if (command.args[i] != flag.name) continue;
            // i is below the size, so this cannot wrap. With three words and the flag at index 1,
            // one word follows, and a flag of two values is reported. Any word counts as a value,
            // even another flag's name.
            const size_t after = command.args.size() - i - 1;
            if (flag.value_count > 0 && after < static_cast<size_t>(flag.value_count)) {
                return flag.name + " needs " + std::to_string(flag.value_count) + " value" +
                       (flag.value_count == 1 ? "" : "s");
            }
            break;
        }
    }
    return std::nullopt;
}

const ArgSpec* declared_flag(const CommandSpec& spec, const std::string& word) {
    for (const ArgSpec& arg : spec.args) {
        if (arg.type == ArgType::flag && arg.name == word) return &arg;
    }
    return nullptr;
}

std::vector<std::string> positional_words(const CommandSpec& spec, const Command& command) {
    std::vector<std::string> words;
    for (size_t i = 0; i < command.args.size(); ++i) {
        if (const ArgSpec* flag = declared_flag(spec, command.args[i])) {
            // Steps over the values, and the loop's own ++i over the flag: for a flag of one
            // value, "a --x 1 b" gives "a" and "b". An i past the end just ends the loop.
            if (flag->value_count > 0) i += static_cast<size_t>(flag->value_count);
            continue;
        }
        words.push_back(command.args[i]);
    }
    return words;
}

std::optional<std::string> check_number(const ArgSpec& arg, const std::string& word) {
    const CStrtodResult read = c_strtod(word);
    // The whole word must be read, so "12px" fails. An empty word needs its own test, since its 0
    // characters read equal its size.
    if (word.empty() || read.consumed != word.size() || read.range_error ||
        !std::isfinite(read.value)) {
        return arg.name + ": expected a number, got '" + word + "'";
    }
    // Judged by value, not by spelling: "3.0" passes as a whole number and "3.5" does not. Both
    // bounds below are inclusive.
    if (arg.type == ArgType::integer && read.value != std::floor(read.value)) {
        return arg.name + ": expected a whole number, got '" + word + "'";
    }
    if (arg.has_min && read.value < arg.min) {
        return arg.name + ": below the minimum of " + format_json_number(arg.min);
    }
    if (arg.has_max && read.value > arg.max) {
        return arg.name + ": above the maximum of " + format_json_number(arg.max);
    }
    return std::nullopt;
}

// The list of choices grows during the search, so it is complete, as in "a|b|c", just when no
// value matched. The comparison is exact, case included.
std::optional<std::string> check_enum(const ArgSpec& arg, const std::string& word) {
    std::string choices;
    for (size_t i = 0; i < arg.values.size(); ++i) {
        if (arg.values[i] == word) return std::nullopt;
        if (i) choices += '|';
        choices += arg.values[i];
    }
    return arg.name + ": expected one of " + choices + ", got '" + word + "'";
}

}  // namespace

std::optional<std::string> validate_arguments(const CommandSpec& spec, const Command& command) {
    if (auto message = check_flag_values(spec, command)) return message;
    const std::vector<std::string> words = positional_words(spec, command);
    size_t next = 0;
    for (const ArgSpec& arg : spec.args) {
        if (arg.type == ArgType::flag) continue;
        // The remaining words go to this argument unchecked, and arguments declared after it are
        // not looked at.
        if (arg.type == ArgType::rest) break;
        if (next >= words.size()) {
            if (arg.required && arg.default_value.empty()) {
                return "missing argument <" + arg.name + ">";
            }
            // Goes on instead of stopping, so a required argument after an optional one is still
            // reported. One with a default does not count as missing.
            continue;
        }
        const std::string& word = words[next++];
        std::optional<std::string> message;
        if (arg.type == ArgType::number || arg.type == ArgType::integer) {
            message = check_number(arg, word);
        } else if (arg.type == ArgType::enumeration) {
            message = check_enum(arg, word);
        }
        if (message) return message;
    }
    return std::nullopt;
}

}  // namespace agentdrive
