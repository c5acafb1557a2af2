#pragma once

// Grapheme-cluster properties of code points, from the buffer's own rule set and tables.

#include <cstdint>
#include <span>

namespace tarnwick::text {

enum class GraphemeProperty : uint8_t {
    other = 0,
    cr = 1,
    lf = 2,
    control = 3,
    extend = 4,
    zwj = 5,
    regional_indicator = 6,
    prepend = 7,
    spacing_mark = 8,
    l = 9,
    v = 10,
    t = 11,
    lv = 12,
    lvt = 13,
    extended_pictographic = 14,
};

// An inclusive range of code points.
struct CodePointRange {
    char32_t first;
    char32_t last;
};

// The first matching rule wins: CR, LF and ZWJ; regional indicators; precomposed Hangul
// syllables (LV or LVT); Hangul jamo (L, V, T); then the Extend, SpacingMark, Prepend,
// Control and Extended_Pictographic tables in that order; else Other.
GraphemeProperty grapheme_property(char32_t code_point);

// The five tables, each sorted and without overlaps, in the order they are consulted.
std::span<const CodePointRange> extend_ranges();
std::span<const CodePointRange> spacing_mark_ranges();
std::span<const CodePointRange> prepend_ranges();
std::span<const CodePointRange> control_ranges();
std::span<const CodePointRange> extended_pictographic_ranges();

}  // namespace tarnwick::text
