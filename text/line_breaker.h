#pragma once

// Greedy line breaking of the scratch buffer's paragraphs: each line is filled character by
// character and, when the next one would pass the wrap width, ends after the last space or
// hyphen-minus, or else right before that character. Every measurement goes through the
// metrics provider.

#include <cstdint>
#include <string>
#include <vector>

#include "text/text_buffer.h"
#include "text/text_metrics_provider.h"
#include "text/text_style.h"

namespace tarnwick::text {

// Consecutive characters of one style on one line, with the advance of each (the difference
// of consecutive caret positions, so kerning is included).
struct GlyphRun {
    std::u32string text;
    uint64_t first = 0;
    uint64_t end = 0;
    TextStyle style;
    double left = 0;
    double right = 0;
    double baseline = 0;
    double top = 0;
    double bottom = 0;
    double ascent = 0;
    double descent = 0;
    double leading = 0;
    std::vector<double> advances;
};

struct BrokenLine {
    uint64_t first = 0;
    uint64_t end = 0;
    double left = 0;
    double top = 0;
    double right = 0;  // left plus the width, trailing spaces kept on the line included
    double bottom = 0;
    double height = 0;  // ascent + descent + leading + 4
    std::vector<GlyphRun> runs;
    std::vector<double> caret_x;  // end - first + 1 values, the first equal to left
    double baseline = 0;
    double ascent = 0;
    double descent = 0;
    double leading = 0;
};

struct BrokenLines {
    std::vector<BrokenLine> lines;
    double height = 0;  // top of the last line plus its height
};

inline constexpr double line_gap = 4.0;
inline constexpr double tab_interval = 64.0;

// Advance of a code point: max(x_scale, 0.01) x the provider's advance at the metric style,
// plus letter spacing, plus word spacing for U+0020.
double char_advance(char32_t code_point, const TextStyle& style,
                    textlib::TextMetricsProvider& metrics);

// The lines of every paragraph of the buffer, one after the other. `style` gives the metrics
// of an empty line; a wrap width below 1 counts as 1.
BrokenLines break_lines(const TextBuffer& buffer, const TextStyle& style, double wrap_width,
                        textlib::TextMetricsProvider& metrics);

// The lines of the atoms [first, end) of the buffer, the first line's top at `top`.
BrokenLines break_paragraph(const TextBuffer& buffer, uint64_t first, uint64_t end,
                            const TextStyle& style, double size_multiplier, bool kerning,
                            double wrap_width, double top, textlib::TextMetricsProvider& metrics);

}  // namespace tarnwick::text
