/*
 * Turns command text into words and back, and answers questions about a command's words.
 * tokenize_command_line and quote_command_words are a pair: a change to the quoting rules of one
 * must be matched in the other. The Command readers scan args afresh on each call and cache
 * nothing, and only positionals consults spec. Number words go through c_strtod and c_atol, so the
 * process locale has no effect on them.
 */
#include "automation/command.h"

#include <algorithm>
#include <limits>

#include "automation/c_number.h"

namespace agentdrive {

std::string ascii_lower(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return lower;
}

bool is_modifier_word(std::string_view word) {
    // The longest modifier, "shift", has five letters, so longer words are turned away before a
    // lower-case copy is made.
    if (word.size() > 5) return false;
    const std::string lower = ascii_lower(word);
    return lower == "shift" || lower == "ctrl" || lower == "alt";
}

std::vector<std::string> tokenize_command_line(std::string_view text) {
    std::vector<std::string> words;
    size_t i = 0;
    for (;;) {
        while (i < text.size() && is_c_blank(text[i])) ++i;
        if (i == text.size() || text[i] == '#') break;
        std::string word;
        if (text[i] == '"') {
            ++i;
            while (i < text.size()) {
                const char c = text[i];
                if (c == '"') {
                    ++i;
                    break;
                }
                // A backslash that is the last byte of the text has nothing to escape and is kept
                // as an ordinary byte.
                if (c == '\\' && i + 1 < text.size()) {
                    word += text[i + 1];
                    i += 2;
                    continue;
                }
                word += c;
                ++i;
            }
        } else {
            // Quotes and "#" are special only at the start of a word: a"b and a#b each stay one
            // unchanged word.
            const size_t start = i;
            while (i < text.size() && !is_c_blank(text[i])) ++i;
            word.assign(text.substr(start, i - start));
        }
        // Reached for an empty quoted word too, so "" yields an empty argument instead of
        // vanishing.
        words.push_back(std::move(word));
    }
    return words;
}

std::string quote_command_words(const std::vector<std::string>& words) {
    std::string line;
    for (const std::string& word : words) {
        // Compares addresses, not contents, so a later word equal to the first still gets its
        // separating blank.
        if (&word != &words.front()) line += ' ';
        const bool plain = !word.empty() && word.front() != '#' &&
                           std::none_of(word.begin(), word.end(), [](char c) {
                               return is_c_blank(c) || c == '"' || c == '\\';
                           });
        if (plain) {
            line += word;
            continue;
        }
        line += '"';
        for (const char c : word) {
            if (c == '"' || c == '\\') line += '\\';
            line += c;
        }
        line += '"';
    }
    return line;
}

std::string Command::arg(size_t i) const {
    return i < args.size() ? args[i] : std::string();
}

std::optional<double> Command::number(size_t i) const {
    // An empty word needs its own test: c_strtod consumes 0 bytes of it, which equals its size,
    // and it would pass as the number 0.
    if (i >= args.size() || args[i].empty()) return std::nullopt;
    const CStrtodResult read = c_strtod(args[i]);
    if (read.consumed != args[i].size()) return std::nullopt;
    return read.value;
}

bool Command::has(std::string_view word) const {
    for (const std::string& a : args) {
        if (a == word) return true;
    }
    return false;
}

std::optional<std::string> Command::option(std::string_view word) const {
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == word) {
            // The next word is returned whatever it looks like, even if it is itself a "--" word.
            if (i + 1 < args.size()) return args[i + 1];
            return std::nullopt;
        }
    }
    return std::nullopt;
}

Modifiers Command::modifiers() const {
    Modifiers result;
    for (const std::string& a : args) {
        if (!is_modifier_word(a)) continue;
        const std::string lower = ascii_lower(a);
        if (lower == "shift") result.shift = true;
        if (lower == "ctrl") result.ctrl = true;
        if (lower == "alt") result.alt = true;
    }
    return result;
}

std::vector<std::string> Command::positionals() const {
    std::vector<std::string> words;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& word = args[i];
        if (word.size() >= 2 && word[0] == '-' && word[1] == '-') {
            if (spec) {
                for (const ArgSpec& a : spec->args) {
                    if (a.type == ArgType::flag && a.name == word) {
                        // Skips the flag's values; the loop's own ++i then steps past the last of
                        // them. With value_count 4, "--rect 1 2 3 4 a.png" leaves only a.png. The
                        // index may pass the end when values are absent, which just ends the loop.
                        i += static_cast<size_t>(std::max<int32_t>(a.value_count, 0));
                        break;
                    }
                }
            }
            continue;
        }
        if (is_modifier_word(word)) continue;
        words.push_back(word);
    }
    return words;
}

int32_t Command::timeout_ms() const {
    // The bound i + 1 guarantees a following word and also holds for empty args, where size() - 1
    // would wrap around.
    for (size_t i = 0; i + 1 < args.size(); ++i) {
        if (args[i] != "--timeout") continue;
        const long value = c_atol(args[i + 1]);
        if (value <= 0) return default_timeout_ms;
        // long is wider than 32 bits on some platforms, so the cast below needs this limit.
        if (value > std::numeric_limits<int32_t>::max()) {
            return std::numeric_limits<int32_t>::max();
        }
        return static_cast<int32_t>(value);
    }
    return default_timeout_ms;
}

Response Response::success(JsonValue result) {
    Response response;
    response.ok = true;
    response.result = std::move(result);
    return response;
}

Response Response::error(const char* code, std::string message) {
    Response response;
    response.code = code ? code : "error";
    response.message = std::move(message);
    return response;
}

}  // namespace agentdrive
