#pragma once

// The style every measurement, the rich-text buffer and the layout carry.

#include <cstdint>
#include <string>

namespace tarnwick::text {

struct TextStyle {
    uint32_t family_id = 0;      // font-family registry id; buffers and layouts default it to
                                 // the id of "ZaroVozire"
    double size = 18.0;          // font size in layout units (layouts are made at 18)
    double x_scale = 1.0;        // multiplier on advances
    double size_scale = 1.0;     // multiplier on the size given to the metrics provider
    double baseline_shift = 0;   // baseline raise in ems
    double letter_spacing = 0;   // added to every advance
    double baseline_offset = 0;  // baseline raise in layout units
    double word_spacing = 0;     // added to the advance of U+0020
    double extra_value = 0;      // no meaning; only part of the digest
    uint8_t bold = 0;
    uint8_t italic = 0;
    uint8_t extra_flag = 0;   // no meaning; part of the digest and the run key
    uint32_t extra_code = 0;  // no meaning; only part of the digest
};

// Ascent, descent and external leading in layout units at the style's size.
struct FontMetrics {
    double ascent = 0;
    double descent = 0;
    double leading = 0;
};

class Fnv1a64;

// Feeds every field of the style, in declaration order, into a digest (8 little-endian
// bytes each; flags as 0 or 1).
void add_style_fields(Fnv1a64& hash, const TextStyle& style);
uint64_t style_digest(const TextStyle& style);

// The style part of a run key: family id, size, x_scale, size_scale, baseline_shift,
// letter_spacing and baseline_offset with six significant digits as "%g" writes them in the
// "C" locale, then bold, italic and extra_flag as 0 or 1, separated by 0x1F bytes. Styles
// that agree to six digits share it.
std::string style_key_text(const TextStyle& style);

}  // namespace tarnwick::text
