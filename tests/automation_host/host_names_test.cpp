// The words the automation host reads and writes, and its strict UTF-8 decoder.

#include "automation_host/host_names.h"

#include "app/view/virtual_keys.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

// Each row pairs a word with the type it must give. The single characters do not follow a simple
// offset: "1" gives 0 and "5" gives 5, but "9" gives 4, so a change to one row says nothing about
// its neighbours.
TEST(HostNames, PresetsToolsAndStabiliserModes) {
    const struct {
        const char* text;
        int type;  // -1: not found
    } presets[] = {
        {"pencil", 0}, {"PaintBrush", 1}, {"Pen", 1},          {"wash", 13}, {"1", 0},
        {"5", 5},      {"9", 4},          {":", 12},           {";", 13},    {"0", -1},
        {"10", -1},    {"<", -1},         {"paint brush", -1}, {"", -1},
    };
    for (const auto& row : presets) {
        const PresetChoice choice = parse_brush_preset(row.text);
        // A refused word is checked only for found being false; the type it leaves behind is not
        // part of the contract.
        EXPECT_EQ(choice.found, row.type >= 0) << row.text;
        if (choice.found) {
            EXPECT_EQ(choice.type, row.type) << row.text;
        }
    }
    // Every listed type's name reads back as that type.
    for (int type : {0, 1, 2, 3, 4, 5, 6, 7, 8, 12, 13}) {
        // The trip starts from the type because two words can share one: "PaintBrush" and "Pen"
        // both give 1, so not every word could come back unchanged.
        const PresetChoice choice = parse_brush_preset(brush_preset_name(type));
        EXPECT_TRUE(choice.found && choice.type == type) << type;
    }
    // The gap from 9 to 11 and the values past both ends share one fallback name.
    for (int type : {-1, 9, 10, 11, 14}) EXPECT_STREQ(brush_preset_name(type), "other");

    EXPECT_STREQ(tool_name(0), "pen");
    EXPECT_STREQ(tool_name(3), "rect");
    EXPECT_STREQ(tool_name(4), "text");
    EXPECT_STREQ(tool_name(7), "pen");

    // Reading a mode can fail with -1, but naming one cannot: the unknown mode 9 comes out as
    // "off".
    EXPECT_EQ(parse_stabiliser_mode("Pulled"), -1) << "case matters";
    EXPECT_EQ(parse_stabiliser_mode("pulledstring"), 1);
    EXPECT_EQ(parse_stabiliser_mode("ma"), 2);
    EXPECT_EQ(parse_stabiliser_mode("off"), 0);
    EXPECT_STREQ(stabiliser_mode_name(3), "ema");
    EXPECT_STREQ(stabiliser_mode_name(9), "off");
}

// The shift flag comes from the character, not from letter case: "Z" gives the Z key without
// shift, while "{" gives VK_OEM_4 with it.
TEST(HostNames, KeyNames) {
    const struct {
        const char* name;
        int key;  // 0: not found
        bool shift;
    } keys[] = {
        {"a", 'A', false},         {"Z", 'Z', false},         {"7", '7', false},
        {"+", VK_OEM_PLUS, false}, {"=", VK_OEM_PLUS, false}, {"{", VK_OEM_4, true},
        {"}", VK_OEM_6, true},     {"]", VK_OEM_6, false},    {"Escape", VK_ESCAPE, false},
        {"esc", VK_ESCAPE, false}, {"BACK", VK_BACK, false},  {"return", VK_RETURN, false},
        {".", 0, false},           {"f1", 0, false},          {"", 0, false},
        {"escapes", 0, false},
    };
    for (const auto& row : keys) {
        // Starting from true shows that the parser writes the flag itself, even for a name it does
        // not find; the refused rows expect false.
        bool shift = true;
        const KeyChoice choice = parse_key_name(row.name, &shift);
        EXPECT_EQ(choice.found, row.key != 0) << row.name;
        if (choice.found) {
            EXPECT_EQ(choice.virtual_key, row.key) << row.name;
        }
        EXPECT_EQ(shift, row.shift) << row.name;
    }
}

// A NaN fails every ordered comparison, so it needs its own expected result: 1, not 0.
TEST(HostNames, ClampToUnit) {
    EXPECT_EQ(clamp_to_unit(std::nan("")), 1.0);
    EXPECT_EQ(clamp_to_unit(2.0), 1.0);
    EXPECT_EQ(clamp_to_unit(-0.5), 0.0);
    EXPECT_EQ(clamp_to_unit(0.25), 0.25);
}

// The values are taken as unsigned because a byte such as 0xE2 in a braced list of char would be a
// narrowing error where char is signed.
std::u32string decode(std::initializer_list<unsigned> bytes) {
    std::string text;
    for (unsigned byte : bytes) text.push_back(static_cast<char>(byte));
    return utf8_to_utf32(text);
}

