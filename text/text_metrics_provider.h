#pragma once

// How layout measures text: the one interface every measurement goes through.

#include <string_view>

#include "text/text_style.h"

namespace textlib {

class TextMetricsProvider {
public:
    virtual ~TextMetricsProvider() = default;
    // Advance width of the run as one string, without kerning, in layout units.
    virtual double measure_run(std::u32string_view run, const tarnwick::text::TextStyle& style) = 0;
    virtual tarnwick::text::FontMetrics font_metrics(const tarnwick::text::TextStyle& style) = 0;
    // Adjustment to add between the two code points.
    virtual double kerning(char32_t first, char32_t second,
                           const tarnwick::text::TextStyle& style) = 0;
    // Advance of one code point; by default the width of a run holding only it.
    virtual double advance(char32_t code_point, const tarnwick::text::TextStyle& style) {
        return measure_run(std::u32string_view(&code_point, 1), style);
    }
};

}  // namespace textlib
