// The strict recursive-descent JSON reader. It never throws on bad input: the
// first fault ends the read with a fixed message and its byte offset.
// Nesting is bounded by max_json_depth, so the recursion stays small on any
// thread's stack.

#include <charconv>
#include <clocale>
#include <cstdlib>
#include <functional>
#include <limits>

#include "automation/json_value.h"

namespace agentdrive {

// One read's cursor and its first fault. Each parse method starts at position, leaves it just past
// what it read on success, and returns false after a fault; callers pass that false straight up,
// so error is not overwritten. The text needs no terminator, because reads are checked against
// length.
struct JsonReader {
    const char* text = nullptr;
    size_t length = 0;
    size_t position = 0;
    std::string error;
    int depth = 0;

    // Returns false so that a caller can record the fault and leave in one statement.
    bool fail(const char* message, size_t offset) {
        error = message;
        error += " at offset ";
        error += std::to_string(offset);
        return false;
    }
    bool at_end() const { return position >= length; }
    // Needs at_end() to be false; it does no check of its own.
    char peek() const { return text[position]; }
    void skip_blanks() {
        while (position < length) {
            const char c = text[position];
            if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return;
            ++position;
        }
    }
    // Compares without moving position. What follows the word is not looked at: in "truex" the
    // word matches, and the "x" is refused by whoever reads on after the value.
    bool literal(std::string_view word) const {
        return length - position >= word.size() &&
               std::string_view(text + position, word.size()) == word;
    }

