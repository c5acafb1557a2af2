#pragma once

// The automation protocol's JSON value: six kinds, objects that keep their
// members in insertion order (the reply layout depends on it), a compact
// writer with exact numbers, a strict reader whose messages name the byte
// offset of the fault, a path lookup and a deep equality with a tolerance.
//
// Strings are byte strings: bytes from 0x80 up pass unvalidated in both
// directions, and "\u0000" reads as a NUL byte.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace agentdrive {

enum class JsonKind : int32_t {
    Null = 0,
    Bool = 1,
    Number = 2,
    String = 3,
    Array = 4,
    Object = 5,
};

// Arrays and objects nested deeper than this are refused by the reader, so
// that a request line of a million "[" cannot exhaust a thread's stack. Values
// built in code stay far below it.
inline constexpr int max_json_depth = 512;

struct JsonValue {
    JsonKind kind = JsonKind::Null;
    bool boolean = false;
    // Always set for a Number, also when it is integral.
    double number = 0;
    // The Number holds an exact signed 64-bit integer in `integer`.
    bool is_integer = false;
    int64_t integer = 0;
    std::string text;
    // Member names of an Object in insertion order; entry i names items[i].
    std::vector<std::string> keys;
    // Elements of an Array or member values of an Object.
    std::vector<JsonValue> items;

    JsonValue() = default;
    JsonValue(bool value) : kind(JsonKind::Bool), boolean(value) {}
    JsonValue(double value) : kind(JsonKind::Number), number(value) {}
    JsonValue(int value) : JsonValue(static_cast<long long>(value)) {}
    JsonValue(long value) : JsonValue(static_cast<long long>(value)) {}
    JsonValue(long long value);
    JsonValue(unsigned value) : JsonValue(static_cast<unsigned long long>(value)) {}
    JsonValue(unsigned long value) : JsonValue(static_cast<unsigned long long>(value)) {}
    // Exact up to 2^63 - 1; larger values become an inexact Number.
    JsonValue(unsigned long long value);
    // A null pointer gives the empty string.
    JsonValue(const char* value) : kind(JsonKind::String), text(value ? value : "") {}
    JsonValue(std::string value) : kind(JsonKind::String), text(std::move(value)) {}
    JsonValue(std::string_view value) : kind(JsonKind::String), text(value) {}

    static JsonValue array();
    static JsonValue object();

    // Appends to an Array (a Null becomes one first); returns the stored element.
    JsonValue& push_back(JsonValue value);
    // Replaces the value of a member with a byte-equal key in place, or appends
    // the member; a Null becomes an Object first. Returns the stored value.
    JsonValue& set(std::string_view key, JsonValue value);
    // The value of the member with a byte-equal key, or null (also for a
    // value that is not an Object). Linear search.
    const JsonValue* find(std::string_view key) const;
    JsonValue* find(std::string_view key);
    // Elements of an Array, members of an Object, 0 otherwise.
    size_t size() const;

    // Compact text: no blank and no line end anywhere.
    std::string dump() const;
    void dump_to(std::string* out) const;

    // The value a path such as "doc.strokes", "tool.tips[0].name" or "[2]"
    // names, or null. The pointer stays valid while this value is unchanged.
    const JsonValue* at_path(std::string_view path) const;
};

// Reads a whole text. On failure returns false and stores the message (a
// fixed text, " at offset " and the byte offset) in `error` when given; `out`
// is then not to be used.
bool parse_json(std::string_view text, JsonValue* out, std::string* error = nullptr);

// The value the text reads as, or a String holding the text unchanged.
JsonValue json_from_text(std::string_view text);

// Appends a quoted, escaped string literal.
void append_json_string(std::string* out, std::string_view bytes);

// The writer's text of a double: "null" for NaN and infinities, an integral
// value below 1e15 in magnitude as a decimal integer, otherwise the shortest
// form that reads back to the same double.
std::string format_json_number(double x);
void append_json_number(std::string* out, double x);

// Deep equality: numbers are equal when a == b or |a - b| <= tolerance,
// object member order is ignored, array order is kept.
bool json_equal(const JsonValue& a, const JsonValue& b, double tolerance);

}  // namespace agentdrive
