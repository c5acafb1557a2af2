// The JSON reader. A text it accepts is written and read again: the second writing equals the
// first, and the value read back equals the first value unless that holds an infinite number
// (written as null). A refusal's message ends in " at offset N" with N no greater than the
// text's length. The same bytes are also used as a lookup path into the value read, or into a
// fixed value when the text is not JSON.

#include <charconv>
#include <cmath>
#include <string>
#include <string_view>

#include "automation/json_value.h"
#include "fuzz/fuzz_target.h"

namespace {

using agentdrive::JsonKind;
using agentdrive::JsonValue;

bool holds_infinity(const JsonValue& value) {
    if (value.kind == JsonKind::Number) return std::isinf(value.number);
    for (const JsonValue& item : value.items) {
        if (holds_infinity(item)) return true;
    }
    return false;
}

// Kinds, exact integers, member order and every byte: stricter than json_equal, which ignores
// member order.
bool same_value(const JsonValue& a, const JsonValue& b) {
    if (a.kind != b.kind || a.items.size() != b.items.size()) return false;
    switch (a.kind) {
        case JsonKind::Null:
            return true;
        case JsonKind::Bool:
            return a.boolean == b.boolean;
        case JsonKind::Number:
            // An integral double such as 1.0 is written as 1 and reads back as an exact
            // integer, so only an exact integer must come back as one.
            return a.number == b.number &&
                   (!a.is_integer || (b.is_integer && a.integer == b.integer));
        case JsonKind::String:
            return a.text == b.text;
        case JsonKind::Array:
        case JsonKind::Object:
            if (a.keys != b.keys) return false;
            for (size_t i = 0; i < a.items.size(); ++i) {
                if (!same_value(a.items[i], b.items[i])) return false;
            }
            return true;
    }
    return false;
}

// The N of a message ending in " at offset N", or -1 when it does not end so.
long long error_offset(std::string_view message) {
    constexpr std::string_view marker = " at offset ";
    const size_t at = message.rfind(marker);
    if (at == std::string_view::npos) return -1;
    const std::string_view digits = message.substr(at + marker.size());
    if (digits.empty()) return -1;
    unsigned long long offset = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), offset);
    if (error != std::errc() || end != digits.data() + digits.size()) return -1;
    return static_cast<long long>(offset);
}

}  // namespace

DRAWMERE_FUZZ_TARGET(json) {
    using drawmere_fuzz::require;
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    JsonValue value;
    std::string error;
    if (!agentdrive::parse_json(text, &value, &error)) {
        const long long offset = error_offset(error);
        require(offset >= 0, "a refusal ends in \" at offset N\"");
        require(static_cast<unsigned long long>(offset) <= size,
                "a refusal's offset is within the text");
        JsonValue fixed = JsonValue::object();
        fixed.set("a", JsonValue::array()).push_back(JsonValue(1));
        (void)fixed.at_path(text);
        return 0;
    }

    const std::string written = value.dump();
    JsonValue again;
    std::string again_error;
    require(agentdrive::parse_json(written, &again, &again_error),
            "what the writer writes reads back");
    require(again.dump() == written, "dump(parse(dump(v))) equals dump(v)");
    if (!holds_infinity(value)) {
        require(same_value(value, again), "parse(dump(v)) equals v");
        require(agentdrive::json_equal(again, value, 0.0), "json_equal agrees");
    }
    (void)value.at_path(text);
    return 0;
}