    bool parse_value(JsonValue* out);
    bool parse_number(JsonValue* out);
    bool parse_string(std::string* out);
    bool parse_hex4(size_t at, uint32_t* value);
    bool parse_array(JsonValue* out);
    bool parse_object(JsonValue* out);
    bool enter(size_t bracket_offset);
};

namespace {

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Picks the shortest UTF-8 form: U+20AC falls in the three-byte branch and becomes E2 82 AC.
// parse_string has already joined or refused surrogates, so the last branch sees at most 0x10FFFF.
void append_utf8(std::string* out, uint32_t code_point) {
    if (code_point < 0x80) {
        out->push_back(static_cast<char>(code_point));
    } else if (code_point < 0x800) {
        out->push_back(static_cast<char>(0xC0 | (code_point >> 6)));
        out->push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
    } else if (code_point < 0x10000) {
        out->push_back(static_cast<char>(0xE0 | (code_point >> 12)));
        out->push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
    } else {
        out->push_back(static_cast<char>(0xF0 | (code_point >> 18)));
        out->push_back(static_cast<char>(0x80 | ((code_point >> 12) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
    }
}

// std::from_chars reports a value beyond the double range (1e999) or below
// its smallest subnormal (1e-999) as out of range and leaves it unset. The
// reader answers those as strtod does, with an infinity or a zero of the
// right sign; strtod runs on a "C" locale object so that the process locale
// cannot change what it reads.
double read_out_of_range_double(std::string_view bytes) {
    // Created once, on first use, and kept for the life of the process.
    static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", locale_t{});
    // strtod_l needs a terminating NUL, which a view into the middle of the text does not have.
    const std::string terminated(bytes);
    return strtod_l(terminated.c_str(), nullptr, c_locale);
}

// Finds members of a large object by key while it is being read, so that
// repeated keys are found without comparing every pair. Slots hold member
// indices plus one (0 is empty); the keys stay in the object's own vector.
class MemberIndex {
public:
    // Holds a pointer to the vector itself, so the vector may reallocate as keys are added but
    // must outlive the index.
    explicit MemberIndex(const std::vector<std::string>* keys) : keys_(keys) {}

    // The index of the member named `key`, or, when there is none, records
    // `new_index` under it and returns it.
    size_t find_or_add(std::string_view key, size_t new_index) {
        // Keeps the table at most half full, so the probe below meets an empty slot and ends. The
        // first call grows it from nothing to 64 slots; with 32 keys held, the next call makes it
        // 128.
        if ((count_ + 1) * 2 > slots_.size()) grow();
        // The mask stands in for a modulo, which works because the slot count is a power of two:
        // 64, then doubled.
        size_t slot = std::hash<std::string_view>{}(key) & (slots_.size() - 1);
        while (slots_[slot] != 0) {
            const size_t index = slots_[slot] - 1;
            if ((*keys_)[index] == key) return index;
            slot = (slot + 1) & (slots_.size() - 1);
        }
        // The caller must append the key at new_index before the next call, since later probes and
        // grow() read it back from the key vector.
        slots_[slot] = new_index + 1;
        ++count_;
        return new_index;
    }

private:
    // Slot positions depend on the table size, so each entry is placed afresh. The entries are
    // known to be distinct, so no keys are compared here.
    void grow() {
        std::vector<size_t> old = std::move(slots_);
        slots_.assign(old.empty() ? 64 : old.size() * 2, 0);
        for (const size_t entry : old) {
            if (entry == 0) continue;
            size_t slot = std::hash<std::string_view>{}((*keys_)[entry - 1]) & (slots_.size() - 1);
            while (slots_[slot] != 0) slot = (slot + 1) & (slots_.size() - 1);
            slots_[slot] = entry;
        }
    }

    const std::vector<std::string>* keys_;
    std::vector<size_t> slots_;
    size_t count_ = 0;
};

// Objects up to this many members find repeated keys by a linear search.
constexpr size_t linear_member_search_limit = 16;

}  // namespace

bool JsonReader::enter(size_t bracket_offset) {
    // The outermost bracket counts as depth 1, and a depth of exactly max_json_depth is still
    // accepted. The matching decrement is at the closing bracket in parse_array and parse_object.
    if (++depth > max_json_depth) return fail("nesting too deep", bracket_offset);
    return true;
}

// Chooses the reader by the first byte after blanks. out must be a newly built JsonValue, because
// the branches set just the members they need and do not reset the others.
bool JsonReader::parse_value(JsonValue* out) {
    skip_blanks();
    if (at_end()) return fail("unexpected end", length);
    const char c = peek();
    if (c == '{') return parse_object(out);
    if (c == '[') return parse_array(out);
    if (c == '"') {
        out->kind = JsonKind::String;
        return parse_string(&out->text);
    }
    if (literal("true")) {
        out->kind = JsonKind::Bool;
        out->boolean = true;
        position += 4;
        return true;
    }
    if (literal("false")) {
        // boolean is not written; the result relies on the value a fresh JsonValue starts with.
        out->kind = JsonKind::Bool;
        position += 5;
        return true;
    }
    if (literal("null")) {
        position += 4;
        return true;
    }
    // Whatever is left must be a number, so a stray byte such as "x" is reported by parse_number
    // as "expected value".
    return parse_number(out);
}

// Walks the JSON number grammar first and converts afterwards, so forms a conversion routine might
// accept but JSON forbids are refused here. "+1" and ".5" fail at the first test.
bool JsonReader::parse_number(JsonValue* out) {
    const size_t start = position;
    if (!at_end() && peek() == '-') ++position;
    if (at_end() || !is_digit(peek())) return fail("expected value", start);
    const size_t integer_start = position;
    while (!at_end() && is_digit(peek())) ++position;
    // "0", "-0" and "0.5" pass, "01" and "-01" do not: integer_start lies after the sign.
    if (position - integer_start > 1 && text[integer_start] == '0') {
        return fail("number has a leading zero", start);
    }
    bool integral = true;
    if (!at_end() && peek() == '.') {
        integral = false;
        ++position;
        if (at_end() || !is_digit(peek())) {
            return fail("number has no digits after the decimal point", start);
        }
        while (!at_end() && is_digit(peek())) ++position;
    }
    if (!at_end() && (peek() == 'e' || peek() == 'E')) {
        integral = false;
        ++position;
        if (!at_end() && (peek() == '+' || peek() == '-')) ++position;
        if (at_end() || !is_digit(peek())) {
            return fail("number has no digits in its exponent", start);
        }
        while (!at_end() && is_digit(peek())) ++position;
    }

    const char* first = text + start;
    const char* last = text + position;
    out->kind = JsonKind::Number;
    // An integer outside the int64_t range, such as 9223372036854775808, falls through and is kept
    // as a double without is_integer. "1.0" and "1e2" skip this branch, whole as they are.
    if (integral) {
        int64_t value = 0;
        const auto result = std::from_chars(first, last, value);
        if (result.ec == std::errc() && result.ptr == last) {
            out->is_integer = true;
            out->integer = value;
            out->number = static_cast<double>(value);
            return true;
        }
    }
    double value = 0;
    const auto result = std::from_chars(first, last, value);
    if (result.ec == std::errc::result_out_of_range && result.ptr == last) {
        value = read_out_of_range_double(std::string_view(first, last - first));
    } else if (result.ec != std::errc() || result.ptr != last) {
        return fail("malformed number", start);
    }
    out->number = value;
    return true;
}

bool JsonReader::parse_hex4(size_t at, uint32_t* value) {
    // at must not exceed length, or the unsigned difference would wrap. Position is left alone;
    // the caller moves past the digits.
    if (length - at < 4) return fail("truncated escape", at);
    uint32_t result = 0;
    for (size_t i = 0; i < 4; ++i) {
        const int digit = hex_value(text[at + i]);
        if (digit < 0) return fail("bad hex digit in escape", at);
        result = result * 16 + static_cast<uint32_t>(digit);
    }
    *value = result;
    return true;
}

// Appends to out without clearing it, which is why parse_object empties its reused key first.
bool JsonReader::parse_string(std::string* out) {
    if (at_end() || peek() != '"') return fail("expected string", position);
    ++position;
    for (;;) {
        // Copy the run of ordinary bytes at once.
        const size_t run = position;
        while (position < length) {
            // The unsigned type matters: where char is signed, UTF-8 bytes of 0x80 and above would
            // be negative and stop the run as control characters.
            const unsigned char c = static_cast<unsigned char>(text[position]);
            if (c == '"' || c == '\\' || c < 0x20) break;
            ++position;
        }
        out->append(text + run, position - run);
        if (at_end()) return fail("unterminated string", length);
        // The byte is consumed before it is judged, so the offset reported for a control character
        // is the one just after it.
        const unsigned char c = static_cast<unsigned char>(text[position++]);
        if (c == '"') return true;
        if (c < 0x20) return fail("raw control character in string", position);
        // A backslash.
        if (at_end()) return fail("bad escape", position);
        const char escape = text[position++];
        // In this switch continue goes on with the string, its escape being done, while the break
        // under 'u' leads to the code point handling below.
        switch (escape) {
            case '"':
            case '\\':
            case '/':
                out->push_back(escape);
                continue;
            case 'b':
                out->push_back('\b');
                continue;
            case 'f':
                out->push_back('\f');
                continue;
            case 'n':
                out->push_back('\n');
                continue;
            case 'r':
                out->push_back('\r');
                continue;
            case 't':
                out->push_back('\t');
                continue;
            case 'u':
                break;
            default:
                return fail("bad escape", position);
        }
        uint32_t code_point = 0;
        if (!parse_hex4(position, &code_point)) return false;
        position += 4;
        if (code_point >= 0xDC00 && code_point <= 0xDFFF) {
            return fail("unpaired low surrogate", position);
        }
        if (code_point >= 0xD800 && code_point <= 0xDBFF) {
            const size_t after_high = position;
            uint32_t low = 0;
            const bool escaped = literal("\\u");
            if (!escaped || length - (position + 2) < 4) {
                return fail("lone high surrogate", after_high);
            }
            // The digits are read here rather than by parse_hex4 so that a bad one is reported as
            // a lone high surrogate, at the offset after the first escape.
            for (size_t i = 0; i < 4; ++i) {
                const int digit = hex_value(text[position + 2 + i]);
                if (digit < 0) return fail("lone high surrogate", after_high);
                low = low * 16 + static_cast<uint32_t>(digit);
            }
            position += 6;
            if (low < 0xDC00 || low > 0xDFFF) return fail("bad low surrogate", position);
            code_point = 0x10000 + (code_point - 0xD800) * 0x400 + (low - 0xDC00);
        }
        append_utf8(out, code_point);
    }
}

bool JsonReader::parse_array(JsonValue* out) {
    if (!enter(position)) return false;
    ++position;
    out->kind = JsonKind::Array;
    skip_blanks();
    // The empty array is handled apart because the loop demands a value each time round. That also
    // refuses "[1,]": after the comma, "]" is read as a value and fails.
    if (!at_end() && peek() == ']') {
        ++position;
        --depth;
        return true;
    }
    for (;;) {
        // The element is read in place. The pointer stays good during the nested call, which grows
        // the element's own vectors and not this one.
        out->items.emplace_back();
        if (!parse_value(&out->items.back())) return false;
        skip_blanks();
        if (at_end()) return fail("unterminated array", length);
        const char c = text[position];
        if (c == ',') {
            ++position;
            continue;
        }
        if (c == ']') {
            ++position;
            --depth;
            return true;
        }
        return fail("expected , or ]", position);
    }
}

bool JsonReader::parse_object(JsonValue* out) {
    if (!enter(position)) return false;
    ++position;
    out->kind = JsonKind::Object;
    skip_blanks();
    if (!at_end() && peek() == '}') {
        ++position;
        --depth;
        return true;
    }
    // Costs no table until the first find_or_add. keys and items run in parallel: the key at an
    // index names the item at the same index.
    MemberIndex index(&out->keys);
    bool indexed = false;
    std::string key;
    for (;;) {
        skip_blanks();
        if (at_end() || peek() != '"') return fail("expected key", position);
        key.clear();
        if (!parse_string(&key)) return false;
        skip_blanks();
        if (at_end() || peek() != ':') return fail("expected :", position);
        ++position;

        // A repeated key keeps the position of its first appearance and
        // takes the last value.
        const size_t count = out->keys.size();
        size_t existing = count;
        if (count < linear_member_search_limit) {
            for (size_t i = 0; i < count; ++i) {
                if (out->keys[i] == key) {
                    existing = i;
                    break;
                }
            }
        } else {
            if (!indexed) {
                // Runs once, when the 17th key arrives, and enters the 16 members held so far.
                // From then on find_or_add records each new key itself.
                for (size_t i = 0; i < count; ++i) index.find_or_add(out->keys[i], i);
                indexed = true;
            }
            existing = index.find_or_add(key, count);
        }
        // Equal to count means a new key. With 20 members held, a new key gives 20 and a repeat of
        // the third gives 2.
        if (existing == count) {
            out->keys.push_back(key);
            out->items.emplace_back();
            if (!parse_value(&out->items.back())) return false;
        } else {
            // Read into a fresh value, since parsing over the old one would append to its items:
            // {"a":[1],"a":[2]} must give [2], not [1,2].
            JsonValue value;
            if (!parse_value(&value)) return false;
            out->items[existing] = std::move(value);
        }

        skip_blanks();
        if (at_end()) return fail("unterminated object", length);
        const char c = text[position];
        if (c == ',') {
            ++position;
            continue;
        }
        if (c == '}') {
            ++position;
            --depth;
            return true;
        }
        return fail("expected , or }", position);
    }
}

// Either pointer may be null. On failure out keeps its old content, because the value is built
// locally and moved over at the end; on success error is not touched.
bool parse_json(std::string_view text, JsonValue* out, std::string* error) {
    JsonReader reader;
    reader.text = text.data();
    reader.length = text.size();
    JsonValue value;
    bool ok = reader.parse_value(&value);
    if (ok) {
        reader.skip_blanks();
        // Exactly one value is allowed: "1 2" fails here at offset 2, while blanks after the value
        // are accepted.
        if (!reader.at_end()) ok = reader.fail("trailing characters", reader.position);
    }
    if (!ok) {
        if (error) *error = std::move(reader.error);
        return false;
    }
    if (out) *out = std::move(value);
    return true;
}

}  // namespace agentdrive
