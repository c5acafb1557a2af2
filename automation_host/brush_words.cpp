/*
 * Each reader judges its input whole: a bad digit or an index out of range gives nothing, while
 * text that fails as a threshold stays in the bitmap path and the default applies.
 */
#include "automation_host/brush_words.h"

#include "automation/c_number.h"

#include <cmath>
#include <cstdint>

namespace {

int hex_digit_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::optional<tarnwick::BrushHash> parse_brush_hash_word(std::string_view word) {
    if (word.size() != 32) return std::nullopt;
    tarnwick::BrushHash hash{0, 0};
    for (size_t index = 0; index < word.size(); ++index) {
        const int digit = hex_digit_value(word[index]);
        if (digit < 0) return std::nullopt;
        uint64_t& half = hash[index / 16];
        // Sixteen digits of four bits fill a half exactly, so no earlier digit is shifted out.
        half = (half << 4) | static_cast<uint64_t>(digit);
    }
    return hash;
}

std::optional<size_t> library_index_of(double value, size_t entry_count) {
    const double whole = std::trunc(value);
    // NaN fails both comparisons; -0.5 truncates to index 0.
    if (!(whole >= 0.0 && whole < static_cast<double>(entry_count))) return std::nullopt;
    // Converting a double outside the range of size_t is undefined, so the check comes first.
    return static_cast<size_t>(whole);
}

BitmapWords bitmap_path_and_threshold(const std::vector<std::string>& words, size_t first) {
    BitmapWords result;
    std::string joined;
    for (size_t index = first; index < words.size() && !words[index].empty(); ++index) {
        if (index > first) joined += ' ';
        joined += words[index];
    }
    // The joined text is searched, so one quoted word "a b.bmp 0.3" also splits, into "a b.bmp"
    // and 0.3; a lone "0.5" has no blank and stays the path.
    const size_t blank = joined.rfind(' ');
    if (blank != std::string::npos) {
        const std::string last = joined.substr(blank + 1);
        const agentdrive::CStrtodResult read = agentdrive::c_strtod(last);
        const bool whole = !last.empty() && read.consumed == last.size() && !read.range_error;
        if (whole && read.value > 0.0 && read.value < 1.0) {
            result.threshold = read.value;
            joined.resize(blank);
        }
    }
    result.path = std::move(joined);
    return result;
}
