#pragma once

// A parsed automation command as its handler receives it, the handler's
// result, and the tokenizer that cuts a command line into words.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "automation/command_spec.h"
#include "automation/json_value.h"

namespace agentdrive {

struct Modifiers {
    bool shift = false;
    bool ctrl = false;
    bool alt = false;
};

// The timeout of the waiting commands when "--timeout" gives none.
inline constexpr int32_t default_timeout_ms = 5000;

struct Command {
    // The whole command line, blanks trimmed at both ends.
    std::string line;
    // The registered name that matched: one or two words.
    std::string name;
    // The words after the name's words.
    std::vector<std::string> args;
    // The matched description; null for a command built without one.
    const CommandSpec* spec = nullptr;

    // Word i, or an empty string past the end.
    std::string arg(size_t i) const;
    // Word i when the C-locale strtod reads all of it (no range or finiteness
    // check: inf, nan, hexadecimal forms and 1e999 are numbers here).
    std::optional<double> number(size_t i) const;
    // Some argument equals the word exactly.
    bool has(std::string_view word) const;
    // The word after the first argument equal to `word`, unless that one is last.
    std::optional<std::string> option(std::string_view word) const;
    Modifiers modifiers() const;
    // The arguments without words of two or more bytes starting with "--",
    // the values of declared flags, and modifier words.
    std::vector<std::string> positionals() const;
    // The value after the first "--timeout" that has a word after it, read
    // like atol ("250ms" is 250) and saturated to the int32 range, when above
    // 0; else default_timeout_ms.
    int32_t timeout_ms() const;
};

struct Response {
    bool ok = false;
    JsonValue result;
    // On failure a short lower-case code; empty on success.
    std::string code;
    std::string message;

    static Response success(JsonValue result);
    // A null code gives "error".
    static Response error(const char* code, std::string message);
};

using CommandHandler = std::function<Response(const Command&)>;

// "shift", "ctrl" or "alt", ignoring ASCII case.
bool is_modifier_word(std::string_view word);

// Cuts a command line into words: blanks (the C locale's six) separate
// words; a "#" at the start of a word ends the line; a word starting with a
// double quote runs to the next unescaped quote, a backslash inside it taking
// the next byte literally, and the next word may follow the closing quote
// without a blank; without a closing quote it runs to the end of the line.
std::vector<std::string> tokenize_command_line(std::string_view text);

// The command line that tokenize_command_line cuts back into exactly `words`:
// the words joined by single blanks, where a word that is empty, holds a
// blank, a double quote or a backslash, or starts with "#", is written between
// double quotes with each double quote and backslash inside it escaped by a
// backslash. Other words are written as they are.
std::string quote_command_words(const std::vector<std::string>& words);

// Lower-cases ASCII letters only, whatever the locale.
std::string ascii_lower(std::string_view text);

}  // namespace agentdrive
