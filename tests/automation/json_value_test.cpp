/*
 * Exercises JSON reading, writing, path lookup and tolerant comparison through tables of exact
 * cases and seeded random input. Most texts enter through parse_or_fail or parse_error, which hold
 * a parse to the outcome the test expects; the resulting JsonValue is then inspected by field or
 * through dump. The closing round trips join the two halves: values built in code must survive
 * being written and read, and spliced texts that happen to parse must settle on one written form.
 * Random generators have fixed seeds.
 */
#include "automation/json_value.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace agentdrive {
namespace {

// A failed parse is recorded with the text and the parser's message, but the test goes on with
// whatever value holds, because an ASSERT cannot be used in a function that returns a value.
JsonValue parse_or_fail(std::string_view text) {
    JsonValue value;
    std::string error;
    EXPECT_TRUE(parse_json(text, &value, &error)) << text << ": " << error;
    return value;
}

// The opposite of parse_or_fail: success is the failure here. The parsed value is dropped and the
// message, with its offset, is returned for comparison.
std::string parse_error(std::string_view text) {
    JsonValue value;
    std::string error;
    EXPECT_FALSE(parse_json(text, &value, &error)) << text;
    return error;
}

// Pins the wording and the byte offset of each error, so a change to where the parser notices a
// fault shows up here.
TEST(JsonReaderTest, MessagesAndOffsets) {
    struct Case {
        std::string text;
        const char* message;
        size_t offset;
    };
    const std::vector<Case> cases = {
        {"", "unexpected end", 0},
        {"  ", "unexpected end", 2},
        {"[", "unexpected end", 1},
        {"01", "number has a leading zero", 0},
        {"[-01]", "number has a leading zero", 1},
        {"1.", "number has no digits after the decimal point", 0},
        {"[1.e5]", "number has no digits after the decimal point", 1},
        {"1e", "number has no digits in its exponent", 0},
        {" -2E+", "number has no digits in its exponent", 1},
        {"-x", "expected value", 0},
        {"tru", "expected value", 0},
        {"-", "expected value", 0},
        {"[1,]", "expected value", 3},
        {"{\"a\":}", "expected value", 5},
        {"[1 2]", "expected , or ]", 3},
        {"[1}", "expected , or ]", 2},
        {"[1", "unterminated array", 2},
        {"[1 ", "unterminated array", 3},
        {"{\"a\" 1}", "expected :", 5},
        {"{\"a\"", "expected :", 4},
        {"{", "expected key", 1},
        {"{1:2}", "expected key", 1},
        {"{\"a\":1,}", "expected key", 7},
        {"{\"a\":1", "unterminated object", 6},
        {"{\"a\":1]", "expected , or }", 6},
        {"\"abc", "unterminated string", 4},
        {"\"a\x01\"", "raw control character in string", 3},
        {"\"\n\"", "raw control character in string", 2},
        {"\"\\q\"", "bad escape", 3},
        {"\"\\", "bad escape", 2},
        {"\"\\u12", "truncated escape", 3},
        {"\"\\u12\"", "truncated escape", 3},
        {"\"\\u12G4\"", "bad hex digit in escape", 3},
        {"\"\\uD800\"", "lone high surrogate", 7},
        {"\"\\uD800x\\uDC00\"", "lone high surrogate", 7},
        {"\"\\uD800\\u12\"", "lone high surrogate", 7},
        {"\"\\uD800\\u0041\"", "bad low surrogate", 13},
        {"\"\\uDC00\"", "unpaired low surrogate", 7},
        {"true1", "trailing characters", 4},
        {"nullx", "trailing characters", 4},
        {"1 2", "trailing characters", 2},
        {"{} {}", "trailing characters", 3},
        {std::string(max_json_depth + 1, '['), "nesting too deep", max_json_depth},
    };
    for (const Case& c : cases) {
        // Shortened because the nesting case is longer than max_json_depth characters and would
        // flood a failure message.
        SCOPED_TRACE(c.text.substr(0, 40));
        EXPECT_EQ(parse_error(c.text),
                  std::string(c.message) + " at offset " + std::to_string(c.offset));
    }
}

TEST(JsonReaderTest, ReadsEveryKindAndEscape) {
    // Begins with a space and ends with a carriage return and newline, so whitespace around the
    // top-level value is accepted as well.
    const JsonValue v = parse_or_fail(
        " {\"n\":null,\"t\":true,\"f\":false,\"i\":-12,\"d\":2.5e-1,\"s\":\"a\\\"\\\\\\/"
        "\\b\\f\\n\\r\\t\","
        "\"u\":\"\\u00e9\\u20AC\\ud83d\\ude00\\u0000z\",\"a\":[[],{}]}\r\n");
    ASSERT_EQ(v.kind, JsonKind::Object);
    // keys and items run in parallel, with items[i] belonging to keys[i]. This has to hold before
    // the fixed indexes below mean anything, hence the ASSERT.
    ASSERT_EQ(v.keys, (std::vector<std::string>{"n", "t", "f", "i", "d", "s", "u", "a"}));
    EXPECT_EQ(v.items[0].kind, JsonKind::Null);
    EXPECT_TRUE(v.items[1].boolean);
    EXPECT_EQ(v.items[2].kind, JsonKind::Bool);
    EXPECT_FALSE(v.items[2].boolean);
    EXPECT_TRUE(v.items[3].is_integer);
    EXPECT_EQ(v.items[3].integer, -12);
    // An integer fills both fields, so callers can read number without looking at is_integer
    // first.
    EXPECT_EQ(v.items[3].number, -12.0);
    EXPECT_FALSE(v.items[4].is_integer);
    EXPECT_EQ(v.items[4].number, 0.25);
    EXPECT_EQ(v.items[5].text, "a\"\\/\b\f\n\r\t");
    // The length is given because the text holds a NUL, where a plain literal would stop. The
    // escapes decode to 2, 3, 4 and 1 bytes, and z makes 11; the surrogate pair becomes a single
    // four-byte character.
    EXPECT_EQ(v.items[6].text, std::string("\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\0z", 11));
    EXPECT_EQ(v.items[7].items[0].kind, JsonKind::Array);
    EXPECT_EQ(v.items[7].items[1].kind, JsonKind::Object);
    // Bytes from 0x80 up pass as they are, valid UTF-8 or not.
    EXPECT_EQ(parse_or_fail("\"\xFF\xC3\"").text, "\xFF\xC3");
}

// A later duplicate overwrites the value but does not move the member or add a second one.
TEST(JsonReaderTest, RepeatedKeyKeepsFirstPositionAndLastValue) {
    const JsonValue v = parse_or_fail("{\"a\":1,\"b\":2,\"a\":3}");
    EXPECT_EQ(v.size(), 2u);
    EXPECT_EQ(v.dump(), "{\"a\":3,\"b\":2}");

    // Past the size at which the reader indexes members by hash, against
    // objects built member by member with set().
    std::mt19937 random(7);
    // Counts just below, at and just above 16, then two larger ones. The expected outcome follows
    // the same rule for each.
    for (const int distinct : {15, 16, 17, 40, 3000}) {
        SCOPED_TRACE(distinct);
        std::string text = "{";
        JsonValue expected = JsonValue::object();
        // Drawing three times as many members as there are names guarantees duplicates: 45 draws
        // from 15 names repeat at least 30 times.
        for (int i = 0; i < distinct * 3; ++i) {
            std::string key = "k";
            key += std::to_string(random() % distinct);
            if (i) text += ",";
            text += "\"" + key + "\":" + std::to_string(i);
            // set() on an existing key replaces the value in place, the same rule the reader must
            // follow, so the two dumps can be compared directly.
            expected.set(key, i);
        }
        text += "}";
        const JsonValue v = parse_or_fail(text);
        EXPECT_EQ(v.dump(), expected.dump());
    }
}

TEST(JsonReaderTest, NestingBoundCountsArraysAndObjectsTogether) {
    std::string deepest;
    size_t innermost = 0;  // offset of the innermost opening bracket
    // Even levels open an object and odd ones an array. The innermost level is left empty, which
    // suits an array but not an object that still waits for a value, so this text parses as long
    // as max_json_depth is even.
    for (int i = 0; i < max_json_depth; ++i) {
        // Taken before appending, so after the loop it holds the offset of the last opening
        // bracket. Wrapping the text in one more array shifts that bracket by one, hence the + 1
        // at the end.
        innermost = deepest.size();
        deepest += i % 2 ? "[" : "{\"a\":";
    }
    // Closes in reverse order, choosing the bracket by the same parity as the opening loop.
    for (int i = max_json_depth - 1; i >= 0; --i) deepest += i % 2 ? "]" : "}";
    EXPECT_EQ(parse_or_fail(deepest).dump(), deepest);

    // One more level outside: the innermost bracket is the one past the bound.
    EXPECT_EQ(parse_error("[" + deepest + "]"),
              "nesting too deep at offset " + std::to_string(innermost + 1));
}

// Hostile depth must end in an error, not in a stack overflow, also on a secondary thread, whose
// stack may be smaller than the main one.
TEST(JsonReaderTest, MegabyteOfOpeningBracketsFailsOnAThreadStack) {
    struct Case {
        std::string unit;
    };
    for (const Case& c : {Case{"["}, Case{"{\"a\":"}}) {
        std::string text;
        while (text.size() < 1048576) text += c.unit;
        std::string error;
        // Starts as true so that the check fails unless the parser itself reports false.
        bool ok = true;
        std::thread reader([&] {
            JsonValue value;
            ok = parse_json(text, &value, &error);
        });
        // The thread writes ok and error through references, so they may be read only after the
        // join.
        reader.join();
        EXPECT_FALSE(ok);
        // The bracket past the bound comes after max_json_depth complete units. With the five-byte
        // object unit, that is five times the depth.
        EXPECT_EQ(error,
                  "nesting too deep at offset " + std::to_string(max_json_depth * c.unit.size()));
    }
}

TEST(JsonNumberTest, ReadAndWrittenBack) {
    struct Case {
        const char* text;
        const char* written;
        bool is_integer;
    };
    // A number is an integer when it is written without fraction or exponent and fits int64: -0 is
    // one, 1.0 is not, and 9223372036854775808 is one too large and becomes a double. Whole
    // doubles below 1e15 are written in plain digits. Above that, the shorter spelling appears:
    // 1e+20, but all twenty digits for 2^64. Values that overflow to infinity are written as null,
    // and negative zero loses its sign.
    const Case cases[] = {
        {"9223372036854775807", "9223372036854775807", true},
        {"-9223372036854775808", "-9223372036854775808", true},
        {"12345678901234567890", "12345678901234567168", false},
        {"100000000000000000000", "1e+20", false},
        {"1.0", "1", false},
        {"1e15", "1e+15", false},
        {"1e14", "100000000000000", false},
        {"999999999999999.0", "999999999999999", false},
        {"0.1", "0.1", false},
        {"2.5e-7", "2.5e-07", false},
        {"-0.0", "0", false},
        {"-0", "0", true},
        {"5e-324", "5e-324", false},
        {"1.7976931348623157e308", "1.7976931348623157e+308", false},
        {"9007199254740993", "9007199254740993", true},
        {"9223372036854775808", "9223372036854775808", false},
        {"18446744073709551616", "18446744073709551616", false},
        {"123456.789", "123456.789", false},
        {"1E2", "100", false},
        {"1e999", "null", false},
        {"-1e999", "null", false},
        {"1e-999", "0", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const JsonValue v = parse_or_fail(c.text);
        EXPECT_EQ(v.kind, JsonKind::Number);
        EXPECT_EQ(v.is_integer, c.is_integer);
        EXPECT_EQ(v.dump(), c.written);
    }
    // 2^53 + 1 keeps its exact integer beside the nearest double.
    const JsonValue exact = parse_or_fail("9007199254740993");
    // The nearest double is 2^53, one less, so integer and number rightly disagree here.
    EXPECT_EQ(exact.integer, 9007199254740993LL);
    EXPECT_EQ(exact.number, 9007199254740992.0);
}

// Range errors are not parse errors: overflow gives a signed infinity and underflow a signed zero.
TEST(JsonNumberTest, OutOfRangeReadsAsStrtodDoes) {
    EXPECT_EQ(parse_or_fail("1e999").number, std::numeric_limits<double>::infinity());
    EXPECT_EQ(parse_or_fail("-1e999").number, -std::numeric_limits<double>::infinity());
    const double tiny = parse_or_fail("-1e-999").number;
    EXPECT_EQ(tiny, 0.0);
    // -0.0 compares equal to 0.0, so the sign has to be tested separately.
    EXPECT_TRUE(std::signbit(tiny));
    // A positive exponent can still underflow.
    EXPECT_EQ(parse_or_fail("0." + std::string(400, '0') + "1e10").number, 0.0);
    // The smallest positive double is about 4.94e-324, so both spellings round to it.
    EXPECT_EQ(parse_or_fail("4.9e-324").number, 5e-324);
}

TEST(JsonNumberTest, FormatDouble) {
    struct Case {
        double x;
        const char* written;
    };
    // Covers the same writing rules without the reader. 0.1 + 0.2 needs seventeen digits to be
    // told apart from 0.3, and NaN and both infinities have no JSON spelling, so they become null.
    const Case cases[] = {
        {0.1 + 0.2, "0.30000000000000004"},
        {3.0, "3"},
        {-0.0, "0"},
        {1e14, "100000000000000"},
        {-1e14 - 1, "-100000000000001"},
        {1e15, "1e+15"},
        {0x1p63, "9223372036854775808"},
        {0x1p64, "18446744073709551616"},
        {2.5e-7, "2.5e-07"},
        {-1.5, "-1.5"},
        {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
        {std::numeric_limits<double>::denorm_min(), "5e-324"},
        {std::numeric_limits<double>::quiet_NaN(), "null"},
        {std::numeric_limits<double>::infinity(), "null"},
        {-std::numeric_limits<double>::infinity(), "null"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.written);
        EXPECT_EQ(format_json_number(c.x), c.written);
        // A JsonValue holding a double has to write it exactly as the free function does.
        EXPECT_EQ(JsonValue(c.x).dump(), c.written);
    }
}

TEST(JsonValueTest, Construction) {
    EXPECT_EQ(JsonValue().kind, JsonKind::Null);
    // A null C string becomes an empty string, not a JSON null. The cast picks the const char*
    // constructor.
    EXPECT_EQ(JsonValue(static_cast<const char*>(nullptr)).dump(), "\"\"");
    EXPECT_EQ(JsonValue(int64_t{-5}).dump(), "-5");
    // The largest uint64 does not fit int64, so it is held as a double. That rounds 2^64 - 1 up to
    // 2^64, which is why the dump ends in 616 and not 615.
    const JsonValue big(std::numeric_limits<uint64_t>::max());
    EXPECT_FALSE(big.is_integer);
    EXPECT_EQ(big.dump(), "18446744073709551616");
    // The largest int64 given as unsigned still fits, so it remains an exact integer.
    const JsonValue top(uint64_t{9223372036854775807u});
    EXPECT_TRUE(top.is_integer);
    EXPECT_EQ(top.dump(), "9223372036854775807");
    EXPECT_FALSE(JsonValue(2.0).is_integer);

    JsonValue v;
    // The first set() turns the null value into an object. The last one replaces b where it stands
    // and returns a reference to the stored value, so push_back fills the array inside v.
    v.set("b", 1);
    v.set("a", "x");
    v.set("b", JsonValue::array()).push_back(true);
    EXPECT_EQ(v.dump(), "{\"b\":[true],\"a\":\"x\"}");
    EXPECT_EQ(v.size(), 2u);
    ASSERT_NE(v.find("a"), nullptr);
    EXPECT_EQ(v.find("c"), nullptr);
    EXPECT_EQ(JsonValue(1).find("a"), nullptr);
    // size() counts the members of containers; the length of a string does not count.
    EXPECT_EQ(JsonValue("abc").size(), 0u);

    JsonValue moved = std::move(v);
    // A moved-from value must leave both parallel lists empty, so that names and values still
    // match up.
    EXPECT_TRUE(v.keys.empty());
    EXPECT_TRUE(v.items.empty());
    EXPECT_EQ(moved.size(), 2u);
}

TEST(JsonWriterTest, StringEscapes) {
    struct Case {
        std::string bytes;
        const char* written;
    };
    const std::vector<Case> cases = {
        {"\x01", "\"\\u0001\""},
        {"\t\n\r", "\"\\t\\n\\r\""},
        {"\b\f\x1f", "\"\\u0008\\u000c\\u001f\""},
        {std::string("a\0b", 3), "\"a\\u0000b\""},
        {"\"\\", "\"\\\"\\\\\""},
        {"/\x7f", "\"/\x7f\""},
        {"\xC3\xA9\xFF", "\"\xC3\xA9\xFF\""},
        {"", "\"\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.written);
        // Starts with a character already in place to show that the function appends and does not
        // overwrite.
        std::string out = "x";
        append_json_string(&out, c.bytes);
        EXPECT_EQ(out, std::string("x") + c.written);
    }
}

TEST(JsonPathTest, Lookup) {
    const JsonValue doc = parse_or_fail(
        "{\"a\":[10,20,30],\"b\":{\"c\":5,\"d\":[{\"e\":\"deep\"}]},\"n\":4,\"empty\":[]}");
    struct Case {
        const char* path;
        const char* found;  // the dump of what the path names, or null for none
    };
    // An index is read leniently: leading space and plus are accepted, text after the digits is
    // ignored, and x reads as 0, while empty brackets find nothing. 18446744073709551617 is 2^64 +
    // 1 and would name element 1 if it wrapped, so it must find nothing. Empty names between dots
    // are skipped, which makes .b..c the same as b.c.
    const Case cases[] = {
        {"a[x]", "10"},
        {"a[]", nullptr},
        {"a[5]", nullptr},
        {"a[3]", nullptr},
        {"a[2]", "30"},
        {"a[ 1]", "20"},
        {"a[+1]", "20"},
        {"a[1x]", "20"},
        {"a[-0]", "10"},
        {"a[-1]", nullptr},
        {"a[18446744073709551617]", nullptr},
        {"a[18446744073709551616]", nullptr},
        {"a[1", nullptr},
        {"n.b", nullptr},
        {"n[0]", nullptr},
        {"b.c", "5"},
        {".b..c", "5"},
        {"b.d[0].e", "\"deep\""},
        {"b[0]", nullptr},
        {"[0]", nullptr},
        {"empty[0]", nullptr},
        {"missing", nullptr},
        {"a[1].x", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const JsonValue* found = doc.at_path(c.path);
        if (!c.found) {
            EXPECT_EQ(found, nullptr);
        } else {
            // An ASSERT, because the next line dereferences the pointer.
            ASSERT_NE(found, nullptr);
            EXPECT_EQ(found->dump(), c.found);
        }
    }
    // Compares addresses: an empty path returns the document itself, not an equal copy.
    EXPECT_EQ(doc.at_path(""), &doc);
    const JsonValue list = parse_or_fail("[1,[2,3]]");
    // With an array at the root, a path may begin with an index and chain further ones without a
    // dot.
    ASSERT_NE(list.at_path("[1][1]"), nullptr);
    EXPECT_EQ(list.at_path("[1][1]")->dump(), "3");
}

TEST(JsonEqualTest, Table) {
    struct Case {
        const char* a;
        const char* b;
        double tolerance;
        bool equal;
    };
    // Member order is ignored and element order is not. The tolerance reaches numbers nested in
    // arrays and objects: 0.5 and 0.51 match at 0.02. Whether a number was read as an integer
    // plays no part. Equal infinities match although their difference is NaN, while an infinity
    // matches no finite number here.
    const Case cases[] = {
        {"1", "1.005", 0.01, true},
        {"1", "1.005", 0, false},
        {"1", "1.0", 0, true},
        {"{\"a\":1,\"b\":2}", "{\"b\":2,\"a\":1}", 0, true},
        {"{\"a\":1,\"b\":2}", "{\"a\":1,\"c\":2}", 0, false},
        {"{\"a\":1}", "{\"a\":1,\"b\":2}", 0, false},
        {"[1,2]", "[2,1]", 0, false},
        {"[1,2]", "[1,2,3]", 0, false},
        {"[1,{\"x\":[0.5]}]", "[1,{\"x\":[0.51]}]", 0.02, true},
        {"3", "\"3\"", 0, false},
        {"null", "null", 0, true},
        {"true", "false", 0, false},
        {"\"a\"", "\"a\"", 0, true},
        {"1e999", "1e999", 0, true},
        {"1e999", "-1e999", 1e300, false},
        {"1e999", "1e308", 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        EXPECT_EQ(json_equal(parse_or_fail(c.a), parse_or_fail(c.b), c.tolerance), c.equal);
        // The swapped call catches a comparison that looks at one side's members only: {"a":1} is
        // contained in {"a":1,"b":2}, but not the reverse.
        EXPECT_EQ(json_equal(parse_or_fail(c.b), parse_or_fail(c.a), c.tolerance), c.equal);
    }
    // Built in code because JSON text cannot spell NaN. It differs from itself whatever the
    // tolerance.
    const JsonValue nan(std::numeric_limits<double>::quiet_NaN());
    EXPECT_FALSE(json_equal(nan, nan, 1));
}

// Text that parses becomes its JSON value; anything else, the empty text included, is kept
// unchanged as a string, with no error.
TEST(JsonValueTest, FromText) {
    EXPECT_EQ(json_from_text("7").dump(), "7");
    EXPECT_EQ(json_from_text("true").kind, JsonKind::Bool);
    EXPECT_EQ(json_from_text("abc").text, "abc");
    EXPECT_EQ(json_from_text("{bad").text, "{bad");
    EXPECT_EQ(json_from_text("").kind, JsonKind::String);
}

// Values of every kind built in code, with finite numbers of every size and
// strings of arbitrary bytes.
JsonValue random_value(std::mt19937_64& random, int depth) {
    // Below depth 4 the two container kinds are no longer drawn, which guarantees that the
    // recursion ends.
    const int kind = static_cast<int>(random() % (depth > 4 ? 4 : 6));
    switch (kind) {
        case 0:
            return random() % 2 ? JsonValue() : JsonValue(random() % 2 == 0);
        case 1: {
            switch (random() % 4) {
                case 0:
                    return JsonValue(static_cast<int64_t>(random()));
                case 1:
                    return JsonValue(
                        static_cast<double>(static_cast<int64_t>(random() % 2000) - 1000));
                // Takes 64 random bits as a double, which reaches tiny and huge magnitudes alike.
                // Infinities and NaN are drawn again, since they would be written as null and
                // could not read back equal.
                case 2: {
                    double x;
                    do {
                        const uint64_t bits = random();
                        std::memcpy(&x, &bits, sizeof x);
                    } while (!std::isfinite(x));
                    return JsonValue(x);
                }
                default:
                    // A whole number below a million scaled by a power of two from -60 to 59,
                    // giving fractions and large values of moderate size.
                    return JsonValue(std::ldexp(static_cast<double>(random() % 1000000),
                                                static_cast<int>(random() % 120) - 60));
            }
        }
        case 2:
        case 3: {
            // Up to 11 bytes of arbitrary content, so NULs, control bytes and invalid UTF-8 all
            // have to survive the trip.
            std::string bytes(random() % 12, '\0');
            for (char& c : bytes) c = static_cast<char>(random());
            return JsonValue(std::move(bytes));
        }
        case 4: {
            JsonValue array = JsonValue::array();
            for (int n = static_cast<int>(random() % 5); n > 0; --n)
                array.push_back(random_value(random, depth + 1));
            return array;
        }
        default: {
            // Keys come from the six letters a to f, so a repeated draw replaces an earlier member
            // and the object may end up smaller than n.
            JsonValue object = JsonValue::object();
            for (int n = static_cast<int>(random() % 5); n > 0; --n)
                object.set(std::string(1, static_cast<char>('a' + random() % 6)),
                           random_value(random, depth + 1));
            return object;
        }
    }
}

TEST(JsonRoundTripTest, BuiltValuesReadBackEqual) {
    std::mt19937_64 random(0x5eed);
    for (int i = 0; i < 2000; ++i) {
        const JsonValue value = random_value(random, 0);
        const std::string text = value.dump();
        SCOPED_TRACE(text);
        const JsonValue back = parse_or_fail(text);
        // Equality ignores member order and integer-ness; comparing the texts afterwards also
        // covers the order and the exact spelling.
        EXPECT_TRUE(json_equal(value, back, 0));
        EXPECT_EQ(back.dump(), text);
    }
}

// The loss is one way: once written as null, the numbers read back as nulls and stay so.
TEST(JsonRoundTripTest, NonFiniteNumbersWriteAsNull) {
    JsonValue v = JsonValue::array();
    v.push_back(std::numeric_limits<double>::quiet_NaN());
    v.push_back(std::numeric_limits<double>::infinity());
    v.push_back(-std::numeric_limits<double>::infinity());
    EXPECT_EQ(v.dump(), "[null,null,null]");
    EXPECT_EQ(parse_or_fail(v.dump()).dump(), "[null,null,null]");
}

TEST(JsonRoundTripTest, AnyTextThatParsesWritesStably) {
    // Texts spliced from JSON fragments; those that parse must write a text
    // that reads back to a value with the same text.
    const char* fragments[] = {"{",       "}",
                               "[",       "]",
                               ",",       ":",
                               "\"k\"",   "\"\\u00e9\"",
                               "\"\\t\"", "1",
                               "-0",      "0.5",
                               "1e999",   "12345678901234567890",
                               "true",    "null",
                               " ",       "\"\\ud83d\\ude00\"",
                               "2.5E-3",  "\"a\""};
    std::mt19937 random(11);
    int parsed = 0;
    for (int i = 0; i < 20000; ++i) {
        std::string text;
        // Joins one to eight fragments with nothing between them, so neighbours can merge, as 1
        // and 0.5 do into 10.5.
        for (int n = 1 + static_cast<int>(random() % 8); n > 0; --n)
            text += fragments[random() % std::size(fragments)];
        JsonValue value;
        // Rejection is a normal outcome here, so the parser is called without an error string and
        // the text is skipped.
        if (!parse_json(text, &value)) continue;
        ++parsed;
        SCOPED_TRACE(text);
        const std::string first = value.dump();
        // Compares with the first dump, not with the source, because writing normalizes: 1e999
        // becomes null and 2.5E-3 becomes 0.0025.
        EXPECT_EQ(parse_or_fail(first).dump(), first);
    }
    // Keeps the test from passing on nothing: if too few of the 20000 texts parsed, the loop would
    // have checked little.
    EXPECT_GT(parsed, 500);
}

}  // namespace
}  // namespace agentdrive
