/*
 * Translates between the words of the automation protocol and the numbers the editor uses, and
 * normalises awkward numbers and text on the way in. The functions keep no state and call none of
 * each other, so they can be used in any order. Numbers with no word of their own still get a
 * fallback word, while the parsers report a miss through `found` or -1. The numeric helpers and
 * the UTF-8 decoder never fail: bad input turns into a fixed value instead.
 */
#include "automation_host/host_names.h"

#include "app/view/virtual_keys.h"
#include "automation/command.h"

#include <cmath>
#include <cstdint>

namespace {

// `type` is the preset number and need not match the entry's place in the table: calligraphy
// stands fifth but has type 5, and buildup stands ninth with type 4.
struct PresetWord {
    const char* word;
    int type;
};

// In the order of the view's number keys and the palette's preset list.
constexpr PresetWord preset_words[] = {
    {"pencil", 0},      {"pen", 1},           {"marker", 2}, {"soft", 3},
    {"calligraphy", 5}, {"hard", 6},          {"strand", 7}, {"fude", 8},
    {"buildup", 4},     {"accumulating", 12}, {"wash", 13},
};

struct KeyWord {
    const char* name;
    int virtual_key;
    bool shift;
};

// Searched only for names of exactly one character, so a longer name placed here would never
// match. "+" and "=" both give the same key without shift.
constexpr KeyWord key_characters[] = {
    {"+", VK_OEM_PLUS, false}, {"=", VK_OEM_PLUS, false}, {"-", VK_OEM_MINUS, false},
    {"[", VK_OEM_4, false},    {"{", VK_OEM_4, true},     {"]", VK_OEM_6, false},
    {"}", VK_OEM_6, true},
};

// Searched only for names that are not one character long. The `shift` value of these entries is
// not passed on to the caller.
constexpr KeyWord key_words[] = {
    {"escape", VK_ESCAPE, false},  {"esc", VK_ESCAPE, false},      {"space", VK_SPACE, false},
    {"plus", VK_OEM_PLUS, false},  {"minus", VK_OEM_MINUS, false}, {"delete", VK_DELETE, false},
    {"backspace", VK_BACK, false}, {"back", VK_BACK, false},       {"home", VK_HOME, false},
    {"end", VK_END, false},        {"left", VK_LEFT, false},       {"right", VK_RIGHT, false},
    {"up", VK_UP, false},          {"down", VK_DOWN, false},       {"enter", VK_RETURN, false},
    {"return", VK_RETURN, false},
};

}  // namespace

// Has to be kept in step with `preset_words`, which holds the same pairs for the other direction.
// The fallback "other" is not in that table, so it cannot be parsed back.
const char* brush_preset_name(int type) {
    switch (type) {
        case 0:
            return "pencil";
        case 1:
            return "pen";
        case 2:
            return "marker";
        case 3:
            return "soft";
        case 4:
            return "buildup";
        case 5:
            return "calligraphy";
        case 6:
            return "hard";
        case 7:
            return "strand";
        case 8:
            return "fude";
        case 12:
            return "accumulating";
        case 13:
            return "wash";
        default:
            return "other";
    }
}

PresetChoice parse_brush_preset(std::string_view text) {
    std::string word = agentdrive::ascii_lower(text);
    // An alias accepted on input only; the name reported back is "pen".
    if (word == "paintbrush") word = "pen";
    for (const PresetWord& entry : preset_words) {
        if (word == entry.word) return {entry.type, true};
    }
    constexpr int count = static_cast<int>(std::size(preset_words));
    // With 11 entries the range runs from '1' up to ';', the characters after '9' in ASCII. "5"
    // picks index 4, calligraphy, type 5; ":" picks index 9, accumulating, type 12.
    if (word.size() == 1 && word[0] >= '1' && word[0] < '1' + count) {
        return {preset_words[word[0] - '1'].type, true};
    }
    // The default type is 0, which is also the pencil, so a caller has to test `found` before
    // using it.
    return {};
}

const char* stabiliser_mode_name(int mode) {
    switch (mode) {
        case 1:
            return "string";
        case 2:
            return "average";
        case 3:
            return "ema";
        case 4:
            return "inertia";
        default:
            return "off";
    }
}

