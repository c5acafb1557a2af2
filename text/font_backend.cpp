/*
 * Opens fonts and reads their measurements through FreeType. A family id becomes a name in the
 * registry, then a face name, then the file fontconfig matches; the opened face is kept under its
 * id and style for later requests. The glyph, advance and kerning queries take such a face and
 * read unscaled font units, and the two amounts are rounded to the 2048 em.
 */
#include "text/font_backend.h"

#include FT_ADVANCES_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "text/font_catalog.h"
#include "text/font_registry.h"

namespace tarnwick::text {

namespace {

int32_t round_to_em(double value) {
    return static_cast<int32_t>(std::round(value));
}

// Ascent and descent as the Windows metrics give them, and the external leading that is the
// line gap left over once those replace the typographic ascender and descender.
void read_vertical_metrics(FontFace& font) {
    const FT_Face face = font.face;
    const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    const auto* hhea = static_cast<const TT_HoriHeader*>(FT_Get_Sfnt_Table(face, FT_SFNT_HHEA));
    double ascender = face->ascender;
    double descender = face->descender;
    double line_gap = face->height - (face->ascender - face->descender);
    if (hhea) {
        ascender = hhea->Ascender;
        descender = hhea->Descender;
        line_gap = hhea->Line_Gap;
    }
    double win_ascent = ascender;
    double win_descent = -descender;
    // FreeType marks a missing OS/2 table with version 0xFFFF; the values above then stand and the
    // leading is the plain line gap.
    if (os2 && os2->version != 0xFFFF) {
        win_ascent = os2->usWinAscent;
        win_descent = os2->usWinDescent;
    }
    // With a line gap of 67, a Windows height of 2500 and a typographic height of 2400, this gives
    // 67 - 100 = -33, which is clamped to 0 below.
    const double leading = line_gap - ((win_ascent + win_descent) - (ascender - descender));
    font.ascent = round_to_em(win_ascent * font.em_scale);
    font.descent = round_to_em(win_descent * font.em_scale);
    font.external_leading = std::max(0, round_to_em(leading * font.em_scale));
}

}  // namespace

FontBackend::FontBackend() {
    if (FT_Init_FreeType(&library) != 0) {
        library = nullptr;
        throw std::runtime_error("Cannot create text metrics DC");
    }
}

FontBackend::~FontBackend() {
    // Faces must be closed while their library lives, since FT_Done_FreeType destroys any that
    // remain.
    for (auto& [key, font] : faces) FT_Done_Face(font->face);
    faces.clear();
    FT_Done_FreeType(library);
}

const FontFace& FontBackend::face(uint32_t family_id, bool bold, bool italic) {
    // The id is widened before the shift so that no bits are lost: family 5 in bold italic gives
    // 20 + 2 + 1 = 23.
    const uint64_t key = (uint64_t{family_id} << 2) | (italic ? 2u : 0u) | (bold ? 1u : 0u);
    if (const auto found = faces.find(key); found != faces.end()) return *found->second;

    const std::u16string face_name =
        resolve_font_family(FontRegistry::instance().name_of(family_id));
    const auto matched = match_font(face_name, bold, italic);
    if (!matched) throw std::runtime_error("Cannot create fixed-em font");
    FT_Face face = nullptr;
    if (FT_New_Face(library, matched->file.c_str(), matched->index, &face) != 0) {
        throw std::runtime_error("Cannot create fixed-em font");
    }
    // No FontFace holds the handle yet, so it is closed by hand; an em of zero would become a
    // divisor below.
    if (!FT_IS_SCALABLE(face) || face->units_per_EM == 0) {
        FT_Done_Face(face);
        throw std::runtime_error("Cannot create fixed-em font");
    }
    auto font = std::make_unique<FontFace>();
    font->face = face;
    font->units_per_em = face->units_per_EM;
    font->em_scale = static_cast<double>(fixed_em_units) / face->units_per_EM;
    font->synthetic_bold = bold && needs_synthetic_bold(*matched);
    font->synthetic_italic = italic && needs_synthetic_italic(*matched);
    read_vertical_metrics(*font);
    // Moving the unique_ptr leaves the FontFace at its heap address, and so does a rehash of the
    // map, so this reference stays good.
    const FontFace& stored = *font;
    faces.emplace(key, std::move(font));
    return stored;
}

uint32_t FontBackend::glyph_index(const FontFace& font, char32_t code_point) {
    if (code_point > 0xFFFF) code_point = 0xFFFD;
    return FT_Get_Char_Index(font.face, code_point);
}

int64_t FontBackend::advance(const FontFace& font, uint32_t glyph) {
    FT_Fixed units = 0;
    if (FT_Get_Advance(font.face, glyph, FT_LOAD_NO_SCALE, &units) != 0) {
        throw std::runtime_error("Fixed-em measurement failed");
    }
    // 600 units of a 1000-unit em give 1228.8, rounded to 1229. The synthetic bold amount is
    // already in 2048 units, so it is added after rounding, giving 1314.
    const int64_t advance = std::llround(static_cast<double>(units) * font.em_scale);
    return font.synthetic_bold ? advance + synthetic_bold_advance : advance;
}

int32_t FontBackend::kerning(const FontFace& font, uint32_t left, uint32_t right) {
    if (!FT_HAS_KERNING(font.face)) return 0;
    FT_Vector delta{};
    if (FT_Get_Kerning(font.face, left, right, FT_KERNING_UNSCALED, &delta) != 0) return 0;
    return round_to_em(static_cast<double>(delta.x) * font.em_scale);
}

}  // namespace tarnwick::text
