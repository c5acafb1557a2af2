/*
 * Gives a style two identities of different strictness. The digest takes in the doubles unrounded,
 * while the key text rounds them and leaves out word_spacing, extra_value and extra_code, so
 * styles with equal keys can still differ in digest.
 */
#include "text/text_style.h"

#include <charconv>

#include "text/fnv_hash.h"

namespace tarnwick::text {

void add_style_fields(Fnv1a64& hash, const TextStyle& style) {
    hash.add_u64(style.family_id);
    hash.add_double(style.size);
    hash.add_double(style.x_scale);
    hash.add_double(style.size_scale);
    hash.add_double(style.baseline_shift);
    hash.add_double(style.letter_spacing);
    hash.add_double(style.baseline_offset);
    hash.add_double(style.word_spacing);
    hash.add_double(style.extra_value);
    // Comparing with 0 makes flag values 1 and 2 hash alike, as they also do in the key.
    hash.add_u64(style.bold != 0);
    hash.add_u64(style.italic != 0);
    hash.add_u64(style.extra_flag != 0);
    hash.add_u64(style.extra_code);
}

uint64_t style_digest(const TextStyle& style) {
    Fnv1a64 hash;
    add_style_fields(hash, style);
    return hash.digest();
}

namespace {

// "%g" without the process locale: a locale with a decimal comma must not change keys.
void append_general(std::string& out, double value) {
    char buffer[64];
    // Six significant digits with sign and exponent fit easily in 64 bytes, so the error code is
    // not consulted; 18.0 becomes "18".
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 6);
    out.append(buffer, result.ptr);
}

}  // namespace

std::string style_key_text(const TextStyle& style) {
    // Without a separator, family 1 with size 18 and family 11 with size 8 would both begin "118".
    constexpr char separator = '\x1F';
    std::string key = std::to_string(style.family_id);
    for (const double value : {style.size, style.x_scale, style.size_scale, style.baseline_shift,
                               style.letter_spacing, style.baseline_offset}) {
        key.push_back(separator);
        append_general(key, value);
    }
    for (const uint8_t flag : {style.bold, style.italic, style.extra_flag}) {
        key.push_back(separator);
        key.push_back(flag != 0 ? '1' : '0');
    }
    return key;
}

}  // namespace tarnwick::text
