// The compact JSON writer. Numbers are formatted with std::to_chars, which
// ignores the process locale (the editor's toolkit sets it from the
// environment, and a comma-decimal locale must not change a reply).

#include <charconv>
#include <cmath>
#include <cstring>

#include "automation/json_value.h"

namespace agentdrive {

namespace {

void append_integer(std::string* out, int64_t value) {
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out->append(buffer, result.ptr);
}

// Bytes that a string literal cannot hold as they are: the quote, the
// backslash and every control byte below 0x20.
bool needs_escape(unsigned char c) {
    return c < 0x20 || c == '"' || c == '\\';
}

void append_escape(std::string* out, unsigned char c) {
    switch (c) {
        case '\t':
            out->append("\\t");
            return;
        case '\n':
            out->append("\\n");
            return;
        case '\r':
            out->append("\\r");
            return;
        case '"':
            out->append("\\\"");
            return;
        case '\\':
            out->append("\\\\");
            return;
        default: {
            static const char hex[] = "0123456789abcdef";
            const char escape[6] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 15]};
            out->append(escape, sizeof escape);
            return;
        }
    }
}

}  // namespace

void append_json_number(std::string* out, double x) {
    if (!std::isfinite(x)) {
        out->append("null");
        return;
    }
    if (std::fabs(x) < 1e15 && x == std::floor(x)) {
        append_integer(out, static_cast<int64_t>(x));
        return;
    }
    // The shortest form that reads back to the same double, fixed or
    // scientific, whichever is shorter (fixed on a tie); an integral value in
    // fixed form is written with its exact decimal digits. That is what the
    // plain std::to_chars overload produces. Fixed wins only when it is no
    // longer than about 24 characters, so the buffer is ample.
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, x);
    out->append(buffer, result.ptr);
}

std::string format_json_number(double x) {
    std::string text;
    append_json_number(&text, x);
    return text;
}

void append_json_string(std::string* out, std::string_view bytes) {
    out->push_back('"');
    const char* run = bytes.data();
    const char* const end = bytes.data() + bytes.size();
    for (const char* p = run; p != end; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (!needs_escape(c)) continue;
        out->append(run, p);
        append_escape(out, c);
        run = p + 1;
    }
    out->append(run, end);
    out->push_back('"');
}

void JsonValue::dump_to(std::string* out) const {
    switch (kind) {
        case JsonKind::Null:
            out->append("null");
            return;
        case JsonKind::Bool:
            out->append(boolean ? "true" : "false");
            return;
        case JsonKind::Number:
            if (is_integer) {
                append_integer(out, integer);
            } else {
                append_json_number(out, number);
            }
            return;
        case JsonKind::String:
            append_json_string(out, text);
            return;
        case JsonKind::Array:
            out->push_back('[');
            for (size_t i = 0; i < items.size(); ++i) {
                if (i) out->push_back(',');
                items[i].dump_to(out);
            }
            out->push_back(']');
            return;
        case JsonKind::Object:
            out->push_back('{');
            for (size_t i = 0; i < items.size(); ++i) {
                if (i) out->push_back(',');
                append_json_string(out, keys[i]);
                out->push_back(':');
                items[i].dump_to(out);
            }
            out->push_back('}');
            return;
    }
}

std::string JsonValue::dump() const {
    std::string text;
    dump_to(&text);
    return text;
}

}  // namespace agentdrive
