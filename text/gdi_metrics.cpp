/*
 * Answers text measurements by taking whole-number amounts at the 2048 em from the font backend
 * and scaling them by the style's size. Each query first makes the style's face current;
 * consecutive queries in the same family, weight and slant skip the backend lookup.
 */
#include "text/gdi_metrics.h"

#include "text/font_backend.h"

namespace tarnwick::text {

GdiMetrics::GdiMetrics() : fonts(std::make_unique<FontBackend>()) {}

// Defined here because the header only declares FontBackend, and the unique_ptr needs the full
// type to destroy it.
GdiMetrics::~GdiMetrics() = default;

const FontFace& GdiMetrics::select_fixed_em_font(const TextStyle& style) {
    // Reduced to 0 or 1, so different non-zero flags select the same face.
    const uint8_t want_bold = style.bold != 0;
    const uint8_t want_italic = style.italic != 0;
    if (font && family_id == style.family_id && bold == want_bold && italic == want_italic) {
        return *font;
    }
    // This may throw, so the remembered state is changed only after it returns.
    const FontFace& selected = fonts->face(style.family_id, want_bold, want_italic);
    font = &selected;
    family_id = style.family_id;
    bold = want_bold;
    italic = want_italic;
    return selected;
}

double GdiMetrics::measure_run(std::u32string_view run, const TextStyle& style) {
    const FontFace& face = select_fixed_em_font(style);
    // The extent is the exact integer sum at the 2048 em, scaled once.
    int64_t extent = 0;
    for (const char32_t code_point : run) {
        extent += FontBackend::advance(face, FontBackend::glyph_index(face, code_point));
    }
    // An extent of 1000 at size 16 gives 7.8125. Kerning is not part of the sum.
    return static_cast<double>(extent) * style.size / fixed_em_units;
}

FontMetrics GdiMetrics::font_metrics(const TextStyle& style) {
    const FontFace& face = select_fixed_em_font(style);
    return FontMetrics{face.ascent * style.size / fixed_em_units,
                       face.descent * style.size / fixed_em_units,
                       face.external_leading * style.size / fixed_em_units};
}

double GdiMetrics::kerning(char32_t first, char32_t second, const TextStyle& style) {
    const FontFace& face = select_fixed_em_font(style);
    // glyph_index would turn such characters into U+FFFD and kern that glyph instead.
    if (first > 0xFFFF || second > 0xFFFF) return 0.0;
    // Pairs belong to characters the face has: a missing character never kerns.
    const uint32_t left = FontBackend::glyph_index(face, first);
    const uint32_t right = FontBackend::glyph_index(face, second);
    if (left == 0 || right == 0) return 0.0;
    const int32_t amount = FontBackend::kerning(face, left, right);
    if (amount == 0) return 0.0;
    return amount * style.size / fixed_em_units;
}

}  // namespace tarnwick::text
