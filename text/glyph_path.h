#pragma once

// Glyph outlines at a fixed em of 2048 units: a compact list of commands and points, shared
// and immutable once made.

#include <cstdint>
#include <optional>
#include <vector>

namespace textlib {

struct GlyphKey {
    int32_t code_point = 0;
    uint32_t family_id = 0;
    uint8_t bold = 0;
    uint8_t italic = 0;
};

enum GlyphCommand : uint8_t {
    glyph_move_to = 0,   // one point
    glyph_line_to = 1,   // one point
    glyph_cubic_to = 2,  // two control points and the end point
    glyph_close = 3,     // no point
};

struct GlyphPath {
    std::vector<uint8_t> commands;
    // x, y pairs in font units: x to the right, y downwards (positive below the baseline).
    std::vector<float> points;
    float advance = 0;  // horizontal advance in font units
    float top = 0;      // top of the black box above the baseline
    float depth = 0;    // black box height minus top, at least 0
    float units_per_em = 2048;
};

class GlyphPathProvider {
public:
    virtual ~GlyphPathProvider() = default;
    // The outline of a glyph, or nothing when the platform has none. Never throws.
    virtual std::optional<GlyphPath> glyph_path(const GlyphKey& key) = 0;
};

}  // namespace textlib
