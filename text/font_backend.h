#pragma once

// The fonts of one text engine: a FreeType library and the faces opened through fontconfig,
// one per family id, weight and slant, shared by the metrics and the glyph outlines. All
// answers are in units of a 2048-unit em. Only text/ includes this (it pulls in FreeType).

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdint>
#include <memory>
#include <unordered_map>

namespace tarnwick::text {

inline constexpr int fixed_em_units = 2048;
// Synthetic bold widens every advance by a 24th of the em.
inline constexpr int synthetic_bold_advance = 85;  // round(2048 / 24)
// Synthetic italic shears by 12 degrees: x += this factor times the height above the baseline.
inline constexpr double synthetic_italic_shear = 0.2126;

// One opened face and what measuring it needs. The metrics are already at the 2048 em.
struct FontFace {
    FT_Face face = nullptr;
    int units_per_em = fixed_em_units;
    double em_scale = 1.0;  // 2048 / units_per_em
    bool synthetic_bold = false;
    bool synthetic_italic = false;
    int32_t ascent = 0;
    int32_t descent = 0;
    int32_t external_leading = 0;
};

class FontBackend {
public:
    // Throws std::runtime_error "Cannot create text metrics DC" when FreeType cannot start.
    FontBackend();
    ~FontBackend();
    FontBackend(const FontBackend&) = delete;
    FontBackend& operator=(const FontBackend&) = delete;

    // The face of a registry family in a weight and slant, opened on first use. Throws
    // std::runtime_error "Cannot create fixed-em font" when no font can be found or opened;
    // a failure is not remembered. The reference stays valid for the backend's life.
    const FontFace& face(uint32_t family_id, bool bold, bool italic);

    // The glyph for a code point: code points above U+FFFF are asked for as U+FFFD, and a
    // character the face lacks gives glyph 0, with no fallback to another face.
    static uint32_t glyph_index(const FontFace& face, char32_t code_point);
    // The integer advance at the 2048 em. Throws std::runtime_error "Fixed-em measurement
    // failed" when FreeType cannot read it.
    static int64_t advance(const FontFace& face, uint32_t glyph);
    // The 'kern' table's amount for a glyph pair, rounded at the 2048 em; 0 without one.
    static int32_t kerning(const FontFace& face, uint32_t left, uint32_t right);

private:
    FT_Library library = nullptr;
    std::unordered_map<uint64_t, std::unique_ptr<FontFace>> faces;
};

}  // namespace tarnwick::text
