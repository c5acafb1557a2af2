/*
 * Builds, searches and compares JSON values held in one struct. An Object is two parallel vectors,
 * keys and items, which set extends together and find scans from the front; an Array uses items
 * alone. at_path walks down from a value, calling find for each name and indexing items for each
 * bracket, and gives null at the first step that fails. json_equal recurses over the same vectors,
 * and json_from_text turns text that parse_json rejects into a String.
 */
#include "automation/json_value.h"

#include "automation/c_number.h"

#include <cmath>
#include <limits>

namespace agentdrive {

JsonValue::JsonValue(long long value)
    : kind(JsonKind::Number),
      number(static_cast<double>(value)),
      is_integer(true),
      integer(static_cast<int64_t>(value)) {}

JsonValue::JsonValue(unsigned long long value)
    : kind(JsonKind::Number), number(static_cast<double>(value)) {
    // The test comes before the cast: 9223372036854775807 is still stored in integer, while
    // 9223372036854775808 leaves is_integer false and lives only in the double.
    if (value <= static_cast<unsigned long long>(std::numeric_limits<int64_t>::max())) {
        is_integer = true;
        integer = static_cast<int64_t>(value);
    }
}

JsonValue JsonValue::array() {
    JsonValue value;
    value.kind = JsonKind::Array;
    return value;
}

JsonValue JsonValue::object() {
    JsonValue value;
    value.kind = JsonKind::Object;
    return value;
}

JsonValue& JsonValue::push_back(JsonValue value) {
    if (kind == JsonKind::Null) kind = JsonKind::Array;
    items.push_back(std::move(value));
    // The reference lasts only until items reallocates, so a later push_back on the same value can
    // invalidate it.
    return items.back();
}

JsonValue& JsonValue::set(std::string_view key, JsonValue value) {
    if (kind == JsonKind::Null) kind = JsonKind::Object;
    for (size_t i = 0; i < keys.size(); ++i) {
        if (keys[i] == key) {
            items[i] = std::move(value);
            return items[i];
        }
    }
    // Key and value are appended as a pair, so keys[i] keeps naming items[i].
    keys.emplace_back(key);
    items.push_back(std::move(value));
    return items.back();
}

const JsonValue* JsonValue::find(std::string_view key) const {
    if (kind != JsonKind::Object) return nullptr;
    for (size_t i = 0; i < keys.size(); ++i) {
        if (keys[i] == key) return &items[i];
    }
    return nullptr;
}

JsonValue* JsonValue::find(std::string_view key) {
    return const_cast<JsonValue*>(static_cast<const JsonValue*>(this)->find(key));
}

size_t JsonValue::size() const {
    return kind == JsonKind::Array || kind == JsonKind::Object ? items.size() : 0;
}

namespace {

// An index between brackets, read as the C library's strtoul reads it on a
// 64-bit system: leading blanks, an optional sign, the digits up to the first
// other byte, 0 without digits. A value that does not fit, and a negative one
// (which strtoul wraps to a huge number), can name no element: no value.
bool read_path_index(std::string_view text, uint64_t* index) {
    size_t i = 0;
    while (i < text.size() && is_c_blank(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    uint64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        const uint64_t digit = static_cast<uint64_t>(text[i] - '0');
        // Tests value * 10 + digit without overflowing. After 1844674407370955161 a digit 5 gives
        // exactly the largest uint64_t and passes; a digit 6 lowers the quotient to
        // 1844674407370955160, so it is refused.
        if (value > (std::numeric_limits<uint64_t>::max() - digit) / 10) return false;
        value = value * 10 + digit;
    }
    // "-0" passes as index 0; "-1" is refused.
    if (negative && value != 0) return false;
    *index = value;
    return true;
}

}  // namespace

const JsonValue* JsonValue::at_path(std::string_view path) const {
    const JsonValue* current = this;
    size_t i = 0;
    while (i < path.size()) {
        if (path[i] == '.') {
            // Dots only separate, so leading, doubled and trailing ones change nothing, and an
            // empty path returns this value itself.
            ++i;
            continue;
        }
        if (path[i] == '[') {
            const size_t close = path.find(']', i + 1);
            if (close == std::string_view::npos || close == i + 1) return nullptr;
            if (current->kind != JsonKind::Array) return nullptr;
            uint64_t index = 0;
            if (!read_path_index(path.substr(i + 1, close - i - 1), &index)) return nullptr;
            if (index >= current->items.size()) return nullptr;
            current = &current->items[static_cast<size_t>(index)];
            i = close + 1;
            continue;
        }
        // For "tool.tips[0].name" the steps are tool, tips, element 0, name. end stays on the
        // delimiter for the next turn, so a key containing a dot or an opening bracket cannot be
        // reached.
        size_t end = path.find_first_of(".[", i);
        if (end == std::string_view::npos) end = path.size();
        current = current->find(path.substr(i, end - i));
        if (!current) return nullptr;
        i = end;
    }
    return current;
}

bool json_equal(const JsonValue& a, const JsonValue& b, double tolerance) {
    if (a.kind != b.kind) return false;
    switch (a.kind) {
        case JsonKind::Null:
            return true;
        case JsonKind::Bool:
            return a.boolean == b.boolean;
        case JsonKind::Number:
            // a == b first: two equal infinities differ by NaN.
            return a.number == b.number || std::fabs(a.number - b.number) <= tolerance;
        case JsonKind::String:
            return a.text == b.text;
        case JsonKind::Array:
            if (a.items.size() != b.items.size()) return false;
            for (size_t i = 0; i < a.items.size(); ++i) {
                if (!json_equal(a.items[i], b.items[i], tolerance)) return false;
            }
            return true;
        case JsonKind::Object:
            // Equal counts and a match in b for each key of a suffice when keys are distinct, as
            // set keeps them; order then plays no part.
            if (a.items.size() != b.items.size()) return false;
            for (size_t i = 0; i < a.keys.size(); ++i) {
                const JsonValue* other = b.find(a.keys[i]);
                if (!other || !json_equal(a.items[i], *other, tolerance)) return false;
            }
            return true;
    }
    return false;
}

JsonValue json_from_text(std::string_view text) {
    JsonValue value;
    if (parse_json(text, &value)) return value;
    return JsonValue(text);
}

}  // namespace agentdrive
