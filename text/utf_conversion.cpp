/*
 * Each direction decodes one code point at a time and passes it to an append helper for the other
 * encoding. The helpers check nothing: they rely on the decoding loops to exclude surrogates and
 * values above U+10FFFF. The first malformed unit discards the whole result, while empty input
 * gives an empty string rather than nullopt.
 */
#include "text/utf_conversion.h"

#include <cstdint>

namespace tarnwick::text {

namespace {

void append_utf16(std::u16string& out, char32_t code_point) {
    if (code_point < 0x10000) {
        out.push_back(static_cast<char16_t>(code_point));
    } else {
        // The subtraction leaves 20 bits, ten for each surrogate: U+1F600 leaves 0xF600, giving
        // 0xD83D and 0xDE00.
        const char32_t v = code_point - 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (v >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
    }
}

void append_utf8(std::string& out, char32_t code_point) {
    if (code_point < 0x80) {
        out.push_back(static_cast<char>(code_point));
    } else if (code_point < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (code_point >> 6)));
        out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
    } else if (code_point < 0x10000) {
        // The lead byte holds the top four bits and each later byte six: U+20AC becomes E2 82 AC.
        out.push_back(static_cast<char>(0xE0 | (code_point >> 12)));
        out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (code_point >> 18)));
        out.push_back(static_cast<char>(0x80 | ((code_point >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
    }
}

}  // namespace

std::optional<std::u16string> utf8_to_utf16(std::string_view utf8) {
    std::u16string out;
    // Enough for any input, since no sequence yields more UTF-16 units than it has bytes.
    out.reserve(utf8.size());
    size_t i = 0;
    while (i < utf8.size()) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        size_t length = 0;
        char32_t value = 0;
        char32_t minimum = 0;
        if (lead < 0x80) {
            length = 1;
            value = lead;
        } else if ((lead & 0xE0) == 0xC0) {
            length = 2;
            value = lead & 0x1F;
            minimum = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3;
            value = lead & 0x0F;
            minimum = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4;
            value = lead & 0x07;
            minimum = 0x10000;
        } else {
            return std::nullopt;
        }
        // Since i is below the size here, the subtraction cannot wrap, and the reads at i + k stay
        // in range.
        if (utf8.size() - i < length) return std::nullopt;
        for (size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(utf8[i + k]);
            if ((next & 0xC0) != 0x80) return std::nullopt;
            value = (value << 6) | (next & 0x3F);
        }
        // The bytes C0 80 decode to 0, below the two-byte minimum of 0x80, and ED A0 80 decodes to
        // the surrogate 0xD800.
        if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
            return std::nullopt;
        }
        append_utf16(out, value);
        i += length;
    }
    return out;
}

std::optional<std::string> utf16_to_utf8(std::u16string_view utf16) {
    std::string out;
    // Only a starting size: one unit can need three bytes, so the string may still grow.
    out.reserve(utf16.size());
    for (size_t i = 0; i < utf16.size(); ++i) {
        char32_t value = utf16[i];
        if (value >= 0xD800 && value <= 0xDBFF) {
            if (i + 1 >= utf16.size()) return std::nullopt;
            const char32_t low = utf16[i + 1];
            if (low < 0xDC00 || low > 0xDFFF) return std::nullopt;
            value = 0x10000 + ((value - 0xD800) << 10) + (low - 0xDC00);
            // Steps over the low surrogate, which the next pass would otherwise reject as
            // unpaired.
            ++i;
        } else if (value >= 0xDC00 && value <= 0xDFFF) {
            return std::nullopt;
        }
        append_utf8(out, value);
    }
    return out;
}

}  // namespace tarnwick::text