// The number of replacements matters as much as their presence, since it shows how many bytes the
// decoder consumed for each failure.
TEST(HostNames, Utf8DecodesStrictly) {
    const char32_t bad = 0xFFFD;
    EXPECT_EQ(decode({0x41, 0xE2, 0x82, 0xAC}), (std::u32string{U'A', 0x20AC}));
    EXPECT_EQ(decode({0xF0, 0x9F, 0x98, 0x80}), std::u32string(1, 0x1F600));
    EXPECT_EQ(decode({0xF4, 0x8F, 0xBF, 0xBF}), std::u32string(1, 0x10FFFF));
    EXPECT_EQ(decode({0x80}), std::u32string(1, bad));
    EXPECT_EQ(decode({0x41, 0xC3}), (std::u32string{U'A', bad}));
    // A lead byte takes no byte that cannot continue it.
    EXPECT_EQ(decode({0xC3, 0x41}), (std::u32string{bad, U'A'}));
    // Surrogates, values above U+10FFFF and overlong forms are not scalar values.
    EXPECT_EQ(decode({0xED, 0xA0, 0x80}), std::u32string(3, bad));
    // After 0xF4 the second byte may be at most 0x8F; 0x90 would start at 0x110000. The lead
    // therefore fails alone, and the three bytes after it fail one by one.
    EXPECT_EQ(decode({0xF4, 0x90, 0x80, 0x80}), std::u32string(4, bad));
    EXPECT_EQ(decode({0xC0, 0xAF}), std::u32string(2, bad));
    EXPECT_EQ(decode({0xE0, 0x80, 0xAF}), std::u32string(3, bad));
    EXPECT_EQ(decode({0xF8, 0x88, 0x80, 0x80, 0x80}), std::u32string(5, bad));
    // A sequence cut short is one replacement, whatever its length.
    EXPECT_EQ(decode({0xE2, 0x82}), std::u32string(1, bad));
    // The first three bytes are a good start of a four-byte sequence and collapse into one
    // replacement; 0x41 is then read afresh as A.
    EXPECT_EQ(decode({0xF0, 0x9F, 0x98, 0x41}), (std::u32string{bad, U'A'}));
    EXPECT_EQ(decode({}), std::u32string());
}

// Picks the shortest form by range, so 0x20AC becomes E2 82 AC. It does not refuse surrogates;
// callers must pass scalar values only.
std::string encode(char32_t value) {
    std::string out;
    if (value < 0x80) {
        out += static_cast<char>(value);
    } else if (value < 0x800) {
        out += static_cast<char>(0xC0 | (value >> 6));
        out += static_cast<char>(0x80 | (value & 0x3F));
    } else if (value < 0x10000) {
        out += static_cast<char>(0xE0 | (value >> 12));
        out += static_cast<char>(0x80 | ((value >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (value & 0x3F));
    } else {
        // For 0x1F600 the four parts are 0, 0x1F, 0x18 and 0, which gives F0 9F 98 80.
        out += static_cast<char>(0xF0 | (value >> 18));
        out += static_cast<char>(0x80 | ((value >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((value >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (value & 0x3F));
    }
    return out;
}

bool is_scalar_value(char32_t value) {
    return value <= 0x10FFFF && (value < 0xD800 || value > 0xDFFF);
}

TEST(HostNames, Utf8RandomTextsDecodeToTheirScalarValues) {
    // The fixed seed repeats the same sequence on each run, so the round number in a failure
    // message is enough to find the text again.
    std::mt19937 random(50);
    for (int round = 0; round < 2000; ++round) {
        std::u32string expected;
        std::string text;
        const int length = static_cast<int>(random() % 12);
        for (int i = 0; i < length; ++i) {
            // Each length of encoding about equally often.
            static constexpr char32_t limits[] = {0x80, 0x800, 0x10000, 0x110000};
            char32_t value = random() % limits[random() % 4];
            // A surrogate would encode to three bytes that the decoder refuses one by one. U+FFFD
            // is a scalar value itself and comes back as one character.
            if (!is_scalar_value(value)) value = 0xFFFD;
            expected += value;
            text += encode(value);
        }
        ASSERT_EQ(utf8_to_utf32(text), expected) << round;
    }
    // Any bytes give scalar values only, at most one for each byte.
    for (int round = 0; round < 2000; ++round) {
        // Lengths run from 0 to 15, so the empty text is among them.
        std::string bytes(random() % 16, '\0');
        for (char& byte : bytes) byte = static_cast<char>(random() % 256);
        const std::u32string decoded = utf8_to_utf32(bytes);
        ASSERT_LE(decoded.size(), bytes.size());
        for (char32_t value : decoded) ASSERT_TRUE(is_scalar_value(value)) << round;
        // The decoder keeps every valid sequence: re-encoding a text without
        // replacements gives the bytes back.
        if (decoded.find(char32_t{0xFFFD}) == std::u32string::npos) {
            // A text with U+FFFD is skipped because the character may stand for a bad byte or for
            // a genuine EF BF BD, and only the latter would encode back.
            std::string again;
            for (char32_t value : decoded) again += encode(value);
            ASSERT_EQ(again, bytes);
        }
    }
}

}  // namespace
