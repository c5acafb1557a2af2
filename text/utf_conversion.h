#pragma once

// Strict conversions between UTF-8 byte strings and UTF-16, for font family names.

#include <optional>
#include <string>
#include <string_view>

namespace tarnwick::text {

// The UTF-16 form of well-formed UTF-8; nothing for overlong forms, surrogates, values above
// U+10FFFF, stray continuation bytes or a truncated sequence.
std::optional<std::u16string> utf8_to_utf16(std::string_view utf8);

// The UTF-8 form of well-formed UTF-16; nothing when a surrogate is unpaired.
std::optional<std::string> utf16_to_utf8(std::u16string_view utf16);

}  // namespace tarnwick::text