// The aliases do not survive a round trip: "pulled" gives 1, which is named "string" again.
int parse_stabiliser_mode(std::string_view text) {
    if (text == "off") return 0;
    if (text == "string" || text == "pulled" || text == "pulledstring") return 1;
    if (text == "average" || text == "ma") return 2;
    if (text == "ema") return 3;
    if (text == "inertia") return 4;
    return -1;
}

const char* tool_name(int tool) {
    switch (tool) {
        case 1:
            return "eraser";
        case 2:
            return "arrow";
        case 3:
            return "rect";
        case 4:
            return "text";
        default:
            return "pen";
    }
}

KeyChoice parse_key_name(std::string_view name, bool* shift) {
    // Cleared before any lookup, so a failed parse also leaves it false rather than holding an old
    // value.
    if (shift) *shift = false;
    const std::string lower = agentdrive::ascii_lower(name);
    if (lower.size() == 1) {
        const char c = lower[0];
        // Windows numbers the letter keys by their upper-case ASCII codes: "a" and "A" both give
        // 65. An upper-case letter does not set `shift`.
        if (c >= 'a' && c <= 'z') return {c - 'a' + 'A', true};
        if (c >= '0' && c <= '9') return {c, true};
        for (const KeyWord& key : key_characters) {
            if (lower == key.name) {
                if (shift) *shift = key.shift;
                return {key.virtual_key, true};
            }
        }
        return {};
    }
    for (const KeyWord& key : key_words) {
        if (lower == key.name) return {key.virtual_key, true};
    }
    return {};
}

double clamp_to_unit(double value) {
    // NaN needs its own test: every ordered comparison with it is false, so it would otherwise
    // fall through both checks and be returned.
    if (std::isnan(value) || value >= 1.0) return 1.0;
    if (value <= 0.0) return 0.0;
    return value;
}

int32_t truncate_to_int32(double value) {
    const double whole = std::trunc(value);
    // The negated form also catches NaN, for which both comparisons are false. The check must
    // precede the cast, since converting an out-of-range double is undefined in C++. Because
    // truncation comes first, 2147483647.9 still fits and gives 2147483647.
    if (!(whole >= static_cast<double>(INT32_MIN) && whole <= static_cast<double>(INT32_MAX)))
        return INT32_MIN;
    return static_cast<int32_t>(whole);
}

std::u32string utf8_to_utf32(std::string_view text) {
    constexpr char32_t replacement = 0xFFFD;
    std::u32string out;
    // Each output character uses up at least one byte, so the byte count is enough room.
    out.reserve(text.size());
    const size_t n = text.size();
    size_t i = 0;
    while (i < n) {
        const uint8_t lead = static_cast<uint8_t>(text[i]);
        if (lead < 0x80) {
            out.push_back(lead);
            ++i;
            continue;
        }
        // The bytes that may follow the lead: the second byte's range rules
        // out overlong forms, surrogates and values above U+10FFFF.
        int trail = 0;
        char32_t value = 0;
        uint8_t low = 0x80;
        uint8_t high = 0xBF;
        // 0xC0 and 0xC1 could only begin overlong forms, so they fall through to the last branch,
        // as do stray continuation bytes and 0xF5 and above.
        if (lead >= 0xC2 && lead <= 0xDF) {
            trail = 1;
            value = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            trail = 2;
            value = lead & 0x0F;
            if (lead == 0xE0) low = 0xA0;
            if (lead == 0xED) high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            trail = 3;
            value = lead & 0x07;
            if (lead == 0xF0) low = 0x90;
            if (lead == 0xF4) high = 0x8F;
        } else {
            out.push_back(replacement);
            ++i;
            continue;
        }
        size_t next = i + 1;
        int taken = 0;
        while (taken < trail && next < n) {
            const uint8_t byte = static_cast<uint8_t>(text[next]);
            // The offending byte is not consumed, so it is read again as a lead: E2 82 41 gives
            // U+FFFD and then "A".
            if (byte < low || byte > high) break;
            // Each trail byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
            value = (value << 6) | (byte & 0x3F);
            // The narrowed range applies to the second byte alone; later ones may be anything from
            // 0x80 to 0xBF.
            low = 0x80;
            high = 0xBF;
            ++next;
            ++taken;
        }
        out.push_back(taken == trail ? value : replacement);
        i = next;
    }
    return out;
}
