#pragma once

// The words the automation host reads and writes for the editor's choices:
// brush presets, stabiliser modes, tools and key names, plus the small value
// helpers every host command shares. All words are lower case and compared
// byte for byte.

#include <cstdint>
#include <string>
#include <string_view>

// "pencil", "pen", ... for preset types 0 to 8, 12 and 13; "other" otherwise.
const char* brush_preset_name(int type);

struct PresetChoice {
    int type = 0;
    bool found = false;
};

// A preset by its word (any case; "paintbrush" is the pen) or by its one
// character "1" to ";" (the position in the preset list plus one).
PresetChoice parse_brush_preset(std::string_view text);

// "string", "average", "ema", "inertia"; "off" for anything else.
const char* stabiliser_mode_name(int mode);
// The mode a word names (exact case), or -1.
int parse_stabiliser_mode(std::string_view text);

// "eraser", "arrow", "rect", "text"; "pen" for anything else.
const char* tool_name(int tool);

struct KeyChoice {
    int virtual_key = 0;
    bool found = false;
};

// A key by its name (any case): a letter, a digit, one of + = - [ ] { }, or a
// word such as "escape" or "left". `shift` is set for the two braces only.
KeyChoice parse_key_name(std::string_view name, bool* shift);

// 1 for values at or above 1 and for NaN, 0 at or below 0, else the value.
double clamp_to_unit(double value);

// The value truncated toward zero; outside the int32 range, an infinity or
// NaN gives INT32_MIN.
int32_t truncate_to_int32(double value);

// Decodes UTF-8 strictly: each byte sequence that does not start a valid
// scalar value (a stray continuation byte, an overlong form, a surrogate, a
// value above U+10FFFF or a sequence cut short) gives one U+FFFD for its
// longest valid-looking start, and decoding resumes at the next byte.
std::u32string utf8_to_utf32(std::string_view text);
